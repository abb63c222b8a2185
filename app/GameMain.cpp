#include "GameMain.h"

#include <ctime>
#include <string>

#include "DInputManager.h"
#include "Direct3D.h"
#include "DirectShow.h"
#include "MenuMgr.h"
#include "ModuleMgr.h"
#include "ParticleManager.h"
#include "ProfileIO.h"
#include "TimeManager.h"
#include "WinMain.h"
#include "platform/crt/Rand.h"
#include "platform/os/ScanCodes.h"

const std::source_location CGameMain::kRegisteredAt = std::source_location::current();

CModel* g_pModel1 = nullptr;
CModel* g_pModel2 = nullptr;
int g_nMusicCredits = -1;
int g_nMusicClassic = -1;
int g_nMusicClassic2 = -1;
int g_nMusicMainTheme = -1;
int g_nMusicFightTheme = -1;

namespace {

// The keys the screen machine reads.
constexpr int DIK_P = plat::scan::P;
constexpr int DIK_PRIOR = plat::scan::Prior;  // Page Up
constexpr int DIK_NEXT = plat::scan::Next;    // Page Down

// Seconds spent on the exit screen.
double g_dExitTime = 0.0;

// Network roles as the titles name them. Without a network manager in this
// build the station has no role.
enum : int { kNetNone = 0, kNetHost = 1, kNetClient = 2, kNetFailed = 4 };
int NetworkState() { return kNetNone; }

void SetTitle(const char* title) {
    if (g_hWnd) plat::SetWindowTitle(g_hWnd, title);
}

// The lobby's and the battle's titles name the network role; null leaves the
// title as it is.
const char* RoleTitle(int netState, const char* noRole, const char* failed) {
    switch (netState) {
        case kNetNone: return noRole;
        case kNetHost: return "Kestrival - Game Running as HOST";
        case kNetClient: return "Kestrival - Game Running as CLIENT";
        case kNetFailed: return failed;
        default: return nullptr;
    }
}

constexpr double kExitScreenSeconds = 10.0;
constexpr double kBattleEndSeconds = 5.0;

}  // namespace

void CGameMain::Init() {
    plat::SRand(static_cast<uint32_t>(std::time(nullptr)));
    m_pModuleMgr = CModuleMgr::GetInstance();
    m_nState = GS_SPLASH;
    m_nChosenCharacter = 0;
    m_nProfileIndex = 0;
    g_dExitTime = 0.0;
    // Load order is the menu playlist: Classic once, then Classic2 for ever.
    if (CDirectShow* music = m_pModuleMgr->m_pDirectShow) {
        g_nMusicCredits = music->LoadMp3("sounds//head over heels.mp3");
        g_nMusicClassic = music->LoadMp3("sounds//Classic.mp3");
        music->SetCurrentTrack(g_nMusicClassic);
        g_nMusicClassic2 = music->LoadMp3("sounds//Classic2.mp3");
        music->SetLooping(g_nMusicClassic2);
    }
}

bool CGameMain::Frame() {
    m_pModuleMgr->Update();
    if (CDirectShow* music = m_pModuleMgr->m_pDirectShow) music->Update();
    switch (m_nState) {
        case GS_SPLASH:
            MenuStep(150, 150, 150, &CMenuMgr::Splash, true);
            JumpKeys(GS_EXIT, GS_MAIN_MENU);
            SetTitle("Kestrival - Splash Screen");
            break;
        case GS_MAIN_MENU:
            MenuStep(150, 150, 0, &CMenuMgr::MainMenu, true);
            JumpKeys(GS_SPLASH, GS_LOBBY);
            SetTitle("Kestrival - Main Menu");
            break;
        case GS_LOBBY: LobbyStep(); break;
        case GS_BATTLE_INIT: BattleInitStep(); break;
        case GS_CREDITS: MenuStep(150, 150, 0, &CMenuMgr::Credits, true); break;
        case GS_ERROR:
            MenuStep(255, 0, 0, &CMenuMgr::ErrorScreen, false);
            JumpKeys(GS_SPLASH, GS_BATTLE);
            SetTitle("Kestrival - Uh Oh! Critical ERROR!... Time to check the Logfiles.");
            break;
        case GS_PROFILES: ProfileStep(); break;
        case GS_BATTLE: BattleStep(); break;
        case GS_BATTLE_SHUTDOWN: BattleShutdownStep(); break;
        case GS_EXIT: return ExitStep();
        default: break;  // GS_OPTIONS and unknown states have no step
    }
    return true;
}

void CGameMain::BeginFrame(int r, int g, int b) {
    if (m_pModuleMgr->m_pDirect3D) m_pModuleMgr->m_pDirect3D->BeginFrame(r, g, b);
}

void CGameMain::EndFrame() {
    if (m_pModuleMgr->m_pDirect3D) m_pModuleMgr->m_pDirect3D->EndFrame();
}

void CGameMain::DrawCursor() {
    if (m_pModuleMgr->m_pMenuMgr) m_pModuleMgr->m_pMenuMgr->DrawCursor();
}

void CGameMain::MenuStep(int r, int g, int b, int (CMenuMgr::*screen)(), bool drawCursor) {
    BeginFrame(r, g, b);
    if (CMenuMgr* menus = m_pModuleMgr->m_pMenuMgr) m_nState = (menus->*screen)();
    if (drawCursor) DrawCursor();
    EndFrame();
}

void CGameMain::JumpKeys(int pageUpState, int pageDownState) {
    const CDInputManager* input = m_pModuleMgr->m_pInputManager;
    if (!input) return;
    if (input->IsKeyPressed(DIK_PRIOR)) m_nState = pageUpState;
    else if (input->IsKeyPressed(DIK_NEXT)) m_nState = pageDownState;
}

void CGameMain::LobbyStep() {
    BeginFrame(123, 123, 123);
    const int code = m_pModuleMgr->m_pMenuMgr ? m_pModuleMgr->m_pMenuMgr->Lobby() : GS_LOBBY;
    // The chat box, hosting, joining, the characters and the ready texts come
    // with the network session; without one the lobby offers only Return.
    DrawCursor();
    if (m_pModuleMgr->m_pInputManager && m_pModuleMgr->m_pInputManager->IsKeyPressed(DIK_NEXT))
        m_nState = GS_BATTLE_INIT;
    if (code == LOBBY_RETURN) m_nState = GS_MAIN_MENU;  // a session would stay open
    EndFrame();
    if (const char* title = RoleTitle(NetworkState(), "Kestrival - LOBBY... 1 to HOST, 2 to CLIENT",
                                      "Kestrival - FAILED to find a Session"))
        SetTitle(title);
}

void CGameMain::ProfileStep() {
    BeginFrame(150, 150, 0);
    const int code = m_pModuleMgr->m_pMenuMgr ? m_pModuleMgr->m_pMenuMgr->ProfileMenu() : GS_PROFILES;
    CProfileIO* profiles = m_pModuleMgr->m_pProfileIO;
    // A step past either end of the list made in the previous frame is undone here.
    if (profiles) m_nProfileIndex = profiles->SelectProfile(m_nProfileIndex);
    if (profiles) profiles->DrawCurrent();
    DrawCursor();
    EndFrame();
    switch (code) {
        case GS_MAIN_MENU: m_nState = GS_MAIN_MENU; break;  // the back button saved the file
        case PROFILE_NEW:
            if (profiles) profiles->AddProfile("Tolvo");
            break;
        case PROFILE_PREVIOUS: --m_nProfileIndex; break;
        case PROFILE_NEXT: ++m_nProfileIndex; break;
        default: break;
    }
    const std::string title = std::to_string(m_nProfileIndex);
    SetTitle(title.c_str());
}

void CGameMain::BattleInitStep() {
    BeginFrame(0, 0, 0);
    if (m_pModuleMgr->m_pMenuMgr) m_pModuleMgr->m_pMenuMgr->DrawBattleInit();
    EndFrame();
    // The level, the fighters, the items and the battle music join this step
    // with the battle itself.
    m_nState = GS_BATTLE;
}

void CGameMain::SetProjection() {
    CDirect3D* renderer = m_pModuleMgr->m_pDirect3D;
    if (!renderer || !renderer->GetDevice()) return;
    // Aspect 1.5, not the screen's 4:3: the picture is squeezed sideways.
    const Mat4 projection = plat::MatPerspectiveFovLH(0.6981317f, 1.5f, 0.25f, 10000.0f);
    renderer->GetDevice()->SetTransform(plat::gfx::TransformKind::Projection, projection);
}

void CGameMain::RenderBattle() {
    SetProjection();
    BeginFrame(30, 30, 60);
    CDirect3D* renderer = m_pModuleMgr->m_pDirect3D;
    if (renderer && renderer->GetDevice())
        renderer->GetDevice()->SetTransform(plat::gfx::TransformKind::World, plat::MatIdentity());
    if (m_pModuleMgr->m_pParticleManager) m_pModuleMgr->m_pParticleManager->Render();
    EndFrame();
}

void CGameMain::BattleStep() {
    RenderBattle();
    const CDInputManager* input = m_pModuleMgr->m_pInputManager;
    if (input) {
        // Jump keys leave the battle as it is: nothing is loaded or torn down.
        JumpKeys(GS_MAIN_MENU, GS_BATTLE_SHUTDOWN);
        if (input->IsKeyPressed(DIK_P) && m_pModuleMgr->m_pParticleManager)
            m_pModuleMgr->m_pParticleManager->SpawnBurst(20.0f, 3.0f, 20.0f);
    }
    if (const char* title = RoleTitle(NetworkState(), "Kestrival - Game Running", nullptr)) SetTitle(title);
}

void CGameMain::BattleShutdownStep() {
    // The battle end screen stays for a while; no window message is taken and
    // Esc is not read meanwhile, but input, clock and particles keep running.
    CTimeManager* clock = m_pModuleMgr->m_pTimeManager;
    const double t0 = clock ? clock->GetTime() : 0.0;
    while (clock && clock->GetTime() - t0 < kBattleEndSeconds) {
        m_pModuleMgr->Update();
        BeginFrame(150, 150, 0);
        if (m_pModuleMgr->m_pMenuMgr) m_pModuleMgr->m_pMenuMgr->DrawBattleShutdown(m_nProfileIndex);
        EndFrame();
    }
    ShutdownBattle();
    m_nState = GS_LOBBY;
}

bool CGameMain::ExitStep() {
    BeginFrame(150, 150, 0);
    if (m_pModuleMgr->m_pMenuMgr) m_pModuleMgr->m_pMenuMgr->DrawCreditsBackground();
    DrawCursor();
    EndFrame();
    if (m_pModuleMgr->m_pTimeManager) g_dExitTime += m_pModuleMgr->m_pTimeManager->GetDelta();
    if (g_dExitTime > kExitScreenSeconds) return false;
    const CDInputManager* input = m_pModuleMgr->m_pInputManager;
    return !(input && input->IsMouseButtonPressed(0));
}

void CGameMain::ShutdownBattle() {}
