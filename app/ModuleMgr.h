// The one place that knows every manager: creates and initialises them in a
// fixed order once the main window exists, runs the core per-frame updates and
// shuts them down in a fixed order at exit.
#pragma once

#include "app/Singleton.h"
#include "platform/os/Os.h"

class CTimeManager;
class CDirect3D;
class CModelMgr;
class CCameraManager;
class CDInputManager;
class CLevelManager;
class CNetworkMgr;
class CCombatMgr;
class CParticleManager;
class CBitmapMgr;
class CHud;
class CMenuMgr;
class CProfileIO;
class CDirectSound;
class CDS3DAudio;
class CSound3D;
class CDirectShow;

class CModuleMgr : public TSingleton<CModuleMgr> {
public:
    static constexpr const char* kSourceFile = "ModuleMgr.cpp";
    // Where this class registers itself with the tracking allocator.
    static const SourcePoint kRegisteredAt;

    void Init(plat::Window* window, void* instance);
    void Update();
    // Shuts down and releases every manager, then deletes the module manager.
    void Shutdown();

    // The slots. A manager whose subsystem is not part of this build leaves its
    // slot empty, and every step of that slot is skipped.
    CTimeManager* m_pTimeManager = nullptr;
    CDirect3D* m_pDirect3D = nullptr;
    CModelMgr* m_pModelMgr = nullptr;
    CCameraManager* m_pCameraManager = nullptr;
    CDInputManager* m_pInputManager = nullptr;
    CLevelManager* m_pLevelManager = nullptr;
    CNetworkMgr* m_pNetworkMgr = nullptr;
    CCombatMgr* m_pCombatMgr = nullptr;
    CParticleManager* m_pParticleManager = nullptr;
    CBitmapMgr* m_pBitmapMgr = nullptr;
    CHud* m_pHud = nullptr;
    CMenuMgr* m_pMenuMgr = nullptr;
    CProfileIO* m_pProfileIO = nullptr;
    CDirectSound* m_pDirectSound = nullptr;
    CDS3DAudio* m_pDS3DAudio = nullptr;
    CSound3D* m_pSound3D = nullptr;
    CDirectShow* m_pDirectShow = nullptr;

private:
    friend class TSingleton<CModuleMgr>;
    CModuleMgr() = default;
};

extern CModuleMgr* g_pModuleMgr;
