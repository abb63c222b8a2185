// Process entry and main loop. The loop is also available one pass at a time,
// so the station harness runs the same code as the game.
#pragma once

#include <cstdint>

#include "platform/os/Os.h"

constexpr uint32_t WM_MP3_NEXT = plat::kMsgApp + 1;  // a track that advances has ended
constexpr uint32_t WM_MP3_LOOP = plat::kMsgApp + 2;  // a track that repeats has ended

extern void* g_hInst;
extern plat::Window* g_hWnd;
extern char g_szTitle[100];
extern char g_szWindowClass[100];

bool RegisterMainWindowClass(void* instance);
bool CreateMainWindow(void* instance, int showCommand);
intptr_t MainWndProc(plat::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
int WinMain(void* instance, void* previousInstance, const char* commandLine, int showCommand);
// The exit code of a game that the display cannot give what it draws with:
// no window with OpenGL 2.1 (no GLX, an older GL) or no device on it. A box
// and a line on standard error have said why.
constexpr int kExitNoGraphics = 4;

// The three phases of WinMain, for the harness.
bool MainStart(void* instance, int showCommand);
// The process-wide objects static initialisation built: built again when a
// stop released them and the process runs the game once more (the harness).
void CreateGlobalObjects();
// One pass of the main loop; false when the loop is to be left.
bool MainLoopPass();
// The stop sequence; returns the exit code.
int MainStop();
