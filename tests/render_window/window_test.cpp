// The renderer in the game's real window under the X server: the module
// manager brings it up full screen, frames are presented, and what the X
// server shows (a screenshot of the root window) is the 1024 x 768 back
// buffer scaled to the screen with its aspect kept.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "app/ModuleMgr.h"
#include "platform/gfx/Gfx.h"
#include "platform/gfx/Offscreen.h"
#include "platform/os/Os.h"
#include "platform/os/OsBackend.h"
#include "render/Bitmap.h"
#include "render/Direct3D.h"
#include "tests/support/TestFiles.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers may use as names.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace {

intptr_t Proc(plat::Window* w, uint32_t m, uintptr_t wp, intptr_t lp) { return plat::DefWindowProcedure(w, m, wp, lp); }

void WriteBmp(const std::string& path, int w, int h, uint32_t rgb) {
    testfiles::WriteFile(path, testfiles::SolidBmp(w, h, rgb));
}

// Runs the current test again in a process of its own on a display of its
// own, so windows of tests running beside it stay apart; true in that run.
bool OnOwnDisplay() {
    if (std::getenv("KRV_OWN_DISPLAY")) return true;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string command = "KRV_OWN_DISPLAY=1 '" KRV_SOURCE_DIR "/tests/support/xvfb.sh' '" + self +
                          "' --gtest_filter=" + test->test_suite_name() + "." + test->name();
    EXPECT_EQ(std::system(command.c_str()), 0);
    return false;
}

// The os layer on the X server with one small window; null after a failure.
plat::Window* OpenSmallWindow() {
    std::string error;
    if (!plat::OsStartup(plat::OsBackendKind::Sdl, &error)) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    if (!plat::RegisterWindowClass("KrvWindowTest", Proc)) {
        ADD_FAILURE() << "the window class is not registered";
        return nullptr;
    }
    plat::Window* window = plat::CreateAppWindow("KrvWindowTest", "Kestrival", 320, 240);
    if (!window) ADD_FAILURE() << "no window";
    return window;
}

// The window as the X server knows it.
bool X11Info(plat::Window* window, SDL_SysWMinfo* info) {
    SDL_VERSION(&info->version);
    return SDL_GetWindowWMInfo(static_cast<SDL_Window*>(window->native), info) && info->subsystem == SDL_SYSWM_X11;
}

// A small window of the os layer, shown, that another client of the display
// destroys, as another program does, or the X server on its way down.
struct ShownWindow {
    plat::Window* window = nullptr;
    Display* display = nullptr;  // the os layer's connection
    ::Window native = 0;

    // False after a failure.
    bool Open() {
        window = OpenSmallWindow();
        if (!window) return false;
        plat::ShowAppWindow(window);
        SDL_SysWMinfo info;
        if (!X11Info(window, &info)) {
            ADD_FAILURE() << "the window is not on the X server";
            return false;
        }
        display = info.info.x11.display;
        native = info.info.x11.window;
        return true;
    }

    bool DestroyFromAnotherClient() const {
        Display* other = XOpenDisplay(nullptr);
        if (!other) {
            ADD_FAILURE() << "no second connection to the display";
            return false;
        }
        XDestroyWindow(other, native);
        XSync(other, False);
        XCloseDisplay(other);
        return true;
    }
};

TEST(RealWindow, TheBackBufferIsPresentedScaledWithItsAspectKept) {
    // The screenshot is of the whole screen.
    if (!OnOwnDisplay()) return;
    char tmpl[] = "/tmp/krv_window_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(tmpl);
    // The game's generated content, linked in so the managers find their
    // files, and one image of this test's own beside it.
    namespace fs = std::filesystem;
    fs::create_directories("Visuals");
    for (const auto& e : fs::directory_iterator(KRV_RUN_DIR)) {
        if (e.path().filename() == "Visuals") {
            for (const auto& v : fs::directory_iterator(e.path())) fs::create_symlink(v.path(), "Visuals" / v.path().filename());
        } else if (e.is_directory()) {
            fs::create_directory_symlink(e.path(), e.path().filename());
        }
    }
    WriteBmp("Visuals/block.bmp", 256, 192, 0x20E020);

    // No sound hardware is needed: OpenAL Soft's own null output.
    setenv("ALSOFT_DRIVERS", "null", 1);
    std::string error;
    ASSERT_TRUE(plat::OsStartup(plat::OsBackendKind::Sdl, &error)) << error;
    ASSERT_TRUE(plat::RegisterWindowClass("KrvWindowTest", Proc));
    plat::Window* window = plat::CreateAppWindow("KrvWindowTest", "Kestrival", 1024, 768);
    ASSERT_NE(window, nullptr);
    CModuleMgr* modules = CModuleMgr::GetInstance();
    g_pModuleMgr = modules;
    modules->Init(window, nullptr);
    ASSERT_NE(modules->m_pDirect3D, nullptr);
    ASSERT_NE(modules->m_pDirect3D->GetDevice(), nullptr);
    int block = modules->m_pBitmapMgr->Load("Visuals/block.bmp");
    ASSERT_NE(block, 0);

    // Frames until the X server shows the window over the whole screen, and
    // a few more, drawn at that size, before the screenshot. A busy machine
    // settles late: the limit only ends a hang.
    SDL_SysWMinfo info;
    ASSERT_TRUE(X11Info(window, &info));
    Display* display = info.info.x11.display;
    const auto coversScreen = [&] {
        XWindowAttributes w, root;
        return XGetWindowAttributes(display, info.info.x11.window, &w) &&
               XGetWindowAttributes(display, DefaultRootWindow(display), &root) && w.map_state == IsViewable &&
               w.x == 0 && w.y == 0 && w.width == root.width && w.height == root.height;
    };
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int framesAtFullSize = 0;
    while (framesAtFullSize < 3 && std::chrono::steady_clock::now() < giveUp) {
        plat::Message m;
        while (plat::PeekAppMessage(&m)) plat::DispatchAppMessage(m);
        const bool full = coversScreen();
        modules->m_pDirect3D->BeginFrame(200, 40, 40);
        modules->m_pBitmapMgr->Draw(block, 768, 576, 255, nullptr);  // bottom-right quarter
        modules->m_pDirect3D->EndFrame();
        framesAtFullSize = full ? framesAtFullSize + 1 : 0;
        usleep(20000);
    }
    ASSERT_EQ(framesAtFullSize, 3) << "the window never covered the screen";
    XSync(display, False);  // the last frame is on the server before the screenshot
    std::string shot = std::string(tmpl) + "/shot.png";
    ASSERT_EQ(std::system(("import -window root " + shot).c_str()), 0);
    int sw = 0, sh = 0;
    std::vector<uint32_t> px;
    ASSERT_TRUE(plat::gfx::offscreen::ReadPng(shot, &sw, &sh, &px));
    auto at = [&](int x, int y) { return px[size_t(y) * size_t(sw) + size_t(x)] & 0xFFFFFF; };

    // Where the 4:3 frame lands on this screen.
    int dw = sw, dh = sw * 3 / 4;
    if (dh > sh) {
        dh = sh;
        dw = sh * 4 / 3;
    }
    int dx = (sw - dw) / 2, dy = (sh - dh) / 2;
    auto frame = [&](double fx, double fy) { return at(dx + int(fx * dw), dy + int(fy * dh)); };
    EXPECT_EQ(frame(0.25, 0.25), 0xC82828u) << "the clear colour fills the frame";
    EXPECT_EQ(frame(0.85, 0.85), 0x20E020u) << "the image sits in the bottom-right quarter";
    EXPECT_EQ(frame(0.7, 0.7), 0xC82828u);
    if (dy > 2) {
        EXPECT_EQ(at(sw / 2, dy / 2), 0u) << "black bar above";
        EXPECT_EQ(at(sw / 2, sh - 1 - dy / 2), 0u) << "black bar below";
    }
    if (dx > 2) {
        EXPECT_EQ(at(dx / 2, sh / 2), 0u) << "black bar left";
        EXPECT_EQ(at(sw - 1 - dx / 2, sh / 2), 0u) << "black bar right";
    }

    modules->Shutdown();
    plat::DestroyAppWindow(window);
    plat::OsShutdown();
    std::filesystem::current_path(old);
    if (!::testing::Test::HasFailure()) std::filesystem::remove_all(tmpl);
}

// The X server answers a request on a drawable that is gone with an error;
// so does a server on its way down for the frame then in flight. Xlib's
// default for any error ends the process.
TEST(RealWindow, ARefusedRequestIsLoggedAndTheGameGoesOn) {
    if (!OnOwnDisplay()) return;
    plat::Window* window = OpenSmallWindow();
    ASSERT_NE(window, nullptr);
    SDL_SysWMinfo info;
    ASSERT_TRUE(X11Info(window, &info));
    Display* display = info.info.x11.display;

    ::testing::internal::CaptureStderr();
    const Pixmap gone = XCreatePixmap(display, info.info.x11.window, 8, 8, 24);
    XFreePixmap(display, gone);
    for (int i = 0; i < 8; ++i) XFreePixmap(display, gone);
    XSync(display, False);
    const std::string log = ::testing::internal::GetCapturedStderr();

    EXPECT_NE(log.find("the display refused a request (BadPixmap"), std::string::npos) << log;
    EXPECT_NE(log.find("no longer logged"), std::string::npos) << "a repeated error is logged a few times only\n"
                                                               << log;
    EXPECT_FALSE(plat::DisplayLost());
    plat::DestroyAppWindow(window);
    plat::OsShutdown();
}

// The X server on its way down frees each client's windows before it drops
// the client; so does another client that destroys the game's window. Mesa's
// software rasterizer takes the failed size request of a gone window for a
// size of garbage, often gigabytes, which a clear then fills for seconds.
TEST(RealWindow, AWindowGoneFromItsDisplayIsNotDrawnIntoAndEndsTheGame) {
    if (!OnOwnDisplay()) return;
    ShownWindow target;
    ASSERT_TRUE(target.Open());
    plat::gfx::System* system = plat::gfx::CreateGlSystem();
    ASSERT_NE(system, nullptr);
    plat::gfx::PresentParameters p;
    p.backBufferWidth = 320;
    p.backBufferHeight = 240;
    p.deviceWindow = target.window->native;
    plat::gfx::Device* device = nullptr;
    ASSERT_EQ(system->CreateDevice(p, &device), plat::gfx::kOk);
    // Frames drawn straight into the shown window, across a swap.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(device->Clear(plat::gfx::kClearTarget | plat::gfx::kClearZBuffer, 0xFF203040, 1.0f, 0),
                  plat::gfx::kOk);
        EXPECT_EQ(device->Present(), plat::gfx::kOk);
    }
    ASSERT_TRUE(target.DestroyFromAnotherClient());

    ::testing::internal::CaptureStderr();
    device->Clear(plat::gfx::kClearTarget | plat::gfx::kClearZBuffer, 0xFF203040, 1.0f, 0);
    const plat::gfx::Result shown = device->Present();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(shown, plat::gfx::kFail) << "a frame presented into a window that is gone";
    EXPECT_TRUE(plat::DisplayLost());
    EXPECT_NE(log.find("the game's window is gone from the display"), std::string::npos) << log;
    plat::Message m;
    bool quit = false;
    while (plat::PeekAppMessage(&m)) quit = quit || (m.message == plat::kMsgQuit && m.wParam == plat::kExitDisplayLost);
    EXPECT_TRUE(quit) << "the game is told to end as for a lost display";

    // Nothing shows a draw from now on, so none is done: each would have
    // Mesa compile the frame's states anew for the device's own buffer.
    struct Vertex {
        float x, y, z;
        uint32_t colour;
    } quad[] = {{-1, -1, 0.5f, 0xFF00FF00}, {-1, 1, 0.5f, 0xFF00FF00}, {1, -1, 0.5f, 0xFF00FF00}, {1, 1, 0.5f, 0xFF00FF00}};
    EXPECT_EQ(device->Clear(plat::gfx::kClearTarget | plat::gfx::kClearZBuffer, 0xFFFF0000, 1.0f, 0), plat::gfx::kOk);
    device->SetRenderState(plat::gfx::RenderState::Lighting, 0);
    device->SetFVF(plat::gfx::kFvfXyz | plat::gfx::kFvfDiffuse);
    EXPECT_EQ(device->DrawPrimitiveUP(plat::gfx::PrimitiveType::TriangleStrip, 2, quad, sizeof(Vertex)), plat::gfx::kOk);
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    ASSERT_EQ(device->ReadBackBuffer(&width, &height, &pixels), plat::gfx::kOk);
    const uint32_t middle = pixels[size_t(height / 2) * width + width / 2] & 0xFFFFFF;
    EXPECT_NE(middle, 0xFF0000u) << "cleared after the window was gone";
    EXPECT_NE(middle, 0x00FF00u) << "drawn after the window was gone";
    device->Release();
    system->Release();
    // What follows would talk to the window system: the process ends here.
    std::fflush(nullptr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
}

// After a lost display the os layer ends a way out that has taken no step
// for five seconds. Once the game's own way out is over, what is left of the
// process's end (static destructors, a sanitizer's leak check, slow on a busy
// machine) is not taken for a way out stuck in the window system.
TEST(RealWindow, AWayOutThatIsOverIsNotEndedByTheLostDisplaysWatchdog) {
    if (!OnOwnDisplay()) return;
    ShownWindow target;
    ASSERT_TRUE(target.Open());
    ASSERT_TRUE(target.DestroyFromAnotherClient());

    // The threads of this process.
    const auto threads = [] {
        std::set<std::string> ids;
        for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ids.insert(e.path().filename());
        return ids;
    };
    const std::set<std::string> before = threads();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(plat::NativeWindowThere(target.window->native));
    EXPECT_TRUE(plat::DisplayLost());
    std::set<std::string> watchdog = threads();
    for (const std::string& id : before) watchdog.erase(id);
    EXPECT_FALSE(watchdog.empty()) << "no watchdog started at the loss";
    plat::NoteShutdownDone();
    // The watchdog's thread ends without ending the process; one that went
    // on would end it with the exit code of a lost display. The limit only
    // ends a hang.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    const auto running = [&] {
        const std::set<std::string> now = threads();
        for (const std::string& id : watchdog)
            if (now.count(id)) return true;
        return false;
    };
    while (running() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(running()) << "the watchdog still runs after the way out is over";
    ::testing::internal::GetCapturedStderr();
    std::fflush(nullptr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
}

// Where the program cannot go on from a lost display, the loss ends it at
// once with the exit code of a lost display: before the window's connection
// has the os layer's handler (Xlib's own would end the process with exit(),
// its static destructors running beside the threads), and inside a call that
// Mesa does not survive. Elsewhere the loss is noted and the program goes on
// to its own way out. The connection is cut as a dying server cuts it.
TEST(RealWindow, ALossWhereTheProgramCannotGoOnEndsItAtOnce) {
    if (!OnOwnDisplay()) return;
    const auto cut = [](Display* display) {
        shutdown(ConnectionNumber(display), SHUT_RDWR);
        XSync(display, False);
    };
    struct Case {
        const char* what;
        void (*lose)(void (*cut)(Display*));
        int exitCode;
        const char* line;
    };
    const Case cases[] = {
        {"a connection opened before the window",
         [](void (*cut)(Display*)) {
             std::string error;
             if (!plat::OsStartup(plat::OsBackendKind::Sdl, &error)) _exit(10);
             Display* early = XOpenDisplay(nullptr);
             if (!early) _exit(11);
             cut(early);
         },
         plat::kExitDisplayLost, "the connection to the display was lost; the program ends now"},
        {"the window's connection in the GL context's creation",
         [](void (*cut)(Display*)) {
             ShownWindow target;
             if (!target.Open()) _exit(10);
             plat::DisplayLossEndsProgram lossEndsProgram;
             cut(target.display);
         },
         plat::kExitDisplayLost, "the connection to the display was lost; the program ends now"},
        {"the window's connection elsewhere",
         [](void (*cut)(Display*)) {
             ShownWindow target;
             if (!target.Open()) _exit(10);
             cut(target.display);
             plat::NoteShutdownDone();  // keeps the watchdog from ending the process first
             _exit(plat::DisplayLost() ? 0 : 12);
         },
         0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                c.lose(cut);
                _exit(13);
            },
            ::testing::ExitedWithCode(c.exitCode), c.line)
            << c.what;
    }
    std::fflush(nullptr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
}

// Mesa's software rasterizer takes the answers of a failed size request for
// the window's size without looking at the failure. The X server can go in
// the moment between the device's own question and Mesa's, so what any
// library of the process gets for a gone window is its last known size.
TEST(RealWindow, AFailedSizeRequestAnswersWithTheLastKnownSize) {
    if (!OnOwnDisplay()) return;
    ShownWindow target;
    ASSERT_TRUE(target.Open());
    Display* display = target.display;
    const ::Window native = target.native;
    // What the GL libraries, loaded at run time, call.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "XGetGeometry"), reinterpret_cast<void*>(&XGetGeometry));

    ::Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    ASSERT_TRUE(XGetGeometry(display, native, &root, &x, &y, &width, &height, &border, &depth));
    EXPECT_EQ(width, 320u);
    EXPECT_EQ(height, 240u);
    ASSERT_TRUE(target.DestroyFromAnotherClient());

    // As the stack of a caller that does not look at the result holds them.
    struct Case {
        const char* what;
        Drawable drawable;
        unsigned width, height;
    };
    const Pixmap freed = XCreatePixmap(display, DefaultRootWindow(display), 8, 8, 24);
    XFreePixmap(display, freed);
    const Case cases[] = {{"the gone window", native, 320, 240}, {"a drawable never answered for", freed, 1, 1}};
    ::testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        root = 0xDEADBEEF, x = y = 0x7EADBEEF;
        width = height = border = depth = 0xDEADBEEF;
        EXPECT_FALSE(XGetGeometry(display, c.drawable, &root, &x, &y, &width, &height, &border, &depth)) << c.what;
        EXPECT_EQ(width, c.width) << c.what;
        EXPECT_EQ(height, c.height) << c.what;
        EXPECT_NE(depth, 0xDEADBEEFu) << c.what;
    }
    ::testing::internal::GetCapturedStderr();
    std::fflush(nullptr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
}

}  // namespace
