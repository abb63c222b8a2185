// The test backend: no window system; focus, keys, mouse, the counter and the
// close button are scripted through Headless.h, message boxes are recorded.
#include "platform/os/Headless.h"
#include "platform/os/OsBackend.h"

namespace plat {

namespace {

struct HeadlessState {
    int64_t counter = 0;
    bool failWindow = false;
    bool asyncDown[256] = {};
    std::vector<headless::LoggedMessageBox> boxes;
    headless::Icon icon;
};

HeadlessState& H() {
    static HeadlessState h;
    return h;
}

class HeadlessBackend final : public OsBackendImpl {
public:
    bool Startup(std::string*) override { return true; }
    void Shutdown() override {}
    // Refuses only while the test has set FailWindowCreation(true), writing a sentence to *error;
    // otherwise remembers the window so DestroyNative can clear it.
    bool CreateNative(Window* window, int, int, std::string* error) override {
        if (H().failWindow) {
            *error = "the test refused the window";
            return false;
        }
        m_window = window;
        return true;
    }
    void DestroyNative(Window* window) override {
        if (m_window == window) m_window = nullptr;
    }
    void Hide(Window*) override {}
    void Show(Window*) override {}
    void SetTitle(Window*) override {}
    // Copies width*height pixels, multiplied as size_t so the product cannot overflow int; a 32 x
    // 32 icon keeps 1024 values for WindowIcon to return.
    void SetIcon(Window*, const uint32_t* argb, int width, int height) override {
        H().icon = {width, height, std::vector<uint32_t>(argb, argb + size_t(width) * size_t(height))};
    }
    void SetBorderless(Window*, bool) override {}
    void SetFullscreenDesktop(Window*, bool) override {}
    void Pump() override {}
    bool NativeWindowThere(void*) override { return true; }
    void MessageBox(Window*, const char* text, const char* caption) override {
        H().boxes.push_back({caption, text});
    }
    // A key set through SetAsyncKey counts first; otherwise the raw held state at the key's scan
    // code decides, and a scan code of 0 (no mapping) reads as up.
    bool KeyDownNow(int virtualKey) override {
        if (virtualKey >= 0 && virtualKey < 256 && H().asyncDown[virtualKey]) return true;
        const uint8_t sc = ScanCodeOfVirtualKey(virtualKey);
        return sc && GetRawInput().keyDown[sc];
    }
    void ShowCursor(bool) override {}
    int64_t Counter() override { return H().counter; }
    // One count per microsecond, the unit AdvanceCounter adds in.
    int64_t Frequency() override { return 1000000; }

    Window* m_window = nullptr;
};

HeadlessBackend* g_active = nullptr;

}  // namespace

OsBackendImpl* MakeHeadlessBackend() {
    g_active = new HeadlessBackend();
    return g_active;
}

namespace headless {

void SetFocus(bool focus) { RawSetFocus(focus); }
void KeyDown(uint8_t scanCode) { RawKeyTransition(scanCode, true); }
void KeyUp(uint8_t scanCode) { RawKeyTransition(scanCode, false); }
void KeyTap(uint8_t scanCode) {
    KeyDown(scanCode);
    KeyUp(scanCode);
}
void MouseMove(int dx, int dy, int dz) { RawMouseMotion(dx, dy, dz); }
void MouseButton(int button, bool down) { RawMouseButton(button, down); }
// Keys outside 0..255 are ignored; a mapped key also goes through RawKeyTransition, so the raw
// keyboard sees the same press or release.
void SetAsyncKey(int virtualKey, bool down) {
    if (virtualKey < 0 || virtualKey >= 256) return;
    H().asyncDown[virtualKey] = down;
    const uint8_t sc = ScanCodeOfVirtualKey(virtualKey);
    if (down && sc) RawKeyTransition(sc, true);
    if (!down && sc) RawKeyTransition(sc, false);
}
// Rounds to the nearest count: 0.0166667 s gives 16666.7 + 0.5, truncated to 16667.
void AdvanceCounter(double seconds) { H().counter += static_cast<int64_t>(seconds * 1000000.0 + 0.5); }
void SetCounter(int64_t counts) { H().counter = counts; }
// Queues the close message that the SDL backend sends for the window's close button; without a
// main window it does nothing.
void RequestClose() {
    if (Window* w = GetMainWindow()) QueueMessage(Message{w, kMsgClose, 0, 0});
}
void LoseDisplay() { MarkDisplayLost(); }
const Icon& WindowIcon() { return H().icon; }
void FailWindowCreation(bool fail) { H().failWindow = fail; }
const std::vector<LoggedMessageBox>& MessageBoxLog() { return H().boxes; }
void ClearMessageBoxLog() { H().boxes.clear(); }
// Shuts the layer down before wiping the state, then starts it again on the headless backend.
void Reset() {
    OsShutdown();
    H() = HeadlessState{};
    OsStartup(OsBackendKind::Headless);
}

}  // namespace headless

}  // namespace plat
