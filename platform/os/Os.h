// The operating-system services the game runs on: one window with a message
// queue, message boxes, focus, asynchronous key state, the system cursor and
// the high-resolution counter. Two backends: SDL2 for the game, headless for
// tests (scripted focus, keys and mouse, a virtual counter, logged boxes).
#pragma once

#include <cstdint>
#include <string>

namespace plat {

struct Window;  // opaque; one per process in practice

using WindowProc = intptr_t (*)(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Message numbers keep the classic values so the game can quote them.
enum : uint32_t {
    kMsgDestroy = 0x0002,
    kMsgSetFocus = 0x0007,
    kMsgKillFocus = 0x0008,
    kMsgPaint = 0x000F,
    kMsgClose = 0x0010,
    kMsgQuit = 0x0012,
    kMsgCommand = 0x0111,
    kMsgApp = 0x8000,
};

struct Message {
    Window* window = nullptr;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

enum class OsBackendKind { Sdl, Headless };

// Starts the layer on a backend. The SDL backend needs a display; without one
// it returns false and fills *error with a sentence for the user.
bool OsStartup(OsBackendKind kind, std::string* error = nullptr);
void OsShutdown();
bool OsIsStarted();
OsBackendKind OsBackend();

// Window classes map a name to a window procedure.
bool RegisterWindowClass(const char* className, WindowProc proc);
// Creates the main window, hidden, with a client area of width x height.
// Returns null when the class is unknown or the window system refuses; error
// then says why where the window system does.
Window* CreateAppWindow(const char* className, const char* title, int width, int height,
                        std::string* error = nullptr);
void ShowAppWindow(Window* window);
void DestroyAppWindow(Window* window);
void SetWindowTitle(Window* window, const char* title);
// The window's icon, from 0xAARRGGBB pixels, top row first (copied).
void SetWindowIcon(Window* window, const uint32_t* argb, int width, int height);
std::string GetWindowTitle(const Window* window);
// Borderless pop-up style (the renderer sets it before it goes full screen).
void SetWindowBorderless(Window* window, bool borderless);
// Fills the desktop with the window (no mode switch).
void SetWindowFullscreenDesktop(Window* window, bool fullscreen);
// The SDL_Window* behind the handle (null on the headless backend), for the
// graphics layer, which creates its GL context on it.
void* GetNativeWindow(Window* window);
Window* GetMainWindow();

// Message queue. PeekAppMessage pumps the window system and removes at most
// one message. Keyboard and mouse events are not messages: they go to the raw
// input state below, so they keep flowing while the game takes no messages.
bool PeekAppMessage(Message* out);
void TranslateAppMessage(const Message& msg);
intptr_t DispatchAppMessage(const Message& msg);
// The default procedure: a close request destroys the window, which sends
// kMsgDestroy to the window's procedure; everything else returns 0.
intptr_t DefWindowProcedure(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
void PostQuit(int exitCode);
// The exit code of the quit message that the os layer posts when the
// connection to the display is lost.
constexpr int kExitDisplayLost = 3;
// True once the display has gone away (the X server ended or dropped us).
// The os layer then posts one quit message with kExitDisplayLost and stops
// talking to the window system, so that the program can shut down in order.
bool DisplayLost();
// Whether the native window (GetNativeWindow's) is still on the display: a
// round trip to the window system, false at once after a loss. A window that
// is gone while the connection lives (the X server frees its clients'
// windows before it drops them) counts as a lost display from then on: the
// game can show nothing more.
bool NativeWindowThere(void* native);
// The program's way out after a lost display notes each step it takes (the
// message pump does on every pass). One that has taken no step for five
// seconds is stuck in a window-system wait, and the os layer ends it with
// kExitDisplayLost; a busy machine makes the way out slow, not still. Any
// thread; cheap.
void NoteShutdownProgress();
// The program's own way out is over: what is left of the process's end
// (static destructors, a sanitizer's leak check, slow on a busy machine)
// talks to no window system, so the watchdog stands down.
void NoteShutdownDone();
// Some window-system calls cannot survive a loss of the display inside them:
// Mesa's GL context creation writes through the null reply of the request
// that failed. While one of these lives, a loss ends the process at once with
// kExitDisplayLost and a line, as it does before the program's window exists.
// So does the whole start-up, from OsStartup until the main loop's first
// PeekAppMessage has pumped the window system: it calls the window system and
// the GL driver in ways that do not survive a loss, and a program that has
// not started has nothing to end in order.
class DisplayLossEndsProgram {
public:
    DisplayLossEndsProgram();
    ~DisplayLossEndsProgram();
    DisplayLossEndsProgram(const DisplayLossEndsProgram&) = delete;
    DisplayLossEndsProgram& operator=(const DisplayLossEndsProgram&) = delete;
};
// True while the program is on its way out: a quit message or a close
// request waits in the queue, or the display is gone. A loop that holds the
// program without taking messages (a timed pause) ends early on it, so that
// the main loop sees the message at once.
bool QuitPending();
// Safe from any thread; the message arrives through PeekAppMessage.
bool PostAppMessage(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Modal box with an OK button; always also written to stderr. The headless
// backend only records it (see Headless.h).
void ShowMessageBox(Window* owner, const char* text, const char* caption);

// True while the main window has the keyboard focus.
bool HasKeyboardFocus();

// Virtual-key codes of the asynchronous key state.
enum : int { kVkEscape = 0x1B, kVkL = 0x4C };
// Non-zero when the key is down now or was pressed since the previous query
// of the same key: bit 0x8000 down now, bit 0x0001 pressed since.
int16_t GetAsyncKeyState(int virtualKey);

void ShowSystemCursor(bool show);

// High-resolution counter: signed 64-bit counts and counts per second.
int64_t QueryCounter();
int64_t QueryCounterFrequency();

// Moves pending window-system events into the message queue and the raw
// input state. PeekAppMessage and the input devices call it.
void PumpEvents();

// Keyboard and mouse as the window system delivered them, in PC scan codes.
struct RawKeyEvent {
    uint8_t scanCode = 0;
    bool down = false;
    uint32_t timeMs = 0;
    uint32_t sequence = 0;
};

constexpr int kRawKeyQueueCapacity = 256;

// A mouse button going down or up, with the motion that came before it.
struct RawMouseChange {
    int32_t dx = 0, dy = 0, dz = 0;
    uint8_t button = 0;
    bool down = false;
};

constexpr int kRawMouseChangeCapacity = 32;

struct RawInputState {
    uint8_t keyDown[256] = {};          // 1 while the key is held
    RawKeyEvent keyQueue[kRawKeyQueueCapacity];  // events not yet taken, oldest first
    int keyQueueCount = 0;
    uint32_t keySequence = 0;
    uint8_t mouseButton[8] = {};        // 1 while held: 0 left, 1 right, 2 middle, 3 and 4 side
    uint8_t mouseButtonTaken[8] = {};   // as the last take reported them
    // Button changes not yet taken, oldest first; when full, later changes
    // reach the reader only as the held state.
    RawMouseChange mouseChanges[kRawMouseChangeCapacity];
    int mouseChangeCount = 0;
    int32_t mouseDx = 0, mouseDy = 0, mouseDz = 0;  // motion after the last change not yet taken
    bool focus = false;
    // Set when focus was lost since the keyboard last looked; the keyboard
    // reports input lost once, then not-acquired.
    bool focusLostSinceRead = false;
};

RawInputState& GetRawInput();
// Records a key transition from a backend; repeats must be filtered before.
void RawKeyTransition(uint8_t scanCode, bool down);
void RawMouseMotion(int32_t dx, int32_t dy, int32_t dz);
void RawMouseButton(int button, bool down);
// What the mouse reports at one read: the buttons and the motion since the
// previous read. A button that went down and up again since then (or up and
// down) is reported in its changed state first and back at the next take,
// with the motion that led to the second change left for that take, so a
// quick click or a stroke is never lost between two reads.
void RawTakeMouse(int32_t* dx, int32_t* dy, int32_t* dz, uint8_t buttons[8]);
// Forgets the motion and changes not yet taken: the reader starts from now.
void RawDropMouse();
void RawSetFocus(bool focus);

}  // namespace plat
