// The renderer in the game's real window under the X server: the module
// manager brings it up full screen, frames are presented, and what the X
// server shows (a screenshot of the root window) is the 1024 x 768 back
// buffer scaled to the screen with its aspect kept.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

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

// Every connection of this process to the display, cut as a dying server
// cuts them.
void CutEveryDisplayConnection() {
    DIR* fds = opendir("/proc/self/fd");
    if (!fds) return;
    while (dirent* entry = readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        sockaddr_un peer = {};
        socklen_t length = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sun_family != AF_UNIX) continue;
        const std::string name(peer.sun_path, length - offsetof(sockaddr_un, sun_path));
        if (name.find("/.X11-unix/X") != std::string::npos) shutdown(fd, SHUT_RDWR);
    }
    closedir(fds);
}

// This executable's own xcb_wait_for_reply and xcb_wait_for_reply64, which
// libX11's and the GL driver's waits for the server's answers find first.
// Armed, the n-th wait from then on first cuts every connection to the
// display, so that a loss is met in each wait of a step, wherever the
// libraries make it: through Xlib, whose handlers see it, or straight
// through xcb, where nothing but the caller sees a null reply.
std::atomic<int> g_waitsSeen{0};
std::atomic<int> g_cutAtWait{-1};  // -1: not counting; 0: counting only

void BeforeAWait() {
    if (g_cutAtWait.load() < 0) return;
    if (++g_waitsSeen == g_cutAtWait.load()) CutEveryDisplayConnection();
}

template <typename F>
F Real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" void* xcb_wait_for_reply(xcb_connection_t* c, unsigned int request, xcb_generic_error_t** e) {
    static const auto real = Real<void* (*)(xcb_connection_t*, unsigned int, xcb_generic_error_t**)>(__func__);
    BeforeAWait();
    return real(c, request, e);
}

extern "C" void* xcb_wait_for_reply64(xcb_connection_t* c, uint64_t request, xcb_generic_error_t** e) {
    static const auto real = Real<void* (*)(xcb_connection_t*, uint64_t, xcb_generic_error_t**)>(__func__);
    BeforeAWait();
    return real(c, request, e);
}

namespace {

struct ChildEnd {
    int status = -1;
    std::string output;  // its standard error
};

// Runs `run` in a child process and waits for its end.
ChildEnd InAChild(const std::function<void()>& run) {
    ChildEnd end;
    int out[2];
    if (pipe(out) != 0) return end;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        dup2(out[1], STDERR_FILENO);
        run();
        _exit(0);
    }
    close(out[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) end.output.append(buffer, size_t(n));
    close(out[0]);
    if (pid > 0) waitpid(pid, &end.status, 0);
    return end;
}

std::string Describe(int status) {
    if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

constexpr const char* kLostLine = "the connection to the display was lost; the program ends now";

// Where the program cannot go on from a lost display, the loss ends it at
// once with the exit code of a lost display and its line: on a connection
// other than the window's (Xlib's own handler would end the process with
// exit(), its static destructors running beside the threads), inside a call
// that Mesa does not survive, at every wait for the server of each step of
// the start-up the game takes, and in the os layer's shutdown once the game
// has ended. Once the main loop runs, a loss on the window's connection is
// noted and the program goes on to its own way out.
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
         plat::kExitDisplayLost, kLostLine},
        {"the window's connection in the GL context's creation, once the loop runs",
         [](void (*cut)(Display*)) {
             ShownWindow target;
             if (!target.Open()) _exit(10);
             plat::PeekAppMessage(nullptr);
             plat::DisplayLossEndsProgram lossEndsProgram;
             cut(target.display);
         },
         plat::kExitDisplayLost, kLostLine},
        {"a fault in such a call, the loss seen by no handler",
         [](void (*)(Display*)) {
             ShownWindow target;
             if (!target.Open()) _exit(10);
             plat::PeekAppMessage(nullptr);
             plat::DisplayLossEndsProgram lossEndsProgram;
             shutdown(ConnectionNumber(target.display), SHUT_RDWR);
             raise(SIGSEGV);
         },
         plat::kExitDisplayLost, kLostLine},
        {"the window's connection elsewhere, once the loop runs",
         [](void (*cut)(Display*)) {
             ShownWindow target;
             if (!target.Open()) _exit(10);
             plat::PeekAppMessage(nullptr);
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
    // A fault with the display there is a crash as before, in such a call too.
    const ChildEnd crash = InAChild([] {
        ShownWindow target;
        if (!target.Open()) _exit(10);
        plat::DisplayLossEndsProgram lossEndsProgram;
        const rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        static volatile uintptr_t nowhere = 16;  // read at run time: no trap the compiler puts in
        *reinterpret_cast<volatile int*>(nowhere) = 1;
    });
    EXPECT_TRUE(WIFSIGNALED(crash.status) && WTERMSIG(crash.status) == SIGSEGV) << Describe(crash.status);
    EXPECT_EQ(crash.output.find(kLostLine), std::string::npos) << crash.output;

    // The game's start-up and way out, step by step as it takes them; the
    // connections are cut at each of a step's waits for the server in turn.
    struct Game {
        plat::Window* window = nullptr;
        plat::gfx::Device* device = nullptr;
    };
    struct Step {
        const char* what;
        void (*run)(Game&);
        bool inOrder;  // the loss is noted, and the way out is the program's own
    };
    static const uint32_t icon[16] = {};
    const Step steps[] = {
        {"the window's creation",
         [](Game& g) {
             std::string error;
             if (!plat::OsStartup(plat::OsBackendKind::Sdl, &error) || !plat::RegisterWindowClass("KrvWindowTest", Proc))
                 _exit(10);
             g.window = plat::CreateAppWindow("KrvWindowTest", "Kestrival", 320, 240);
             if (!g.window) _exit(11);
         },
         false},
        {"its icon, frame, full screen and show",
         [](Game& g) {
             plat::SetWindowIcon(g.window, icon, 4, 4);
             plat::SetWindowBorderless(g.window, true);
             plat::SetWindowFullscreenDesktop(g.window, true);
             plat::ShowAppWindow(g.window);
         },
         false},
        {"the GL context's creation",
         [](Game& g) {
             plat::gfx::PresentParameters p;
             p.backBufferWidth = 320;
             p.backBufferHeight = 240;
             p.deviceWindow = g.window->native;
             plat::gfx::System* system = plat::gfx::CreateGlSystem();
             if (!system || system->CreateDevice(p, &g.device) != plat::gfx::kOk) _exit(12);
         },
         false},
        {"the main loop's first pump", [](Game&) { plat::PeekAppMessage(nullptr); }, false},
        {"a frame", [](Game& g) { g.device->Present(); }, true},
        {"the way out's release of the device",
         [](Game& g) {
             g.device->Release();
             g.device = nullptr;
         },
         true},
        {"the os layer's shutdown", [](Game&) { plat::OsShutdown(); }, false},
    };
    // The steps before `at` run first; the cut falls in the `wait`-th wait of
    // step `at` (0: none, the waits are counted and are the exit code).
    constexpr int kNotReached = 20, kNotNoted = 21;
    const auto runTo = [&](size_t at, int wait) {
        return InAChild([&] {
            Game g;
            for (size_t i = 0; i < at; ++i) steps[i].run(g);
            g_waitsSeen = 0;
            g_cutAtWait = wait;
            steps[at].run(g);
            const int seen = g_waitsSeen;
            g_cutAtWait = -1;
            if (wait == 0) _exit(std::min(seen, 200));
            if (seen < wait) _exit(kNotReached);
            plat::NoteShutdownDone();  // the watchdog would end a child that stops here
            _exit(plat::DisplayLost() ? plat::kExitDisplayLost : kNotNoted);
        });
    };
    for (size_t at = 0; at < std::size(steps); ++at) {
        const Step& step = steps[at];
        const ChildEnd counted = runTo(at, 0);
        ASSERT_TRUE(WIFEXITED(counted.status)) << step.what << ": " << Describe(counted.status) << "\n"
                                               << counted.output;
        const int waits = WEXITSTATUS(counted.status);
        // Each wait of a short step; of a long one (the shutdown's are over
        // a hundred) the first few, the last few and some between.
        std::set<int> chosen;
        for (int wait = 1; wait <= waits; wait += std::max(1, waits / 8)) chosen.insert(wait);
        for (int wait = std::max(1, waits - 3); wait <= waits; ++wait) chosen.insert(wait);
        for (int wait = 1; wait <= std::min(waits, 4); ++wait) chosen.insert(wait);
        for (const int wait : chosen) {
            const ChildEnd end = runTo(at, wait);
            if (WIFEXITED(end.status) && WEXITSTATUS(end.status) == kNotReached) continue;  // fewer waits this time
            // The answer to the last wait may have come in already: the step
            // does not notice the loss, and goes on.
            if (WIFEXITED(end.status) && WEXITSTATUS(end.status) == kNotNoted && end.output.empty()) continue;
            const bool lost = WIFEXITED(end.status) && WEXITSTATUS(end.status) == plat::kExitDisplayLost;
            const bool endedAtOnce = end.output.find(kLostLine) != std::string::npos;
            EXPECT_TRUE(lost && endedAtOnce != step.inOrder)
                << step.what << ", wait " << wait << " of " << waits << ": " << Describe(end.status) << "\n"
                << end.output;
        }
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
