#include "GameMain.h"

#include <ctime>

#include "ModuleMgr.h"
#include "platform/crt/Rand.h"

CModel* g_pModel1 = nullptr;
CModel* g_pModel2 = nullptr;
int g_nMusicCredits = -1;
int g_nMusicClassic = -1;
int g_nMusicClassic2 = -1;
int g_nMusicMainTheme = -1;
int g_nMusicFightTheme = -1;

void CGameMain::Init() {
    plat::SRand(static_cast<uint32_t>(std::time(nullptr)));
    m_pModuleMgr = CModuleMgr::GetInstance();
    m_nState = GS_SPLASH;
    m_nChosenCharacter = 0;
    m_nProfileIndex = 0;
}

bool CGameMain::Frame() {
    m_pModuleMgr->Update();
    switch (m_nState) {
        case GS_EXIT:
            return false;
        default:
            break;
    }
    return true;
}

void CGameMain::ShutdownBattle() {}
