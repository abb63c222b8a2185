/*
 * Implements the polled keyboard and mouse on top of the window system's raw input state.
 * CreateInputSystem yields a System, and its CreateDevice makes Device objects. Each device must
 * have a data format before Acquire succeeds, and must be acquired before reads succeed. Each read
 * pumps events and checks that a foreground device still has focus. It then copies key state,
 * takes mouse motion, or moves queued key events into the device's own bounded buffer. g_faults,
 * set through SetInputFault, makes chosen steps return kErrFail.
 */
#include "platform/input/Input.h"

#include <cstring>
#include <deque>

namespace plat {

namespace {

// One flag per InputFault, indexed by its value. All flags are false until SetInputFault sets one.
bool g_faults[static_cast<int>(InputFault::Count)] = {};

bool Faulty(InputFault f) { return g_faults[static_cast<int>(f)]; }

class Device final : public InputDevice {
public:
    explicit Device(InputDeviceKind kind) : m_kind(kind) {}

    Result SetDataFormat(InputDataFormat format) override {
        if (Faulty(IsKeyboard() ? InputFault::KeyboardSetDataFormat : InputFault::MouseSetDataFormat))
            return kErrFail;
        // The format must match the device: the keyboard format for the keyboard, anything else
        // for the mouse.
        if ((format == InputDataFormat::Keyboard) != IsKeyboard()) return kErrInvalidArg;
        m_hasFormat = true;
        return kOk;
    }

    Result SetCooperativeLevel(Window* window, uint32_t flags) override {
        if (Faulty(IsKeyboard() ? InputFault::KeyboardSetCooperativeLevel : InputFault::MouseSetCooperativeLevel))
            return kErrFail;
        const bool exclusive = flags & kCoopExclusive, nonExclusive = flags & kCoopNonExclusive;
        const bool fg = flags & kCoopForeground, bg = flags & kCoopBackground;
        // Exactly one of exclusive and non-exclusive, and exactly one of foreground and
        // background, must be set. For example, 0x5 (exclusive, foreground) passes, while 0x3
        // (both exclusive and non-exclusive) is refused.
        if (exclusive == nonExclusive || fg == bg) return kErrInvalidArg;
        // An exclusive keyboard in the background is refused, as the classic API did.
        if (IsKeyboard() && exclusive && bg) return kErrInvalidArg;
        if (!window) return kErrInvalidArg;
        // Only the foreground choice is kept; it decides whether losing focus ends acquisition.
        m_foreground = fg;
        return kOk;
    }

    Result SetBufferSize(uint32_t events) override {
        // The mouse has no fault of its own here. A size of 0, the default, keeps no events at
        // all.
        if (Faulty(InputFault::KeyboardSetBufferSize) && IsKeyboard()) return kErrFail;
        m_bufferSize = events;
        return kOk;
    }

    Result Acquire() override {
        if (Faulty(IsKeyboard() ? InputFault::KeyboardAcquire : InputFault::MouseAcquire)) return kErrFail;
        if (!m_hasFormat) return kErrInvalidArg;
        RawInputState& raw = GetRawInput();
        // A foreground device cannot be acquired while the window lacks focus.
        if (m_foreground && !raw.focus) return kErrFail;
        // Acquiring again while already acquired changes nothing, so queued events survive.
        if (!m_acquired) {
            m_acquired = true;
            raw.focusLostSinceRead = false;
            if (IsKeyboard()) {
                // Only what happens from now on is buffered.
                raw.keyQueueCount = 0;
                m_buffer.clear();
            } else {
                RawDropMouse();
            }
        }
        return kOk;
    }

    Result Unacquire() override {
        m_acquired = false;
        return kOk;
    }

    Result GetDeviceState(uint32_t size, void* data) override {
        if (!data) return kErrInvalidArg;
        const Result r = CheckAcquired();
        if (Failed(r)) return r;
        RawInputState& raw = GetRawInput();
        if (IsKeyboard()) {
            if (size != kKeyboardStateSize) return kErrInvalidArg;
            auto* state = static_cast<uint8_t*>(data);
            // Each of the 256 bytes, indexed by scan code, is 0x80 for a held key and 0 otherwise.
            for (int i = 0; i < 256; ++i) state[i] = raw.keyDown[i] ? 0x80 : 0;
            return kOk;
        }
        if (size != sizeof(MouseState2)) return kErrInvalidArg;
        MouseState2 state;
        uint8_t held[8];
        RawTakeMouse(&state.lX, &state.lY, &state.lZ, held);
        for (int i = 0; i < 8; ++i) state.rgbButtons[i] = held[i] ? 0x80 : 0;
        std::memcpy(data, &state, sizeof state);
        return kOk;
    }

    Result GetDeviceData(uint32_t recordSize, KeyEventRecord* records, uint32_t* count, uint32_t) override {
        if (!count || recordSize != sizeof(KeyEventRecord) || !IsKeyboard()) return kErrInvalidArg;
        // *count is zeroed first, so every error return after this reports nothing taken.
        const uint32_t wanted = *count;
        *count = 0;
        const Result r = CheckAcquired();
        if (Failed(r)) return r;
        TakeRawEvents();
        uint32_t n = 0;
        while (n < wanted && !m_buffer.empty()) {
            // A null records array still takes the events, so they are discarded.
            if (records) records[n] = m_buffer.front();
            m_buffer.pop_front();
            ++n;
        }
        *count = n;
        return kOk;
    }

    void Release() override { delete this; }

private:
    bool IsKeyboard() const { return m_kind == InputDeviceKind::SysKeyboard; }

    // A foreground device loses its acquisition with the focus: the first read
    // after that reports the loss, later reads report it not acquired.
    Result CheckAcquired() {
        PumpEvents();
        RawInputState& raw = GetRawInput();
        // Focus lost at any time since the last read counts, even if focus has returned. That read
        // returns kErrInputLost once and clears the keyboard's pending events. Later reads get
        // kErrNotAcquired until Acquire is called again.
        if (m_acquired && m_foreground && (!raw.focus || raw.focusLostSinceRead)) {
            m_acquired = false;
            raw.focusLostSinceRead = false;
            if (IsKeyboard()) {
                raw.keyQueueCount = 0;
                m_buffer.clear();
            }
            return kErrInputLost;
        }
        return m_acquired ? kOk : kErrNotAcquired;
    }

    // Moves the window system's events into the device buffer; when it is
    // full the newest events are lost, as a full buffer cannot take them.
    void TakeRawEvents() {
        RawInputState& raw = GetRawInput();
        // The queue is emptied either way. Example: with a buffer size of 4, 3 events already held
        // and 5 queued, one event is moved and the other four are dropped.
        for (int i = 0; i < raw.keyQueueCount; ++i) {
            if (m_buffer.size() >= m_bufferSize) break;
            const RawKeyEvent& e = raw.keyQueue[i];
            KeyEventRecord rec;
            rec.dwOfs = e.scanCode;
            rec.dwData = e.down ? 0x80 : 0;
            rec.dwTimeStamp = e.timeMs;
            rec.dwSequence = e.sequence;
            m_buffer.push_back(rec);
        }
        raw.keyQueueCount = 0;
    }

    InputDeviceKind m_kind;
    bool m_hasFormat = false;
    bool m_foreground = true;
    bool m_acquired = false;
    uint32_t m_bufferSize = 0;
    std::deque<KeyEventRecord> m_buffer;
};

class System final : public InputSystem {
public:
    Result CreateDevice(InputDeviceKind kind, InputDevice** device) override {
        if (!device) return kErrInvalidArg;
        *device = nullptr;
        if (Faulty(kind == InputDeviceKind::SysKeyboard ? InputFault::KeyboardCreate : InputFault::MouseCreate))
            return kErrFail;
        *device = new Device(kind);
        return kOk;
    }
    void Release() override { delete this; }
};

}  // namespace

Result CreateInputSystem(void*, uint32_t version, InputSystem** out) {
    if (!out) return kErrInvalidArg;
    *out = nullptr;
    // The version must equal kInputVersion exactly, and OsIsStarted must report true.
    if (Faulty(InputFault::CreateSystem) || version != kInputVersion || !OsIsStarted()) return kErrFail;
    *out = new System();
    return kOk;
}

void SetInputFault(InputFault fault, bool fail) {
    // Values at or past Count are ignored.
    if (fault < InputFault::Count) g_faults[static_cast<int>(fault)] = fail;
}

void ClearInputFaults() {
    for (bool& f : g_faults) f = false;
}

}  // namespace plat
