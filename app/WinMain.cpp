#include "app/WinMain.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/DirectShow.h"
#include "app/GameMain.h"
#include "app/MemoryTracker.h"
#include "app/ModuleMgr.h"
#include "render/Direct3D.h"
#include "platform/gfx/Image.h"
#include "platform/os/Paths.h"

void* g_hInst = nullptr;
plat::Window* g_hWnd = nullptr;
char g_szTitle[100];
char g_szWindowClass[100];

namespace {
// The last message the loop took; its wParam is the exit code.
plat::Message g_lastMessage;

// The window's icon, generated with the content. Without it the window
// keeps the window system's default icon.
constexpr const char* kIconFile = "Visuals\\Kestrival.Icon.png";
constexpr long kMaxIconFileBytes = 1 << 20;
constexpr int kMaxIconSide = 256;

void SetMainWindowIcon(plat::Window* window) {
    const std::string path = plat::ResolvePath(kIconFile);
    std::string error;
    struct stat st;
    plat::gfx::Image icon;
    if (stat(path.c_str(), &st) != 0) {
        error = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        error = "not a regular file";
    } else if (st.st_size > kMaxIconFileBytes) {
        error = "larger than an icon";
    } else if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
        const bool read = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
        std::fclose(f);
        if (!read) error = "read error";
        else if (!plat::gfx::DecodeImage(bytes.data(), bytes.size(), &icon, &error)) error = "cannot be decoded: " + error;
        else if (icon.width > kMaxIconSide || icon.height > kMaxIconSide) error = "larger than an icon";
    } else {
        error = std::strerror(errno);
    }
    if (!error.empty()) {
        std::fprintf(stderr, "%s: no window icon (%s)\n", kIconFile, error.c_str());
        return;
    }
    plat::SetWindowIcon(window, icon.pixels.data(), icon.width, icon.height);
}

}  // namespace

bool RegisterMainWindowClass(void*) { return plat::RegisterWindowClass(g_szWindowClass, MainWndProc); }

bool CreateMainWindow(void* instance, int) {
    g_hInst = instance;
    // The back buffer's size; the renderer makes it full screen.
    std::string refused;
    g_hWnd = plat::CreateAppWindow(g_szWindowClass, g_szTitle, 1024, 768, &refused);
    if (!g_hWnd) {
        // A display without OpenGL (no GLX) refuses the window the renderer draws into.
        const std::string text = "Kestrival cannot open its window: the display refused it (" + refused +
                                 "). It needs a display with OpenGL 2.1 or later.";
        plat::ShowMessageBox(nullptr, text.c_str(), "Kestrival");
        return false;
    }
    SetMainWindowIcon(g_hWnd);
    g_pModuleMgr->Init(g_hWnd, instance);
    plat::ShowAppWindow(g_hWnd);
    return true;
}

intptr_t MainWndProc(plat::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
        case plat::kMsgDestroy:
            plat::PostQuit(0);
            return 0;
        case plat::kMsgPaint:
            return 0;
        case WM_MP3_NEXT:  // the music player moves on to the next track
            if (g_pModuleMgr && g_pModuleMgr->m_pDirectShow) g_pModuleMgr->m_pDirectShow->HandleGraphEvent(true);
            return 0;
        case WM_MP3_LOOP:  // the music player plays the same track again
            if (g_pModuleMgr && g_pModuleMgr->m_pDirectShow) g_pModuleMgr->m_pDirectShow->HandleGraphEvent(false);
            return 0;
        default:
            return plat::DefWindowProcedure(window, message, wParam, lParam);
    }
}

bool MainStart(void* instance, int showCommand) {
    CreateGlobalObjects();
    g_lastMessage = plat::Message{};

    CGameMain* game = CGameMain::GetInstance();
    std::strcpy(g_szTitle, "Kestrival");
    std::strcpy(g_szWindowClass, "Kestrival");
    RegisterMainWindowClass(instance);
    if (!CreateMainWindow(instance, showCommand)) return false;
    game->Init();
    return true;
}

bool MainLoopPass() {
    plat::Message msg;
    if (plat::PeekAppMessage(&msg)) {
        g_lastMessage = msg;
        plat::TranslateAppMessage(msg);
        plat::DispatchAppMessage(msg);
        if (msg.message == plat::kMsgQuit) return false;
    }
    // Esc ends the program from every screen, with or without the focus.
    if (plat::GetAsyncKeyState(plat::kVkEscape) != 0) return false;
    // Once a quit, a close request or a lost display waits in the queue, the
    // passes only take the messages up to the quit: no frame of a game on its
    // way out is seen, and one can cost much, a battle's first above all (Mesa's
    // software rasterizer compiles a program for each of its draw states:
    // seconds in a sanitizer build).
    if (plat::QuitPending()) return true;
    CGameMain* game = CGameMain::Get();
    return game && game->Frame();
}

int MainStop() {
    // Each step is one of the way out that a lost display's watchdog sees.
    plat::NoteShutdownProgress();
    if (CGameMain* game = CGameMain::Get()) game->ShutdownBattle();
    plat::NoteShutdownProgress();
    CGameMain::Release();
    plat::NoteShutdownProgress();
    if (g_pModuleMgr) g_pModuleMgr->Shutdown();
    plat::NoteShutdownProgress();
    if (g_pMemoryTracker) g_pMemoryTracker->Shutdown();
    g_hWnd = nullptr;
    return static_cast<int>(g_lastMessage.wParam);
}

int WinMain(void* instance, void*, const char*, int showCommand) {
    // Without a window nothing has started: nothing to stop.
    if (!MainStart(instance, showCommand)) return kExitNoGraphics;
    // A game that can draw nothing does not run on: the renderer has said
    // why, and the loop's first pass takes the game out in order.
    if (g_pModuleMgr->m_pDirect3D && !g_pModuleMgr->m_pDirect3D->GetDevice()) plat::PostQuit(kExitNoGraphics);
    while (MainLoopPass()) {
    }
    return MainStop();
}
