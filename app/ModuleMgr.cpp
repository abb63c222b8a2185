#include "app/ModuleMgr.h"

#include "render/Bitmap.h"
#include "render/CameraManager.h"
#include "app/DInputManager.h"
#include "app/DS3DAudio.h"
#include "render/Direct3D.h"
#include "app/DirectShow.h"
#include "app/DirectSound.h"
#include "world/LevelManager.h"
#include "frontend/MenuMgr.h"
#include "render/ModelMgr.h"
#include "render/ParticleManager.h"
#include "frontend/ProfileIO.h"
#include "app/Sound3D.h"
#include "app/TimeManager.h"
#include "frontend/Hud.h"
#include "net/NetworkMgr.h"
#include "world/CombatMgr.h"

const SourcePoint CModuleMgr::kRegisteredAt = KRV_HERE;

void CModuleMgr::Init(plat::Window* window, void* instance) {
    // The order carries dependencies: the renderer before everything that
    // loads textures, the music holder before the sound bank, the sound bank
    // before the managers that load sounds into it.
    m_pTimeManager = CTimeManager::GetInstance();  // 1 frame clock
    m_pTimeManager->Reset();
    m_pDirect3D = CDirect3D::GetInstance();  // 2 renderer; it shows the window full screen
    m_pDirect3D->Init(window, false, 1024, 768);
    m_pDirectSound = CDirectSound::GetInstance();  // 3 DirectSound device
    m_pDirectSound->Init(window);
    m_pDS3DAudio = CDS3DAudio::GetInstance();  // 4 DirectMusic holder
    m_pDS3DAudio->Init();
    m_pSound3D = CSound3D::GetInstance();  // 5 3D sound bank
    m_pSound3D->Init(m_pDS3DAudio->GetPerformance(), m_pDS3DAudio->GetLoader());
    m_pModelMgr = CModelMgr::GetInstance();  // 6 model manager
    m_pCameraManager = CCameraManager::GetInstance();  // 7 camera manager
    m_pParticleManager = CParticleManager::GetInstance();  // 8 particle manager
    m_pParticleManager->Init();
    m_pInputManager = CDInputManager::GetInstance();  // 9 input manager
    m_pInputManager->Init(window, instance, true);
    m_pLevelManager = CLevelManager::GetInstance();  // 10 level manager
    m_pNetworkMgr = CNetworkMgr::GetInstance();  // 11 network manager; makes the kit's main object
    m_pNetworkMgr->Init();
    m_pCombatMgr = CCombatMgr::GetInstance();  // 12 combat manager
    m_pCombatMgr->LoadSounds();
    m_pBitmapMgr = CBitmapMgr::GetInstance();  // 13 image manager
    m_pHud = CHud::GetInstance();  // 14 HUD
    m_pMenuMgr = CMenuMgr::GetInstance();  // 15 menu manager
    m_pMenuMgr->LoadImages();
    m_pProfileIO = CProfileIO::GetInstance();  // 16 profile list: the saved one, else the built-in profile
    m_pProfileIO->Load(CProfileIO::kFileName);
    m_pDirectShow = CDirectShow::GetInstance();  // 17 music player
    m_pDirectShow->Init();
}

void CModuleMgr::Update() {
    if (m_pInputManager) {
        m_pInputManager->UpdateMouse();
        m_pInputManager->UpdateKeyboard();
    }
    if (m_pTimeManager) m_pTimeManager->Update();
    if (m_pParticleManager) m_pParticleManager->Update();
    if (m_pNetworkMgr) m_pNetworkMgr->Update();  // the exchange with the other station
}

namespace {

// A slot's shut-down call, if it has one, then the manager's Release; the
// slot is empty afterwards. An empty slot is skipped.
template <class T>
void ReleaseSlot(T*& slot, void (T::*shutdown)() = nullptr) {
    plat::NoteShutdownProgress();
    if (!slot) return;
    if (shutdown) (slot->*shutdown)();
    T::Release();
    slot = nullptr;
}

}  // namespace

void CModuleMgr::Shutdown() {
    ReleaseSlot(m_pDirectShow, &CDirectShow::Shutdown);       // 1 music player
    ReleaseSlot(m_pDirectSound, &CDirectSound::Shutdown);     // 2 DirectSound device
    ReleaseSlot(m_pSound3D, &CSound3D::ReleaseAll);           // 3 3D sound bank, while the holder's performance lives
    ReleaseSlot(m_pDS3DAudio, &CDS3DAudio::Shutdown);         // 4 DirectMusic holder
    ReleaseSlot(m_pParticleManager, &CParticleManager::Shutdown);  // 5 particle manager
    ReleaseSlot(m_pCameraManager);                            // 6 camera manager
    if (m_pHud) m_pHud->FreeImages();                         // 7 HUD images
    // Steps 8 and 9 release every 2D image while the renderer still exists.
    if (m_pMenuMgr) m_pMenuMgr->FreeImages();                 // 8 menu manager images
    if (m_pBitmapMgr) m_pBitmapMgr->ReleaseAll();             // 9 image manager images
    ReleaseSlot(m_pDirect3D, &CDirect3D::Shutdown);           // 10 renderer
    ReleaseSlot(m_pTimeManager);                              // 11 frame clock
    ReleaseSlot(m_pModelMgr);                                 // 12 model manager
    ReleaseSlot(m_pLevelManager, &CLevelManager::Shutdown);  // 13 level manager
    ReleaseSlot(m_pNetworkMgr);                               // 14 network manager
    ReleaseSlot(m_pBitmapMgr);                                // 15 image manager
    ReleaseSlot(m_pHud);                                      // 16 HUD
    ReleaseSlot(m_pMenuMgr);                                  // 17 menu manager
    ReleaseSlot(m_pProfileIO, &CProfileIO::Shutdown);         // 18 profile list
    ReleaseSlot(m_pInputManager, &CDInputManager::Shutdown);  // 19 input manager
    ReleaseSlot(m_pCombatMgr);                                // 20 combat manager
    // 21: last, the module manager itself; the global must not outlive it.
    CModuleMgr::Release();
    g_pModuleMgr = nullptr;
}
