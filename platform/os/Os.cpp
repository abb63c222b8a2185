/*
 * Provides a window-system layer over a chosen backend, SDL or headless, with all state in one
 * process-wide OsState reached through State(). OsStartup picks and starts the backend,
 * RegisterWindowClass maps a class name to a window procedure, and CreateAppWindow builds the
 * single main window from one. PeekAppMessage pumps the backend and then pops one message from the
 * mutex-guarded queue, which DispatchAppMessage hands to the window's procedure; the Raw functions
 * keep keyboard and mouse state with bounded event queues that readers drain. Once MarkDisplayLost
 * flags the display as gone, WindowSystem() returns no backend, calls that would reach the window
 * system do nothing, and PumpEvents posts a single quit.
 */
#include "platform/os/Os.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "platform/os/OsBackend.h"
#include "platform/os/ScanCodes.h"

namespace plat {

namespace {

struct OsState {
    std::unique_ptr<OsBackendImpl> backend;
    OsBackendKind kind = OsBackendKind::Headless;
    std::map<std::string, WindowProc> classes;
    std::unique_ptr<Window> mainWindow;
    std::mutex queueMutex;            // PostAppMessage may come from any thread
    std::deque<Message> queue;
    RawInputState raw;
    bool asyncPressedSince[256] = {};  // per scan code: went down since the last query
    std::atomic<bool> displayLost{false};
    // Set once the quit for a lost display is queued, so PumpEvents posts it only once per
    // startup.
    bool displayLostPosted = false;
};

OsState& State() {
    static OsState state;
    return state;
}

}  // namespace

void QueueMessage(const Message& msg) {
    OsState& s = State();
    std::lock_guard<std::mutex> lock(s.queueMutex);
    s.queue.push_back(msg);
}

// Only sets the atomic flag; PumpEvents and WindowSystem act on it.
void MarkDisplayLost() { State().displayLost = true; }

namespace {
// Outside the state: the loss's watchdog reads it until the process ends.
std::atomic<unsigned> g_shutdownProgress{0};
std::atomic<bool> g_shutdownDone{false};
std::atomic<int> g_lossEndsProgram{0};
std::atomic<bool> g_startingUp{false};
}  // namespace

// Counts live instances: while any exists, DisplayLossEndsProgramNow is true.
DisplayLossEndsProgram::DisplayLossEndsProgram() { g_lossEndsProgram.fetch_add(1); }

DisplayLossEndsProgram::~DisplayLossEndsProgram() { g_lossEndsProgram.fetch_sub(1); }

// Also true from OsStartup until the first PeekAppMessage clears g_startingUp, and still true
// after a failed startup, since nothing else clears that flag.
bool DisplayLossEndsProgramNow() { return g_lossEndsProgram.load() > 0 || g_startingUp.load(); }

void NoteShutdownProgress() { g_shutdownProgress.fetch_add(1, std::memory_order_relaxed); }

unsigned ShutdownProgress() { return g_shutdownProgress.load(std::memory_order_relaxed); }

void NoteShutdownDone() { g_shutdownDone.store(true); }

bool ShutdownDone() { return g_shutdownDone.load(); }

bool DisplayLost() { return State().displayLost; }

namespace {

// The backend for calls that reach the window system; none once the display
// is gone: Xlib's calls on a dead connection may wait for ever for an event
// that never comes (a hidden window's unmap) or write into a spent buffer.
OsBackendImpl* WindowSystem() {
    OsState& s = State();
    return s.displayLost ? nullptr : s.backend.get();
}

}  // namespace

uint8_t ScanCodeOfVirtualKey(int virtualKey) {
    switch (virtualKey) {
        case kVkEscape: return scan::Escape;
        case kVkL: return scan::L;
        default:
            // Letters go through a table indexed by the letter minus 'A'; any other key gives 0,
            // which GetAsyncKeyState treats as having no scan code to track.
            if (virtualKey >= 'A' && virtualKey <= 'Z') {
                static const uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                                    0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                                    0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
                return letters[virtualKey - 'A'];
            }
            return 0;
    }
}

bool OsStartup(OsBackendKind kind, std::string* error) {
    OsState& s = State();
    // A second startup first shuts the running backend down completely.
    if (s.backend) OsShutdown();
    std::unique_ptr<OsBackendImpl> backend(kind == OsBackendKind::Sdl ? MakeSdlBackend() : MakeHeadlessBackend());
    g_startingUp.store(true);
    // On failure the new backend is freed, the state stays shut down, and g_startingUp stays set.
    if (!backend->Startup(error)) return false;
    s.backend = std::move(backend);
    s.kind = kind;
    s.raw = RawInputState{};
    // The headless backend starts with focus; the other backend starts without it.
    s.raw.focus = kind == OsBackendKind::Headless;
    // The display-loss flags are cleared only here, not in OsShutdown, so a loss stays visible
    // until the next startup.
    s.displayLost = false;
    s.displayLostPosted = false;
    for (bool& b : s.asyncPressedSince) b = false;
    return true;
}

void OsShutdown() {
    OsState& s = State();
    if (!s.backend) return;
    // The native window is destroyed here even after DestroyAppWindow, which only hides it, and
    // before the backend shuts down.
    if (s.mainWindow) s.backend->DestroyNative(s.mainWindow.get());
    s.mainWindow.reset();
    s.classes.clear();
    {
        std::lock_guard<std::mutex> lock(s.queueMutex);
        s.queue.clear();
    }
    s.backend->Shutdown();
    s.backend.reset();
}

bool OsIsStarted() { return State().backend != nullptr; }
OsBackendKind OsBackend() { return State().kind; }

bool RegisterWindowClass(const char* className, WindowProc proc) {
    if (!className || !proc) return false;
    State().classes[className] = proc;
    return true;
}

Window* CreateAppWindow(const char* className, const char* title, int width, int height, std::string* error) {
    OsState& s = State();
    std::string why;
    if (!error) error = &why;
    if (!s.backend || !className) return nullptr;
    auto it = s.classes.find(className);
    // One main window per startup: mainWindow is still held after DestroyAppWindow, so no second
    // window can be made until OsShutdown.
    if (it == s.classes.end() || s.mainWindow) return nullptr;
    auto window = std::make_unique<Window>();
    window->className = className;
    window->proc = it->second;
    window->title = title ? title : "";
    // On failure the Window is freed, mainWindow stays empty, and any error text goes to the
    // caller's string if one was passed.
    if (!s.backend->CreateNative(window.get(), width, height, error)) return nullptr;
    s.mainWindow = std::move(window);
    return s.mainWindow.get();
}

Window* GetMainWindow() {
    OsState& s = State();
    // A destroyed window is still held but no longer returned.
    return s.mainWindow && s.mainWindow->alive ? s.mainWindow.get() : nullptr;
}

void ShowAppWindow(Window* window) {
    if (window && window->alive && WindowSystem()) WindowSystem()->Show(window);
}

void DestroyAppWindow(Window* window) {
    OsState& s = State();
    if (!window || !window->alive || !s.backend) return;
    // The native window stays until shutdown, hidden: the renderer may still
    // hold a context on it until the loop sees the quit message.
    window->alive = false;
    // Because alive is already cleared, a DestroyAppWindow reached from inside the procedure's
    // destroy handling returns at once; Hide is skipped once the display is lost.
    if (OsBackendImpl* ws = WindowSystem()) ws->Hide(window);
    window->proc(window, kMsgDestroy, 0, 0);
}

void SetWindowTitle(Window* window, const char* title) {
    // The title is stored even when the window is dead or the display lost, so GetWindowTitle
    // returns the last title set; an unchanged title skips the backend call.
    if (!window || !title || window->title == title) return;
    window->title = title;
    if (window->alive && WindowSystem()) WindowSystem()->SetTitle(window);
}

void SetWindowIcon(Window* window, const uint32_t* argb, int width, int height) {
    if (!window || !argb || width <= 0 || height <= 0 || !window->alive || !WindowSystem()) return;
    WindowSystem()->SetIcon(window, argb, width, height);
}

std::string GetWindowTitle(const Window* window) { return window ? window->title : std::string(); }

void SetWindowBorderless(Window* window, bool borderless) {
    if (window && window->alive && WindowSystem()) WindowSystem()->SetBorderless(window, borderless);
}

void SetWindowFullscreenDesktop(Window* window, bool fullscreen) {
    if (window && window->alive && WindowSystem()) WindowSystem()->SetFullscreenDesktop(window, fullscreen);
}

void* GetNativeWindow(Window* window) { return window ? window->native : nullptr; }

bool NativeWindowThere(void* native) {
    OsState& s = State();
    // After a display loss nothing counts as there; without a backend or a native handle the
    // answer is true.
    if (s.displayLost) return false;
    return !s.backend || !native || s.backend->NativeWindowThere(native);
}

void PumpEvents() {
    OsState& s = State();
    if (!s.backend) return;
    if (!s.displayLost) s.backend->Pump();
    // Checked after the pump too: the loss shows up inside the window system's calls.
    if (s.displayLost && !s.displayLostPosted) {
        // Held keys and mouse buttons are released before the quit goes out with kExitDisplayLost
        // as its exit code.
        s.displayLostPosted = true;
        RawSetFocus(false);
        PostQuit(kExitDisplayLost);
    }
}

bool PeekAppMessage(Message* out) {
    // Progress is noted on every call, even when no message waits.
    NoteShutdownProgress();
    OsState& s = State();
    PumpEvents();
    // The first peek ends the startup period in which a display loss ends the program.
    g_startingUp.store(false);
    std::lock_guard<std::mutex> lock(s.queueMutex);
    if (s.queue.empty()) return false;
    // out may be null, and the front message is then discarded.
    if (out) *out = s.queue.front();
    s.queue.pop_front();
    return true;
}

void TranslateAppMessage(const Message&) {}

intptr_t DispatchAppMessage(const Message& msg) {
    Window* w = msg.window;
    // A quit message, or one with no window or procedure, reaches no procedure and gives 0.
    if (!w || !w->proc || msg.message == kMsgQuit) return 0;
    return w->proc(w, msg.message, msg.wParam, msg.lParam);
}

intptr_t DefWindowProcedure(Window* window, uint32_t message, uintptr_t, intptr_t) {
    // Close destroys the window by default; every other message is ignored.
    if (message == kMsgClose) DestroyAppWindow(window);
    return 0;
}

bool QuitPending() {
    OsState& s = State();
    // A lost display counts as a pending quit even before PumpEvents has posted it, and a queued
    // close counts as well.
    if (s.displayLost) return true;
    std::lock_guard<std::mutex> lock(s.queueMutex);
    for (const Message& m : s.queue)
        if (m.message == kMsgQuit || m.message == kMsgClose) return true;
    return false;
}

void PostQuit(int exitCode) {
    // The exit code travels in wParam of a windowless quit message.
    QueueMessage(Message{nullptr, kMsgQuit, static_cast<uintptr_t>(exitCode), 0});
}

bool PostAppMessage(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (!window) return false;
    QueueMessage(Message{window, message, wParam, lParam});
    return true;
}

void ShowMessageBox(Window* owner, const char* text, const char* caption) {
    // The text always goes to stderr; the dialog is shown only while the display is there.
    std::fprintf(stderr, "[%s] %s\n", caption ? caption : "", text ? text : "");
    if (OsBackendImpl* ws = WindowSystem()) ws->MessageBox(owner, text ? text : "", caption ? caption : "");
}

bool HasKeyboardFocus() {
    OsState& s = State();
    return s.mainWindow && s.mainWindow->alive && s.raw.focus;
}

int16_t GetAsyncKeyState(int virtualKey) {
    OsState& s = State();
    if (!s.backend) return 0;
    PumpEvents();
    const uint8_t sc = ScanCodeOfVirtualKey(virtualKey);
    int16_t result = 0;
    // Bit 0x8000 means down now, asked of the backend by virtual key; bit 0x0001 means the key
    // went down since the last query, and the query clears that flag, so a tap between two queries
    // gives 0x0001 and then 0.
    if (s.backend->KeyDownNow(virtualKey)) result |= static_cast<int16_t>(0x8000);
    if (sc && s.asyncPressedSince[sc]) result |= 0x0001;
    if (sc) s.asyncPressedSince[sc] = false;
    return result;
}

void ShowSystemCursor(bool show) {
    if (OsBackendImpl* ws = WindowSystem()) ws->ShowCursor(show);
}

// Without a backend the counter is 0 and the frequency 1, so callers dividing by the frequency
// never divide by zero.
int64_t QueryCounter() { return State().backend ? State().backend->Counter() : 0; }
int64_t QueryCounterFrequency() { return State().backend ? State().backend->Frequency() : 1; }

RawInputState& GetRawInput() { return State().raw; }

void RawKeyTransition(uint8_t scanCode, bool down) {
    OsState& s = State();
    RawInputState& raw = s.raw;
    // Only a press sets the since-last-query flag; a release leaves it for GetAsyncKeyState to
    // report.
    if (down) s.asyncPressedSince[scanCode] = true;
    raw.keyDown[scanCode] = down ? 1 : 0;
    // With a full queue the key state still changes, but the event and its sequence number are
    // lost.
    if (raw.keyQueueCount < kRawKeyQueueCapacity) {
        RawKeyEvent& e = raw.keyQueue[raw.keyQueueCount++];
        e.scanCode = scanCode;
        e.down = down;
        e.sequence = ++raw.keySequence;
        // Milliseconds from the counter: 2,500,000 counts at 1,000,000 per second give 2500.
        e.timeMs = static_cast<uint32_t>(s.backend ? s.backend->Counter() * 1000 / s.backend->Frequency() : 0);
    }
}

void RawMouseMotion(int32_t dx, int32_t dy, int32_t dz) {
    RawInputState& raw = State().raw;
    raw.mouseDx += dx;
    raw.mouseDy += dy;
    raw.mouseDz += dz;
}

void RawMouseButton(int button, bool down) {
    RawInputState& raw = State().raw;
    // Buttons outside 0 to 7 and repeats of the current state are ignored, so the change queue
    // holds only real transitions.
    if (button < 0 || button >= 8 || (raw.mouseButton[button] != 0) == down) return;
    raw.mouseButton[button] = down ? 1 : 0;
    if (raw.mouseChangeCount >= kRawMouseChangeCapacity) return;
    RawMouseChange& c = raw.mouseChanges[raw.mouseChangeCount++];
    // The motion gathered before this change travels with it and the accumulator restarts, so
    // motion is read in order with the clicks; with a full queue the state changes but the motion
    // keeps accumulating.
    c.dx = raw.mouseDx;
    c.dy = raw.mouseDy;
    c.dz = raw.mouseDz;
    c.button = static_cast<uint8_t>(button);
    c.down = down;
    raw.mouseDx = raw.mouseDy = raw.mouseDz = 0;
}

void RawTakeMouse(int32_t* dx, int32_t* dy, int32_t* dz, uint8_t buttons[8]) {
    RawInputState& raw = State().raw;
    int32_t x = 0, y = 0, z = 0;
    bool changed[8] = {};
    int taken = 0;
    // Up to the first button that changes a second time.
    for (; taken < raw.mouseChangeCount; ++taken) {
        const RawMouseChange& c = raw.mouseChanges[taken];
        // Stopping at a second change of one button keeps a press and its release in separate
        // reads: for L down, R down, L up, this read takes the first two and L up waits.
        if (changed[c.button]) break;
        changed[c.button] = true;
        x += c.dx;
        y += c.dy;
        z += c.dz;
        raw.mouseButtonTaken[c.button] = c.down ? 1 : 0;
    }
    // Only when the whole queue was taken are the motion after the last change added and the taken
    // buttons synced with the live state.
    if (taken == raw.mouseChangeCount) {
        x += raw.mouseDx;
        y += raw.mouseDy;
        z += raw.mouseDz;
        raw.mouseDx = raw.mouseDy = raw.mouseDz = 0;
        raw.mouseChangeCount = 0;
        // Also what a full queue could not keep.
        std::memcpy(raw.mouseButtonTaken, raw.mouseButton, sizeof raw.mouseButton);
    } else {
        // The untaken changes move to the front, keeping their order for the next read.
        std::memmove(raw.mouseChanges, raw.mouseChanges + taken,
                     sizeof(RawMouseChange) * static_cast<size_t>(raw.mouseChangeCount - taken));
        raw.mouseChangeCount -= taken;
    }
    *dx = x;
    *dy = y;
    *dz = z;
    std::memcpy(buttons, raw.mouseButtonTaken, sizeof raw.mouseButtonTaken);
}

// Discards pending motion and changes; the taken buttons jump straight to the live state.
void RawDropMouse() {
    RawInputState& raw = State().raw;
    raw.mouseDx = raw.mouseDy = raw.mouseDz = 0;
    raw.mouseChangeCount = 0;
    std::memcpy(raw.mouseButtonTaken, raw.mouseButton, sizeof raw.mouseButton);
}

void RawSetFocus(bool focus) {
    RawInputState& raw = State().raw;
    // Only the change from focused to unfocused clears input; a repeated loss does nothing more.
    if (raw.focus && !focus) {
        raw.focusLostSinceRead = true;
        // Nothing stays held for a window that no longer sees the releases;
        // the mouse is read in the background, so its releases are reported.
        for (auto& k : raw.keyDown) k = 0;
        // Keys are zeroed without queuing release events, while buttons pass through
        // RawMouseButton and so queue their releases.
        for (int b = 0; b < 8; ++b) RawMouseButton(b, false);
    }
    raw.focus = focus;
}

}  // namespace plat
