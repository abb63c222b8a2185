/*
 * Runs the menu screens one frame at a time. Each screen method draws its background and buttons,
 * tests the cursor against fixed hot spots when there is a click, and returns the next state,
 * which is its own state when nothing was hit. LoadImages must run first: it fills the image
 * handles, loads the click sound and hides the system cursor. The module manager supplies music
 * and sound, and the network manager supplies the lobby's host or client role and the chosen
 * character. Any of these managers may be absent, in which case drawing and input simply do
 * nothing.
 */
#include "frontend/MenuMgr.h"

#include <cstdio>

#include "app/DInputManager.h"
#include "app/DirectShow.h"
#include "app/GameMain.h"
#include "app/ModuleMgr.h"
#include "app/Sound3D.h"
#include "frontend/ProfileIO.h"
#include "net/NetClasses.h"
#include "net/NetworkMgr.h"
#include "platform/os/Os.h"
#include "platform/os/Paths.h"
#include "render/Bitmap.h"
#include "render/Direct3D.h"
#include "world/Collision.h"

const SourcePoint CMenuMgr::kRegisteredAt = KRV_HERE;

namespace {

// Menu failures go to the network log.
void NetLog(const char* line) { CNetworkMgr::Log(line); }

// Stops the playing track and makes another one current; optionally from its
// start.
void SwitchMusic(int track, bool rewind) {
    // Without a module manager or music module, the current track stays as it is.
    CDirectShow* music = g_pModuleMgr ? g_pModuleMgr->m_pDirectShow : nullptr;
    if (!music) return;
    music->StopCurrent();
    music->SetCurrentTrack(track);
    if (rewind) music->RewindCurrent();
}

constexpr int kOpaque = 255;

// The image manager and the input manager may be gone (after shutdown): then
// nothing is drawn and no button is down.
bool DrawImage(int image, int x, int y, int alpha, const RECT* source) {
    CBitmapMgr* images = CBitmapMgr::Get();
    // A false result lets DrawBackground send the screen to GS_ERROR.
    return images && images->Draw(image, x, y, alpha, source);
}

bool MouseButtonPressed() {
    CDInputManager* in = CDInputManager::Get();
    return in && in->IsMouseButtonPressed(0);
}

void MousePos(int* x, int* y) {
    // Without an input manager, x and y keep the values the caller set. Every caller here sets
    // them to 0, so the cursor then reads as (0, 0).
    if (CDInputManager* in = CDInputManager::Get()) in->GetMousePos(x, y);
}

}  // namespace

CMenuMgr::~CMenuMgr() = default;

void CMenuMgr::LoadImages() {
    CBitmapMgr* images = CBitmapMgr::Get();
    if (!images) return;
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
    // The click sound is loaded only when a sound module exists, and PlayClick checks the same
    // pointer.
    if (m_pSound3D) m_nClickSound = m_pSound3D->LoadSound(L"sounds\\LightSwitchOn_1A.wav");
    // From now on the game draws its own cursor.
    plat::ShowSystemCursor(false);
}

void CMenuMgr::FreeImages() {
    CBitmapMgr* images = CBitmapMgr::Get();
    if (!images) return;
    // The Play images, the credits return button, the battle end image and the
    // cursor go with the image manager's own release right after.
    for (int handle : {m_nHostPressed, m_nHostHover, m_nJoinPressed, m_nJoinHover, m_nReturnHover, m_nSarnOn,
                       m_nSarnHover, m_nSarnPressed, m_nKelvOn, m_nKelvHover, m_nKelvPressed, m_nSplash, m_nMainMenu,
                       m_nLobby, m_nProfileMenu, m_nCredits, m_nError, m_nBattleInit})
        images->ReleaseImage(handle);
}

bool CMenuMgr::DrawBackground(int image, const char* failureText) {
    // On failure the text goes to the network log, and every caller then returns GS_ERROR.
    if (DrawImage(image, 0, 0, kOpaque, nullptr)) return true;
    NetLog(failureText);
    return false;
}

bool CMenuMgr::Clicked() {
    // The mouse is read in the background too; only clicks into the game count.
    return plat::HasKeyboardFocus() && MouseButtonPressed();
}

bool CMenuMgr::CursorIn(const HotSpot& spot) {
    int x = 0, y = 0;
    MousePos(&x, &y);
    // Hot spots are x, y, width and height in screen pixels; the integer mouse position is
    // converted to float for the test.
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
    if (CDInputManager* in = CDInputManager::Get()) in->UpdateMouse();
    return GS_MAIN_MENU;
}

int CMenuMgr::MainMenu() {
    if (!DrawBackground(m_nMainMenu, "Failed to draw Main Menu.")) return GS_ERROR;
    if (!Clicked()) return GS_MAIN_MENU;
    // Spots are tested in order and the first hit wins. A click outside all four keeps the main
    // menu as the state.
    if (CursorIn({508, 335, 195, 120})) {
        PlayClick();
        return GS_LOBBY;
    }
    if (CursorIn({614, 496, 150, 55})) {
        PlayClick();
        return GS_PROFILES;
    }
    if (CursorIn({755, 570, 140, 56})) {
        // Unlike the exit button, this switch does not rewind the credits track.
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

// Returns code when the mouse button is down with the cursor over the spot. Otherwise it draws the
// hover image under the cursor, or the plain image (if there is one) elsewhere, and returns 0.
// Every code passed in must therefore be nonzero for the callers' if tests to see it. The source
// rectangle takes the top-left width-by-height pixels of the image.
int CMenuMgr::LobbyButton(const HotSpot& spot, int code, int hoverImage, int plainImage) {
    const RECT source{0, 0, spot.width, spot.height};
    if (CursorIn(spot)) {
        if (MouseButtonPressed()) {
            PlayClick();
            return code;
        }
        DrawImage(hoverImage, spot.x, spot.y, kOpaque, &source);
    } else if (plainImage >= 0) {
        DrawImage(plainImage, spot.x, spot.y, kOpaque, &source);
    }
    return 0;
}

int CMenuMgr::Lobby() {
    if (!DrawBackground(m_nLobby, "Failed to draw Lobby.")) return GS_ERROR;
    // Without focus only the background shows. Buttons are not even drawn, because LobbyButton
    // reads the mouse button directly rather than through Clicked.
    if (!plat::HasKeyboardFocus()) return GS_LOBBY;
    constexpr HotSpot kReturn{60, 360, 215, 140};
    constexpr HotSpot kHost{60, 44, 215, 140};
    constexpr HotSpot kJoin{60, 205, 215, 140};
    constexpr HotSpot kSarn{60, 528, 188, 198};
    constexpr HotSpot kKelv{275, 528, 188, 198};
    constexpr HotSpot kPlay{495, 568, 460, 115};
    // Return, Host and Join have no plain image: the background shows them.
    constexpr int kNoImage = -1;
    // Return is tested first, so it answers in every network role.
    if (int code = LobbyButton(kReturn, LOBBY_RETURN, m_nReturnHover, kNoImage)) return code;

    const CNetworkMgr* net = CNetworkMgr::Get();
    const int role = net ? net->GetState() : NS_NONE;
    // Once the station is hosting or has joined, that role's button shows pressed and neither Host
    // nor Join takes clicks.
    if (role == NS_HOST) {
        const RECT source{0, 0, kHost.width, kHost.height};
        DrawImage(m_nHostPressed, kHost.x, kHost.y, kOpaque, &source);
    } else if (role == NS_CLIENT) {
        // On the Join button's own place, where the player pressed it.
        const RECT source{0, 0, kJoin.width, kJoin.height};
        DrawImage(m_nJoinPressed, kJoin.x, kJoin.y, kOpaque, &source);
    } else {
        // No characters before a session exists.
        if (int code = LobbyButton(kHost, LOBBY_HOST, m_nHostHover, kNoImage)) return code;
        if (int code = LobbyButton(kJoin, LOBBY_JOIN, m_nJoinHover, kNoImage)) return code;
        return GS_LOBBY;
    }

    // The character as the network sees it: this station's player object.
    const NetObject* own = net ? net->GetLocalPlayer() : nullptr;
    // With no network manager or no local player object, the character is 0, which matches neither
    // character button.
    const int character = own ? own->dsStates.nType : 0;
    bool chosen = false;
    const struct {
        HotSpot spot;
        int type, code, on, hover, pressed;
    } characters[] = {
        {kSarn, 1, LOBBY_CHOOSE_SARN, m_nSarnOn, m_nSarnHover, m_nSarnPressed},
        {kKelv, 2, LOBBY_CHOOSE_KELV, m_nKelvOn, m_nKelvHover, m_nKelvPressed},
    };
    for (const auto& c : characters) {
        // The chosen character is drawn pressed and cannot be clicked, while the other stays a
        // button: with Sarn (1) chosen, a press on Kelv returns LOBBY_CHOOSE_KELV.
        if (character == c.type) {
            const RECT source{0, 0, c.spot.width, c.spot.height};
            DrawImage(c.pressed, c.spot.x, c.spot.y, kOpaque, &source);
            chosen = true;
        } else if (int code = LobbyButton(c.spot, c.code, c.hover, c.on)) {
            return code;
        }
    }
    // Play is drawn and clickable only after a character is chosen.
    if (chosen)
        if (int code = LobbyButton(kPlay, LOBBY_PLAY, m_nPlayHover, m_nPlayOn)) return code;
    return GS_LOBBY;
}

int CMenuMgr::Credits() {
    if (!DrawBackground(m_nCredits, "Failed to draw Credits.")) return GS_ERROR;
    // The return image is drawn at (485, 477) every frame, while its hot spot below is (493, 470,
    // 75, 30).
    DrawImage(m_nCreditsReturn, 485, 477, kOpaque, nullptr);
    if (!Clicked()) return GS_CREDITS;
    if (CursorIn({493, 470, 75, 30})) {
        // Leaving the credits switches back to the classic track without rewinding it.
        SwitchMusic(g_nMusicClassic2, false);
        PlayClick();
        return GS_MAIN_MENU;
    }
    return GS_CREDITS;
}

int CMenuMgr::ErrorScreen() {
    // The draw result is ignored here, so a failed draw cannot move this screen anywhere else; a
    // click anywhere leads to GS_EXIT.
    DrawImage(m_nError, 0, 0, kOpaque, nullptr);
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
        // Done saves through the profile module, when one exists, before returning to the main
        // menu.
        if (g_pModuleMgr && g_pModuleMgr->m_pProfileIO) g_pModuleMgr->m_pProfileIO->Save(CProfileIO::kFileName);
        PlayClick();
        return GS_MAIN_MENU;
    }
    return GS_PROFILES;
}

void CMenuMgr::DrawBattleInit() { DrawImage(m_nBattleInit, 0, 0, kOpaque, nullptr); }

void CMenuMgr::DrawBattleShutdown(int profileIndex) {
    DrawImage(m_nBattleShutdown, 0, 0, kOpaque, nullptr);
    // The stats for profileIndex are drawn after the image, so they lie on top of it.
    if (CDirect3D* renderer = CDirect3D::Get()) renderer->DrawProfileStats(profileIndex, 0xFFFFFFFF);
}

void CMenuMgr::DrawCreditsBackground() { DrawImage(m_nCredits, 0, 0, kOpaque, nullptr); }

void CMenuMgr::DrawCursor() {
    int x = 0, y = 0;
    MousePos(&x, &y);
    // The top-left corner of the cursor image sits at the mouse position, drawn at alpha 200 of
    // 255.
    DrawImage(m_nCursor, x, y, 200, nullptr);
}
