// The renderer in the game's real window under the X server: the module
// manager brings it up full screen, frames are presented, and what the X
// server shows (a screenshot of the root window) is the 1024 x 768 back
// buffer scaled to the screen with its aspect kept.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unwind.h>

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
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
// Armed for a step of the game, they count its waits and, at the chosen one,
// first cut every connection to the display, so that a loss is met in each
// wait of a step wherever the libraries make it: through Xlib, whose
// handlers see it, or straight through xcb, where nothing but the caller
// sees a null reply.
//
// How many waits a step makes depends on the machine's speed. Some of SDL's
// calls poll the server for a tenth of a second (for a window manager's
// answer to a full-screen request, which no window manager gives here); and
// an Xlib round trip first waits for the requests before it that Xlib still
// counts as pending, as many as an earlier read of events has not already
// seen answered, then for its own answer, which arrived with theirs. So a
// step's last waits are found by the calls that lead up to them: a call is
// known by where its waits are made from, the return addresses of the calls
// from the step down to them, as offsets in their files (the same in every
// child of this test); its waits are the run of waits from one site.
using WaitSite = uint64_t;

template <typename F>
F Real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Exit codes of a child's own: a step that failed, a report not written, a
// loss that did not end the program where it should have, one not noted.
constexpr int kStepFailed = 20, kNoReport = 21, kWentOn = 22, kNotNoted = 23;

// The stack above this address is the child's way to the step, not the step's.
std::atomic<uintptr_t> g_stepBase{0};

WaitSite SiteOfThisWait() {
    struct Walk {
        uint64_t hash = 14695981039346656037ull;  // FNV-1a
        int frames = 0;
        void Mix(uint64_t v) {
            for (int i = 0; i < 8; ++i) hash = (hash ^ ((v >> (8 * i)) & 0xFF)) * 1099511628211ull;
        }
    } walk;
    _Unwind_Backtrace(
        [](_Unwind_Context* context, void* arg) {
            Walk& w = *static_cast<Walk*>(arg);
            if (_Unwind_GetCFA(context) > g_stepBase.load() || ++w.frames > 32) return _URC_END_OF_STACK;
            const uintptr_t ip = _Unwind_GetIP(context);
            Dl_info info;
            if (dladdr(reinterpret_cast<void*>(ip), &info) && info.dli_fname) {
                for (const char* c = info.dli_fname; *c; ++c) w.Mix(uint8_t(*c));
                w.Mix(ip - uintptr_t(info.dli_fbase));
            }
            return _URC_NO_REASON;
        },
        &walk);
    return walk.hash;
}

// A child's reports to the test, a line each, through a pipe of its own: the
// exit code is the program's.
int g_reportFd = -1;

void Report(const std::string& line) {
    if (g_reportFd >= 0 && write(g_reportFd, line.data(), line.size()) < 0) _exit(kNoReport);
}

// Where the cut falls in the armed step: at its `wait`-th wait; or, with
// `wait` 0, at the `index`-th wait (from 0) of the first call whose own site
// and those of the calls before it are `calls`.
struct CutPoint {
    int wait = 0;
    std::vector<WaitSite> calls;
    int index = 0;
};

struct ArmedStep {
    std::mutex mutex;
    bool armed = false;
    bool countOnly = false;
    CutPoint cut;
    std::vector<WaitSite> sites;  // of the step's waits so far
    std::vector<WaitSite> calls;  // of its calls so far
    int waitsOfCall = 0;          // of the last call so far
    bool passed = false;          // the call to cut in ended short of the wait

    bool AtTheCall() const {
        return calls.size() >= cut.calls.size() &&
               std::equal(cut.calls.begin(), cut.calls.end(), calls.end() - cut.calls.size());
    }
    // The call to cut in has ended short of the wait: this run has no such wait.
    void NoteTheCallsEnd() {
        if (countOnly || cut.wait > 0 || passed || !AtTheCall()) return;
        passed = true;
        Report("short " + std::to_string(waitsOfCall) + "\n");
    }
};
ArmedStep g_armed;
std::atomic<bool> g_cutMade{false};
std::atomic<bool> g_lossMet{false};
std::atomic<int> g_stepRunning{-1};

// True when this wait is the cut.
bool BeforeAWait() {
    std::lock_guard<std::mutex> lock(g_armed.mutex);
    ArmedStep& a = g_armed;
    if (!a.armed) return false;
    const WaitSite site = SiteOfThisWait();
    if (a.sites.empty() || a.sites.back() != site) {
        if (!g_cutMade.load()) a.NoteTheCallsEnd();
        a.calls.push_back(site);
        a.waitsOfCall = 0;
    }
    a.sites.push_back(site);
    ++a.waitsOfCall;
    if (a.countOnly || a.passed || g_cutMade.load()) return false;
    const bool here = a.cut.wait > 0 ? int(a.sites.size()) == a.cut.wait
                                     : a.AtTheCall() && a.waitsOfCall == a.cut.index + 1;
    if (!here) return false;
    g_cutMade = true;
    Report("cut " + std::to_string(a.sites.size()) + "\n");
    CutEveryDisplayConnection();
    return true;
}

// The cut's own wait may have its answer in already, read with an earlier
// one; the loss is then met by a later wait or read, or by none.
void AfterAWait(bool cutHere, xcb_connection_t* c, const void* reply) {
    static const auto hasError = Real<int (*)(xcb_connection_t*)>("xcb_connection_has_error");
    if (cutHere && reply) Report("answered\n");
    if (g_cutMade.load() && !reply && hasError(c) && !g_lossMet.exchange(true))
        Report("met " + std::to_string(g_stepRunning.load()) + "\n");
}

}  // namespace

extern "C" void* xcb_wait_for_reply(xcb_connection_t* c, unsigned int request, xcb_generic_error_t** e) {
    static const auto real = Real<void* (*)(xcb_connection_t*, unsigned int, xcb_generic_error_t**)>(__func__);
    const bool cutHere = BeforeAWait();
    void* reply = real(c, request, e);
    AfterAWait(cutHere, c, reply);
    return reply;
}

extern "C" void* xcb_wait_for_reply64(xcb_connection_t* c, uint64_t request, xcb_generic_error_t** e) {
    static const auto real = Real<void* (*)(xcb_connection_t*, uint64_t, xcb_generic_error_t**)>(__func__);
    const bool cutHere = BeforeAWait();
    void* reply = real(c, request, e);
    AfterAWait(cutHere, c, reply);
    return reply;
}

namespace {

struct ChildEnd {
    int status = -1;
    bool hung = false;   // ended by the hang guard
    std::string output;  // its standard error
    std::string report;  // what it wrote to its report pipe
};

// Far above what any child here needs on a starved machine: only a hang
// meets it.
constexpr auto kHangGuard = std::chrono::seconds(120);

// Runs each of `runs` in a child process of its own and waits for their
// ends, in the order of `runs`; one child at a time on each display given
// ("": this process's). A run gets the write end of its report pipe.
std::vector<ChildEnd> InChildren(const std::vector<std::function<void(int)>>& runs,
                                 std::vector<std::string> displays) {
    struct Live {
        size_t run;
        pid_t pid;
        int fds[2];  // its standard error's and its reports' read ends; -1 at their end
        std::chrono::steady_clock::time_point giveUp;
        std::string display;
    };
    std::vector<ChildEnd> ends(runs.size());
    std::vector<Live> live;
    const pid_t parent = getpid();
    size_t next = 0;
    while (next < runs.size() || !live.empty()) {
        while (next < runs.size() && !displays.empty()) {
            int err[2], report[2];
            if (pipe2(err, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0) {
                ends[next++].output = std::string("no pipe: ") + std::strerror(errno);
                continue;
            }
            std::fflush(nullptr);
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (getppid() != parent) _exit(1);
                if (!displays.back().empty()) setenv("DISPLAY", displays.back().c_str(), 1);
                dup2(err[1], STDERR_FILENO);
                runs[next](report[1]);
                _exit(0);
            }
            close(err[1]);
            close(report[1]);
            if (pid < 0) {
                close(err[0]);
                close(report[0]);
                ends[next++].output = std::string("no child: ") + std::strerror(errno);
                continue;
            }
            live.push_back({next++, pid, {err[0], report[0]}, std::chrono::steady_clock::now() + kHangGuard,
                            displays.back()});
            displays.pop_back();
        }
        // Whatever the children write, until each has closed both pipes
        // (it has ended) or its hang guard is met.
        std::vector<pollfd> polled;
        auto soonest = std::chrono::steady_clock::time_point::max();
        for (const Live& l : live) {
            for (const int fd : l.fds) polled.push_back({fd, POLLIN, 0});  // a negative fd is passed over
            soonest = std::min(soonest, l.giveUp);
        }
        using std::chrono::milliseconds;
        const auto left = std::chrono::duration_cast<milliseconds>(soonest - std::chrono::steady_clock::now());
        poll(polled.data(), polled.size(), int(std::clamp<int64_t>(left.count(), 0, 1000)));
        const auto now = std::chrono::steady_clock::now();
        size_t p = 0;
        for (auto l = live.begin(); l != live.end();) {
            ChildEnd& end = ends[l->run];
            for (int i = 0; i < 2; ++i, ++p) {
                int& fd = l->fds[i];
                if (fd < 0 || !polled[p].revents) continue;
                char buffer[4096];
                const ssize_t n = read(fd, buffer, sizeof buffer);
                if (n > 0) {
                    (i == 0 ? end.output : end.report).append(buffer, size_t(n));
                } else if (n == 0 || errno != EINTR) {
                    close(fd);
                    fd = -1;
                }
            }
            const bool over = l->fds[0] < 0 && l->fds[1] < 0;
            if (!over && now < l->giveUp) {
                ++l;
                continue;
            }
            if (!over) {
                kill(l->pid, SIGKILL);
                end.hung = true;
                for (const int fd : l->fds)
                    if (fd >= 0) close(fd);
            }
            waitpid(l->pid, &end.status, 0);
            displays.push_back(l->display);
            l = live.erase(l);
        }
    }
    return ends;
}

std::string Describe(const ChildEnd& end) {
    if (end.hung) return "no end within " + std::to_string(kHangGuard.count()) + " s: ended as hung";
    const int status = end.status;
    if (WIFEXITED(status)) {
        const int code = WEXITSTATUS(status);
        const std::string text = "exit code " + std::to_string(code);
        if (code == kStepFailed) return text + " (a call it needed failed)";
        if (code == kNoReport) return text + " (no report written)";
        if (code == kWentOn) return text + " (the loss did not end the program there)";
        if (code == kNotNoted) return text + " (the loss was not noted)";
        return text;
    }
    if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// As many children at a time as the process may use processors, up to 8.
size_t ChildrenAtATime() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return size_t(std::clamp(CPU_COUNT(&set), 1, 8));
}

// X servers of the test's own, started as tests/support/xvfb.sh starts
// them, one for each child that runs at a time: a child's window takes the
// focus and grabs the pointer, which the windows of other children on the
// same server would contend for. Each server's shell waits on a pipe that
// this process holds, and ends the server when the pipe closes, at this
// process's end whatever it is.
class OwnServers {
public:
    explicit OwnServers(size_t count) {
        char dir[] = "/tmp/krv_servers_XXXXXX";
        int keepAlive[2];
        if (!mkdtemp(dir) || pipe2(keepAlive, O_CLOEXEC) != 0) {
            error = std::strerror(errno);
            return;
        }
        m_keepAlive = keepAlive[1];
        // Each server writes its display's number into a fifo of its own
        // once it takes clients.
        std::vector<int> fifos;
        for (size_t i = 0; i < count; ++i) {
            const std::string fifo = std::string(dir) + "/" + std::to_string(i);
            if (mkfifo(fifo.c_str(), 0600) != 0) break;
            fifos.push_back(open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            const pid_t shell = fork();
            if (shell == 0) {
                const int null = open("/dev/null", O_RDWR);
                dup2(keepAlive[0], STDIN_FILENO);
                dup2(null, STDOUT_FILENO);
                dup2(null, STDERR_FILENO);
                execl("/bin/bash", "bash", "-c", ". \"$1\" || exit 1; krv_xvfb \"$2\"; read -r _; kill \"$!\"",
                      "xvfb", KRV_SOURCE_DIR "/tests/support/xvfb.sh", fifo.c_str(), static_cast<char*>(nullptr));
                _exit(127);
            }
            if (shell > 0) m_shells.push_back(shell);
        }
        close(keepAlive[0]);
        std::vector<std::string> numbers(fifos.size());
        const auto giveUp = std::chrono::steady_clock::now() + kHangGuard;
        while (std::chrono::steady_clock::now() < giveUp) {
            std::vector<pollfd> polled;
            for (const int fd : fifos) polled.push_back({fd, POLLIN, 0});
            if (std::all_of(fifos.begin(), fifos.end(), [](int fd) { return fd < 0; })) break;
            poll(polled.data(), polled.size(), 1000);
            for (size_t i = 0; i < fifos.size(); ++i) {
                if (fifos[i] < 0 || !polled[i].revents) continue;
                char buffer[16];
                const ssize_t n = read(fifos[i], buffer, sizeof buffer);
                if (n > 0) numbers[i].append(buffer, size_t(n));
                if (n == 0 || numbers[i].find('\n') != std::string::npos) {
                    close(fifos[i]);
                    fifos[i] = -1;
                }
            }
        }
        for (size_t i = 0; i < fifos.size(); ++i) {
            if (fifos[i] >= 0) close(fifos[i]);
            const size_t end = numbers[i].find('\n');
            if (end != std::string::npos) displays.push_back(":" + numbers[i].substr(0, end));
        }
        std::filesystem::remove_all(dir);
        if (displays.size() < count)
            error = "only " + std::to_string(displays.size()) + " of " + std::to_string(count) + " X servers started";
    }

    ~OwnServers() {
        if (m_keepAlive >= 0) close(m_keepAlive);
        for (const pid_t shell : m_shells) waitpid(shell, nullptr, 0);
    }

    std::vector<std::string> displays;
    std::string error;

private:
    int m_keepAlive = -1;
    std::vector<pid_t> m_shells;
};

constexpr const char* kLostLine = "the connection to the display was lost; the program ends now";

// The game's start-up until its main loop's first pump, a pass of the loop
// and its way out, step by step as its own code takes them (app/main.cpp,
// app/WinMain.cpp). A loss in the start-up or in the os layer's shutdown
// ends the program at once; one in the loop or the way out is noted, and the
// program ends by its own way out.
struct Game {
    plat::Window* window = nullptr;
    plat::gfx::Device* device = nullptr;
};

[[noreturn]] void StepFailed(const char* why) {
    std::fprintf(stderr, "%s\n", why);
    _exit(kStepFailed);
}

struct Step {
    const char* what;
    void (*run)(Game&);
    bool endsAtOnce;  // a loss met here ends the program at once
};

const uint32_t kIcon[16] = {};

const Step kSteps[] = {
    {"the window's creation",
     [](Game& g) {
         std::string error;
         if (!plat::OsStartup(plat::OsBackendKind::Sdl, &error) || !plat::RegisterWindowClass("KrvWindowTest", Proc))
             StepFailed("no os layer");
         g.window = plat::CreateAppWindow("KrvWindowTest", "Kestrival", 320, 240);
         if (!g.window) StepFailed("no window");
     },
     true},
    {"its icon, frame, full screen and show",
     [](Game& g) {
         plat::SetWindowIcon(g.window, kIcon, 4, 4);
         plat::SetWindowBorderless(g.window, true);
         plat::SetWindowFullscreenDesktop(g.window, true);
         plat::ShowAppWindow(g.window);
     },
     true},
    // The first pump waits for nothing when no event asks SDL for more, but
    // reads from the server: a loss it meets still ends the start-up.
    {"the GL context's creation and the main loop's first pump",
     [](Game& g) {
         plat::gfx::PresentParameters p;
         p.backBufferWidth = 320;
         p.backBufferHeight = 240;
         p.deviceWindow = g.window->native;
         plat::gfx::System* system = plat::gfx::CreateGlSystem();
         if (!system || system->CreateDevice(p, &g.device) != plat::gfx::kOk) StepFailed("no device");
         plat::Message m;
         plat::PeekAppMessage(&m);
     },
     true},
    {"a frame and the loop's next pump",
     [](Game& g) {
         g.device->Present();
         plat::Message m;
         plat::PeekAppMessage(&m);
     },
     false},
    {"the way out's release of the device",
     [](Game& g) {
         g.device->Release();
         g.device = nullptr;
     },
     false},
    {"the os layer's shutdown",
     [](Game&) {
         // As main() does: after a lost display the window system is left alone.
         if (plat::DisplayLost()) {
             plat::NoteShutdownDone();
             _exit(plat::kExitDisplayLost);
         }
         plat::OsShutdown();
     },
     true},
};

// Runs the game in this child with step `at` armed: to count its waits, the
// game stops after it; to cut, the game goes on to its end.
[[noreturn]] void PlayTheGame(size_t at, bool countOnly, const CutPoint& cut, int reportFd) {
    g_reportFd = reportFd;
    volatile char base = 0;
    g_stepBase = uintptr_t(&base);
    Game g;
    for (size_t i = 0; i < std::size(kSteps); ++i) {
        g_stepRunning = int(i);
        if (i == at) {
            std::lock_guard<std::mutex> lock(g_armed.mutex);
            g_armed.armed = true;
            g_armed.countOnly = countOnly;
            g_armed.cut = cut;
        }
        kSteps[i].run(g);
        if (i == at) {
            std::lock_guard<std::mutex> lock(g_armed.mutex);
            g_armed.armed = false;
            if (!g_cutMade.load()) g_armed.NoteTheCallsEnd();
            std::string sites = "returned";
            for (const WaitSite s : g_armed.sites) sites += " " + std::to_string(s);
            Report(sites + "\n");
            if (!g_cutMade.load()) _exit(0);  // nothing more to see
        }
    }
    std::fflush(nullptr);
    _exit(0);
}

// What a child reported.
struct Told {
    int cutAt = 0;                // the number of the wait cut in its step; 0: none
    bool answered = false;        // that wait had its answer in already
    int lossMetIn = -1;           // the step whose wait first met the loss; -1: no wait did
    int shortCall = -1;           // the waits of the call to cut in, which ended short of the wait
    bool returned = false;        // the armed step returned
    std::vector<WaitSite> sites;  // the armed step's waits
};

Told Parse(const std::string& report) {
    Told told;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "cut") words >> told.cutAt;
        if (word == "answered") told.answered = true;
        if (word == "met") words >> told.lossMetIn;
        if (word == "short") words >> told.shortCall;
        if (word == "returned") {
            told.returned = true;
            for (WaitSite s; words >> s;) told.sites.push_back(s);
        }
    }
    return told;
}

// The cut at the `wait`-th of a step's waits `sites` (one past the last: a
// further wait of its last call), found by the calls that lead up to it, as
// few as mark its call out among them.
CutPoint FoundByTheCallsBefore(const std::vector<WaitSite>& sites, size_t wait) {
    std::vector<WaitSite> calls;
    size_t call = 0;  // how many calls lead up to the wait's, it included
    int index = 0, ofCall = 0;
    for (size_t w = 0; w < sites.size(); ++w) {
        if (w == 0 || sites[w] != sites[w - 1]) {
            calls.push_back(sites[w]);
            ofCall = 0;
        }
        if (w + 1 == wait) call = calls.size(), index = ofCall;
        ++ofCall;
    }
    if (wait > sites.size()) call = calls.size(), index = ofCall;
    for (size_t length = 1;; ++length) {
        const auto leading = calls.begin() + ptrdiff_t(call - length);
        size_t alike = 0;
        for (size_t end = length; end <= calls.size(); ++end)
            alike += std::equal(leading, leading + ptrdiff_t(length), calls.begin() + ptrdiff_t(end - length));
        if (alike == 1 || length == call) return {0, {leading, leading + ptrdiff_t(length)}, index};
    }
}

// The game, cut at the waits of each step in turn; each cut in a child
// that plays it from its start.
void CutTheGameAtTheWaitsOfEachStep(const std::vector<std::string>& displays) {
    // Each step once, to count its waits as this machine makes them.
    std::vector<std::function<void(int)>> counting;
    for (size_t at = 0; at < std::size(kSteps); ++at)
        counting.push_back([at](int report) { PlayTheGame(at, true, {}, report); });
    const std::vector<ChildEnd> counted = InChildren(counting, displays);

    // A cut at the `wait`-th wait of step `at`; or one found by the calls
    // before it, at what was the `wait`-th of `counted` waits in the run it
    // was found in, and found again, a few times over, in the waits of a run
    // that did not make those calls.
    struct Cut {
        size_t at;
        int wait;
        int counted;
        CutPoint point;
        int tries;
    };
    constexpr int kTries = 10;
    std::vector<Cut> cuts;
    std::vector<int> waitsOf(std::size(kSteps));
    for (size_t at = 0; at < std::size(kSteps); ++at) {
        const Told told = Parse(counted[at].report);
        ASSERT_TRUE(told.returned && WIFEXITED(counted[at].status) && WEXITSTATUS(counted[at].status) == 0)
            << kSteps[at].what << ", not cut: " << Describe(counted[at]) << "\n"
            << counted[at].output;
        const int waits = waitsOf[at] = int(told.sites.size());
        ASSERT_GT(waits, 0) << kSteps[at].what << " waits for the server nowhere: no loss is met in it";
        // The last four waits, and a further one of the last call, which a
        // run makes when Xlib has one more request pending there; before
        // them the first four and every waits/8-th.
        for (int wait = std::max(1, waits - 3); wait <= waits + 1; ++wait)
            cuts.push_back({at, wait, waits, FoundByTheCallsBefore(told.sites, size_t(wait)), kTries});
        std::set<int> chosen;
        for (int wait = 1; wait <= 4; ++wait) chosen.insert(wait);
        for (int wait = 1; wait <= waits; wait += std::max(1, waits / 8)) chosen.insert(wait);
        for (const int wait : chosen)
            if (wait <= waits - 4) cuts.push_back({at, wait, waits, {wait, {}, 0}, 1});
    }

    // The later a step, the longer its children run: they go first, so that
    // no long one is left to run alone at the end.
    std::stable_sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) { return a.at > b.at; });

    // For the log, each step's waits cut, as numbered in their own runs, and
    // those that their runs did not make.
    const size_t n = std::size(kSteps);
    std::vector<std::set<int>> cutWaits(n), lastWaits(n), notMade(n);
    while (!cuts.empty()) {
        std::vector<std::function<void(int)>> runs;
        for (const Cut& c : cuts) runs.push_back([&c](int report) { PlayTheGame(c.at, false, c.point, report); });
        const std::vector<ChildEnd> ends = InChildren(runs, displays);
        std::vector<Cut> again;
        for (size_t i = 0; i < cuts.size(); ++i) {
            const Cut& c = cuts[i];
            const ChildEnd& end = ends[i];
            const Told told = Parse(end.report);
            const bool byCalls = c.point.wait == 0;
            std::ostringstream where;
            where << kSteps[c.at].what << ", ";
            if (c.wait > c.counted) where << "a further wait of its last call, after " << c.counted << " waits";
            else where << "wait " << c.wait << " of " << c.counted << (byCalls ? ", found by the calls before it" : "");
            if (told.cutAt) where << " (wait " << told.cutAt << " of its run)";
            if (end.hung) {
                ADD_FAILURE() << where.str() << ": " << Describe(end) << "\n" << end.output;
                continue;
            }
            if (!told.cutAt) {
                const int made = int(told.sites.size());
                const int wait = made - (c.counted - c.wait);
                if (told.returned && !byCalls && made < c.wait) {
                    notMade[c.at].insert(c.wait);
                } else if (byCalls && told.shortCall > 0 && c.wait <= c.counted && c.tries > 1) {
                    // Its call made fewer waits in this run: the last it made is cut in another.
                    CutPoint last = c.point;
                    last.index = std::min(last.index, told.shortCall - 1);
                    again.push_back({c.at, c.wait, c.counted, last, c.tries - 1});
                } else if (byCalls && told.shortCall >= 0) {
                    notMade[c.at].insert(c.wait);  // its call made fewer waits in this run
                } else if (told.returned && byCalls && c.tries > 1 && wait > 0) {
                    again.push_back({c.at, wait, made, FoundByTheCallsBefore(told.sites, size_t(wait)), c.tries - 1});
                } else {
                    ADD_FAILURE() << where.str() << ": never cut"
                                  << (told.returned ? ", in a run of " + std::to_string(made) + " waits" : "") << "; "
                                  << Describe(end) << "\n"
                                  << end.output;
                }
                continue;
            }
            (byCalls ? lastWaits : cutWaits)[c.at].insert(told.cutAt);
            // The cut's wait may have had its answer in already: the loss is
            // then met by a later wait or read of the game, or, after its
            // last exchange with the server, by none, and the game ends as
            // it would have.
            const bool exited = WIFEXITED(end.status);
            if (told.answered && told.lossMetIn < 0 && exited && WEXITSTATUS(end.status) == 0) continue;
            const Step& metIn = kSteps[told.lossMetIn >= 0 ? size_t(told.lossMetIn) : c.at];
            const bool lost = exited && WEXITSTATUS(end.status) == plat::kExitDisplayLost;
            const bool endedAtOnce = end.output.find(kLostLine) != std::string::npos;
            EXPECT_TRUE(lost && endedAtOnce == metIn.endsAtOnce)
                << where.str() << ": " << Describe(end) << "; the loss was met in " << metIn.what << ", where it "
                << (metIn.endsAtOnce ? "ends the program at once" : "is noted and the program ends by its own way out")
                << "\n"
                << end.output;
        }
        cuts = std::move(again);
    }
    const auto list = [](const std::set<int>& waits) {
        std::string text;
        for (auto w = waits.begin(); w != waits.end();) {
            auto last = w;
            while (std::next(last) != waits.end() && *std::next(last) == *last + 1) ++last;
            text += (text.empty() ? "" : ", ") + std::to_string(*w) + (last == w ? "" : "-" + std::to_string(*last));
            w = std::next(last);
        }
        return text.empty() ? std::string("none") : text;
    };
    for (size_t at = 0; at < n; ++at)
        std::printf("%s: %d waits; cut at %s; at its last, as each run made them, %s%s\n", kSteps[at].what,
                    waitsOf[at], list(cutWaits[at]).c_str(), list(lastWaits[at]).c_str(),
                    notMade[at].empty() ? "" : ("; not made in their runs: " + list(notMade[at])).c_str());
}

// Cuts the connection, as a dying server does, and meets the loss in a
// round trip on it.
void LoseTheConnection(Display* display) {
    shutdown(ConnectionNumber(display), SHUT_RDWR);
    XSync(display, False);
}

// A fault, as Mesa's read through the null reply of a lost display makes
// (a SIGSEGV that raise() or kill() sends is no fault), without a core dump.
void Fault() {
    const rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    static volatile uintptr_t nowhere = 16;  // read at run time: no trap the compiler puts in
    *reinterpret_cast<volatile int*>(nowhere) = 1;
}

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
    const OwnServers servers(ChildrenAtATime());
    ASSERT_TRUE(servers.error.empty()) << servers.error;

    // The losses outside the game's steps, and a fault with the display
    // there, which is a crash as before, in such a call too.
    struct Case {
        const char* what;
        void (*lose)();
        int status;  // as waitpid() gives it
        bool endedAtOnce;
    };
    constexpr int kLost = plat::kExitDisplayLost << 8;
    const Case cases[] = {
        {"a connection opened before the window",
         [] {
             std::string error;
             if (!plat::OsStartup(plat::OsBackendKind::Sdl, &error)) StepFailed("no os layer");
             Display* early = XOpenDisplay(nullptr);
             if (!early) StepFailed("no second connection to the display");
             LoseTheConnection(early);
         },
         kLost, true},
        {"the window's connection in the GL context's creation, once the loop runs",
         [] {
             ShownWindow target;
             if (!target.Open()) StepFailed("no window");
             plat::PeekAppMessage(nullptr);
             plat::DisplayLossEndsProgram lossEndsProgram;
             LoseTheConnection(target.display);
         },
         kLost, true},
        {"a fault in such a call, the loss seen by no handler",
         [] {
             ShownWindow target;
             if (!target.Open()) StepFailed("no window");
             plat::PeekAppMessage(nullptr);
             plat::DisplayLossEndsProgram lossEndsProgram;
             shutdown(ConnectionNumber(target.display), SHUT_RDWR);
             Fault();
         },
         kLost, true},
        {"the window's connection elsewhere, once the loop runs",
         [] {
             ShownWindow target;
             if (!target.Open()) StepFailed("no window");
             plat::PeekAppMessage(nullptr);
             LoseTheConnection(target.display);
             plat::NoteShutdownDone();  // keeps the watchdog from ending the process first
             _exit(plat::DisplayLost() ? 0 : kNotNoted);
         },
         0, false},
        {"a fault with the display there, in such a call",
         [] {
             ShownWindow target;
             if (!target.Open()) StepFailed("no window");
             plat::DisplayLossEndsProgram lossEndsProgram;
             Fault();
         },
         SIGSEGV, false},
    };
    std::vector<std::function<void(int)>> runs;
    for (const Case& c : cases)
        runs.push_back([&c](int) {
            c.lose();
            _exit(kWentOn);
        });
    const std::vector<ChildEnd> ends = InChildren(runs, servers.displays);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const ChildEnd& end = ends[i];
        EXPECT_TRUE(!end.hung && end.status == cases[i].status) << cases[i].what << ": " << Describe(end) << "\n"
                                                                << end.output;
        EXPECT_EQ(end.output.find(kLostLine) != std::string::npos, cases[i].endedAtOnce) << cases[i].what << "\n"
                                                                                        << end.output;
    }

    CutTheGameAtTheWaitsOfEachStep(servers.displays);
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
