// Wraps whatever graphics system is installed so that every Present of the
// game's device can run a hook: the harness moves the virtual clock there,
// which keeps the timed pauses that run inside one frame finite. Frames can
// also be run without drawing: the game makes every call as ever, but
// clears, draws and presents stop at the wrapper, so long scripted runs on
// the software renderer pay only for the frames a test looks at.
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
// Off: clears, draws (sprites and text too) and presents of the wrapped
// devices succeed without reaching the device, and a captured frame is
// empty. State, resources and the hook go on as ever. On after Install.
void DrawFrames(bool on);
bool DrawingFrames();

}  // namespace harness
