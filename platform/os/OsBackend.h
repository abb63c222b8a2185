// What each backend of the os layer provides; Os.cpp holds the shared parts
// (window classes, the message queue, the raw input state, key latches).
#pragma once

#include <cstdint>
#include <string>

#include "platform/os/Os.h"

namespace plat {

struct Window {
    std::string className;
    WindowProc proc = nullptr;
    std::string title;
    void* native = nullptr;  // SDL_Window* on the SDL backend
    bool alive = true;       // false once destroyed; the native window is kept until shutdown
};

class OsBackendImpl {
public:
    virtual ~OsBackendImpl() = default;
    virtual bool Startup(std::string* error) = 0;
    virtual void Shutdown() = 0;
    // On failure, error says why in the window system's words.
    virtual bool CreateNative(Window* window, int width, int height, std::string* error) = 0;
    virtual void DestroyNative(Window* window) = 0;
    virtual void Hide(Window* window) = 0;
    virtual void Show(Window* window) = 0;
    virtual void SetTitle(Window* window) = 0;
    virtual void SetIcon(Window* window, const uint32_t* argb, int width, int height) = 0;
    virtual void SetBorderless(Window* window, bool borderless) = 0;
    virtual void SetFullscreenDesktop(Window* window, bool fullscreen) = 0;
    virtual void Pump() = 0;
    // Whether the native window still exists; false once it does not.
    virtual bool NativeWindowThere(void* native) = 0;
    virtual void MessageBox(Window* owner, const char* text, const char* caption) = 0;
    // Whether the key is physically down now, as far as the backend can tell.
    virtual bool KeyDownNow(int virtualKey) = 0;
    virtual void ShowCursor(bool show) = 0;
    virtual int64_t Counter() = 0;
    virtual int64_t Frequency() = 0;
};

OsBackendImpl* MakeSdlBackend();
OsBackendImpl* MakeHeadlessBackend();

// Shared helpers the backends call.
void QueueMessage(const Message& msg);
// The display has gone away. Safe from inside a window-system callback: it
// only sets a flag, and the next pump posts the quit message.
void MarkDisplayLost();
// How many steps NoteShutdownProgress has counted; safe at any time, even
// while statics are destroyed.
unsigned ShutdownProgress();
// Whether NoteShutdownDone was called; as safe.
bool ShutdownDone();
// Whether a loss ends the program now: a DisplayLossEndsProgram lives, or the
// start-up runs. Safe from a window-system callback and a signal handler.
bool DisplayLossEndsProgramNow();
// Some libraries fault on a display lost inside their calls where no Xlib
// handler runs. From HandleFaultsOfALoss to StopHandlingFaults (the SDL
// backend's start-up to its shutdown), a SIGSEGV from a fault while a loss
// ends the program (DisplayLossEndsProgramNow) with a connection to the
// display hung up ends the process as that loss; any other SIGSEGV meets the
// handler from before as if this one were not there. A handler set after
// this one is left in place.
void HandleFaultsOfALoss();
void StopHandlingFaults();
// The scan code that stands for a virtual key of the asynchronous key state.
uint8_t ScanCodeOfVirtualKey(int virtualKey);

}  // namespace plat
