// Fighters in the sample warehouse's collision level at frame lengths from a
// millisecond to a stalled machine's second: running into walls, corners, the
// platform and the ramp, standing in a crate stack, and pressed into a wall
// by the other fighter. Each fighter is corrected by its own station's step,
// which sees the other where that other's last step left it.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "platform/gfx/Recording.h"
#include "render/Direct3D.h"
#include "tests/combat/CombatTestSupport.h"
#include "tests/world/WorldTestSupport.h"

namespace {

using namespace ct;
namespace fs = std::filesystem;

constexpr float kPi = 3.14159265f;

// Frame lengths: a very fast machine's, a fast one's, the usual one, a loaded one's and a stalled one's.
const double kFrames[] = {1.0 / 1000, 1.0 / 120, 1.0 / 60, 1.0 / 20, 1.0 / 10, 1.0 / 4};

class WarehouseCollision : public CombatTest {
protected:
    void SetUp() override {
        const fs::path level = fs::path(KRV_RUN_DIR) / "Visuals" / "collisionwarehouse.rtg";
        if (!fs::exists(level)) GTEST_SKIP() << "no sample content";
        CombatTest::SetUp();
        plat::gfx::recording::Install();
        rt::WriteFile("Visuals/error.bmp", rt::SolidBmp(8, 8, 0xFF0000));
        ASSERT_TRUE(CDirect3D::GetInstance()->Init(nullptr, false, 1024, 768));
        fs::create_symlink(level, "Visuals/collisionwarehouse.rtg");
        CLevelManager::GetInstance()->LoadLevel("Visuals\\collisionwarehouse.rtg");
        ASSERT_NE(CDirect3D::GetInstance()->GetCollisionGrid(), nullptr);
        m_loaded = true;
    }
    void TearDown() override {
        if (!m_loaded) return;
        CLevelManager::GetInstance()->Shutdown();
        CLevelManager::Release();
        CDirect3D::GetInstance()->Shutdown();
        CDirect3D::Release();
        plat::gfx::recording::Uninstall();
        CombatTest::TearDown();
    }

    // One fighter's station: its combat step, looking along the given yaw.
    void StationStep(CPlayer& me, CPlayer& other, float yaw) {
        g_pPlayer1 = &me;
        g_pPlayer2 = &other;
        CCameraManager::GetInstance()->GetCamera().m_vAngles = Vec3(0.0f, yaw, 0.0f);
        m_combat->Update();
        g_pPlayer1 = &p1;
        g_pPlayer2 = &p2;
    }
    static float YawTowards(const CPlayer& from, const CPlayer& to) {
        const Vec3 d = to.GetPosition() - from.GetPosition();
        return std::atan2(d.x, d.z);
    }
    // Inside the walls (x -50 to 50, z -35 to 35) and not below the floor.
    static ::testing::AssertionResult InWarehouse(const CPlayer& f) {
        const Vec3 p = f.GetPosition();
        if (p.x > -50.0f && p.x < 50.0f && p.z > -35.0f && p.z < 35.0f && p.y > -0.01f)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "at " << p.x << " " << p.y << " " << p.z;
    }
    // Frames of the given length for that long, W held, p1 looking along the
    // yaw; p2 stands far off. With a stall, the frame after the stall's time
    // lasts a whole second. False as soon as p1 leaves the warehouse.
    ::testing::AssertionResult Run(Vec3 from, float yaw, double frame, double seconds, double stall = -1) {
        p1.Init(1, plat::MatTranslation(from.x, from.y, from.z));
        p2.Init(2, plat::MatTranslation(0.0f, 0.0f, -25.0f));
        hl::KeyDown(scan::W);
        for (double t = 0; t < seconds;) {
            const double length = stall >= 0 && t >= stall ? 1.0 : frame;
            if (length > frame) stall = -1;
            t += length;
            Frame(length);
            StationStep(p1, p2, yaw);
            if (!InWarehouse(p1)) {
                hl::KeyUp(scan::W);
                return InWarehouse(p1) << " after " << t << " s";
            }
        }
        hl::KeyUp(scan::W);
        if (p1.GetState() == FS_FALLING) return ::testing::AssertionFailure() << "still falling at the end";
        return ::testing::AssertionSuccess();
    }

    bool m_loaded = false;
};

TEST_F(WarehouseCollision, RunningIntoTheLevelNeverLeavesIt) {
    struct Case {
        const char* name;
        Vec3 from;
        float yaw;  // 0 looks along +z, a quarter turn along +x
    } cases[] = {
        {"the +x wall", {40, 0, -5}, kPi / 2},
        {"the -x wall", {-40, 0, 0}, -kPi / 2},
        {"the back wall", {0, 0, 25}, 0},
        {"the front wall", {5, 0, -25}, kPi},
        {"the +x +z corner", {45, 0, 25}, kPi / 4},
        {"the -x +z corner", {-45, 0, 25}, -kPi / 4},
        {"the +x -z corner", {46, 0, -20}, 3 * kPi / 4},
        {"the -x -z corner", {-47, 0, -15}, -3 * kPi / 4},
        {"over the platform's side and off its front", {36, 0, -10}, kPi},
        {"up the ramp, over the platform, into the wall", {18, 0, -25}, kPi / 2},
        {"out of a crate stack", {-28.1f, 0, 15.1f}, -kPi / 2},
    };
    for (const Case& c : cases) {
        for (double frame : kFrames) {
            SCOPED_TRACE(::testing::Message() << c.name << ", frames of " << frame << " s");
            EXPECT_TRUE(Run(c.from, c.yaw, frame, 5.0));
        }
        // A stall of a second as the fighter nears the wall or runs over the
        // platform, between frames of a 60th.
        for (double stall : {0.3, 0.6, 1.0, 1.5}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", a stall after " << stall << " s");
            EXPECT_TRUE(Run(c.from, c.yaw, 1.0 / 60, 5.0, stall));
        }
    }
}

TEST_F(WarehouseCollision, PressedIntoTheLevelByTheOtherFighterNeverLeavesIt) {
    // Sarn (p2) stands close to a wall or in a corner facing Kelv (p1), held
    // by an action of its own: a swing (it stands), or a hit-stun that pushes
    // it back into the wall. Kelv walks into it in the stance, or stands in a
    // pommel strike, whose hit-stun pushes at the full backward speed.
    struct Case {
        const char* name;
        int struck, striker;  // the actions of Sarn and of Kelv
    } actions[] = {
        {"walked into", ACT_SWING, ACT_NONE},
        {"walked into in hit-stun", ACT_HITSTUN, ACT_NONE},
        {"knocked back by a pommel strike", ACT_HITSTUN, ACT_POMMEL},
    };
    struct Place {
        const char* name;
        Vec3 striker, struck;
    } places[] = {
        {"at the -x wall", {-45, 0, -5}, {-48.5f, 0, -5}},
        {"in the +x +z corner", {45, 0, 30}, {48, 0, 33}},
    };
    for (const Place& at : places) {
        for (const Case& c : actions) {
            for (double frame : kFrames) {
                SCOPED_TRACE(::testing::Message() << c.name << " " << at.name << ", frames of " << frame << " s");
                p1.Init(2, plat::MatTranslation(at.striker.x, at.striker.y, at.striker.z));
                const Vec3 d = at.striker - at.struck;
                p2.Init(1, plat::MatMultiply(plat::MatRotationY(std::atan2(d.x, d.z)),
                                             plat::MatTranslation(at.struck.x, at.struck.y, at.struck.z)));
                p1.SetWalking(true);
                p2.SetWalking(true);
                p1.ForceAction(c.striker, 100.0f);
                p2.ForceAction(c.struck, 100.0f);
                hl::KeyDown(scan::W);
                for (double t = 0; t < 4.0; t += frame) {
                    Frame(frame);
                    StationStep(p1, p2, YawTowards(p1, p2));
                    StationStep(p2, p1, YawTowards(p2, p1));
                    if (!InWarehouse(p1) || !InWarehouse(p2)) {
                        ADD_FAILURE() << "after " << t << " s: Kelv " << InWarehouse(p1).message() << ", Sarn "
                                      << InWarehouse(p2).message();
                        break;
                    }
                }
                hl::KeyUp(scan::W);
            }
        }
    }
}

TEST_F(WarehouseCollision, PushedDownByTheOtherFighterNeverSinksThroughTheFloor) {
    // A fighter that has lost its floor for a moment (the frame after a
    // ledge), with the other fighter's body just above its own: the push
    // apart is downwards, on top of the fall.
    for (double frame : kFrames) {
        SCOPED_TRACE(::testing::Message() << "frames of " << frame << " s");
        p1.Init(1, plat::MatTranslation(0.0f, 0.0f, 5.0f));
        p2.Init(2, plat::MatTranslation(0.0f, 0.05f, 5.0f));
        p1.SetState(FS_FALLING);
        for (double t = 0; t < 1.0; t += frame) {
            Frame(frame);
            StationStep(p1, p2, 0.0f);
        }
        EXPECT_TRUE(InWarehouse(p1));
        EXPECT_EQ(p1.GetState(), FS_NORMAL);
    }
}

}  // namespace

TEST_F(WarehouseCollision, FightersWalkingIntoEachOtherNeverPassThrough) {
    // Both in the stance walking at each other in the open, each turned to
    // the other and seeing it where the other's last step left it. Their
    // bodies may press into each other and slide round each other, but no
    // step's path runs through the middle of the other's body.
    const auto closest = [](const Vec3& from, const Vec3& to, const Vec3& point) {
        const Vec3 move = to - from;
        const float length2 = plat::Dot(move, move);
        float t = length2 > 0.0f ? plat::Dot(point - from, move) / length2 : 0.0f;
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        return plat::Length(from + move * t - point);
    };
    for (double frame : kFrames) {
        SCOPED_TRACE(::testing::Message() << "frames of " << frame << " s");
        p1.Init(1, plat::MatTranslation(0.0f, 0.0f, -3.0f));
        p2.Init(1, plat::MatMultiply(plat::MatRotationY(kPi), plat::MatTranslation(0.0f, 0.0f, 3.0f)));
        p1.SetWalking(true);
        p2.SetWalking(true);
        hl::KeyDown(scan::W);
        float nearest = 100.0f;
        for (double t = 0; t < 3.0; t += frame) {
            Frame(frame);
            Vec3 from = p1.GetBodyPoint();
            StationStep(p1, p2, YawTowards(p1, p2));
            nearest = std::min(nearest, closest(from, p1.GetBodyPoint(), p2.GetBodyPoint()));
            from = p2.GetBodyPoint();
            StationStep(p2, p1, YawTowards(p2, p1));
            nearest = std::min(nearest, closest(from, p2.GetBodyPoint(), p1.GetBodyPoint()));
        }
        hl::KeyUp(scan::W);
        EXPECT_GT(nearest, 0.65f);
    }
}
