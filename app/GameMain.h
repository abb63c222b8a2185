// The game object: the screen state, the character this station chose, the
// selected profile, and one frame of the game.
#pragma once

#include "app/Singleton.h"

class CModuleMgr;
class CModel;
class CMenuMgr;

enum GameState {
    GS_SPLASH = 0,
    GS_MAIN_MENU = 1,
    GS_LOBBY = 2,
    GS_BATTLE_INIT = 3,
    GS_OPTIONS = 4,
    GS_CREDITS = 5,
    GS_ERROR = 6,
    GS_PROFILES = 7,
    GS_BATTLE = 8,
    GS_BATTLE_SHUTDOWN = 9,
    GS_EXIT = 10,
};

class CGameMain : public TSingleton<CGameMain> {
public:
    static constexpr const char* kSourceFile = "GameMain.cpp";
    // Where this class registers itself with the tracking allocator.
    static const SourcePoint kRegisteredAt;

    void Init();
    // One frame; false ends the main loop.
    bool Frame();
    // Frees whatever a battle left loaded.
    void ShutdownBattle();
    void SetState(int state) { m_nState = state; }
    int GetState() const { return m_nState; }
    int GetProfileIndex() const { return m_nProfileIndex; }
    int GetChosenCharacter() const { return m_nChosenCharacter; }
    // Draws one battle frame; the round end keeps calling it during its pause.
    void RenderBattle();
    void SetProjection();

private:
    friend class TSingleton<CGameMain>;
    CGameMain() = default;

    // The steps of the screen states.
    void MenuStep(int r, int g, int b, int (CMenuMgr::*screen)(), bool drawCursor);
    void LobbyStep();
    // The lobby's action code: hosting, joining, the characters, ready, return.
    void LobbyAction(int code);
    // The ready texts of every chat-line object; true when both stations are ready.
    bool DrawReadyTexts();
    // Battle start and end helpers.
    void FreeFighters();
    void FreeItemMeshes();
    // Deletes this station's health, state and event objects and forgets
    // what the network manager kept of the battle.
    void DeleteBattleObjects();
    void ProfileStep();
    void BattleInitStep();
    void BattleStep();
    void BattleShutdownStep();
    bool ExitStep();
    // Developer jump keys: Page Up wins over Page Down.
    void JumpKeys(int pageUpState, int pageDownState);
    void BeginFrame(int r, int g, int b);
    void EndFrame();
    void DrawCursor();

    int m_nState = GS_SPLASH;
    int m_nChosenCharacter = 0;
    CModuleMgr* m_pModuleMgr = nullptr;
    int m_nProfileIndex = 0;
};

extern CModel* g_pModel1;
extern CModel* g_pModel2;
extern int g_nMusicCredits;
extern int g_nMusicClassic;
extern int g_nMusicClassic2;
extern int g_nMusicMainTheme;
extern int g_nMusicFightTheme;
