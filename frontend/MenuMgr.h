// The menu screens: each draws itself through the image manager, tests the
// mouse against its hot spots and returns the next screen state or an action
// code for the screen machine. Also the images of the lobby, the battle
// loading and battle end screens, the exit screen and the cursor.
#pragma once

#include "app/Singleton.h"

class CSound3D;

// Action codes of the lobby.
enum LobbyCode {
    LOBBY_CHOOSE_SARN = 10,
    LOBBY_CHOOSE_KELV = 11,
    LOBBY_HOST = 12,
    LOBBY_JOIN = 13,
    LOBBY_PLAY = 14,
    LOBBY_RETURN = 15,
};

// Action codes of the profile menu.
enum ProfileCode {
    PROFILE_NEW = 10,
    PROFILE_PREVIOUS = 11,
    PROFILE_NEXT = 12,
};

class CMenuMgr : public TSingleton<CMenuMgr> {
public:
    static constexpr const char* kSourceFile = "MenuMgr.cpp";
    // Where this class registers itself with the tracking allocator.
    static const SourcePoint kRegisteredAt;

    virtual ~CMenuMgr();

    void LoadImages();
    void FreeImages();

    int Splash();
    int MainMenu();
    int Lobby();
    int Credits();
    int ErrorScreen();
    int ProfileMenu();
    void DrawBattleInit();
    void DrawBattleShutdown(int profileIndex);
    void DrawCreditsBackground();
    void DrawCursor();

private:
    friend class TSingleton<CMenuMgr>;
    CMenuMgr() = default;

    struct HotSpot {
        int x, y, width, height;
    };
    // Draws a screen's background; false (after the log line) when it cannot.
    bool DrawBackground(int image, const char* failureText);
    // The window has the focus and the left button went down this frame.
    static bool Clicked();
    static bool CursorIn(const HotSpot& spot);
    void PlayClick();
    // One lobby button: its code when clicked this frame (after the click
    // sound), otherwise 0 after drawing its hover image, or its plain image
    // (none: a negative handle).
    int LobbyButton(const HotSpot& spot, int code, int hoverImage, int plainImage);

    int m_nSplash = 0;
    int m_nMainMenu = 0;
    int m_nLobby = 0;
    int m_nProfileMenu = 0;
    int m_nCredits = 0;
    int m_nCreditsReturn = 0;
    int m_nError = 0;
    int m_nBattleInit = 0;
    int m_nBattleShutdown = 0;
    int m_nHostPressed = 0, m_nHostHover = 0;
    int m_nJoinPressed = 0, m_nJoinHover = 0;
    int m_nReturnHover = 0;
    int m_nSarnOn = 0, m_nSarnHover = 0, m_nSarnPressed = 0;
    int m_nKelvOn = 0, m_nKelvHover = 0, m_nKelvPressed = 0;
    int m_nPlayOn = 0, m_nPlayHover = 0;
    int m_nCursor = 0;
    CSound3D* m_pSound3D = nullptr;
    int m_nClickSound = -1;
};
