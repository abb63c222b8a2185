#include "ModuleMgr.h"

#include "Bitmap.h"
#include "DInputManager.h"
#include "Direct3D.h"
#include "ParticleManager.h"
#include "TimeManager.h"

void CModuleMgr::Init(plat::Window* window, void* instance) {
    // The order carries dependencies: the renderer before everything that
    // loads textures, the music holder before the sound bank, the sound bank
    // before the managers that load sounds into it.
    m_pTimeManager = CTimeManager::GetInstance();  // 1 frame clock
    m_pTimeManager->Reset();
    // 2 renderer; it shows the window full screen, which gives it the focus
    plat::ShowAppWindow(window);
    m_pDirect3D = CDirect3D::GetInstance();
    m_pDirect3D->Init(window, false, 1024, 768);
    // 3 DirectSound device
    // 4 DirectMusic holder
    // 5 3D sound bank
    // 6 model manager
    // 7 camera manager
    m_pParticleManager = CParticleManager::GetInstance();  // 8 particle manager
    m_pParticleManager->Init();
    m_pInputManager = CDInputManager::GetInstance();  // 9 input manager
    m_pInputManager->Init(window, instance, true);
    // 10 level manager
    // 11 network manager
    // 12 combat manager
    m_pBitmapMgr = CBitmapMgr::GetInstance();  // 13 image manager
    // 14 HUD
    // 15 menu manager
    // 16 profile list
    // 17 music player
}

void CModuleMgr::Update() {
    if (m_pInputManager) {
        m_pInputManager->UpdateMouse();
        m_pInputManager->UpdateKeyboard();
    }
    if (m_pTimeManager) m_pTimeManager->Update();
    if (m_pParticleManager) m_pParticleManager->Update();
    // network manager
}

void CModuleMgr::Shutdown() {
    // 1 music player
    // 2 DirectSound device
    // 3 3D sound bank
    // 4 DirectMusic holder
    if (m_pParticleManager) {  // 5 particle manager
        m_pParticleManager->Shutdown();
        CParticleManager::Release();
        m_pParticleManager = nullptr;
    }
    // 6 camera manager
    // 7 HUD images
    // 8 menu manager images
    if (m_pBitmapMgr) m_pBitmapMgr->ReleaseAll();  // 9 image manager images
    if (m_pDirect3D) {  // 10 renderer
        m_pDirect3D->Shutdown();
        CDirect3D::Release();
        m_pDirect3D = nullptr;
    }
    if (m_pTimeManager) {  // 11 frame clock
        CTimeManager::Release();
        m_pTimeManager = nullptr;
    }
    // 12 model manager
    // 13 level manager
    // 14 network manager
    if (m_pBitmapMgr) {  // 15 image manager
        CBitmapMgr::Release();
        m_pBitmapMgr = nullptr;
    }
    // 16 HUD
    // 17 menu manager
    // 18 profile list
    if (m_pInputManager) {  // 19 input manager
        m_pInputManager->Shutdown();
        CDInputManager::Release();
        m_pInputManager = nullptr;
    }
    // 20 combat manager
    // 21: last, the module manager itself; the global must not outlive it.
    CModuleMgr::Release();
    g_pModuleMgr = nullptr;
}
