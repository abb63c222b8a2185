// The local fighter's movement step: keys, speeds, the slow diagonal, tired
// movement, the hit-stun push-back and the stance with its camera modes.
#include <cmath>

#include "tests/combat/CombatTestSupport.h"

namespace {

using namespace ct;

class Movement : public CombatTest {
protected:
    // Keys held for one frame of the given length, then the movement step.
    void Step(std::initializer_list<uint8_t> keys, double seconds) {
        // The keys go down before Frame and come up only after the movement step, so the step
        // reads them as held for the whole frame.
        for (uint8_t k : keys) hl::KeyDown(k);
        Frame(seconds);
        m_combat->HandleMovementInput();
        for (uint8_t k : keys) hl::KeyUp(k);
    }
};

TEST_F(Movement, KeysMoveAtTheSpeedOfStanceAndLegs) {
    // The expected values imply these speeds for type 1: a 14 run, walking at 0.8 of it (11.2),
    // backwards at 0.7 (9.8) or 0.4 (5.6), a right strafe at 0.75 (10.5), and a left walk at 0.6
    // (8.4). A diagonal moves half along each axis (5.25 and 7.0), and legs at 50 halve the speed
    // (7.0). One second of running costs 0.15 fatigue and walking costs 0.05.
    struct Case {
        const char* name;
        std::initializer_list<uint8_t> keys;
        bool walking;
        int type;
        float legDamage;
        float x, z, spent;
        int movement;
    } cases[] = {
        {"W runs forward", {scan::W}, false, 1, 0, 0, 14.0f, 0.15f, 6},
        {"W walks forward", {scan::W}, true, 1, 0, 0, 11.2f, 0.05f, 1},
        {"Kelv runs", {scan::W}, false, 2, 0, 0, 8.0f, 0.15f, 6},
        {"Kelv walks", {scan::W}, true, 2, 0, 0, 6.4f, 0.05f, 1},
        {"S runs back", {scan::S}, false, 1, 0, 0, -9.8f, 0.15f, 7},
        {"S walks back", {scan::S}, true, 1, 0, 0, -5.6f, 0.05f, 2},
        {"D strafes right", {scan::D}, false, 1, 0, 10.5f, 0, 0.15f, 9},
        {"A walks left", {scan::A}, true, 1, 0, -8.4f, 0, 0.05f, 3},
        {"W and D: the slow diagonal", {scan::W, scan::D}, false, 1, 0, 5.25f, 7.0f, 0.15f, 6},
        {"S and A", {scan::S, scan::A}, false, 1, 0, -5.25f, -4.9f, 0.15f, 7},
        {"W wins over S", {scan::W, scan::S}, false, 1, 0, 0, 14.0f, 0.15f, 6},
        {"D wins over A", {scan::A, scan::D}, false, 1, 0, 10.5f, 0, 0.15f, 9},
        {"wounded legs", {scan::W}, false, 1, 50, 0, 7.0f, 0.15f, 6},
        {"standing still", {}, false, 1, 0, 0, 0, 0, 5},
        {"standing in the stance", {}, true, 1, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p1.Init(c.type, plat::MatIdentity());
        p1.SetWalking(c.walking);
        p1.DamageLLeg(c.legDamage);
        p1.DamageRLeg(c.legDamage);
        // A frame of one second lets each expected offset read directly as a speed per second.
        Step(c.keys, 1.0);
        const Vec3 p = p1.GetPosition();
        EXPECT_NEAR(p.x, c.x, 1e-4);
        EXPECT_NEAR(p.y, 0.0f, 1e-6);
        EXPECT_NEAR(p.z, c.z, 1e-4);
        EXPECT_NEAR(1.0f - p1.GetFatigue(), c.spent, 1e-6);
        // Standing still expects movement 5 outside the stance and 0 inside it.
        EXPECT_EQ(p1.GetMovement(), c.movement);
    }
}

// At fatigue 0.001 the fighter moves at a tenth of its speed: 14 × 0.02 × 0.1 = 0.028. The cost of
// 0.15 × 0.02 = 0.003 would take fatigue below zero, so it stops at the 0.0001 floor.
TEST_F(Movement, ATiredFighterMovesAtATenthAndPaysToTheFloor) {
    p1.SetHealth(100, 100, 100, 100, 100, 100, 0.001f, 1.0f);
    Step({scan::W}, 0.02);
    EXPECT_NEAR(p1.GetPosition().z, 14.0f * 0.02f * 0.1f, 1e-6);
    EXPECT_FLOAT_EQ(p1.GetFatigue(), 0.0001f);
}

TEST_F(Movement, WithoutFocusOnlyTheHitStunPushRuns) {
    // Running when the focus goes: the fighter stands from then on, in the
    // stance or outside it.
    for (bool walking : {false, true}) {
        p1.Init(1, plat::MatIdentity());
        p1.SetWalking(walking);
        hl::SetFocus(true);
        Frame(0.01);  // the keyboard is taken again with the focus
        Step({scan::W}, 0.1);
        // The fighter must be moving before the focus goes, so that the standing result afterwards
        // shows a change.
        ASSERT_EQ(p1.GetMovement(), walking ? 1 : 6);
        const Vec3 at = p1.GetPosition();
        const float fatigue = p1.GetFatigue();
        hl::SetFocus(false);
        Step({scan::W}, 1.0);
        EXPECT_EQ(p1.GetPosition(), at);
        EXPECT_EQ(p1.GetFatigue(), fatigue);
        EXPECT_EQ(p1.GetMovement(), walking ? 0 : 5) << walking;
    }
    // Even without focus, the hit-stun push moves the fighter 14 × 0.5 × 0.7 = 4.9 back over the
    // one-second frame.
    p1.Init(1, plat::MatIdentity());
    p1.SetAction(ACT_HITSTUN);
    Step({scan::W}, 1.0);
    EXPECT_NEAR(p1.GetPosition().z, -14.0f * 0.5f * 0.7f, 1e-4);
}

TEST_F(Movement, HitStunPushesBackAndBlocksEverythingElse) {
    struct Case {
        int otherAction;
        float z;
    } cases[] = {{ACT_NONE, -0.5f * 9.8f * 0.1f}, {ACT_POMMEL, -9.8f * 0.1f}, {ACT_SWING, -0.5f * 9.8f * 0.1f}};
    for (const Case& c : cases) {
        p1.Init(1, plat::MatIdentity());
        p2.Init(2, plat::MatTranslation(0, 0, 2));
        p2.SetAction(c.otherAction);
        p1.SetAction(ACT_HITSTUN);
        // The Space tap and the D key test that a stunned fighter neither enters the stance nor
        // strafes, and spends no fatigue.
        hl::KeyTap(scan::Space);
        Step({scan::D}, 0.1);
        EXPECT_NEAR(p1.GetPosition().z, c.z, 1e-5) << c.otherAction;
        EXPECT_EQ(p1.GetPosition().x, 0.0f);
        EXPECT_FALSE(p1.IsWalking());
        EXPECT_EQ(p1.GetMovement(), 5);
        EXPECT_EQ(p1.GetFatigue(), 1.0f);
    }
}

TEST_F(Movement, SpaceEntersTheStanceOnlyWithTheOpponentInFront) {
    const float deg = 3.14159265f / 180.0f;
    // The cases require the opponent to be near and not behind (even at exactly 90 degrees
    // counts), or far and within 20 degrees but not 30. The stance is entered only from camera
    // mode 1, which then becomes 2; modes 0 and 3 are left as they are.
    struct Case {
        const char* name;
        Vec3 other;
        int cameraMode;
        bool stance;
        int cameraAfter;
    } cases[] = {
        {"near, exactly beside", Vec3(2.5f, 0, 0), 1, true, 2},
        {"near, behind", Vec3(0, 0, -2.5f), 1, false, 1},
        {"far, 30 degrees off", Vec3(10 * std::sin(30 * deg), 0, 10 * std::cos(30 * deg)), 1, false, 1},
        {"far, 20 degrees off", Vec3(10 * std::sin(20 * deg), 0, 10 * std::cos(20 * deg)), 1, true, 2},
        {"straight ahead at 20", Vec3(0, 0, 20.0f), 1, true, 2},
        {"free-flight camera", Vec3(0, 0, 5), 0, false, 0},
        {"victory camera", Vec3(0, 0, 5), 3, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p1.Init(1, plat::MatIdentity());
        p2.Init(2, plat::MatTranslation(c.other.x, c.other.y, c.other.z));
        CCameraManager::GetInstance()->SetMode(c.cameraMode);
        hl::KeyTap(scan::Space);
        Step({}, 0.01);
        EXPECT_EQ(p1.IsWalking(), c.stance);
        EXPECT_EQ(CCameraManager::GetInstance()->GetMode(), c.cameraAfter);
    }
}

TEST_F(Movement, TheStanceIsLeftBySpaceOrByDistance) {
    p2.Init(2, plat::MatTranslation(0, 0, 5));
    hl::KeyTap(scan::Space);
    Step({}, 0.01);
    ASSERT_TRUE(p1.IsWalking());
    hl::KeyTap(scan::Space);
    Step({}, 0.01);
    EXPECT_FALSE(p1.IsWalking());
    EXPECT_EQ(CCameraManager::GetInstance()->GetMode(), 1);

    hl::KeyTap(scan::Space);
    Step({}, 0.01);
    ASSERT_TRUE(p1.IsWalking());
    // Walking backwards until the mid points are 20.01 apart: no key needed.
    p1.SetPosition(0, 0, -15.01f);
    Step({}, 0.01);
    EXPECT_FALSE(p1.IsWalking());
    EXPECT_EQ(CCameraManager::GetInstance()->GetMode(), 1);
}

// An idle fighter's rotation becomes a pure turn about Y to the camera heading: the X tilt is
// dropped and the position is kept. Only the upper 3 × 3 block is compared.
TEST_F(Movement, AnIdleFighterTurnsToTheCameraHeading) {
    p1.Init(1, plat::MatRotationX(0.3f) * plat::MatTranslation(3, 1, 2));
    CCameraManager::GetInstance()->GetCamera().m_vAngles.y = 0.5f;
    Step({}, 0.01);
    const Mat4 want = plat::MatRotationY(0.5f);
    const Mat4& w = p1.World();
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col) EXPECT_NEAR(w(r, col), want(r, col), 1e-5) << r << col;
    EXPECT_EQ(p1.GetPosition(), Vec3(3, 1, 2));

    // In free flight the fighter keeps its rotation.
    CCameraManager::GetInstance()->SetMode(0);
    p1.Init(1, plat::MatRotationY(1.0f));
    Step({}, 0.01);
    EXPECT_EQ(p1.World(), plat::MatRotationY(1.0f));
}

}  // namespace

namespace {

using namespace ct;

// On this fixture only p1 recovers, so p2 stays at 0.2.
TEST_F(Movement, TheStepRestoresOnlyTheLocalFightersFatigue) {
    p1.SetHealth(100, 100, 100, 100, 100, 100, 0.0001f, 1.0f);
    p2.SetHealth(100, 100, 100, 100, 100, 100, 0.2f, 1.0f);
    for (int i = 0; i < 4; ++i) {
        Frame(2.5);
        m_combat->Update();
    }
    EXPECT_FLOAT_EQ(p1.GetFatigue(), 1.0f);  // fresh after ten seconds, and no further
    EXPECT_FLOAT_EQ(p2.GetFatigue(), 0.2f);
}

// The host keeps the other station's fighter's fatigue (its health push sets
// it there): on the host that fighter recovers too.
class HostedMovement : public HostedCombat {};

TEST_F(HostedMovement, OnTheHostTheOtherFighterRecoversToo) {
    p1.SetHealth(100, 100, 100, 100, 100, 100, 0.3f, 1.0f);
    p2.SetHealth(100, 100, 100, 100, 100, 100, 0.5f, 0.9f);
    for (int i = 0; i < 3; ++i) {
        Frame(2.0);
        m_combat->Update();
    }
    EXPECT_FLOAT_EQ(p1.GetFatigue(), 0.9f);
    EXPECT_FLOAT_EQ(p2.GetFatigue(), 0.9f);  // up to its maximum, and no further
}

// ... and pays what its own step pays on the client: walking or running as
// its reported movement says, and each attack it reports once, when it starts.
TEST_F(HostedMovement, OnTheHostTheOtherFighterPaysForItsMovesAndAttacks) {
    // The expected values match recovery of 0.05 per frame, capped at the maximum, followed by the
    // cost. Running goes 1.0 − 0.075 = 0.925, then 0.975 − 0.075 = 0.9. The swing pays 0.2 only on
    // its first frame (0.8), then recovers to 0.85.
    struct Case {
        const char* what;
        int8_t movement;
        int action;
        float first, second;  // fatigue after one frame of 0.5 s, then another
    } cases[] = {
        {"standing in the stance", 0, 0, 1.0f, 1.0f},
        {"walking in the stance", 1, 0, 0.975f, 0.975f},
        {"running", 6, 0, 0.925f, 0.9f},
        {"a level-3 swing", 0, 19, 0.8f, 0.85f},
        {"a level-1 thrust, moving as it started", 7, 155, 0.975f, 1.0f},
        {"a kick", 5, ACT_POMMEL, 0.8f, 0.85f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        p2.Init(2, plat::MatTranslation(0.0f, 0.0f, 10.0f));
        // The movement state is set as the client would report it to the host.
        p2.SetMovementState(c.movement);
        for (float want : {c.first, c.second}) {
            p2.ForceAction(c.action, 1.0f);  // what the exchange writes each frame
            Frame(0.5);
            m_combat->Update();
            EXPECT_NEAR(p2.GetFatigue(), want, 1e-5f);
        }
    }
}

TEST_F(Movement, TheCameraSitsAtTheEyesOnlyInFreeLookAndCombat) {
    // The camera is preset to (−7, −7, −7) in each case so that a camera left unmoved shows. When
    // it is placed, it sits at the head bone, 0.25 further along z.
    StickModel m1(Vec3(3, 0, 4)), m2;
    Models(m1, m2);
    p1.Init(1, plat::MatTranslation(3, 0, 4));
    m1.Place(kHead1, Vec3(3, 1.8f, 4));
    struct Case {
        int mode;
        bool placed;
    } cases[] = {{0, false}, {1, true}, {2, true}, {3, false}};
    for (const Case& c : cases) {
        CCameraManager::GetInstance()->SetMode(c.mode);
        CCamera& camera = CCameraManager::GetInstance()->GetCamera();
        camera.SetPosition(-7, -7, -7);
        p1.UpdateCameraTarget();
        EXPECT_EQ(camera.m_vPosition, c.placed ? Vec3(3, 1.8f, 4.25f) : Vec3(-7, -7, -7)) << c.mode;
    }
}

}  // namespace
