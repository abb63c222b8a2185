/*
 * Reads the keyboard and mouse through the platform input system once per frame, and answers
 * queries from the results of those reads. Init creates the input system and then sets up each
 * device on its own. A device whose set-up fails is shut down alone and its pointer stays null, so
 * updates and queries report nothing for it. UpdateKeyboard fills a 256-byte key state and up to
 * 20 buffered key records. UpdateMouse keeps the last frame's two button bits and moves a clamped
 * cursor. The queries only read what the updates stored, so the updates must come first each
 * frame.
 */
#include "app/DInputManager.h"

#include <cstdio>
#include <cstring>

#include "platform/os/Paths.h"

const SourcePoint CDInputManager::kRegisteredAt = KRV_HERE;

namespace {

const char* const kLogFile = "event.log";

// One line per call; the file is opened and closed each time so the log
// survives a crash.
void LogLine(const char* line) {
    if (FILE* f = plat::OpenFile(kLogFile, "a")) {
        std::fprintf(f, "%s\n", line);
        std::fclose(f);
    }
}

// Only these two results make the update methods call Acquire again; other read failures are only
// logged.
bool NeedsReacquire(plat::Result r) { return r == plat::kErrInputLost || r == plat::kErrNotAcquired; }

// A read that fails every frame (the window in the background) is logged
// when it begins to fail and again when it works again, not once per frame.
void LogReadResult(bool failed, bool* failing, const char* failLine, const char* backLine) {
    // Example: reads that fail, fail, then succeed log one failLine on the first failure, nothing
    // on the second and one backLine on the success. A first success logs nothing, since the flags
    // start false.
    if (failed == *failing) return;
    *failing = failed;
    LogLine(failed ? failLine : backLine);
}

}  // namespace

CDInputManager::CDInputManager() {
    std::memset(m_KeyState, 0, sizeof m_KeyState);
    ClearKeyEvents();
    m_nKeyEventCount = kKeyEvents;  // zeroed records report no press
    m_MouseState = plat::MouseState2{};
    // The cursor starts at the middle of the 1024 x 768 back buffer.
    m_nCursorX = 512;
    m_nCursorY = 384;
    m_bPrevButton0 = 0;
    m_bPrevButton1 = 0;
}

void CDInputManager::Init(plat::Window* window, void* instance, bool bBackgroundMouse) {
    m_pWindow = window;
    LogLine("CDInputManager- Initializing");
    // Without the input system no device can be created, so both device set-ups are skipped and
    // Shutdown leaves every pointer null.
    if (plat::Failed(plat::CreateInputSystem(instance, plat::kInputVersion, &m_pDI))) {
        plat::ShowMessageBox(window, "Failed to create main DirectInput object.", "Error");
        LogLine("CDInputManager- Failed to create main DirectInput object");
        Shutdown();
        return;
    }
    LogLine("CDInputManager- Created main DirectInput object");
    InitKeyboard(window);
    InitMouse(window, bBackgroundMouse);
}

void CDInputManager::FailKeyboard(const char* text, const char* logLine) {
    plat::ShowMessageBox(m_pWindow, text, "Error");
    LogLine(logLine);
    ShutdownKeyboard();
}

void CDInputManager::FailMouse(const char* text, const char* logLine) {
    plat::ShowMessageBox(m_pWindow, text, "Error");
    LogLine(logLine);
    ShutdownMouse();
}

void CDInputManager::InitKeyboard(plat::Window* window) {
    LogLine("CDInputManager- Initializing SysKeyboard");
    // Every failing step returns through FailKeyboard, which releases the partly set-up device;
    // m_pKeyboard then ends null and later updates skip the keyboard.
    if (plat::Failed(m_pDI->CreateDevice(plat::InputDeviceKind::SysKeyboard, &m_pKeyboard)))
        return FailKeyboard("Failed to create Keyboard Device.", "CDInputManager- Failed to create Keyboard Device");
    LogLine("CDInputManager- Created Keyboard Device");
    if (plat::Failed(m_pKeyboard->SetDataFormat(plat::InputDataFormat::Keyboard)))
        return FailKeyboard("Failed to set Keyboard Data Format.", "CDInputManager- Failed to set Keyboard Data Format");
    LogLine("CDInputManager- Set Keyboard Data Format");
    if (plat::Failed(m_pKeyboard->SetCooperativeLevel(window, plat::kCoopNonExclusive | plat::kCoopForeground)))
        return FailKeyboard("Failed to set Keyboard Cooperative Level.",
                            "CDInputManager- Failed to set Keyboard Cooperative Level");
    LogLine("CDInputManager- Set Keyboard Cooperative Level");
    // The device buffer is sized to match m_KeyEvents, the array each frame's buffered read fills.
    if (plat::Failed(m_pKeyboard->SetBufferSize(kKeyEvents)))
        return FailKeyboard("Failed to set Keyboard Buffered Property.",
                            "CDInputManager- Failed to set Keyboard Buffered Property");
    if (plat::Failed(m_pKeyboard->Acquire()))
        return FailKeyboard("Failed to Acquire Keyboard.", "CDInputManager- Failed to Acquire Keyboard");
    LogLine("CDInputManager- Acquired Keyboard");
}

void CDInputManager::InitMouse(plat::Window* window, bool bBackgroundMouse) {
    LogLine("CDInputManager- Initializing SysMouse");
    if (plat::Failed(m_pDI->CreateDevice(plat::InputDeviceKind::SysMouse, &m_pMouse)))
        return FailMouse("Failed to create Mouse Device.", "CDInputManager- Failed to create Mouse Device");
    LogLine("CDInputManager- Created Mouse Device");
    if (plat::Failed(m_pMouse->SetDataFormat(plat::InputDataFormat::Mouse2)))
        return FailMouse("Failed to set Mouse Data Format.", "CDInputManager- Failed to set Mouse Data Format");
    LogLine("CDInputManager- Set Mouse Data Format");
    // bBackgroundMouse picks non-exclusive background access; otherwise the mouse is requested
    // exclusive and foreground only.
    const uint32_t level = bBackgroundMouse ? (plat::kCoopNonExclusive | plat::kCoopBackground)
                                            : (plat::kCoopExclusive | plat::kCoopForeground);
    if (plat::Failed(m_pMouse->SetCooperativeLevel(window, level)))
        return FailMouse("Failed to set Mouse Cooperative Level.",
                         "CDInputManager- Failed to set Mouse Cooperative Level");
    LogLine("CDInputManager- Set Mouse Cooperative Level");
    if (plat::Failed(m_pMouse->Acquire()))
        return FailMouse("Failed to Acquire Mouse.", "CDInputManager- Failed to Acquire Mouse");
    LogLine("CDInputManager- Acquired Mouse");
}

void CDInputManager::Shutdown() {
    LogLine("CDInputManager- Shutting Down");
    // The devices are released before the input system that created them; a repeated call finds
    // null pointers and only writes its log lines.
    ShutdownMouse();
    ShutdownKeyboard();
    if (m_pDI) {
        m_pDI->Release();
        m_pDI = nullptr;
        LogLine("CDInputManager- Released DirectInput Object");
    }
}

void CDInputManager::ShutdownMouse() {
    LogLine("CDInputManager- Shutting Down SysMouse");
    if (m_pMouse) {
        // Unacquire comes before Release, and the pointer is then nulled so that updates skip the
        // mouse.
        m_pMouse->Unacquire();
        m_pMouse->Release();
        m_pMouse = nullptr;
        LogLine("CDInputManager- Released Mouse Device");
    }
}

void CDInputManager::ShutdownKeyboard() {
    LogLine("CDInputManager- Shutting Down SysKeyboard");
    if (m_pKeyboard) {
        m_pKeyboard->Unacquire();
        m_pKeyboard->Release();
        m_pKeyboard = nullptr;
        LogLine("CDInputManager- Released Keyboard Device");
    }
}

void CDInputManager::UpdateMouse() {
    // The button bits are saved before the state is cleared, so that the pressed and released
    // queries can compare this frame's read with the last one.
    m_bPrevButton0 = (m_MouseState.rgbButtons[0] & 0x80) ? 1 : 0;
    m_bPrevButton1 = (m_MouseState.rgbButtons[1] & 0x80) ? 1 : 0;
    // Cleared first so that without a mouse, or after a failed read, the frame shows no movement
    // and no buttons held.
    m_MouseState = plat::MouseState2{};
    if (m_pMouse) {
        const plat::Result r = m_pMouse->GetDeviceState(sizeof m_MouseState, &m_MouseState);
        LogReadResult(plat::Failed(r), &m_bMouseFailing, "CDInputManager- Failed getting Mouse Data",
                      "CDInputManager- Getting Mouse Data again");
        if (plat::Failed(r)) {
            if (NeedsReacquire(r)) m_pMouse->Acquire();
            m_MouseState = plat::MouseState2{};
        }
    }
    // Two pixels per mouse unit, no acceleration; the cursor image is 32 x 32.
    m_nCursorX += 2 * m_MouseState.lX;
    m_nCursorY += 2 * m_MouseState.lY;
    if (m_nCursorX < 0) m_nCursorX = 0;
    // Each maximum is the buffer size less the 32-pixel cursor. Example: x = 980 with lX = 10
    // gives 1000, which is clamped to 992 = 1024 - 32.
    if (m_nCursorX > kCursorMaxX) m_nCursorX = kCursorMaxX;
    if (m_nCursorY < 0) m_nCursorY = 0;
    if (m_nCursorY > kCursorMaxY) m_nCursorY = kCursorMaxY;
}

void CDInputManager::UpdateKeyboard() {
    // Cleared each frame so that a missing keyboard or a failed read reports every key up.
    std::memset(m_KeyState, 0, sizeof m_KeyState);
    if (m_pKeyboard) {
        const plat::Result r = m_pKeyboard->GetDeviceState(sizeof m_KeyState, m_KeyState);
        LogReadResult(plat::Failed(r), &m_bKeyboardFailing, "CDInputManager- Failed getting Keyboard Data",
                      "CDInputManager- Getting Keyboard Data again");
        if (plat::Failed(r)) {
            if (NeedsReacquire(r)) {
                m_pKeyboard->Acquire();
                // After a lost device both the state and the buffered records are zeroed, so no
                // stale key reads as held or pressed.
                std::memset(m_KeyState, 0, sizeof m_KeyState);
                ClearKeyEvents();
            }
        }
    }
    // The count goes in as the capacity of m_KeyEvents; IsKeyPressed caps whatever comes back at
    // 20.
    m_nKeyEventCount = kKeyEvents;
    if (m_pKeyboard) {
        const plat::Result r =
            m_pKeyboard->GetDeviceData(sizeof(plat::KeyEventRecord), m_KeyEvents, &m_nKeyEventCount, 0);
        LogReadResult(plat::Failed(r), &m_bKeyEventsFailing, "CDInputManager- Failed getting Keyboard Buffered Data",
                      "CDInputManager- Getting Keyboard Buffered Data again");
        if (plat::Failed(r)) {
            if (NeedsReacquire(r)) {
                m_pKeyboard->Acquire();
                std::memset(m_KeyState, 0, sizeof m_KeyState);
                ClearKeyEvents();
            }
        }
    } else {
        // Without a keyboard the count stays at 20 over zeroed records: no press.
        ClearKeyEvents();
    }
}

bool CDInputManager::IsKeyDown(int key) const {
    // Keys out of range, such as -1 or 256, are reported up instead of indexing past the array;
    // the high bit marks a held key.
    return key >= 0 && key < 256 && (m_KeyState[key] & 0x80);
}

bool CDInputManager::IsKeyPressed(int key) const {
    // Only this frame's buffered records are searched, and only those with the high bit of dwData
    // set. A press is therefore seen only in the frame whose read contained its down record.
    const uint32_t n = m_nKeyEventCount < kKeyEvents ? m_nKeyEventCount : kKeyEvents;
    for (uint32_t i = 0; i < n; ++i)
        if (m_KeyEvents[i].dwOfs == static_cast<uint32_t>(key) && (m_KeyEvents[i].dwData & 0x80)) return true;
    return false;
}

bool CDInputManager::IsMouseButtonPressed(int button) const {
    // True only on the frame the button goes down: down in this read and up in the previous one.
    // Buttons other than 0 and 1 always give false.
    if (button == 0) return (m_MouseState.rgbButtons[0] & 0x80) && !m_bPrevButton0;
    if (button == 1) return (m_MouseState.rgbButtons[1] & 0x80) && !m_bPrevButton1;
    return false;
}

bool CDInputManager::IsMouseButtonReleased(int button) const {
    if (button == 0) return !(m_MouseState.rgbButtons[0] & 0x80) && m_bPrevButton0;
    if (button == 1) return !(m_MouseState.rgbButtons[1] & 0x80) && m_bPrevButton1;
    return false;
}

void CDInputManager::GetMousePos(int* x, int* y) const {
    if (x) *x = m_nCursorX;
    if (y) *y = m_nCursorY;
}

void CDInputManager::GetMousePos(POINT* point) const {
    if (point) *point = {m_nCursorX, m_nCursorY};
}

void CDInputManager::GetMouseDelta(int* dx, int* dy) const {
    // Gives the raw device movement of the last read, before the doubling applied to the cursor.
    // It is zero after a failed read or without a mouse.
    if (dx) *dx = m_MouseState.lX;
    if (dy) *dy = m_MouseState.lY;
}

char CDInputManager::GetTypedChar() const {
    // The letter block of a US keyboard and the space bar, lower case only;
    // the lowest scan code pressed this frame wins.
    static const char kRow1[] = "qwertyuiop";  // 0x10 - 0x19
    static const char kRow2[] = "asdfghjkl";   // 0x1E - 0x26
    static const char kRow3[] = "zxcvbnm";     // 0x2C - 0x32
    for (int k = 0; k < 256; ++k) {
        char c = 0;
        // Each row maps a run of consecutive scan codes by offset. Example: 0x11 gives kRow1[1],
        // 'w', while 0x33 lies outside every run and gives no character.
        if (k >= 0x10 && k <= 0x19) c = kRow1[k - 0x10];
        else if (k >= 0x1E && k <= 0x26) c = kRow2[k - 0x1E];
        else if (k >= 0x2C && k <= 0x32) c = kRow3[k - 0x2C];
        else if (k == 0x39) c = ' ';
        if (c && IsKeyPressed(k)) return c;
    }
    return 0;
}
