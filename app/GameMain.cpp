#include "app/GameMain.h"

#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "app/DInputManager.h"
#include "render/Direct3D.h"
#include "app/DirectShow.h"
#include "frontend/MenuMgr.h"
#include "app/ModuleMgr.h"
#include "render/ParticleManager.h"
#include "frontend/ProfileIO.h"
#include "app/TimeManager.h"
#include "app/WinMain.h"
#include "net/ChatBox.h"
#include "net/NetClasses.h"
#include "net/RemoteValues.h"
#include "net/NetworkMgr.h"
#include "render/CameraManager.h"
#include "render/Model.h"
#include "render/ModelMgr.h"
#include "app/MemoryTracker.h"

#include "world/Player.h"
#include "world/CombatMgr.h"
#include "world/LevelManager.h"
#include "frontend/Hud.h"
#include "platform/crt/Rand.h"
#include "platform/os/Os.h"
#include "platform/os/Paths.h"
#include "platform/os/ScanCodes.h"

const SourcePoint CGameMain::kRegisteredAt = KRV_HERE;

CModel* g_pModel1 = nullptr;
CModel* g_pModel2 = nullptr;
int g_nMusicCredits = -1;
int g_nMusicClassic = -1;
int g_nMusicClassic2 = -1;
int g_nMusicMainTheme = -1;
int g_nMusicFightTheme = -1;

namespace {

// The keys the screen machine reads.
constexpr int DIK_RETURN = plat::scan::Return;
constexpr int DIK_G = plat::scan::G;
constexpr int DIK_R = plat::scan::R;
constexpr int DIK_F1 = plat::scan::F1;
constexpr int DIK_P = plat::scan::P;
constexpr int DIK_PRIOR = plat::scan::Prior;  // Page Up
constexpr int DIK_NEXT = plat::scan::Next;    // Page Down

// Seconds spent on the exit screen.
double g_dExitTime = 0.0;

int NetworkState() {
    const CNetworkMgr* net = CNetworkMgr::Get();
    return net ? net->GetState() : NS_NONE;
}

void SetTitle(const char* title) {
    if (g_hWnd) plat::SetWindowTitle(g_hWnd, title);
}

// The lobby's and the battle's titles name the network role; null leaves the
// title as it is.
const char* RoleTitle(int netState, const char* noRole, const char* failed) {
    switch (netState) {
        case NS_NONE: return noRole;
        case NS_HOST: return "Kestrival - Game Running as HOST";
        case NS_CLIENT: return "Kestrival - Game Running as CLIENT";
        case NS_FAILED: return failed;
        default: return nullptr;
    }
}

constexpr double kExitScreenSeconds = 10.0;
constexpr double kBattleEndSeconds = 5.0;

// Every master of a class on this station is deleted, with its duplicas.
template <class T>
void DeleteMasters() {
    std::vector<T*> masters;
    for (netkit::Selection<T> it; !it.EndReached(); ++it)
        if ((*it)->IsADuplicationMaster()) masters.push_back(*it);
    for (T* m : masters) m->Delete();
}

CModel* NewModel(int line) {
    CModel* model = new CModel();
    if (g_pMemoryTracker)
        g_pMemoryTracker->Register(model, static_cast<int>(sizeof(CModel)), CGameMain::kSourceFile, line);
    return model;
}

void DeleteModel(CModel* model) {
    if (g_pMemoryTracker) g_pMemoryTracker->Unregister(model);
    delete model;
}

// A model file too large for the memory at hand: the half-loaded model goes
// and an empty one takes its place, as when the file is missing.
CModel* EmptiedModel(CModel* model, const char* path, int line) {
    DeleteModel(model);
    plat::DataLog("%s: not enough memory for the model; it stays empty\n", path);
    return NewModel(line);
}

}  // namespace

void CGameMain::Init() {
    plat::SRand(static_cast<uint32_t>(std::time(nullptr)));
    m_pModuleMgr = CModuleMgr::GetInstance();  // start-up: the process-wide module manager
    m_nState = GS_SPLASH;
    m_nChosenCharacter = 0;
    m_nProfileIndex = 0;
    g_dExitTime = 0.0;
    CChatBox::GetInstance()->Reset();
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
    // What the step pushed (the chat line, the fighter's location) leaves now.
    if (m_pModuleMgr->m_pNetworkMgr) m_pModuleMgr->m_pNetworkMgr->Flush();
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
    const CDInputManager* input = m_pModuleMgr->m_pInputManager;
    // A battle start (also one by the jump key) deleted the chat box; the
    // lobby brings a new one.
    CChatBox* chat = CChatBox::GetInstance();
    if (input && plat::HasKeyboardFocus()) {
        if (input->IsKeyPressed(DIK_RETURN)) {
            chat->CommitInput();
            chat->Send();
            chat->ClearInput();
        } else if (const char c = input->GetTypedChar()) {
            chat->AppendChar(c);
        }
    }
    chat->DrawHistory();
    chat->Update();
    DrawCursor();
    if (input && input->IsKeyPressed(DIK_NEXT)) m_nState = GS_BATTLE_INIT;
    LobbyAction(code);
    const bool bothReady = DrawReadyTexts();
    EndFrame();
    if (bothReady) m_nState = GS_BATTLE_INIT;
    // Drawn after the frame was presented (not seen); the exchange runs again.
    chat->Update();
    if (const char* title = RoleTitle(NetworkState(), "Kestrival - LOBBY... 1 to HOST, 2 to CLIENT",
                                      "Kestrival - FAILED to find a Session"))
        SetTitle(title);
}

void CGameMain::LobbyAction(int code) {
    CNetworkMgr* net = m_pModuleMgr->m_pNetworkMgr;
    const int role = net ? net->GetState() : NS_NONE;
    const bool noSession = role == NS_NONE || role == NS_FAILED;
    switch (code) {
        case LOBBY_CHOOSE_SARN:
        case LOBBY_CHOOSE_KELV:
            m_nChosenCharacter = code == LOBBY_CHOOSE_SARN ? 1 : 2;
            if (net && net->GetLocalPlayer()) net->GetLocalPlayer()->Init(m_nChosenCharacter);
            break;
        case LOBBY_HOST:
            if (!net || !noSession) break;
            if (!net->Connect("KestrivalTest", true)) {
                CNetworkMgr::Log("Failed to Start Session as HOST.");
                m_nState = GS_ERROR;
            }
            break;
        case LOBBY_JOIN:
            if (!net || !noSession) break;
            if (!net->Connect("KestrivalTest", false)) CNetworkMgr::Log("Failed to Start Session as CLIENT.");
            break;
        case LOBBY_PLAY:
            if (role == NS_NONE || m_nChosenCharacter == 0) break;
            // The chat box's next push sends it.
            for (netkit::Selection<NetMessage> it; !it.EndReached(); ++it) {
                if (!(*it)->IsADuplicationMaster()) continue;
                (*it)->dsText.bReady = !(*it)->dsText.bReady;
                break;
            }
            break;
        case LOBBY_RETURN: m_nState = GS_MAIN_MENU; break;  // the session stays open
        default: break;
    }
}

bool CGameMain::DrawReadyTexts() {
    bool own = false, other = false;
    CDirect3D* renderer = m_pModuleMgr->m_pDirect3D;
    for (netkit::Selection<NetMessage> it; !it.EndReached(); ++it) {
        const NetMessage* m = *it;
        const bool ready = m->dsText.bReady;
        const char* text;
        int y;
        if (m->IsADuplicationMaster()) {
            own = ready;
            text = ready ? "YOU'RE READY" : "PRESS PLAY WHEN YOU ARE READY";
            y = 530;
        } else {
            other = ready;
            text = ready ? "YOUR OPPONENT IS READY" : "YOUR OPPONENT IS NOT READY YET...";
            y = 690;
        }
        if (renderer) renderer->DrawText(text, 510, y, ready ? 0xFF00FF00 : 0xFFFF0000, true);
    }
    return own && other;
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
    // A battle still loaded (the jump keys left one) goes first, so nothing
    // of it is loaded twice or lost.
    ShutdownBattle();
    DeleteBattleObjects();
    CChatBox::Release();
    CDirect3D* renderer = m_pModuleMgr->m_pDirect3D;
    if (CLevelManager* level = m_pModuleMgr->m_pLevelManager) {
        level->LoadLevel("Visuals\\collisionwarehouse.rtg");
        level->LoadLevel("Visuals\\warehouse.rtg");
    }
    CNetworkMgr* net = m_pModuleMgr->m_pNetworkMgr;
    if (net) {
        net->CreateHealth();
        net->CreateEvents();
        net->CreateStates();
        // Without a session (the jump key) there is no player object and no fighter.
        if (NetObject* own = net->GetLocalPlayer()) own->CreatePlayers();
    }
    CModelMgr* models = m_pModuleMgr->m_pModelMgr;
    const auto fighterModel = [&](const CPlayer* fighter) -> CModel* {
        if (!fighter || !models) return nullptr;
        const char* partList = fighter->GetType() == 1 ? "Visuals\\qz.sarn.bml"
                               : fighter->GetType() == 2 ? "Visuals\\qz.kelv.bml" : nullptr;
        if (!partList) return nullptr;
        CModel* model = NewModel(__LINE__);
        try {
            models->LoadModel(model, partList);
        } catch (const std::bad_alloc&) {
            model = EmptiedModel(model, partList, __LINE__);
        }
        return model;
    };
    g_pModel1 = fighterModel(g_pPlayer1);
    g_pModel2 = fighterModel(g_pPlayer2);
    if (renderer && models) {
        const auto mesh = [&](const char* path) {
            CModel* model = NewModel(__LINE__);
            try {
                models->LoadMesh(model, path);
            } catch (const std::bad_alloc&) {
                model = EmptiedModel(model, path, __LINE__);
            }
            return model;
        };
        for (int i = 4; i < CDirect3D::kObjectModelCount; ++i) renderer->m_pObjectModels[i] = nullptr;
        renderer->m_pObjectModels[5] = mesh("Visuals\\qz.crate.x");
        renderer->m_pObjectModels[8] = mesh("Visuals\\qz.fireExtinguisher.x");
    }
    if (CLevelManager* level = m_pModuleMgr->m_pLevelManager) level->LoadItems();
    if (net) net->CreateCrates();
    if (m_pModuleMgr->m_pCameraManager) m_pModuleMgr->m_pCameraManager->SetMode(1);
    if (m_pModuleMgr->m_pHud) m_pModuleMgr->m_pHud->LoadImages();
    m_nState = GS_BATTLE;
    // MainTheme once, then FightTheme for ever; each battle adds both again.
    if (CDirectShow* music = m_pModuleMgr->m_pDirectShow) {
        music->StopCurrent();
        g_nMusicMainTheme = music->LoadMp3("sounds//MainTheme.mp3");
        music->SetCurrentTrack(g_nMusicMainTheme);
        g_nMusicFightTheme = music->LoadMp3("sounds//FightTheme.mp3");
        music->SetLooping(g_nMusicFightTheme);
    }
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
    if (renderer) {
        renderer->RenderLevel();
        Mat4 world;
        if (g_pPlayer1 && g_pModel1) renderer->DrawModel(g_pModel1, g_pPlayer1->GetMatrix(&world));
        if (g_pPlayer2 && g_pModel2) renderer->DrawModel(g_pModel2, g_pPlayer2->GetMatrix(&world));
        // The mesh follows the crate's place in the walk, not the item's type:
        // five crates, six extinguishers, later ones not drawn.
        int k = 0;
        bool allReceived = true;
        for (netkit::Selection<NetCrate> it; !it.EndReached() && k <= 10; ++it, ++k) {
            CModel* mesh = renderer->m_pObjectModels[k < 5 ? 5 : 8];
            Mat4 matrix;
            bool received = true;
            if ((*it)->GetDrawMatrix(&matrix, &received) && mesh) renderer->DrawModel(mesh, &matrix);
            if ((*it)->IsADuplica()) allReceived &= received;
        }
        // A matrix that is not all finite keeps the crate where it was.
        if (NetworkState() == NS_CLIENT) remote::Note(remote::kCrate, allReceived, "C: ");
        if (renderer->GetDevice())
            renderer->GetDevice()->SetTransform(plat::gfx::TransformKind::World, plat::MatIdentity());
    }
    if (m_pModuleMgr->m_pParticleManager) m_pModuleMgr->m_pParticleManager->Render();
    if (CHud* hud = m_pModuleMgr->m_pHud) {
        hud->RenderPlayer();
        if (m_pModuleMgr->m_pCameraManager && m_pModuleMgr->m_pCameraManager->GetMode() == 2) {
            hud->RenderOpponent();
            DrawCursor();
        }
    }
    EndFrame();
}

void CGameMain::BattleStep() {
    CNetworkMgr* net = m_pModuleMgr->m_pNetworkMgr;
    const int role = net ? net->GetState() : NS_NONE;
    NetObject* own = net ? net->GetLocalPlayer() : nullptr;
    if (own) own->ApplyRemote();
    if (role == NS_HOST) net->UpdateCrates();
    if (g_pModel1) g_pModel1->UpdateAnimation(0);
    if (g_pModel2) g_pModel2->UpdateAnimation(1);
    // The combat step needs both fighters: a battle entered by a jump key
    // without its start has none.
    if ((role == NS_HOST || role == NS_CLIENT) && m_pModuleMgr->m_pCombatMgr && g_pPlayer1 && g_pPlayer2)
        m_pModuleMgr->m_pCombatMgr->Update();
    if (m_pModuleMgr->m_pCameraManager && m_pModuleMgr->m_pDirect3D)
        m_pModuleMgr->m_pCameraManager->Update(m_pModuleMgr->m_pDirect3D);
    RenderBattle();
    if (const CDInputManager* input = m_pModuleMgr->m_pInputManager) {
        if (CHud* hud = m_pModuleMgr->m_pHud) {
            if (input->IsKeyPressed(DIK_G)) hud->SetShowGrid(!hud->GetShowGrid());
            if (input->IsKeyPressed(DIK_F1)) hud->SetShowControls(!hud->GetShowControls());
        }
        // Jump keys leave the battle as it is: nothing is loaded or torn down.
        // The round end may have set the battle end already; Page Up still wins.
        if (input->IsKeyPressed(DIK_PRIOR)) m_nState = GS_MAIN_MENU;
        else if (input->IsKeyPressed(DIK_NEXT)) m_nState = GS_BATTLE_SHUTDOWN;
        if (input->IsKeyPressed(DIK_P) && m_pModuleMgr->m_pParticleManager)
            m_pModuleMgr->m_pParticleManager->SpawnBurst(20.0f, 3.0f, 20.0f);
        if (input->IsKeyDown(DIK_R)) {
            if (role == NS_CLIENT && g_pPlayer1) g_pPlayer1->SetPosition(0.0f, 0.0f, 0.0f);
            if (role == NS_HOST) net->QueueEvent(EVT_BLADE_ON_BLADE, 1.0f, 1.0f, 1.0f);
        }
    }
    if (own) own->SendLocation();
    if (const char* title = RoleTitle(NetworkState(), "Kestrival - Game Running", nullptr)) SetTitle(title);
}

void CGameMain::BattleShutdownStep() {
    // The battle end screen stays for a while; no window message is taken and
    // Esc is not read meanwhile, but input, clock and particles keep running.
    // A quit, a close request or a lost display cuts it short.
    CTimeManager* clock = m_pModuleMgr->m_pTimeManager;
    const double t0 = clock ? clock->GetTime() : 0.0;
    while (clock && clock->GetTime() - t0 < kBattleEndSeconds && !plat::QuitPending()) {
        m_pModuleMgr->Update();
        BeginFrame(150, 150, 0);
        if (m_pModuleMgr->m_pMenuMgr) m_pModuleMgr->m_pMenuMgr->DrawBattleShutdown(m_nProfileIndex);
        EndFrame();
    }
    FreeItemMeshes();
    if (m_pModuleMgr->m_pDirect3D) m_pModuleMgr->m_pDirect3D->ReleaseLevel();
    if (m_pModuleMgr->m_pLevelManager) m_pModuleMgr->m_pLevelManager->UnloadLevel();
    CNetworkMgr* net = m_pModuleMgr->m_pNetworkMgr;
    if (net) net->DestroyCrates();
    FreeFighters();
    // The station's choice, its fighter's place and its ready flag go back to
    // none; the next pushes tell the other station, and a station joining
    // later gets them so.
    if (NetObject* own = net ? net->GetLocalPlayer() : nullptr) {
        own->Init(0);
        own->Update();
    }
    for (netkit::Selection<NetMessage> it; !it.EndReached(); ++it) {
        if (!(*it)->IsADuplicationMaster()) continue;
        (*it)->dsText.bReady = false;
        (*it)->Update();
    }
    DeleteBattleObjects();
    CChatBox::GetInstance()->Reset();
    m_nState = GS_LOBBY;
    if (net) net->UpdateJoins();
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

void CGameMain::FreeFighters() {
    CNetworkMgr* net = m_pModuleMgr ? m_pModuleMgr->m_pNetworkMgr : nullptr;
    NetObject* own = net ? net->GetLocalPlayer() : nullptr;
    const auto freeModel = [](CModel*& model) {
        if (!model) return;
        if (g_pMemoryTracker) g_pMemoryTracker->Unregister(model);
        delete model;
        model = nullptr;
    };
    freeModel(g_pModel1);
    const auto freeFighter = [](CPlayer*& fighter) {
        if (!fighter) return;
        if (g_pMemoryTracker) g_pMemoryTracker->Unregister(fighter);
        delete fighter;
        fighter = nullptr;
    };
    // The player object holds fighter 1 too: it must not free it again.
    if (own && own->m_pPlayer == g_pPlayer1) own->m_pPlayer = nullptr;
    freeFighter(g_pPlayer1);
    freeModel(g_pModel2);
    freeFighter(g_pPlayer2);
}

void CGameMain::FreeItemMeshes() {
    CDirect3D* renderer = m_pModuleMgr ? m_pModuleMgr->m_pDirect3D : nullptr;
    if (!renderer) return;
    for (int i = 5; i < CDirect3D::kObjectModelCount; ++i) {
        CModel*& model = renderer->m_pObjectModels[i];
        if (!model) continue;
        if (g_pMemoryTracker) g_pMemoryTracker->Unregister(model);
        delete model;
        model = nullptr;
    }
}

void CGameMain::DeleteBattleObjects() {
    // Each battle has objects of its own: what one left in its event slots
    // or counts never reaches the next, nor a station that joins between.
    DeleteMasters<NetHealth>();
    DeleteMasters<NetStates>();
    DeleteMasters<NetEvent>();
    if (m_pModuleMgr && m_pModuleMgr->m_pNetworkMgr) m_pModuleMgr->m_pNetworkMgr->ForgetBattleObjects();
}

void CGameMain::ShutdownBattle() {
    if (!m_pModuleMgr) return;
    if (m_pModuleMgr->m_pNetworkMgr) m_pModuleMgr->m_pNetworkMgr->DestroyCrates();
    FreeFighters();
    FreeItemMeshes();
    if (m_pModuleMgr->m_pDirect3D) m_pModuleMgr->m_pDirect3D->ReleaseLevel();
    if (m_pModuleMgr->m_pLevelManager) m_pModuleMgr->m_pLevelManager->UnloadLevel();
}
