// The game thread's work in one host battle frame, step by step: both sample
// fighters animated and skinned, eleven awake crates stepped, and the combat
// step (movement, attacks, the hit tests, fighters against crates, walls and
// floor on the collision grid, the camera, the round-end check), each alone
// and then the whole frame together.
//
// The battle is the sample content's: the collision warehouse, the item list,
// Sarn and Kelv standing face to face mid-swing beside a crate, the host's
// session on loopback.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/DInputManager.h"
#include "app/GameMain.h"
#include "app/TimeManager.h"
#include "net/NetClasses.h"
#include "net/NetworkMgr.h"
#include "platform/gfx/Recording.h"
#include "platform/netkit/Discovery.h"
#include "platform/os/Headless.h"
#include "platform/os/Os.h"
#include "render/CameraManager.h"
#include "render/Direct3D.h"
#include "render/Model.h"
#include "render/ModelMgr.h"
#include "world/CombatMgr.h"
#include "world/Item.h"
#include "world/LevelManager.h"
#include "world/Player.h"

namespace {

class Battle {
public:
    static Battle* Get() {
        static Battle battle;
        return battle.m_ok ? &battle : nullptr;
    }
    static const char* Why() { return s_why; }

    // One frame of time; every crate is kept awake; no fighter dies and the
    // swings never end, so every step runs its whole path.
    void NextFrame() {
        plat::headless::AdvanceCounter(1.0 / 60.0);
        CTimeManager::GetInstance()->Update();
        for (int i = 0; i < g_nCrateCount; ++i)
            if (CItem* item = Crate(i)) item->AddForce(Vec3(0.0f, 0.001f, 0.0f), 0);
        for (CPlayer* p : {&m_p1, &m_p2}) {
            p->SetHealth(100, 100, 100, 100, 100, 100, 1, 1);
            p->SetState(FS_NORMAL);
        }
        if (m_p1.GetAction() != 19) {
            m_p1.SetAction(0);
            m_p1.SetAction(19);
            m_p1.SetActionTime(5.0f);
        }
        if (m_p2.GetAction() != 28) {
            m_p2.SetAction(0);
            m_p2.SetAction(28);
            m_p2.SetActionTime(5.0f);
        }
        m_p1.SetPosition(m_at1);
        m_p2.SetPosition(m_at2);
    }
    void Animate() {
        m_m1->UpdateAnimation(0);
        m_m2->UpdateAnimation(1);
    }
    CItem* Crate(int slot) const {
        const NetCrate* c = CNetworkMgr::Get()->GetCrate(slot);
        return c ? c->GetItem() : nullptr;
    }
    int AwakeCrates() const {
        int n = 0;
        for (int i = 0; i < g_nCrateCount; ++i) n += Crate(i) && Crate(i)->IsAwake();
        return n;
    }

private:
    Battle() {
        const std::string run = std::string(KRV_RUN_DIR) + "/Visuals";
        if (!std::filesystem::exists(run + "/qz.sarn.bml")) {
            s_why = "no sample content in the run directory";
            return;
        }
        char tmpl[] = "/tmp/krv_bench_combat_XXXXXX";
        std::filesystem::current_path(mkdtemp(tmpl));
        std::filesystem::create_directory_symlink(run, "Visuals");
        plat::OsStartup(plat::OsBackendKind::Headless);
        plat::headless::Reset();
        plat::gfx::recording::Install();
        CTimeManager::GetInstance()->Reset();
        CDirect3D::GetInstance()->Init(nullptr, false, 1024, 768);
        CCameraManager::GetInstance()->SetMode(1);
        CCombatMgr::GetInstance();
        netkit::KitOptions o;
        o.loopbackOnly = true;
        o.discoveryPort = netkit::FreeLoopbackPort();
        CNetworkMgr::SetKitOptions(o);
        if (!CNetworkMgr::GetInstance()->Init() || !CNetworkMgr::GetInstance()->Connect("bench", true)) {
            s_why = "no loopback session";
            return;
        }
        CLevelManager* level = CLevelManager::GetInstance();
        level->LoadLevel("Visuals\\collisionwarehouse.rtg");
        level->LoadItems();
        CNetworkMgr::GetInstance()->CreateCrates();
        if (!CDirect3D::GetInstance()->GetCollisionGrid() || g_nCrateCount != 11) {
            s_why = "the warehouse or its eleven items did not load";
            return;
        }
        // A model reads the animation database from the working folder when made.
        m_m1 = std::make_unique<CModel>();
        m_m2 = std::make_unique<CModel>();
        if (!CModelMgr::GetInstance()->LoadModel(m_m1.get(), "Visuals\\qz.sarn.bml") ||
            !CModelMgr::GetInstance()->LoadModel(m_m2.get(), "Visuals\\qz.kelv.bml")) {
            s_why = "the fighters did not load";
            return;
        }
        // Face to face, 1.5 apart, beside the first crate.
        BoundingSphere crate;
        Crate(0)->GetBoundingSphere(&crate);
        m_at1 = Vec3(crate.centre.x + 1.6f, 0.0f, crate.centre.z);
        m_at2 = m_at1 + Vec3(0.0f, 0.0f, 1.5f);
        m_p1.Init(1, plat::MatTranslation(m_at1.x, m_at1.y, m_at1.z));
        m_p2.Init(2, plat::MatRotationY(3.14159265f) * plat::MatTranslation(m_at2.x, m_at2.y, m_at2.z));
        g_pPlayer1 = &m_p1;
        g_pPlayer2 = &m_p2;
        g_pModel1 = m_m1.get();
        g_pModel2 = m_m2.get();
        for (int i = 0; i < 3; ++i) {
            NextFrame();
            Animate();
        }
        m_ok = true;
    }

    bool m_ok = false;
    CPlayer m_p1, m_p2;
    std::unique_ptr<CModel> m_m1, m_m2;
    Vec3 m_at1, m_at2;
    static inline const char* s_why = "";
};

template <class Step>
void Run(benchmark::State& state, Step step) {
    Battle* b = Battle::Get();
    if (!b) {
        state.SkipWithError(Battle::Why());
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        b->NextFrame();
        state.ResumeTiming();
        step(b);
        benchmark::ClobberMemory();
    }
    state.counters["awake_crates"] = b->AwakeCrates();
}

void BM_AnimateAndSkinBothFighters(benchmark::State& state) {
    Run(state, [](Battle* b) { b->Animate(); });
}
void BM_StepElevenCrates(benchmark::State& state) {
    Run(state, [](Battle*) { CNetworkMgr::Get()->UpdateCrates(); });
}
void BM_CombatStep(benchmark::State& state) {
    Run(state, [](Battle*) { CCombatMgr::Get()->Update(); });
}
void BM_HitTests(benchmark::State& state) {
    Run(state, [](Battle*) { CCombatMgr::Get()->ResolveHits(); });
}
void BM_FightersAndCrates(benchmark::State& state) {
    Run(state, [](Battle*) { CCombatMgr::Get()->UpdatePhysics(); });
}
void BM_WallsAndFloor(benchmark::State& state) {
    Run(state, [](Battle*) { CCombatMgr::Get()->UpdateFalling(); });
}
void BM_WholeHostFrame(benchmark::State& state) {
    Run(state, [](Battle* b) {
        CNetworkMgr::Get()->UpdateCrates();
        b->Animate();
        CCombatMgr::Get()->Update();
    });
}

BENCHMARK(BM_AnimateAndSkinBothFighters)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepElevenCrates)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CombatStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HitTests)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FightersAndCrates)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WallsAndFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholeHostFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
