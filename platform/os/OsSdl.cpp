// The real backend: SDL2 windows and events, X11 for key state without focus.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <thread>

#include "platform/os/OsBackend.h"
#include "platform/os/ScanCodes.h"

namespace plat {

namespace {

// USB HID usage (SDL scancode) to PC set-1 scan code; 0 where the game has no use.
uint8_t ToScanCode(SDL_Scancode sc) {
    static const uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                        0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return letters[sc - SDL_SCANCODE_A];
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0) return static_cast<uint8_t>(0x02 + (sc - SDL_SCANCODE_1));
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10) return static_cast<uint8_t>(0x3B + (sc - SDL_SCANCODE_F1));
    switch (sc) {
        case SDL_SCANCODE_RETURN: return 0x1C;
        case SDL_SCANCODE_ESCAPE: return 0x01;
        case SDL_SCANCODE_BACKSPACE: return 0x0E;
        case SDL_SCANCODE_TAB: return 0x0F;
        case SDL_SCANCODE_SPACE: return 0x39;
        case SDL_SCANCODE_MINUS: return 0x0C;
        case SDL_SCANCODE_EQUALS: return 0x0D;
        case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
        case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
        case SDL_SCANCODE_BACKSLASH: return 0x2B;
        case SDL_SCANCODE_SEMICOLON: return 0x27;
        case SDL_SCANCODE_APOSTROPHE: return 0x28;
        case SDL_SCANCODE_GRAVE: return 0x29;
        case SDL_SCANCODE_COMMA: return 0x33;
        case SDL_SCANCODE_PERIOD: return 0x34;
        case SDL_SCANCODE_SLASH: return 0x35;
        case SDL_SCANCODE_CAPSLOCK: return 0x3A;
        case SDL_SCANCODE_F11: return 0x57;
        case SDL_SCANCODE_F12: return 0x58;
        case SDL_SCANCODE_PRINTSCREEN: return 0xB7;
        case SDL_SCANCODE_SCROLLLOCK: return 0x46;
        case SDL_SCANCODE_PAUSE: return 0xC5;
        case SDL_SCANCODE_INSERT: return 0xD2;
        case SDL_SCANCODE_HOME: return 0xC7;
        case SDL_SCANCODE_PAGEUP: return 0xC9;
        case SDL_SCANCODE_DELETE: return 0xD3;
        case SDL_SCANCODE_END: return 0xCF;
        case SDL_SCANCODE_PAGEDOWN: return 0xD1;
        case SDL_SCANCODE_RIGHT: return 0xCD;
        case SDL_SCANCODE_LEFT: return 0xCB;
        case SDL_SCANCODE_DOWN: return 0xD0;
        case SDL_SCANCODE_UP: return 0xC8;
        case SDL_SCANCODE_NUMLOCKCLEAR: return 0x45;
        case SDL_SCANCODE_KP_DIVIDE: return 0xB5;
        case SDL_SCANCODE_KP_MULTIPLY: return 0x37;
        case SDL_SCANCODE_KP_MINUS: return 0x4A;
        case SDL_SCANCODE_KP_PLUS: return 0x4E;
        case SDL_SCANCODE_KP_ENTER: return 0x9C;
        case SDL_SCANCODE_KP_1: return 0x4F;
        case SDL_SCANCODE_KP_2: return 0x50;
        case SDL_SCANCODE_KP_3: return 0x51;
        case SDL_SCANCODE_KP_4: return 0x4B;
        case SDL_SCANCODE_KP_5: return 0x4C;
        case SDL_SCANCODE_KP_6: return 0x4D;
        case SDL_SCANCODE_KP_7: return 0x47;
        case SDL_SCANCODE_KP_8: return 0x48;
        case SDL_SCANCODE_KP_9: return 0x49;
        case SDL_SCANCODE_KP_0: return 0x52;
        case SDL_SCANCODE_KP_PERIOD: return 0x53;
        case SDL_SCANCODE_LCTRL: return 0x1D;
        case SDL_SCANCODE_LSHIFT: return 0x2A;
        case SDL_SCANCODE_LALT: return 0x38;
        case SDL_SCANCODE_LGUI: return 0xDB;
        case SDL_SCANCODE_RCTRL: return 0x9D;
        case SDL_SCANCODE_RSHIFT: return 0x36;
        case SDL_SCANCODE_RALT: return 0xB8;
        case SDL_SCANCODE_RGUI: return 0xDC;
        default: return 0;
    }
}

int MouseButtonIndex(uint8_t sdlButton) {
    switch (sdlButton) {
        case SDL_BUTTON_LEFT: return 0;
        case SDL_BUTTON_RIGHT: return 1;
        case SDL_BUTTON_MIDDLE: return 2;
        case SDL_BUTTON_X1: return 3;
        case SDL_BUTTON_X2: return 4;
        default: return -1;
    }
}

// The lost display's line, then the process's end with its exit code: no
// static destructor or atexit handler runs beside the threads, and nothing
// more talks to the display. Safe in a signal handler.
template <size_t N>
[[noreturn]] void EndForLostDisplay(const char (&line)[N]) {
    const ssize_t written = write(STDERR_FILENO, line, N - 1);
    (void)written;
    _exit(kExitDisplayLost);
}

// A window-system call that was already waiting for the server's answer when
// the display went (SDL waits for the unmap of a window it hides) never
// returns: Xlib spins on the dead connection. The program's own way out
// after a loss goes through its loop and its modules' releases, noting each
// step; one that has taken none for this long is stuck in such a wait and
// ends here, with the exit code of a lost display. A wall-clock limit on the
// whole way out would end a program that a busy machine only made slow.
constexpr auto kStuckAfterLoss = std::chrono::seconds(5);

void EndIfStuckAfterLoss() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::thread([] {
            using Clock = std::chrono::steady_clock;
            unsigned seen = ShutdownProgress();
            Clock::time_point still = Clock::now();
            for (;;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (ShutdownDone()) return;
                const unsigned now = ShutdownProgress();
                if (now != seen) {
                    seen = now;
                    still = Clock::now();
                } else if (Clock::now() - still >= kStuckAfterLoss) {
                    break;
                }
            }
            EndForLostDisplay(
                "the display was lost and the program did not end by itself: no step of its way out for 5 "
                "seconds; it ends now\n");
        }).detach();
    });
}

// The window's connection, once it has the exit handler below; null before
// the window and from the os layer's shutdown on. SDL holds more than one
// connection to the display, and only this one has that handler: on any
// other, Xlib's default would end the process with exit().
std::atomic<Display*> g_windowDisplay{nullptr};

// Xlib's default for a lost display prints a line and ends the process with
// exit(), which runs static destructors while the game's threads still run.
// On the window's connection, once the game runs, the loss is only noted:
// Xlib then marks the connection dead, its later calls return at once, and
// the game shuts down in order through its loop. Anywhere else (another
// connection, the start-up, the os layer's shutdown, a call that cannot
// survive the loss) the process ends here, with the exit code of a lost
// display.
constexpr char kLostLine[] = "the connection to the display was lost; the program ends now\n";

int OnDisplayIoError(Display* display) {
    if (display != g_windowDisplay.load() || DisplayLossEndsProgramNow()) EndForLostDisplay(kLostLine);
    return 0;
}
void OnDisplayIoErrorExit(Display*, void*) {
    MarkDisplayLost();
    EndIfStuckAfterLoss();
}

// Some libraries fault on a display lost inside their calls where no Xlib
// handler runs: Mesa reads the null reply of a request that failed through
// xcb (glXChooseVisual, inside SDL_CreateWindow). So while the program cannot
// go on from a loss, a fault with a connection to the display hung up is
// that loss, and ends the program as one; any other fault goes on to the
// handler that was there before (the default's crash, or a sanitizer's
// report) as if this one were not.
constexpr size_t kMaxDisplayConnections = 8;
std::atomic<int> g_displayFds[kMaxDisplayConnections];
struct sigaction g_faultBefore;
std::atomic<bool> g_faultHandled{false};

bool IsDisplayPeer(int fd) {
    sockaddr_storage peer;
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return false;
    if (peer.ss_family == AF_UNIX) {
        // A path or an abstract name (which starts with a zero byte).
        static const char kX11[] = "/.X11-unix/X";
        const auto* name = reinterpret_cast<const sockaddr_un*>(&peer)->sun_path;
        const size_t n = length > offsetof(sockaddr_un, sun_path) ? length - offsetof(sockaddr_un, sun_path) : 0;
        for (size_t i = 0; i + sizeof kX11 - 1 <= n; ++i)
            if (std::memcmp(name + i, kX11, sizeof kX11 - 1) == 0) return true;
        return false;
    }
    // Over TCP, display N listens on port 6000 + N (an ssh tunnel's from 6010).
    int port = -1;
    if (peer.ss_family == AF_INET) port = ntohs(reinterpret_cast<const sockaddr_in*>(&peer)->sin_port);
    if (peer.ss_family == AF_INET6) port = ntohs(reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_port);
    return port >= 6000 && port <= 6063;
}

// The process's connections to the display as they are now; called outside
// any signal handler, after SDL has opened them.
void NoteDisplayConnections() {
    DIR* fds = opendir("/proc/self/fd");
    if (!fds) return;
    size_t count = 0;
    const int own = dirfd(fds);
    while (dirent* entry = readdir(fds)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end || fd == own || !IsDisplayPeer(int(fd))) continue;
        if (count < kMaxDisplayConnections) g_displayFds[count++].store(int(fd));
    }
    closedir(fds);
    for (size_t i = count; i < kMaxDisplayConnections; ++i) g_displayFds[i].store(-1);
}

// Async-signal-safe: getpeername and poll only.
bool DisplayConnectionHungUp() {
    for (const std::atomic<int>& slot : g_displayFds) {
        const int fd = slot.load();
        if (fd < 0 || !IsDisplayPeer(fd)) continue;
        pollfd p = {fd, POLLRDHUP, 0};
        if (poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return true;
    }
    return false;
}

void OnFault(int sig, siginfo_t* info, void* context);

bool OursInstalled() {
    struct sigaction now;
    return sigaction(SIGSEGV, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) && now.sa_sigaction == &OnFault;
}

// A signal that is not a loss meets the handler from before ours as if ours
// were not there.
void PassOn(int sig, siginfo_t* info, void* context) {
    if (OursInstalled()) {
        sigaction(SIGSEGV, &g_faultBefore, nullptr);
        g_faultHandled.store(false);
        // A fault's instruction runs again and meets it. A signal that kill,
        // raise or sigqueue sent has no instruction to run again: it is sent
        // again, with its own details, and arrives once this handler returns.
        if (info->si_code <= 0) syscall(SYS_rt_tgsigqueueinfo, getpid(), gettid(), sig, info);
        return;
    }
    // A handler set after ours, which called ours in turn: ours stays in its
    // chain, and calls the one from before in its turn.
    if (g_faultBefore.sa_flags & SA_SIGINFO) {
        g_faultBefore.sa_sigaction(sig, info, context);
    } else if (g_faultBefore.sa_handler == SIG_DFL) {
        // The default ends the process, which nothing after ours can be
        // waiting for: it is put back for the signal to meet.
        signal(SIGSEGV, SIG_DFL);
        if (info->si_code <= 0) syscall(SYS_rt_tgsigqueueinfo, getpid(), gettid(), sig, info);
    } else if (g_faultBefore.sa_handler != SIG_IGN) {
        g_faultBefore.sa_handler(sig);
    }
}

void OnFault(int sig, siginfo_t* info, void* context) {
    const int saved = errno;
    // Only a fault (not a signal that someone sent) can come from the loss.
    if (info->si_code > 0 && DisplayLossEndsProgramNow() && (DisplayLost() || DisplayConnectionHungUp()))
        EndForLostDisplay(kLostLine);
    PassOn(sig, info, context);
    errno = saved;
}

}  // namespace

void HandleFaultsOfALoss() {
    for (std::atomic<int>& slot : g_displayFds) slot.store(-1);
    struct sigaction ours = {};
    ours.sa_sigaction = &OnFault;
    // On the alternate stack where the thread has one (a sanitizer's): a
    // stack overflow can enter no handler on the stack that overflowed.
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&ours.sa_mask);
    if (!g_faultHandled.exchange(true)) sigaction(SIGSEGV, &ours, &g_faultBefore);
}

void StopHandlingFaults() {
    // A handler set after ours stays: it may have taken ours as its own before.
    if (g_faultHandled.exchange(false) && OursInstalled()) sigaction(SIGSEGV, &g_faultBefore, nullptr);
}

namespace {

// Xlib's default for a protocol error prints it and ends the process with
// exit(), as abruptly as its default for a lost display. The error met in
// practice comes from the X server's own shutdown: it frees the window before
// it drops the connection, and the frame then in flight fails with
// BadDrawable; the loss itself is reported next and handled above. An error
// is logged and the game goes on; only the first few, since a failing call
// may repeat every frame.
constexpr int kLoggedDisplayErrors = 5;

int OnDisplayError(Display* display, XErrorEvent* event) {
    static std::atomic<int> seen{0};
    const int n = seen.fetch_add(1);
    if (n < kLoggedDisplayErrors) {
        char text[160] = "";
        XGetErrorText(display, event->error_code, text, sizeof text);
        std::fprintf(stderr, "the display refused a request (%s; request %u.%u); the game goes on\n", text,
                     static_cast<unsigned>(event->request_code), static_cast<unsigned>(event->minor_code));
    } else if (n == kLoggedDisplayErrors) {
        std::fprintf(stderr, "the display refused more requests; they are no longer logged\n");
    }
    return 0;
}

// SDL turns SIGINT and SIGTERM into a quit event for its next pump. Its
// message box on X11 runs in a process forked for the box, and the caller
// waits for that process without pumping: the game would take the signal
// only once someone answered the box. So while a box shows, the two signals
// end the box's process; once the box is gone the signal is raised again for
// the handler it would have met without the box (SDL's: the game ends in
// order, with the exit code it gives for that signal at any other time).
struct BoxShared {
    std::atomic<pid_t> process{0};  // the box's, once it runs
    std::atomic<int> caught{0};     // the first signal while the box shows
};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "read in a signal handler and by another process");

constexpr int kBoxSignals[] = {SIGINT, SIGTERM};

// Shared with the box's process.
BoxShared* g_box = nullptr;
// Set while g_boxThread shows a box; g_boxTook says which of the signals the
// box took over (an ignored one stays ignored).
std::atomic<bool> g_boxShowing{false};
pthread_t g_boxThread;
pid_t g_boxGame = 0;  // the process that shows the box
bool g_boxTook[std::size(kBoxSignals)] = {};

void OnSignalAtBox(int sig) {
    const int saved = errno;
    int none = 0;
    g_box->caught.compare_exchange_strong(none, sig);
    // The box's process holds nothing to save.
    const pid_t box = g_box->process.load();
    if (box > 0) kill(box, SIGKILL);
    errno = saved;
}

// In the child of every fork; only the box's process, forked by the thread
// that shows the box, takes part.
void InForkedChild() {
    if (!g_boxShowing.load() || !pthread_equal(pthread_self(), g_boxThread)) return;
    for (size_t i = 0; i < std::size(kBoxSignals); ++i)
        if (g_boxTook[i]) signal(kBoxSignals[i], SIG_DFL);
    // A game that ends any other way (SIGKILL, a crash) takes its box along;
    // the parent may have gone before the request was in.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != g_boxGame) _exit(1);
    g_box->process.store(getpid());
    // A signal that came before the game could know this process: no box.
    if (g_box->caught.load()) _exit(1);
}

// Whether the game is on its way out: SDL's quit (its event for SIGINT and
// SIGTERM) waiting for the next pump, or one that an earlier pump (the
// window's wait for the focus, say) already moved into the game's queue as a
// close request.
bool EndingBeforeTheBox() {
    SDL_PumpEvents();
    return SDL_HasEvent(SDL_QUIT) || plat::QuitPending();
}

// SDL's box, closed by SIGINT or SIGTERM as well as by its button.
void ShowBoxThatASignalCloses(const char* caption, const char* text, SDL_Window* owner) {
    // Boxes come from the game's main thread; one at a time all the same.
    static std::mutex one;
    std::lock_guard<std::mutex> lock(one);
    static std::once_flag once;
    std::call_once(once, [] {
        void* shared = mmap(nullptr, sizeof(BoxShared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED) {
            std::fprintf(stderr, "message boxes wait for their button even for SIGINT and SIGTERM (%s)\n",
                         std::strerror(errno));
            return;
        }
        g_box = new (shared) BoxShared;
        pthread_atfork(nullptr, nullptr, &InForkedChild);
    });
    if (!g_box) {
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, owner);
        return;
    }
    g_box->process = 0;
    g_box->caught = 0;
    g_boxThread = pthread_self();
    g_boxGame = getpid();
    struct sigaction ours = {};
    ours.sa_handler = &OnSignalAtBox;
    sigemptyset(&ours.sa_mask);
    for (int sig : kBoxSignals) sigaddset(&ours.sa_mask, sig);
    struct sigaction saved[std::size(kBoxSignals)];
    for (size_t i = 0; i < std::size(kBoxSignals); ++i) {
        sigaction(kBoxSignals[i], &ours, &saved[i]);
        g_boxTook[i] = saved[i].sa_handler != SIG_IGN;
        if (!g_boxTook[i]) sigaction(kBoxSignals[i], &saved[i], nullptr);
    }
    // A signal that SDL took before the box's handler was in.
    if (EndingBeforeTheBox()) {
        std::fprintf(stderr, "the game is ending: the message box is not shown\n");
    } else {
        g_boxShowing = true;
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, owner);
        g_boxShowing = false;
    }
    g_box->process = 0;
    for (size_t i = 0; i < std::size(kBoxSignals); ++i)
        if (g_boxTook[i]) sigaction(kBoxSignals[i], &saved[i], nullptr);
    if (const int sig = g_box->caught.exchange(0)) {
        std::fprintf(stderr, "a signal (%s) closed the message box\n", strsignal(sig));
        raise(sig);
    }
}

// Drivers that show nothing on any screen: the game would run unseen.
bool IsInvisibleDriver(const char* driver) {
    return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

class SdlBackend final : public OsBackendImpl {
public:
    bool Startup(std::string* error) override {
        // Xlib writes to the X server's socket with writev: once the server
        // is gone, a write raises SIGPIPE, whose default ends the process
        // there (exit code 141, no line) whenever a write notices the loss
        // before a read does. Ignored, the write fails and the loss is
        // handled as any other.
        signal(SIGPIPE, SIG_IGN);
        // Before SDL opens the display, which keeps handlers set before it.
        XSetIOErrorHandler(&OnDisplayIoError);
        XSetErrorHandler(&OnDisplayError);
        HandleFaultsOfALoss();
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            StopHandlingFaults();
            if (error)
                *error = std::string("Kestrival needs a graphical display, and none could be opened (") +
                         SDL_GetError() + "). Start it from a desktop session.";
            return false;
        }
        // Without a display SDL falls back to a driver that draws nowhere.
        if (IsInvisibleDriver(SDL_GetCurrentVideoDriver())) {
            if (error)
                *error = std::string("Kestrival needs a graphical display, and none could be opened (only the \"") +
                         SDL_GetCurrentVideoDriver() + "\" video driver, which shows nothing). Start it from a desktop session.";
            SDL_Quit();
            StopHandlingFaults();
            return false;
        }
        NoteDisplayConnections();
        // The game draws its own cursor and reads relative motion.
        SDL_SetHint(SDL_HINT_MOUSE_RELATIVE_MODE_WARP, "0");
        return true;
    }

    void Shutdown() override {
        m_x11 = nullptr;  // owned by SDL
        // The game has ended in order; a loss now ends the process at once.
        g_windowDisplay.store(nullptr);
        {
            DisplayLossEndsProgram closing;
            SDL_Quit();
        }
        StopHandlingFaults();
    }

    bool CreateNative(Window* window, int width, int height, std::string* error) override {
        // The window's visual is chosen here: the device draws its frames
        // straight into it, with the depth and colours of its own back
        // buffer. On a 16-bit screen a visual of the screen's own depth took
        // none of the frames (the X server refused every image put into it).
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        SDL_Window* w = nullptr;
        {
            // The GL driver chooses the visual here, and does not survive a loss inside.
            DisplayLossEndsProgram lossEndsProgram;
            w = SDL_CreateWindow(window->title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                                 height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
        }
        if (!w) {
            // A display without GLX (an ssh-forwarded one, a VNC server) refuses an OpenGL window.
            *error = SDL_GetError();
            return false;
        }
        NoteDisplayConnections();
        window->native = w;
        m_window = window;
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(w, &info) && info.subsystem == SDL_SYSWM_X11) {
            m_x11 = info.info.x11.display;
            XSetErrorHandler(&OnDisplayError);  // in place of SDL's, which restores video modes first
            XSetIOErrorExitHandler(info.info.x11.display, &OnDisplayIoErrorExit, nullptr);
            g_windowDisplay.store(info.info.x11.display);
        }
        return true;
    }

    void DestroyNative(Window* window) override {
        // Only the os layer's shutdown destroys the window: the game has ended.
        g_windowDisplay.store(nullptr);
        if (window->native) SDL_DestroyWindow(static_cast<SDL_Window*>(window->native));
        window->native = nullptr;
        if (m_window == window) m_window = nullptr;
        m_x11 = nullptr;
    }

    void Hide(Window* window) override {
        if (window->native) SDL_HideWindow(static_cast<SDL_Window*>(window->native));
        SDL_SetRelativeMouseMode(SDL_FALSE);
    }

    void Show(Window* window) override {
        SDL_Window* w = static_cast<SDL_Window*>(window->native);
        if (!w) return;
        SDL_ShowWindow(w);
        SDL_RaiseWindow(w);
        SDL_SetWindowInputFocus(w);
        // The keyboard is read in the foreground only: give the window
        // manager a moment to hand over the focus before anyone acquires it.
        const uint32_t until = SDL_GetTicks() + 1000;
        while (!GetRawInput().focus && !SDL_TICKS_PASSED(SDL_GetTicks(), until)) {
            Pump();
            if (!GetRawInput().focus) SDL_Delay(5);
        }
        SDL_SetRelativeMouseMode(SDL_TRUE);
    }

    void SetTitle(Window* window) override {
        if (window->native) SDL_SetWindowTitle(static_cast<SDL_Window*>(window->native), window->title.c_str());
    }

    void SetIcon(Window* window, const uint32_t* argb, int width, int height) override {
        if (!window->native) return;
        // SDL copies the pixels into the window system's icon property.
        SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(argb), width, height, 32,
                                                               width * 4, SDL_PIXELFORMAT_ARGB8888);
        if (!icon) return;
        SDL_SetWindowIcon(static_cast<SDL_Window*>(window->native), icon);
        SDL_FreeSurface(icon);
    }

    void SetBorderless(Window* window, bool borderless) override {
        if (window->native) SDL_SetWindowBordered(static_cast<SDL_Window*>(window->native), borderless ? SDL_FALSE : SDL_TRUE);
    }

    void SetFullscreenDesktop(Window* window, bool fullscreen) override {
        SDL_Window* w = static_cast<SDL_Window*>(window->native);
        if (!w) return;
        SDL_Rect bounds;
        if (fullscreen && SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(w), &bounds) == 0) {
            // Without a window manager nobody acts on the full-screen request:
            // cover the desktop ourselves first.
            SDL_SetWindowPosition(w, bounds.x, bounds.y);
            SDL_SetWindowSize(w, bounds.w, bounds.h);
        }
        SDL_SetWindowFullscreen(w, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    }

    void Pump() override {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            switch (e.type) {
                case SDL_QUIT:
                    if (m_window && m_window->alive) QueueMessage(Message{m_window, kMsgClose, 0, 0});
                    break;
                case SDL_WINDOWEVENT:
                    if (!m_window) break;
                    if (e.window.event == SDL_WINDOWEVENT_CLOSE && m_window->alive) {
                        QueueMessage(Message{m_window, kMsgClose, 0, 0});
                    } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
                        RawSetFocus(true);
                    } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                        RawSetFocus(false);
                    }
                    break;
                case SDL_KEYDOWN:
                case SDL_KEYUP: {
                    if (e.key.repeat) break;  // the game sees transitions only
                    const uint8_t sc = ToScanCode(e.key.keysym.scancode);
                    if (sc) RawKeyTransition(sc, e.type == SDL_KEYDOWN);
                    break;
                }
                case SDL_MOUSEMOTION:
                    RawMouseMotion(e.motion.xrel, e.motion.yrel, 0);
                    break;
                case SDL_MOUSEWHEEL:
                    RawMouseMotion(0, 0, e.wheel.y * 120);
                    break;
                case SDL_MOUSEBUTTONDOWN:
                case SDL_MOUSEBUTTONUP: {
                    const int b = MouseButtonIndex(e.button.button);
                    if (b >= 0) RawMouseButton(b, e.type == SDL_MOUSEBUTTONDOWN);
                    break;
                }
                default:
                    break;
            }
        }
    }

    bool NativeWindowThere(void* native) override {
        if (!m_x11) return true;
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(static_cast<SDL_Window*>(native), &info) || info.subsystem != SDL_SYSWM_X11)
            return true;
        ::Window root = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        if (XGetGeometry(static_cast<Display*>(m_x11), info.info.x11.window, &root, &x, &y, &width, &height, &border,
                         &depth))
            return true;
        // A lost connection is already marked (the error handlers ran inside
        // the call); a window gone from a living display is marked here.
        if (!DisplayLost()) {
            std::fprintf(stderr, "the game's window is gone from the display; the game ends\n");
            MarkDisplayLost();
            EndIfStuckAfterLoss();
        }
        return false;
    }

    void MessageBox(Window* owner, const char* text, const char* caption) override {
        SDL_Window* w = owner && owner->alive ? static_cast<SDL_Window*>(owner->native) : nullptr;
        // Relative mode would keep the pointer from the box's button.
        const SDL_bool relative = SDL_GetRelativeMouseMode();
        SDL_SetRelativeMouseMode(SDL_FALSE);
        ShowBoxThatASignalCloses(caption, text, w);
        SDL_SetRelativeMouseMode(relative);
    }

    bool KeyDownNow(int virtualKey) override {
        // X11 answers for the whole display, focus or not.
        if (m_x11 && !DisplayLost()) {
            KeySym sym = 0;
            if (virtualKey == kVkEscape) sym = XK_Escape;
            else if (virtualKey >= 'A' && virtualKey <= 'Z') sym = XK_a + (virtualKey - 'A');
            if (sym) {
                const KeyCode code = XKeysymToKeycode(static_cast<Display*>(m_x11), sym);
                char keys[32];
                if (code && XQueryKeymap(static_cast<Display*>(m_x11), keys))
                    return (keys[code / 8] >> (code % 8)) & 1;
            }
        }
        const uint8_t sc = ScanCodeOfVirtualKey(virtualKey);
        return sc && GetRawInput().keyDown[sc];
    }

    void ShowCursor(bool show) override { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }

    int64_t Counter() override {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
    }
    int64_t Frequency() override { return 1000000000LL; }

private:
    Window* m_window = nullptr;
    void* m_x11 = nullptr;
};

}  // namespace

OsBackendImpl* MakeSdlBackend() { return new SdlBackend(); }

}  // namespace plat
