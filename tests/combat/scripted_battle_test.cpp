// A local battle played by script in a whole station drawing with real GL,
// every frame one pass of the game's own main loop in the battle state:
// the host's Sarn walks up to an idle Kelv in the sample warehouse, takes the
// stance, draws a level-3 swing from square 1 to square 9 that hits, and
// lands hits until the round ends. A clash of two swings is staged on the
// way. Screenshots of the clash, a body hit and the victory banner are kept
// with the build's test output. Only the frames saved are drawn: the rest
// run undrawn, which keeps the long run cheap on the software renderer.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/DInputManager.h"
#include "app/GameMain.h"
#include "app/ModuleMgr.h"
#include "frontend/Hud.h"
#include "frontend/ProfileIO.h"
#include "net/NetClasses.h"
#include "net/NetworkMgr.h"
#include "platform/gfx/Offscreen.h"
#include "platform/os/Headless.h"
#include "platform/os/ScanCodes.h"
#include "render/CameraManager.h"
#include "render/Direct3D.h"
#include "render/Model.h"
#include "render/ModelMgr.h"
#include "render/ParticleManager.h"
#include "tests/support/CountingDevice.h"
#include "tests/support/Station.h"
#include "world/CombatMgr.h"
#include "world/LevelManager.h"
#include "world/Player.h"

namespace {

namespace fs = std::filesystem;
namespace hl = plat::headless;
namespace scan = plat::scan;

std::string ShotPath(const std::string& name) {
    const fs::path dir = fs::path(KRV_BINARY_DIR) / "combat_screens";
    fs::create_directories(dir);
    return (dir / (name + ".png")).string();
}

void SaveShot(const std::string& name) {
    const std::vector<uint32_t>& frame = harness::LastFrame();
    ASSERT_EQ(frame.size(), size_t(1024) * 768);
    EXPECT_TRUE(plat::gfx::offscreen::WritePng(ShotPath(name), 1024, 768, frame));
}

class ScriptedBattle : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path run = fs::path(KRV_RUN_DIR) / "Visuals";
        if (!fs::exists(run / "qz.sarn.bml")) { GTEST_SKIP() << "no sample content"; }
        harness::StationOptions options;
        options.offscreenGl = true;
        options.withSounds = true;
        options.withContent = true;
        m_station = std::make_unique<harness::Station>(options);
        ASSERT_TRUE(m_station->Started());
        m_station->Pass();
        // Undrawn frames, but for the end of the round end's pause: the
        // victory display the test saves.
        m_station->DrawFrames(false);
        m_station->DrawPresentsFrom(int(CCombatMgr::kRoundEndSeconds * 60.0) - 10);
        ASSERT_TRUE(CNetworkMgr::Get()->Connect("ScriptedBattle", true));
        StartBattle();
    }
    void TearDown() override {
        if (!m_station) return;
        g_pPlayer1 = g_pPlayer2 = nullptr;
        g_pModel1 = g_pModel2 = nullptr;
        CNetworkMgr::Get()->DestroyCrates();
        if (CDirect3D* r = CDirect3D::Get()) {
            r->m_pObjectModels[5] = r->m_pObjectModels[8] = nullptr;
            r->ReleaseLevel();
        }
        CLevelManager::Get()->Shutdown();
        CGameMain::GetInstance()->SetState(GS_MAIN_MENU);
        m_station.reset();
    }

    // What battle start makes: the level and its grid, the crates, the two
    // fighters and their models, the item meshes, the HUD images.
    void StartBattle() {
        CLevelManager* level = CLevelManager::Get();
        level->LoadLevel("Visuals\\collisionwarehouse.rtg");
        level->LoadLevel("Visuals\\warehouse.rtg");
        level->LoadItems();
        CNetworkMgr::Get()->CreateCrates();
        m_p1.Init(1, plat::MatTranslation(20.0f, 0.0f, 1.1f));
        m_p2.Init(2, plat::MatRotationY(3.14159265f) * plat::MatTranslation(20.0f, 0.0f, 8.0f));
        g_pPlayer1 = &m_p1;
        g_pPlayer2 = &m_p2;
        m_m1 = std::make_unique<CModel>();
        m_m2 = std::make_unique<CModel>();
        ASSERT_TRUE(CModelMgr::Get()->LoadModel(m_m1.get(), "Visuals\\qz.sarn.bml"));
        ASSERT_TRUE(CModelMgr::Get()->LoadModel(m_m2.get(), "Visuals\\qz.kelv.bml"));
        g_pModel1 = m_m1.get();
        g_pModel2 = m_m2.get();
        m_crate = std::make_unique<CModel>();
        m_extinguisher = std::make_unique<CModel>();
        CModelMgr::Get()->LoadMesh(m_crate.get(), "Visuals\\qz.crate.x");
        CModelMgr::Get()->LoadMesh(m_extinguisher.get(), "Visuals\\qz.fireExtinguisher.x");
        CDirect3D::Get()->m_pObjectModels[5] = m_crate.get();
        CDirect3D::Get()->m_pObjectModels[8] = m_extinguisher.get();
        CCameraManager::Get()->SetMode(1);
        CCameraManager::Get()->GetCamera().m_vAngles = Vec3();
        CHud::Get()->LoadImages();
        CGameMain::GetInstance()->SetState(GS_BATTLE);
    }

    // One pass of the game's main loop: a host battle frame, undrawn.
    void Frame() { m_station->Pass(); }
    // The same, drawn: the frame a screenshot keeps.
    void DrawnFrame() { m_station->DrawnPass(); }
    // Frames until the condition holds; false after `limit` frames.
    bool FramesUntil(const std::function<bool()>& done, int limit) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            Frame();
        }
        return done();
    }
    void MoveCursor(int x, int y) {
        int cx = 0, cy = 0;
        CDInputManager::Get()->GetMousePos(&cx, &cy);
        hl::MouseMove((x - cx) / 2, (y - cy) / 2);
    }
    // A stroke of the left button from one square of the grid to another.
    void Stroke(int from, int to) {
        static const int kAt[10][2] = {{0, 0},     {850, 100}, {512, 100}, {100, 100}, {850, 384},
                                       {512, 384}, {100, 384}, {850, 650}, {512, 650}, {100, 650}};
        MoveCursor(kAt[from][0], kAt[from][1]);
        hl::MouseButton(0, true);
        Frame();
        MoveCursor(kAt[to][0], kAt[to][1]);
        hl::MouseButton(0, false);
        Frame();
    }
    // One extra frame drawn from beside the two fighters (the free camera),
    // saved, and the battle's camera put back as it was.
    void SideShot(const std::string& name) {
        CCameraManager* cameras = CCameraManager::Get();
        const int mode = cameras->GetMode();
        const CCamera saved = cameras->GetCamera();
        cameras->SetMode(0);
        CCamera& camera = cameras->GetCamera();
        const Vec3 between = (m_p1.GetPosition() + m_p2.GetPosition()) * 0.5f + Vec3(0.0f, 1.5f, 0.0f);
        camera.m_vPosition = between + Vec3(4.2f, 1.0f, -0.6f);
        camera.m_vLook = plat::Normalize(between - camera.m_vPosition);
        camera.m_vUp = Vec3(0.0f, 1.0f, 0.0f);
        camera.m_vRight = plat::Normalize(plat::Cross(camera.m_vUp, camera.m_vLook));
        cameras->Update(CDirect3D::Get());
        m_station->DrawFrames(true);
        CGameMain::GetInstance()->RenderBattle();
        m_station->DrawFrames(false);
        SaveShot(name);
        cameras->GetCamera() = saved;
        cameras->SetMode(mode);
    }
    float Distance() const { return plat::Length(m_p2.GetPosition() - m_p1.GetPosition()); }
    float Wounds() const {
        return 600.0f - (m_p2.GetHead() + m_p2.GetBody() + m_p2.GetLArm() + m_p2.GetRArm() + m_p2.GetLLeg() +
                         m_p2.GetRLeg());
    }

    std::unique_ptr<harness::Station> m_station;
    CPlayer m_p1, m_p2;
    std::unique_ptr<CModel> m_m1, m_m2, m_crate, m_extinguisher;
};

TEST_F(ScriptedBattle, WalkUpTakeTheStanceAndCutUntilTheRoundEnds) {
    PlayerProfile* profile = CProfileIO::Get()->GetProfile(CGameMain::GetInstance()->GetProfileIndex());
    ASSERT_NE(profile, nullptr);
    const int wins = profile->m_nWins1;
    // A few frames to settle on the floor.
    for (int i = 0; i < 5; ++i) Frame();
    ASSERT_EQ(m_p1.GetState(), FS_NORMAL);

    // Walk up to the idle opponent.
    hl::KeyDown(scan::W);
    ASSERT_TRUE(FramesUntil([&] { return Distance() < 1.5f; }, 120)) << Distance();
    hl::KeyUp(scan::W);
    Frame();
    EXPECT_NEAR(m_p1.GetPosition().x, 20.0f, 0.05f);

    // The stance: the opponent is straight ahead.
    hl::KeyTap(scan::Space);
    Frame();
    ASSERT_TRUE(m_p1.IsWalking());
    ASSERT_EQ(CCameraManager::Get()->GetMode(), 2);

    // The stop-and-guard animation that ends the run holds the model's top
    // channel for a quarter second; an attack started meanwhile would wait for it.
    ASSERT_TRUE(FramesUntil([&] { return g_pModel1->m_Top.nPriority <= 1; }, 60));

    // A level-3 swing from square 1 to square 9.
    const float fatigue = m_p1.GetFatigue();
    Stroke(1, 9);
    ASSERT_EQ(m_p1.GetAction(), 19);
    EXPECT_EQ(CPlayer::GetAttackLevel(m_p1.GetAction()), 3);
    EXPECT_NEAR(m_p1.GetFatigue(), fatigue - 0.2f, 0.01f);
    ASSERT_TRUE(FramesUntil([&] { return m_p2.GetAction() == ACT_HITSTUN; }, 90)) << "the swing did not hit";
    EXPECT_GT(Wounds(), 0.0f);
    // The hit as the player sees it (the opponent's figure fading) and from
    // beside the fighters (the burst where the blade cut).
    DrawnFrame();
    SaveShot("body_hit");
    Frame();
    Frame();
    SideShot("body_hit_side");

    // A clash: the opponent swings into the same stroke.
    ASSERT_TRUE(FramesUntil([&] { return m_p1.GetAction() == 0 && m_p2.GetAction() == 0; }, 200));
    m_p2.SetAction(37);
    m_p2.SetActionTime(1.0f);
    Stroke(1, 9);
    bool clashed = FramesUntil([&] { return m_p1.GetAction() == ACT_RECOIL; }, 60);
    if (clashed) {
        DrawnFrame();
        SaveShot("clash");
        Frame();
        Frame();
        SideShot("clash_side");
    }
    EXPECT_TRUE(clashed) << "the two swings never met";

    // Cut until the round ends, rested before each stroke: strokes that
    // reach the idle opponent's torso from this distance, in turn.
    const int kStrokes[][2] = {{1, 9}, {1, 6}, {3, 4}, {3, 7}, {4, 3}, {6, 1}, {6, 4}, {8, 1}};
    int strokes = 0;
    const auto battleOver = [] { return CGameMain::GetInstance()->GetState() != GS_BATTLE; };
    while (!battleOver() && strokes < 40) {
        ASSERT_TRUE(FramesUntil(
            [&] { return battleOver() || (m_p1.GetAction() == 0 && m_p2.GetAction() == 0 && m_p1.GetFatigue() > 0.95f); },
            900));
        if (battleOver()) break;
        const int* stroke = kStrokes[strokes % std::size(kStrokes)];
        Stroke(stroke[0], stroke[1]);
        ++strokes;
    }
    // The round end holds the station for its twelve seconds inside the last frame.
    FramesUntil(battleOver, 200);
    EXPECT_EQ(CGameMain::GetInstance()->GetState(), GS_BATTLE_SHUTDOWN) << strokes << " strokes";
    EXPECT_EQ(m_p2.GetState(), FS_DEAD);
    EXPECT_EQ(CCameraManager::Get()->GetMode(), 3);
    EXPECT_EQ(profile->m_nWins1, wins + 1);
    SaveShot("victory");
}

}  // namespace
