/*
 * Tests for the particle code, from the seeded random generator up through single emitters to the
 * manager that owns them. Emitter tests build a CParticleSystem directly, often cut down to one
 * particle. Manager tests use a fixture that writes the four textures Init loads, brings up the
 * renderer and seeds Rand. Results are then read back from the recorded graphics calls, such as
 * vertex buffers, render states, draws and releases. Each test seeds Rand before spawning, so its
 * expected values stay the same from run to run.
 */
#include <cmath>
#include <cstring>
#include <set>

#include "platform/crt/Rand.h"
#include "tests/render/RenderTestSupport.h"

namespace {

using rt::RendererTest;
namespace rec = plat::gfx::recording;

// Each case reseeds, so its expected sequence does not depend on calls made by an earlier case.
TEST(Rand, FollowsTheRuntimeSequence) {
    struct Case {
        uint32_t seed;
        std::vector<int> first;
    } cases[] = {
        {1, {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464}},
        {0, {38, 7719, 21238, 2437, 8855}},
    };
    for (const Case& c : cases) {
        plat::SRand(c.seed);
        for (int expected : c.first) EXPECT_EQ(plat::Rand(), expected) << "seed " << c.seed;
    }
}

TEST(ParticleSystem, SpawnVelocitiesStayInTheSpreadInTenThousandths) {
    struct Case {
        int type;
        int lowest, highest;  // ten-thousandths
    } cases[] = {{0, -499, 500}, {2, -9, 10}, {4, -699, 700}};
    // Seeded once for all three cases, so each later case draws from where the previous one
    // stopped; reordering the cases changes the values drawn.
    plat::SRand(7);
    for (const Case& c : cases) {
        std::set<int> seen;
        for (int round = 0; round < 20; ++round) {
            CParticleSystem e(c.type, 1, 2, 3);
            for (const Particle& p : e.GetParticles()) {
                for (float v : {p.vVelocity.x, p.vVelocity.y, p.vVelocity.z}) {
                    // Each component must be a whole number of ten-thousandths: type 2's range of
                    // -9 to 10 means velocities from -0.0009 to 0.0010.
                    int units = int(std::lround(v * 10000.0f));
                    EXPECT_NEAR(v * 10000.0f, float(units), 1e-3f);
                    EXPECT_GE(units, c.lowest);
                    EXPECT_LE(units, c.highest);
                    seen.insert(units);
                }
                EXPECT_EQ(p.vPos, Vec3(1, 2, 3));
                EXPECT_EQ(p.fLife, 1.0f);
            }
        }
        // Both ends of the range are reachable.
        if (c.highest - c.lowest < 100) {
            EXPECT_TRUE(seen.count(c.lowest) && seen.count(c.highest)) << "type " << c.type;
        }
    }
}

// The expected counts are the updates that begin with fLife above 0: with decay 0.625 the life
// goes 1, 0.375, -0.25, giving 2; with 0.125 it takes 8.
TEST(ParticleSystem, DecayAndDeathFollowTheStepCount) {
    struct Case {
        float decay;
        int stepsAlive;  // steps taken while alive
    } cases[] = {{0.125f, 8}, {0.625f, 2}, {0.25f, 4}};
    for (const Case& c : cases) {
        CParticleSystem e(CParticleSystem::kBurst, 0, 0, 0);
        // One particle only, so the live count follows this particle's decay alone.
        e.GetParticles().resize(1);
        e.GetParticles()[0].fDecay = c.decay;
        e.SetActive(true);
        int updatesWithLife = 0;
        for (int i = 0; i < 20; ++i) {
            e.Update();
            if (e.GetLiveCount() > 0) ++updatesWithLife;
        }
        EXPECT_EQ(updatesWithLife, c.stepsAlive) << "decay " << c.decay;
        EXPECT_LE(e.GetParticles()[0].fLife, 0.0f);
    }
}

TEST(ParticleSystem, StepsMoveByVelocityAndWholeDriftUnits) {
    CParticleSystem e(CParticleSystem::kSpark, 0, 0, 0);
    e.GetParticles().resize(1);
    Particle& p = e.GetParticles()[0];
    p.vVelocity = Vec3(0.01f, 0, 0);
    p.vPos = Vec3(1, 1, 1);
    e.SetActive(true);
    // Seeded after SetActive and before the step, so the drift drawn in Update is the same in
    // every run.
    plat::SRand(3);
    e.Update();
    EXPECT_EQ(p.vOldPos, Vec3(1, 1, 1));
    EXPECT_FLOAT_EQ(p.vPos.x, 1.01f);
    // The fall must be a whole number of 0.02 drift units from 0 to 9; the extra 0.01 at each end
    // absorbs float error.
    float fallen = (1.0f - p.vPos.y) / 0.02f;  // spark drift is (0, -0.02, 0)
    EXPECT_NEAR(fallen, std::round(fallen), 1e-3);
    EXPECT_GE(fallen, -0.01f);
    EXPECT_LE(fallen, 9.01f);
}

// Burst channels scale with life: at 1.0 they are 0x4D, 0x80, 0xB3 and at 0.5 they are 0x26, 0x40,
// 0x59, while alpha stays 0xFF.
TEST(ParticleSystem, FadingColoursFollowTheColourConversion) {
    struct Case {
        int type;
        float life;
        uint32_t colour;
    } cases[] = {
        {CParticleSystem::kBurst, 0.5f, 0xFF264059},
        {CParticleSystem::kBurst, 1.0f, 0xFF4D80B3},
        {CParticleSystem::kSpark, 0.1f, 0xFFCC4D00},  // no fading
        {CParticleSystem::kFire, 2.0f, 0xFFFFFF66},   // clamped at 1
    };
    for (const Case& c : cases) {
        CParticleSystem e(c.type, 0, 0, 0);
        Particle p;
        p.fLife = c.life;
        EXPECT_EQ(e.ParticleColour(p), c.colour) << "type " << c.type << " life " << c.life;
    }
}

// Init needs all four textures; the missing-texture test removes one and gets no emitters at all.
class ParticleManagerTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        for (const char* n : {"QZ_particle.bmp", "QZ_smoke.bmp", "QZ_water.bmp", "QZ_spark.bmp"})
            rt::WriteFile(std::string("Visuals/") + n, rt::SolidBmp(4, 4, 0xFFFFFF));
        InitRenderer();
        plat::SRand(1);
    }
    // Init is called on the singleton every time, so a test that calls Manager twice must Shutdown
    // and Release in between.
    CParticleManager* Manager() {
        CParticleManager* m = CParticleManager::GetInstance();
        m->Init();
        return m;
    }
};

TEST_F(ParticleManagerTest, InitMakesPoolsAndTheFire) {
    CParticleManager* m = Manager();
    EXPECT_EQ(m->GetEmitterCount(), 7);
    EXPECT_EQ(g_nFireEmitterId, 6);
    for (int id = 0; id < 6; ++id) {
        EXPECT_FALSE(m->GetEmitter(id)->IsActive()) << id;
        // Ids 0 to 2 form the burst pool (type 0) and ids 3 to 5 the spark pool (type 4); id 6 is
        // the fire, which starts active.
        EXPECT_EQ(m->GetEmitter(id)->nType, id < 3 ? 0 : 4);
    }
    EXPECT_TRUE(m->GetEmitter(6)->IsActive());
    EXPECT_EQ(m->GetEmitter(6)->vOrigin, Vec3(-27, 5, 15));
    // 3200 bytes for the burst's 200 points, as drawn in the render test, where the fire's buffer
    // is 1600 bytes for 100 points.
    EXPECT_EQ(Lines("CreateVertexBuffer").front(), "CreateVertexBuffer 3200 0x48 0x42 0");
}

TEST_F(ParticleManagerTest, AMissingTextureLeavesNoEmitters) {
    std::filesystem::remove("Visuals/QZ_water.bmp");
    CParticleManager* m = Manager();
    EXPECT_EQ(m->GetEmitterCount(), 0);
    EXPECT_EQ(m->GetTexture(0), nullptr);
    m->SpawnBurst(0, 0, 0);
    m->SpawnSparks(0, 0, 0);
    m->Update();
    m->Render();
    EXPECT_EQ(m->GetEmitterCount(), 0);
}

TEST_F(ParticleManagerTest, PoolsRotateAndRestartTheOldestEmitter) {
    CParticleManager* m = Manager();
    // Four showers into a three-emitter pool: the fourth wraps back to id 3, the oldest, and the
    // next index moves on to 4.
    for (int i = 0; i < 4; ++i) m->SpawnSparks(float(i), 0, 0);
    // The fourth shower restarted the first emitter at the new point.
    CParticleSystem* first = m->GetEmitter(3);
    EXPECT_EQ(first->vOrigin, Vec3(3, 0, 0));
    for (const Particle& p : first->GetParticles()) EXPECT_EQ(p.vPos, Vec3(3, 0, 0));
    EXPECT_EQ(m->GetSparkNext(), 4);
    EXPECT_EQ(m->GetEmitter(4)->vOrigin, Vec3(1, 0, 0));
}

TEST_F(ParticleManagerTest, BurstsAndSparksGoQuietAfterTheirSlowestParticle) {
    struct Case {
        bool burst;
        int quietUpdate;
    } cases[] = {{true, 9}, {false, 18}};
    for (const Case& c : cases) {
        CParticleManager* m = Manager();
        int id = c.burst ? 0 : 3;
        if (c.burst) m->SpawnBurst(1, 1, 1);
        else m->SpawnSparks(1, 1, 1);
        int update = 0;
        while (m->GetEmitter(id)->IsActive() && update < 100) {
            m->Update();
            ++update;
        }
        EXPECT_EQ(update, c.quietUpdate);
        EXPECT_EQ(m->GetEmitterCount(), 7) << "pool emitters stay";
        m->Shutdown();
        CParticleManager::Release();
    }
}

TEST_F(ParticleManagerTest, DestroyingAnIdRenumbersLaterSlotsOnce) {
    CParticleManager* m = Manager();
    CParticleSystem* second = m->GetEmitter(2);
    // The slot of id 1 is emptied without moving later ids; FindId maps a position among the
    // remaining emitters to its id, so position 1 gives 2 and position 6 gives -1.
    m->DestroyEmitter(1);
    EXPECT_EQ(m->GetEmitter(1), nullptr);
    EXPECT_EQ(m->GetEmitter(2), second);
    EXPECT_EQ(m->FindId(1), 2);
    EXPECT_EQ(m->FindId(0), 0);
    EXPECT_EQ(m->FindId(5), 6);
    EXPECT_EQ(m->FindId(6), -1);
    // A repeated id, -1 and 99 are ignored, so the count stays at 6.
    m->DestroyEmitter(1);
    m->DestroyEmitter(-1);
    m->DestroyEmitter(99);
    EXPECT_EQ(m->GetEmitterCount(), 6);
}

TEST_F(ParticleManagerTest, EmptyEmittersAreDestroyedAndTheNextOneStillUpdates) {
    CParticleManager* m = Manager();
    // Type 9 has no parameters and so no particles; Update must destroy it and still reach the
    // fire created after it.
    int empty = m->CreateEmitter(9, 0, 0, 0);  // no parameters, no particles
    int fire = m->CreateEmitter(CParticleSystem::kFire, 0, 0, 0);
    m->Update();
    EXPECT_EQ(m->GetEmitter(empty), nullptr);
    EXPECT_EQ(m->GetEmitter(fire)->GetLiveCount(), 100);
}

TEST_F(ParticleManagerTest, RenderSetsAndRestoresTheParticleStates) {
    CParticleManager* m = Manager();
    CDirect3D* r = CDirect3D::GetInstance();
    rt::WriteFile("t.bmp", rt::SolidBmp(2, 2, 0));
    r->LoadTexture("t.bmp", nullptr, nullptr, 0);
    r->SetTexture(1);
    m->SpawnBurst(0, 0, 0);
    rec::ClearLog();
    m->Render();
    std::vector<std::string> states = Lines("SetRenderState");
    // Shared states are set once, the point size once per active emitter in id order (the burst,
    // then the fire), and everything is restored afterwards.
    std::vector<std::string> expected = {
        "SetRenderState Lighting 0",          "SetRenderState ZWriteEnable 0",
        "SetRenderState AlphaBlendEnable 1",  "SetRenderState DestBlend 2",
        "SetRenderState ShadeMode 1",         "SetRenderState PointSpriteEnable 1",
        "SetRenderState PointScaleEnable 1",  "SetRenderState PointSizeMin 0",
        "SetRenderState PointScaleA 0",       "SetRenderState PointScaleB 1061997773",
        "SetRenderState PointScaleC 1045220557",
        "SetRenderState PointSize 1058642330",  // burst 0.6
        "SetRenderState PointSize 1050253722",  // fire 0.3
        "SetRenderState Lighting 1",          "SetRenderState ZWriteEnable 1",
        "SetRenderState AlphaBlendEnable 0",  "SetRenderState DestBlend 1",
        "SetRenderState ShadeMode 2",         "SetRenderState PointSpriteEnable 0",
        "SetRenderState PointScaleEnable 0",
    };
    EXPECT_EQ(states, expected);
    EXPECT_EQ(Lines("DrawPrimitive"),
              (std::vector<std::string>{"DrawPrimitive PointList 0 200", "DrawPrimitive PointList 0 100"}));
    // Rendering leaves no texture current, so the renderer's cache does not skip the next
    // SetTexture(1).
    EXPECT_EQ(r->GetCurrentTexture(), -1);
    EXPECT_TRUE(r->SetTexture(1)) << "the cache binds again after particles";
}

TEST_F(ParticleManagerTest, RenderedVerticesCarryLiveColoursAndBlackForTheDead) {
    CParticleManager* m = Manager();
    m->SpawnBurst(2, 3, 4);
    CParticleSystem* burst = m->GetEmitter(0);
    // A particle at life 0 is written black with full alpha; the one at 0.5 matches the burst
    // colour from the colour test.
    burst->GetParticles()[1].fLife = 0.0f;
    burst->GetParticles()[0].fLife = 0.5f;
    m->Render();
    const std::vector<uint8_t>* bytes = rec::BufferContents(burst->pVB);
    ASSERT_NE(bytes, nullptr);
    PointVertex v[2];
    std::memcpy(v, bytes->data(), sizeof v);
    EXPECT_EQ(v[0].colour, 0xFF264059u);
    EXPECT_EQ(v[0].x, 2.0f);
    EXPECT_EQ(v[1].colour, 0xFF000000u);
}

TEST_F(ParticleManagerTest, AnEmitterThatCannotLockIsSkippedForTheFrame) {
    CParticleManager* m = Manager();
    m->SpawnBurst(0, 0, 0);
    // The burst's Lock fails, so only the fire's 100 points are drawn; the fire's Lock still
    // succeeds in the same frame.
    rec::FailCalls("Lock", 1);
    rec::ClearLog();
    m->Render();
    EXPECT_EQ(Lines("DrawPrimitive"), std::vector<std::string>{"DrawPrimitive PointList 0 100"});
}

TEST_F(ParticleManagerTest, AnEmitterWithoutBufferIsNeverDrawn) {
    // The pool emitters are inactive, and the fire has no buffer, so nothing is locked or drawn.
    rec::FailCalls("CreateVertexBuffer 1600", 1);  // the fire's buffer
    CParticleManager* m = Manager();
    rec::ClearLog();
    m->Update();
    m->Render();
    EXPECT_EQ(Count("Lock"), 0);
    EXPECT_EQ(Count("DrawPrimitive"), 0);
}

TEST_F(ParticleManagerTest, ShutdownDestroysEverythingAndReleasesTextures) {
    CParticleManager* m = Manager();
    m->CreateEmitter(CParticleSystem::kSmoke, 0, 0, 0);
    rec::ClearLog();
    m->Shutdown();
    EXPECT_EQ(m->GetEmitterCount(), 0);
    // Eight buffers: the seven from Init plus the smoke emitter's; four textures, one for each
    // file the fixture writes.
    EXPECT_EQ(Count("ReleaseVertexBuffer"), 8);
    EXPECT_EQ(Count("ReleaseTexture"), 4);
    m->SpawnBurst(0, 0, 0);  // no pool any more: nothing
}

}  // namespace
