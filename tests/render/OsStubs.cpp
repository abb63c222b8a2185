// Stand-ins for the window layer until its backends are merged: weak, so the
// real definitions win as soon as they exist.
#include <deque>

#include "platform/os/Headless.h"
#include "platform/os/Os.h"

namespace plat {
namespace {
std::vector<headless::LoggedMessageBox> g_boxes;
std::deque<Message> g_queue;
}  // namespace
__attribute__((weak)) bool OsStartup(OsBackendKind, std::string*) { return true; }
__attribute__((weak)) void OsShutdown() { g_queue.clear(); }
__attribute__((weak)) void ShowMessageBox(Window*, const char* text, const char* caption) {
    g_boxes.push_back({caption ? caption : "", text ? text : ""});
}
__attribute__((weak)) void* GetNativeWindow(Window*) { return nullptr; }
__attribute__((weak)) void SetWindowBorderless(Window*, bool) {}
__attribute__((weak)) void SetWindowFullscreenDesktop(Window*, bool) {}
__attribute__((weak)) void PostQuit(int code) { g_queue.push_back({nullptr, kMsgQuit, uintptr_t(code), 0}); }
__attribute__((weak)) bool PeekAppMessage(Message* out) {
    if (g_queue.empty()) return false;
    *out = g_queue.front();
    g_queue.pop_front();
    return true;
}
namespace headless {
__attribute__((weak)) const std::vector<LoggedMessageBox>& MessageBoxLog() { return g_boxes; }
__attribute__((weak)) void ClearMessageBoxLog() { g_boxes.clear(); }
}  // namespace headless
}  // namespace plat
