// The pieces the combat tests share: a fixture with the headless window,
// input and clock, the camera and combat managers and two fighters; and a
// stick-figure model whose bones the tests place by hand.
#pragma once

#include <gtest/gtest.h>

#include "app/DInputManager.h"
#include "app/GameMain.h"
#include "tests/support/ScratchDir.h"
#include "app/TimeManager.h"
#include "net/NetClasses.h"
#include "net/NetworkMgr.h"
#include "platform/netkit/Discovery.h"
#include "world/Item.h"
#include "world/LevelManager.h"
#include "platform/os/Headless.h"
#include "platform/os/Os.h"
#include "platform/os/ScanCodes.h"
#include "render/CameraManager.h"
#include "render/Model.h"
#include "world/CombatMgr.h"
#include "world/Player.h"

namespace ct {

namespace hl = plat::headless;
namespace scan = plat::scan;

enum Bone {
    kHead1, kLeftWrist, kRightWrist, kLeftElbow, kRightElbow, kLeftArm, kRightArm, kBack4, kHips,
    kLeftLeg, kRightLeg, kLeftKnee, kRightKnee, kLeftFoot, kRightFoot, kSword1, kSword3, kBones
};

// A model whose bones sit where a test puts them, given in world space for a
// fighter standing at `at` unturned. Unplaced bones are far below the floor.
struct StickModel {
    CModel model;
    FrameRecord frames[kBones];
    Vec3 at;
    explicit StickModel(const Vec3& position = Vec3()) : at(position) {
        for (int i = 0; i < kBones; ++i) {
            model.m_pBones[i] = &frames[i];
            Place(i, Vec3(0.0f, -50.0f, 0.0f) + at);
        }
        // The two hurt animations, so that a recoil or a hit-stun can play.
        ModelFree(model.m_pAnimDb);
        model.m_nAnimCount = 8;
        model.m_pAnimDb = ModelAlloc<AnimDbEntry>(8);
        for (int i : {6, 7}) {
            model.m_pAnimDb[i].nTopPriority = model.m_pAnimDb[i].nBottomPriority = 4;
            model.m_pAnimDb[i].szName[0] = i == 6 ? 'r' : 'h';
        }
    }
    ~StickModel() {
        for (auto& b : model.m_pBones) b = nullptr;
    }
    void Place(int bone, const Vec3& world) {
        const Vec3 p = world - at;
        frames[bone].matCombined = plat::MatTranslation(p.x, p.y, p.z);
    }
    // The blade from start to end (sword3 half-way, as the model doubles it).
    void Sword(const Vec3& start, const Vec3& end) {
        Place(kSword1, start);
        Place(kSword3, (start + end) * 0.5f);
    }
};

class CombatTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!plat::OsIsStarted()) plat::OsStartup(plat::OsBackendKind::Headless);
        hl::Reset();
        plat::RegisterWindowClass("CombatTest", [](plat::Window* w, uint32_t m, uintptr_t wp, intptr_t lp) {
            return plat::DefWindowProcedure(w, m, wp, lp);
        });
        m_window = plat::CreateAppWindow("CombatTest", "CombatTest", 1024, 768);
        ASSERT_NE(m_window, nullptr);
        CDInputManager::GetInstance()->Init(m_window, nullptr, true);
        hl::SetCounter(0);
        CTimeManager::GetInstance()->Reset();
        CCameraManager::GetInstance()->SetMode(1);
        // Looking along +z, as the fighters stand.
        CCameraManager::GetInstance()->GetCamera().m_vAngles = Vec3();
        m_combat = CCombatMgr::GetInstance();
        p1.Init(1, plat::MatIdentity());
        p2.Init(2, plat::MatTranslation(0.0f, 0.0f, 10.0f));
        g_pPlayer1 = &p1;
        g_pPlayer2 = &p2;
    }
    void TearDown() override {
        g_pPlayer1 = g_pPlayer2 = nullptr;
        g_pModel1 = g_pModel2 = nullptr;
        CCombatMgr::Release();
        CCameraManager::Release();
        CTimeManager::Release();
        CDInputManager::GetInstance()->Shutdown();
        CDInputManager::Release();
        plat::OsShutdown();
    }
    // One frame of the given length: the clock moves, input is read.
    void Frame(double seconds) {
        hl::AdvanceCounter(seconds);
        CDInputManager::GetInstance()->UpdateMouse();
        CDInputManager::GetInstance()->UpdateKeyboard();
        CTimeManager::GetInstance()->Update();
    }
    // Relative mouse motion that brings the cursor to (x, y) at the next read.
    void MoveCursor(int x, int y) {
        int cx = 0, cy = 0;
        CDInputManager::GetInstance()->GetMousePos(&cx, &cy);
        hl::MouseMove((x - cx) / 2, (y - cy) / 2);
    }
    void Models(StickModel& m1, StickModel& m2) {
        g_pModel1 = &m1.model;
        g_pModel2 = &m2.model;
    }

    ScratchDir m_dir;
    plat::Window* m_window = nullptr;
    CCombatMgr* m_combat = nullptr;
    CPlayer p1, p2;
};

// A station hosting a session of its own on loopback, so that the combat
// step runs the host's parts; crates from an item list given in place.
class HostedCombat : public CombatTest {
protected:
    void SetUp() override {
        CombatTest::SetUp();
        netkit::KitOptions o;
        o.loopbackOnly = true;
        o.discoveryPort = netkit::FreeLoopbackPort();
        CNetworkMgr::SetKitOptions(o);
        m_net = CNetworkMgr::GetInstance();
        ASSERT_TRUE(m_net->Init());
        ASSERT_TRUE(m_net->Connect("CombatTest", true));
        ASSERT_EQ(m_net->GetState(), NS_HOST);
    }
    void TearDown() override {
        m_net->DestroyCrates();
        CNetworkMgr::Release();
        if (CLevelManager::Exists()) CLevelManager::GetInstance()->Shutdown();
        CLevelManager::Release();
        CombatTest::TearDown();
    }
    // Crates (type 5) at the given centres, made as battle start makes them.
    void Crates(const std::vector<Vec3>& at) {
        std::string text = "KestrivalItems count " + std::to_string(at.size()) + "\n";
        for (size_t i = 0; i < at.size(); ++i)
            text += "item " + std::to_string(i) + "\n  type 5\n  yaw 0\n  pitch 0\n  position " +
                    std::to_string(at[i].x) + " " + std::to_string(at[i].y) + " " + std::to_string(at[i].z) + "\nend\n";
        CLevelManager::GetInstance()->ReadItemText(text.c_str(), text.size(), "test items");
        m_net->CreateCrates();
        ASSERT_EQ(g_nCrateCount, static_cast<int>(at.size()));
    }
    CItem* Item(int slot) const {
        const NetCrate* crate = m_net->GetCrate(slot);
        return crate ? crate->GetItem() : nullptr;
    }
    CNetworkMgr* m_net = nullptr;
};

}  // namespace ct
