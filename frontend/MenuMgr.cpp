#include "MenuMgr.h"

#include <cstdio>

#include "Bitmap.h"
#include "Collision.h"
#include "DInputManager.h"
#include "Direct3D.h"
#include "DirectShow.h"
#include "GameMain.h"
#include "ModuleMgr.h"
#include "ProfileIO.h"
#include "Sound3D.h"
#include "platform/os/Os.h"
#include "platform/os/Paths.h"

const std::source_location CMenuMgr::kRegisteredAt = std::source_location::current();

namespace {

// Menu failures go to the network log: one line per open, so the file
// survives a crash.
void NetLog(const char* line) {
    if (FILE* f = plat::OpenFile("NetLog.txt", "a")) {
        std::fprintf(f, "%s\n", line);
        std::fclose(f);
    }
}

// Stops the playing track and makes another one current; optionally from its
// start.
void SwitchMusic(int track, bool rewind) {
    CDirectShow* music = g_pModuleMgr ? g_pModuleMgr->m_pDirectShow : nullptr;
    if (!music) return;
    music->StopCurrent();
    music->SetCurrentTrack(track);
    if (rewind) music->RewindCurrent();
}

constexpr int kOpaque = 255;

}  // namespace

CMenuMgr::~CMenuMgr() = default;

void CMenuMgr::LoadImages() {
    CBitmapMgr* images = CBitmapMgr::GetInstance();
    m_nSplash = images->Load("Visuals\\QZ_KestrivalSPLASH.jpg");
    m_nMainMenu = images->Load("Visuals\\QZ_Temp_Menu.jpg");
    m_nLobby = images->Load("Visuals\\Lobby.Outline.jpg");
    m_nHostPressed = images->Load("visuals\\Host.Pressed.jpg");
    m_nHostHover = images->Load("visuals\\Host.MouseOver.jpg");
    m_nJoinPressed = images->Load("visuals\\Join.Pressed.jpg");
    m_nJoinHover = images->Load("visuals\\Join.MouseOver.jpg");
    m_nReturnHover = images->Load("visuals\\Return.MouseOver.jpg");
    m_nSarnOn = images->Load("visuals\\Sarn.On.jpg");
    m_nSarnHover = images->Load("visuals\\Sarn.MouseOver.jpg");
    m_nSarnPressed = images->Load("visuals\\Sarn.Pressed.jpg");
    m_nKelvOn = images->Load("visuals\\Kelv.On.jpg");
    m_nKelvHover = images->Load("visuals\\Kelv.MouseOver.jpg");
    m_nKelvPressed = images->Load("visuals\\Kelv.Pressed.jpg");
    m_nPlayOn = images->Load("visuals\\Play.On.jpg");
    m_nPlayHover = images->Load("visuals\\Play.MouseOver.jpg");
    m_nError = images->Load("Visuals\\ERROR_Screen.jpg");
    m_nProfileMenu = images->Load("Visuals\\QZ_Profile_Menu.jpg");
    m_nCredits = images->Load("Visuals\\QZ_Credits.jpg");
    m_nCreditsReturn = images->Load("Visuals\\Credits.Return.tga");
    m_nBattleInit = images->Load("Visuals\\QZ_BattleInit.jpg");
    m_nBattleShutdown = images->Load("Visuals\\QZ_BattleShutdown.jpg");
    m_nCursor = images->Load("Visuals\\cursor.bmp");

    m_pSound3D = g_pModuleMgr ? g_pModuleMgr->m_pSound3D : nullptr;
    if (m_pSound3D) m_nClickSound = m_pSound3D->LoadSound(L"sounds\\LightSwitchOn_1A.wav");
    // From now on the game draws its own cursor.
    plat::ShowSystemCursor(false);
}

void CMenuMgr::FreeImages() {
    CBitmapMgr* images = CBitmapMgr::GetInstance();
    // The Play images, the credits return button, the battle end image and the
    // cursor go with the image manager's own release right after.
    for (int handle : {m_nHostPressed, m_nHostHover, m_nJoinPressed, m_nJoinHover, m_nReturnHover, m_nSarnOn,
                       m_nSarnHover, m_nSarnPressed, m_nKelvOn, m_nKelvHover, m_nKelvPressed, m_nSplash, m_nMainMenu,
                       m_nLobby, m_nProfileMenu, m_nCredits, m_nError, m_nBattleInit})
        images->ReleaseImage(handle);
}

bool CMenuMgr::DrawBackground(int image, const char* failureText) {
    if (CBitmapMgr::GetInstance()->Draw(image, 0, 0, kOpaque, nullptr)) return true;
    NetLog(failureText);
    return false;
}

bool CMenuMgr::Clicked() {
    // The mouse is read in the background too; only clicks into the game count.
    return plat::HasKeyboardFocus() && CDInputManager::GetInstance()->IsMouseButtonPressed(0);
}

bool CMenuMgr::CursorIn(const HotSpot& spot) {
    int x = 0, y = 0;
    CDInputManager::GetInstance()->GetMousePos(&x, &y);
    return IsPointInRect(static_cast<float>(x), static_cast<float>(y), spot.x, spot.y, spot.width, spot.height);
}

void CMenuMgr::PlayClick() {
    if (m_pSound3D) m_pSound3D->Play(m_nClickSound);
}

int CMenuMgr::Splash() {
    if (!DrawBackground(m_nSplash, "Failed to draw splash screen.")) return GS_ERROR;
    if (!Clicked()) return GS_SPLASH;
    PlayClick();
    // Swallows the click, so that the main menu does not take it as well.
    CDInputManager::GetInstance()->UpdateMouse();
    return GS_MAIN_MENU;
}

int CMenuMgr::MainMenu() {
    if (!DrawBackground(m_nMainMenu, "Failed to draw Main Menu.")) return GS_ERROR;
    if (!Clicked()) return GS_MAIN_MENU;
    if (CursorIn({508, 335, 195, 120})) {
        PlayClick();
        return GS_LOBBY;
    }
    if (CursorIn({614, 496, 150, 55})) {
        PlayClick();
        return GS_PROFILES;
    }
    if (CursorIn({755, 570, 140, 56})) {
        SwitchMusic(g_nMusicCredits, false);
        PlayClick();
        return GS_CREDITS;
    }
    if (CursorIn({880, 654, 96, 72})) {
        // The credits track plays on the exit screen from its start.
        SwitchMusic(g_nMusicCredits, true);
        PlayClick();
        return GS_EXIT;
    }
    return GS_MAIN_MENU;
}

int CMenuMgr::Lobby() {
    if (!DrawBackground(m_nLobby, "Failed to draw Lobby.")) return GS_ERROR;
    if (!plat::HasKeyboardFocus()) return GS_LOBBY;
    // Hosting, joining, the characters and the ready toggle need a network
    // session; until this build has one, Return is the lobby's only button.
    constexpr HotSpot kReturn{60, 360, 215, 140};
    if (CursorIn(kReturn)) {
        if (CDInputManager::GetInstance()->IsMouseButtonPressed(0)) {
            PlayClick();
            return LOBBY_RETURN;
        }
        const RECT source{0, 0, kReturn.width, kReturn.height};
        CBitmapMgr::GetInstance()->Draw(m_nReturnHover, kReturn.x, kReturn.y, kOpaque, &source);
    }
    return GS_LOBBY;
}

int CMenuMgr::Credits() {
    if (!DrawBackground(m_nCredits, "Failed to draw Credits.")) return GS_ERROR;
    CBitmapMgr::GetInstance()->Draw(m_nCreditsReturn, 485, 477, kOpaque, nullptr);
    if (!Clicked()) return GS_CREDITS;
    if (CursorIn({493, 470, 75, 30})) {
        SwitchMusic(g_nMusicClassic2, false);
        PlayClick();
        return GS_MAIN_MENU;
    }
    return GS_CREDITS;
}

int CMenuMgr::ErrorScreen() {
    CBitmapMgr::GetInstance()->Draw(m_nError, 0, 0, kOpaque, nullptr);
    if (!Clicked()) return GS_ERROR;
    PlayClick();
    return GS_EXIT;
}

int CMenuMgr::ProfileMenu() {
    if (!DrawBackground(m_nProfileMenu, "Failed to draw Profile Menu.")) return GS_ERROR;
    if (!Clicked()) return GS_PROFILES;
    if (CursorIn({64, 260, 212, 55})) {
        PlayClick();
        return PROFILE_NEW;
    }
    if (CursorIn({64, 390, 220, 55})) {
        PlayClick();
        return PROFILE_PREVIOUS;
    }
    if (CursorIn({64, 515, 290, 55})) {
        PlayClick();
        return PROFILE_NEXT;
    }
    if (CursorIn({64, 645, 68, 55})) {
        if (g_pModuleMgr && g_pModuleMgr->m_pProfileIO) g_pModuleMgr->m_pProfileIO->Save("PlayerProfiles.pfl");
        PlayClick();
        return GS_MAIN_MENU;
    }
    return GS_PROFILES;
}

void CMenuMgr::DrawBattleInit() { CBitmapMgr::GetInstance()->Draw(m_nBattleInit, 0, 0, kOpaque, nullptr); }

void CMenuMgr::DrawBattleShutdown(int profileIndex) {
    CBitmapMgr::GetInstance()->Draw(m_nBattleShutdown, 0, 0, kOpaque, nullptr);
    if (CDirect3D::Exists()) CDirect3D::GetInstance()->DrawProfileStats(profileIndex, 0xFFFFFFFF);
}

void CMenuMgr::DrawCreditsBackground() { CBitmapMgr::GetInstance()->Draw(m_nCredits, 0, 0, kOpaque, nullptr); }

void CMenuMgr::DrawCursor() {
    int x = 0, y = 0;
    CDInputManager::GetInstance()->GetMousePos(&x, &y);
    CBitmapMgr::GetInstance()->Draw(m_nCursor, x, y, 200, nullptr);
}
