// Wraps whatever graphics system is installed so that every Present of the
// game's device can run a hook: the harness moves the virtual clock there,
// which keeps the timed pauses that run inside one frame finite.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace harness {

// Installs the wrapper over the current factory; the hook runs after each
// Present. Uninstall puts the wrapped factory back.
void InstallPresentHook(std::function<void()> hook);
void UninstallPresentHook();
// Presents since InstallPresentHook.
int PresentCount();
// When on, each Present first copies the back buffer (0xAARRGGBB rows, top
// first) into LastFrame(); devices that cannot read back leave it empty.
void CaptureFrames(bool on);
const std::vector<uint32_t>& LastFrame();

}  // namespace harness
