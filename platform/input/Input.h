// Keyboard and mouse devices in the shape the input manager polls: an input
// system that creates a system keyboard and a system mouse, each set up with a
// data format, a cooperative level and (keyboard) an event buffer, then
// acquired and read once per frame. Keys are PC set-1 scan codes, extended keys
// with 0x80 added. Every set-up step can be made to fail for tests.
#pragma once

#include <cstdint>

#include "platform/os/Os.h"
#include "platform/os/ScanCodes.h"

namespace plat {

using Result = int32_t;  // negative means failure
constexpr Result kOk = 0;
constexpr Result kErrFail = static_cast<Result>(0x80004005u);
constexpr Result kErrInvalidArg = static_cast<Result>(0x80070057u);
constexpr Result kErrInputLost = static_cast<Result>(0x8007001Eu);
constexpr Result kErrNotAcquired = static_cast<Result>(0x8007000Cu);
inline bool Failed(Result r) { return r < 0; }

enum class InputDeviceKind { SysKeyboard, SysMouse };
enum class InputDataFormat { Keyboard, Mouse2 };

enum : uint32_t {
    kCoopExclusive = 0x1,
    kCoopNonExclusive = 0x2,
    kCoopForeground = 0x4,
    kCoopBackground = 0x8,
};

// One buffered key event: dwOfs the scan code, bit 0x80 of dwData set when the key went down.
struct KeyEventRecord {
    uint32_t dwOfs = 0;
    uint32_t dwData = 0;
    uint32_t dwTimeStamp = 0;
    uint32_t dwSequence = 0;
    uintptr_t uAppData = 0;
};

// Relative motion since the previous read, eight buttons (bit 0x80 = down).
struct MouseState2 {
    int32_t lX = 0, lY = 0, lZ = 0;
    uint8_t rgbButtons[8] = {};
};
static_assert(sizeof(MouseState2) == 20);

constexpr uint32_t kKeyboardStateSize = 256;
constexpr uint32_t kInputVersion = 0x0800;

class InputDevice {
public:
    virtual ~InputDevice() = default;
    virtual Result SetDataFormat(InputDataFormat format) = 0;
    virtual Result SetCooperativeLevel(Window* window, uint32_t flags) = 0;
    // Most events kept between two reads; newer ones are lost on overflow.
    virtual Result SetBufferSize(uint32_t events) = 0;
    virtual Result Acquire() = 0;
    virtual Result Unacquire() = 0;
    // Keyboard: 256 bytes, 0x80 per held key. Mouse: a MouseState2.
    virtual Result GetDeviceState(uint32_t size, void* data) = 0;
    // Takes up to *count buffered events, oldest first; *count becomes the number taken.
    virtual Result GetDeviceData(uint32_t recordSize, KeyEventRecord* records, uint32_t* count, uint32_t flags) = 0;
    virtual void Release() = 0;
};

class InputSystem {
public:
    virtual ~InputSystem() = default;
    virtual Result CreateDevice(InputDeviceKind kind, InputDevice** device) = 0;
    virtual void Release() = 0;
};

Result CreateInputSystem(void* instance, uint32_t version, InputSystem** out);

enum class InputFault {
    CreateSystem,
    KeyboardCreate, KeyboardSetDataFormat, KeyboardSetCooperativeLevel, KeyboardSetBufferSize, KeyboardAcquire,
    MouseCreate, MouseSetDataFormat, MouseSetCooperativeLevel, MouseAcquire,
    Count
};
void SetInputFault(InputFault fault, bool fail);
void ClearInputFaults();


}  // namespace plat
