// Script controls of the headless backend, for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat::headless {

struct LoggedMessageBox {
    std::string caption;
    std::string text;
};

void SetFocus(bool focus);
void KeyDown(uint8_t scanCode);
void KeyUp(uint8_t scanCode);
// Down and up again before the next read.
void KeyTap(uint8_t scanCode);
void MouseMove(int dx, int dy, int dz = 0);
void MouseButton(int button, bool down);
// Asynchronous state of a virtual key (Esc, L), which the headless backend
// cannot derive from scan codes on its own.
void SetAsyncKey(int virtualKey, bool down);
// The virtual counter runs at 1,000,000 counts per second and moves only here.
void AdvanceCounter(double seconds);
void SetCounter(int64_t counts);
// The user closes the window (title-bar close button).
void RequestClose();
// The icon last set on the window; empty before.
struct Icon {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};
const Icon& WindowIcon();
// The display goes away, as when the X server ends.
void LoseDisplay();
// Window creation fails while this is set.
void FailWindowCreation(bool fail);
const std::vector<LoggedMessageBox>& MessageBoxLog();
void ClearMessageBoxLog();
// Back to a fresh state: no window, no queue, no keys, counter 0, focus on.
void Reset();

}  // namespace plat::headless
