// The local fighter against a small level built in place: floors, steps,
// ledges, the fall and its cap, and walls.
#include "platform/gfx/Recording.h"
#include "tests/combat/CombatTestSupport.h"
#include "tests/world/WorldTestSupport.h"

namespace {

using namespace ct;

class LevelCollision : public CombatTest {
protected:
    void SetUp() override {
        CombatTest::SetUp();
        plat::gfx::recording::Install();
        rt::WriteFile("Visuals/error.bmp", rt::SolidBmp(8, 8, 0xFF0000));
        ASSERT_TRUE(CDirect3D::GetInstance()->Init(nullptr, false, 1024, 768));
    }
    void TearDown() override {
        if (CLevelManager::Exists()) CLevelManager::GetInstance()->Shutdown();
        CLevelManager::Release();
        CDirect3D::GetInstance()->Shutdown();
        CDirect3D::Release();
        plat::gfx::recording::Uninstall();
        CombatTest::TearDown();
    }
    // The collision level made of the given objects.
    void Level(const std::vector<std::string>& objects) {
        // The renderer builds the grid only from the first level loaded.
        CLevelManager::GetInstance()->Shutdown();
        CDirect3D::GetInstance()->ReleaseLevel();
        wt::LevelSpec spec;
        spec.objects = static_cast<int>(objects.size());
        for (const std::string& o : objects) spec.body += o;
        ScratchDir::WriteFile("test.rtg", wt::LevelText(spec));
        CLevelManager::GetInstance()->LoadLevel("test.rtg");
        ASSERT_NE(CDirect3D::GetInstance()->GetCollisionGrid(), nullptr);
    }
    // A wall across x = at from z -5 to 5, 3 high, facing both ways.
    static std::string Wall(float at) {
        return wt::ObjectText({{at, 0, -5}, {at, 0, 5}, {at, 3, 5}, {at, 3, -5}},
                              {{{0, 1, 2}}, {{0, 2, 3}}, {{0, 2, 1}}, {{0, 3, 2}}});
    }
    void Fall(double seconds) {
        Frame(seconds);
        m_combat->UpdateFalling();
    }
};

TEST_F(LevelCollision, TheFighterStandsOnTheHighestFloorWithinReach) {
    struct Case {
        const char* name;
        float ground, step;  // heights under the fighter (the step only where it stands)
        float y;
        int state;
    } cases[] = {
        {"flat ground", 0.0f, -100, 0.0f, FS_NORMAL},
        {"a step of 0.5 is climbed at once", 0.0f, 0.5f, 0.5f, FS_NORMAL},
        {"a step of 0.9 is the highest climbed", 0.0f, 0.9f, 0.9f, FS_NORMAL},
        {"a step of 1.0 is not", 0.0f, 1.0f, 0.0f, FS_NORMAL},
        {"ground 0.1 below is followed", -0.1f, -100, -0.1f, FS_NORMAL},
        {"a ledge: nothing within reach, the fall starts next frame", -1.0f, -100, 0.0f, FS_FALLING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> objects = {wt::SquareObject(-20, 20, -20, 20, c.ground)};
        if (c.step > -100) objects.push_back(wt::SquareObject(-0.5f, 0.5f, -0.5f, 0.5f, c.step));
        Level(objects);
        p1.Init(1, plat::MatIdentity());
        Fall(0.02);
        EXPECT_NEAR(p1.GetPosition().y, c.y, 1e-5);
        EXPECT_EQ(p1.GetState(), c.state);
    }
}

TEST_F(LevelCollision, AFallIsSteadyCappedPerFrameAndEndsOnTheFloor) {
    Level({wt::SquareObject(-20, 20, -20, 20, -1.0f)});
    p1.Init(1, plat::MatIdentity());
    p1.SetState(FS_FALLING);
    float y = 0.0f;
    for (int i = 0; i < 5; ++i) {
        Fall(0.02);
        y -= 0.15f;
        EXPECT_NEAR(p1.GetPosition().y, y, 1e-4) << i;
        EXPECT_EQ(p1.GetState(), FS_FALLING);
    }
    // The segment now reaches the floor 0.25 below: it lands there.
    Fall(0.02);
    EXPECT_NEAR(p1.GetPosition().y, -1.0f, 1e-5);
    EXPECT_EQ(p1.GetState(), FS_NORMAL);

    // A frame of two seconds falls 8.9, not 15.
    Level({wt::SquareObject(-20, 20, -20, 20, -50.0f)});
    p1.Init(1, plat::MatIdentity());
    p1.SetState(FS_FALLING);
    Fall(2.0);
    EXPECT_NEAR(p1.GetPosition().y, -8.9f, 1e-4);
}

TEST_F(LevelCollision, NoLevelNearbyMeansFalling) {
    Level({wt::SquareObject(30, 40, 30, 40, 0.0f)});
    p1.Init(1, plat::MatIdentity());
    Fall(0.02);
    EXPECT_EQ(p1.GetState(), FS_FALLING);
    Fall(0.02);
    EXPECT_NEAR(p1.GetPosition().y, -0.15f, 1e-5);
    // A dead fighter on a floor stays dead.
    Level({wt::SquareObject(-20, 20, -20, 20, 0.0f)});
    p1.Init(1, plat::MatIdentity());
    p1.SetState(FS_DEAD);
    Fall(0.02);
    EXPECT_EQ(p1.GetState(), FS_DEAD);
}

TEST_F(LevelCollision, TrianglesWithoutAreaNeitherLiftNorPush) {
    struct Case {
        const char* name;
        std::string object;
    } cases[] = {
        {"three corners on one point", wt::ObjectText({{3, 0, 3}, {3, 0, 3}, {3, 0, 3}}, {{{0, 1, 2}}})},
        {"three corners on one line", wt::ObjectText({{0, 0, 2}, {1, 0, 2}, {2, 0, 2}}, {{{0, 1, 2}}})},
        // Indices outside the vertex list: the reader gives those corners the zero record.
        {"a damaged polygon", wt::ObjectText({{0, 0, 2}, {1, 0, 2}, {2, 1, 2}}, {{{7, 8, 9}}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Level({wt::SquareObject(-20, 20, -20, 20, 0.0f), c.object});
        p1.Init(1, plat::MatTranslation(0.5f, 0.0f, 0.5f));
        for (int i = 0; i < 10; ++i) Fall(0.02);
        EXPECT_EQ(p1.GetPosition(), Vec3(0.5f, 0.0f, 0.5f));
        EXPECT_EQ(p1.GetState(), FS_NORMAL);
    }
}

TEST_F(LevelCollision, WallsPushTheFighterOutHorizontally) {
    struct Case {
        float x;     // the fighter's x; the wall stands at x = 1.5
        float want;  // its x afterwards
    } cases[] = {{0.7f, 0.5f}, {1.2f, 0.5f}, {0.5f, 0.5f}, {0.0f, 0.0f}};
    Level({wt::SquareObject(-20, 20, -20, 20, 0.0f), Wall(1.5f)});
    for (const Case& c : cases) {
        p1.Init(1, plat::MatTranslation(c.x, 0.0f, 0.0f));
        m_combat->CollideWithWalls();
        EXPECT_NEAR(p1.GetPosition().x, c.want, 1e-4) << c.x;
        EXPECT_EQ(p1.GetPosition().y, 0.0f);
        EXPECT_NEAR(p1.GetPosition().z, 0.0f, 1e-5);
    }
}

}  // namespace
