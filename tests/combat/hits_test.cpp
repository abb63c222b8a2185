// Hit resolution on the host with stick-figure models: the gates, the order
// of the body parts, who is struck, the pommel strike, the clash and its
// recoil, and what a missing model or a bad bone does.
#include <limits>

#include "tests/combat/CombatTestSupport.h"

namespace {

using namespace ct;

class Hits : public CombatTest {
protected:
    void SetUp() override {
        CombatTest::SetUp();
        Place(4.0f);
    }
    // Fighter 2 `distance` ahead of fighter 1 on the z axis, both models there.
    void Place(float distance) {
        p1.Init(1, plat::MatIdentity());
        p2.Init(2, plat::MatTranslation(0, 0, distance));
        m1 = std::make_unique<StickModel>(p1.GetPosition());
        m2 = std::make_unique<StickModel>(p2.GetPosition());
        Models(*m1, *m2);
    }
    std::unique_ptr<StickModel> m1, m2;
};

TEST_F(Hits, BladesMeetWithinTwiceTheReach) {
    struct Case {
        float distance;
        int action1, action2;
        bool contact;
    } cases[] = {
        {4.0f, 19, 37, true},      {4.01f, 19, 37, false},  // the gate, bounds included
        {3.0f, ACT_SWING, 155, true}, {3.0f, 155, ACT_SWING, true},
        {3.0f, ACT_THRUST, 155, false},  // two thrusts never meet
        {3.0f, ACT_POMMEL, 19, false}, {3.0f, 0, 19, false},
    };
    for (const Case& c : cases) {
        Place(c.distance);
        // Both blades cross the middle between the fighters, long enough to touch at any gate.
        const float mid = c.distance * 0.5f;
        m1->Sword(Vec3(-1, 1.2f, mid), Vec3(1, 1.2f, mid));
        m2->Sword(Vec3(0, 0.2f, mid), Vec3(0, 2.2f, mid));
        p1.SetAction(c.action1);
        p2.SetAction(c.action2);
        Vec3 contact;
        EXPECT_EQ(m_combat->TestBladeOnBlade(&contact), c.contact) << c.distance << " " << c.action1 << "/" << c.action2;
    }
}

TEST_F(Hits, TheFirstPartInTheOrderIsStruck) {
    Place(2.0f);
    // Fighter 1's sword runs along the victim's face: through the head and the left forearm.
    m1->Sword(Vec3(-1, 1.6f, 1.9f), Vec3(1, 1.6f, 1.9f));
    m2->Place(kHead1, Vec3(0, 1.6f, 1.9f));
    m2->Place(kLeftWrist, Vec3(0.5f, 1.5f, 1.9f));
    m2->Place(kLeftElbow, Vec3(0.5f, 1.7f, 1.9f));
    m2->Place(kHips, Vec3(0, 1.0f, 2.0f));
    m2->Place(kBack4, Vec3(0, 1.4f, 2.0f));
    p1.SetAction(19);
    Vec3 contact;
    int struck = -1;
    EXPECT_EQ(m_combat->TestBodyHit(&contact, &struck), 3);
    EXPECT_EQ(struck, 1);
    // Without the arm there, the head; without the head, nothing (the torso is elsewhere).
    m2->Place(kLeftWrist, Vec3(0, -50, 2));
    m2->Place(kLeftElbow, Vec3(0, -50, 2));
    EXPECT_EQ(m_combat->TestBodyHit(&contact, &struck), 2);
    m2->Place(kHead1, Vec3(0, -50, 2));
    EXPECT_EQ(m_combat->TestBodyHit(&contact, &struck), 0);
}

TEST_F(Hits, GatesOfTheBodyTest) {
    struct Case {
        const char* name;
        float distance;
        int action1, action2;
        int part;
    } cases[] = {
        {"swing at 3.0", 3.0f, 19, 0, 1},
        {"swing at 3.01", 3.01f, 19, 0, 0},
        {"out-of-stance swing", 2.0f, ACT_SWING, 0, 1},
        {"a thrust never cuts", 2.0f, 155, 0, 0},
        {"out-of-stance thrust", 2.0f, ACT_THRUST, 0, 0},
        {"the victim in hit-stun", 2.0f, 19, ACT_HITSTUN, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Place(c.distance);
        m1->Sword(Vec3(-1, 1.2f, c.distance), Vec3(1, 1.2f, c.distance));
        m2->Place(kHips, Vec3(0, 1.0f, c.distance));
        m2->Place(kBack4, Vec3(0, 1.4f, c.distance));
        p1.SetAction(c.action1);
        p2.SetAction(c.action2);
        Vec3 contact;
        int struck = -1;
        EXPECT_EQ(m_combat->TestBodyHit(&contact, &struck), c.part);
    }
}

TEST_F(Hits, BothCuttingTheSamePartTheHostsFighterIsStruck) {
    Place(1.5f);
    // Each sword lies across the other fighter's right forearm.
    m1->Place(kRightWrist, Vec3(0.3f, 1.0f, 0.2f));
    m1->Place(kRightElbow, Vec3(0.3f, 1.2f, 0.0f));
    m2->Place(kRightWrist, Vec3(-0.3f, 1.0f, 1.3f));
    m2->Place(kRightElbow, Vec3(-0.3f, 1.2f, 1.5f));
    m1->Sword(Vec3(-1, 1.05f, 1.35f), Vec3(1, 1.05f, 1.35f));
    m2->Sword(Vec3(-1, 1.05f, 0.15f), Vec3(1, 1.05f, 0.15f));
    p1.SetAction(28);
    p2.SetAction(ACT_SWING);
    Vec3 contact;
    int struck = -1;
    EXPECT_EQ(m_combat->TestBodyHit(&contact, &struck), 4);
    EXPECT_EQ(struck, 0);
}

TEST_F(Hits, ABodyHitStunsTheIdleVictimAndDealsDamage) {
    struct Case {
        int action;
        float body;
    } cases[] = {{19, 100 - 32.4f}, {ACT_SWING, 100}};
    for (const Case& c : cases) {
        Place(2.0f);
        m1->Sword(Vec3(-1, 1.2f, 2.0f), Vec3(1, 1.2f, 2.0f));
        m2->Place(kHips, Vec3(0, 1.0f, 2.0f));
        m2->Place(kBack4, Vec3(0, 1.4f, 2.0f));
        p1.SetAction(c.action);
        m_combat->ResolveHostHits();
        EXPECT_EQ(p2.GetAction(), ACT_HITSTUN);
        EXPECT_EQ(p2.GetActionTime(), 1.0f);
        EXPECT_NEAR(p2.GetBody(), c.body, 1e-4);
        // The hit-stun keeps the hit from repeating.
        m_combat->ResolveHostHits();
        EXPECT_NEAR(p2.GetBody(), c.body, 1e-4);
    }
}

// On the host the exchange of fighter states writes the other station's
// action over the hit-stun every frame; the stun still keeps the hit from
// repeating for its time, and only for its time.
TEST_F(Hits, TheOtherStationsFighterStaysStunnedWhenTheExchangeReplacesItsAction) {
    Place(2.0f);
    m1->Sword(Vec3(-1, 1.2f, 2.0f), Vec3(1, 1.2f, 2.0f));
    m2->Place(kHips, Vec3(0, 1.0f, 2.0f));
    m2->Place(kBack4, Vec3(0, 1.4f, 2.0f));
    p1.SetAction(19);
    m_combat->ResolveHostHits();
    const float body = p2.GetBody();
    ASSERT_LT(body, 100.0f);
    struct Step {
        double seconds;
        bool hitAgain;
    } steps[] = {{0.0, false}, {0.5, false}, {0.45, false}, {0.1, true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.seconds);
        p2.ForceAction(0, 0.0f);  // what the exchange writes
        Frame(step.seconds);
        m_combat->ResolveHits();
        m_combat->ResolveHostHits();
        EXPECT_EQ(p2.GetBody() < body, step.hitAgain);
    }
}

// A body hit the host found on a client's fighter reaches the client as its
// lower health: the fighter takes the hit-stun there, as the host would give it.
TEST_F(Hits, AClientsFighterTakesTheHitStunItsHealthShows) {
    struct Case {
        int own, action;
    } cases[] = {{0, ACT_HITSTUN}, {19, 19}, {ACT_RECOIL, ACT_RECOIL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.own);
        p1.ForceAction(c.own, 0.3f);
        m_combat->StunFromHit(CCombatMgr::kBodyHitStun);
        EXPECT_EQ(p1.GetAction(), c.action);
        EXPECT_FLOAT_EQ(p1.GetActionTime(), 1.0f);
    }
}

TEST_F(Hits, APommelStrikeStunsAndTires) {
    Place(1.5f);
    // Sarn kicks with the right foot into the victim's body sphere.
    m1->Place(kRightFoot, Vec3(0, 0.9f, 0.6f));
    p1.SetAction(ACT_POMMEL);
    p2.SetHealth(100, 100, 100, 100, 100, 100, 0.3f, 1.0f);
    int struck = -1;
    ASSERT_TRUE(m_combat->TestPommelHit(&struck));
    EXPECT_EQ(struck, 1);
    m_combat->ResolveHostHits();
    EXPECT_EQ(p2.GetAction(), ACT_HITSTUN);
    EXPECT_FLOAT_EQ(p2.GetActionTime(), 1.2f);
    EXPECT_FLOAT_EQ(p2.GetFatigue(), 0.0001f);
    m_combat->ResolveHostHits();
    EXPECT_FLOAT_EQ(p2.GetActionTime(), 1.2f);

    // Kelv kicks with the left foot; the right one does not count.
    Place(1.5f);
    m2->Place(kRightFoot, Vec3(0, 0.9f, 0.6f));
    p2.SetAction(ACT_POMMEL);
    EXPECT_FALSE(m_combat->TestPommelHit(&struck));
    m2->Place(kLeftFoot, Vec3(0, 0.9f, 0.6f));
    EXPECT_TRUE(m_combat->TestPommelHit(&struck));
    EXPECT_EQ(struck, 0);
    // Beyond twice the body radius no strike is tested.
    Place(2.01f);
    m2->Place(kLeftFoot, Vec3(0, 0.9f, 0.6f));
    p2.SetAction(ACT_POMMEL);
    EXPECT_FALSE(m_combat->TestPommelHit(&struck));
}

TEST_F(Hits, ASwingAndAPommelStrikeInOneFrameBothApplyAndNeitherIsStunned) {
    Place(1.5f);
    m1->Sword(Vec3(-1, 1.2f, 1.5f), Vec3(1, 1.2f, 1.5f));
    m2->Place(kHips, Vec3(0, 1.0f, 1.5f));
    m2->Place(kBack4, Vec3(0, 1.4f, 1.5f));
    m2->Place(kLeftFoot, Vec3(0, 0.9f, 0.5f));
    p1.SetAction(19);
    p2.SetAction(ACT_POMMEL);
    m_combat->ResolveHostHits();
    EXPECT_LT(p2.GetBody(), 100.0f);
    EXPECT_EQ(p2.GetAction(), ACT_POMMEL);
    EXPECT_EQ(p1.GetAction(), 19);
    // Each attack runs on; only its time changes and the kicked fighter tires.
    EXPECT_FLOAT_EQ(p2.GetActionTime(), 1.0f);
    EXPECT_FLOAT_EQ(p1.GetActionTime(), 1.2f);
    EXPECT_FLOAT_EQ(p1.GetFatigue(), 0.5f);
}

TEST_F(Hits, AClashPutsBothIntoRecoilOnce) {
    struct Case {
        int action1, action2;
        float time1, time2;
        float fatigue1, fatigue2;
    } cases[] = {
        {19, 37, 0.3f, 0.3f, 1.0f, 1.0f},
        {19, 155, 0.8f, 0.1f, 0.8f, 1.0f},        // the swinger pays its level-3 cost again
        {173, 45, 0.1f, 0.8f, 1.0f, 0.9f},
        {ACT_SWING, ACT_THRUST, 0.8f, 0.1f, 1.0f, 1.0f},  // level 0 costs nothing
    };
    for (const Case& c : cases) {
        Place(3.0f);
        m1->Sword(Vec3(-1, 1.2f, 1.5f), Vec3(1, 1.2f, 1.5f));
        m2->Sword(Vec3(0, 0.2f, 1.5f), Vec3(0, 2.2f, 1.5f));
        m2->Place(kHips, Vec3(0, 1.2f, 1.5f));  // a body part the blade also touches
        m2->Place(kBack4, Vec3(0, 1.4f, 3.0f));
        p1.SetAction(c.action1);
        p2.SetAction(c.action2);
        m_combat->ResolveHostHits();
        SCOPED_TRACE(c.action1);
        EXPECT_EQ(p1.GetAction(), ACT_RECOIL);
        EXPECT_EQ(p2.GetAction(), ACT_RECOIL);
        EXPECT_FLOAT_EQ(p1.GetActionTime(), c.time1);
        EXPECT_FLOAT_EQ(p2.GetActionTime(), c.time2);
        EXPECT_FLOAT_EQ(p1.GetFatigue(), c.fatigue1);
        EXPECT_FLOAT_EQ(p2.GetFatigue(), c.fatigue2);
        EXPECT_EQ(p2.GetBody(), 100.0f);  // the clash ends the frame's tests
        // The blades still touch next frame: no second clash, no second cost.
        m_combat->ResolveHostHits();
        EXPECT_FLOAT_EQ(p1.GetFatigue(), c.fatigue1);
        EXPECT_FLOAT_EQ(p2.GetFatigue(), c.fatigue2);
        EXPECT_EQ(p2.GetBody(), 100.0f);
    }
}

// On the client the host's clash event ends this station's attack, with the
// recoil the host gave it; a fighter not attacking is left alone.
TEST_F(Hits, AClashEventPutsTheClientsAttackerIntoRecoil) {
    struct Case {
        int own, other, action;
        float time;
    } cases[] = {
        {19, 37, ACT_RECOIL, 0.3f},
        {19, 155, ACT_RECOIL, 0.8f},
        {173, 45, ACT_RECOIL, 0.1f},
        {ACT_RECOIL, 45, ACT_RECOIL, 0.5f},  // already recoiling: its time runs on
        {ACT_POMMEL, 45, ACT_POMMEL, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.own);
        p1.ForceAction(c.own, 0.5f);
        p2.ForceAction(c.other, 0.5f);
        m_combat->RecoilFromClash();
        EXPECT_EQ(p1.GetAction(), c.action);
        EXPECT_FLOAT_EQ(p1.GetActionTime(), c.time);
        EXPECT_EQ(p2.GetAction(), c.other);
    }
}

TEST_F(Hits, AMissingModelOrABadBoneFindsNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Place(2.0f);
    m1->Sword(Vec3(-1, 1.2f, 2.0f), Vec3(1, 1.2f, 2.0f));
    m2->Sword(Vec3(0, 0.2f, 1.0f), Vec3(0, 2.2f, 1.0f));
    m2->Place(kHips, Vec3(0, 1.0f, 2.0f));
    m2->Place(kBack4, Vec3(0, 1.4f, 2.0f));
    m2->Place(kRightFoot, Vec3(0, 0.9f, 0.5f));
    p1.SetAction(19);
    Vec3 contact;
    int struck = -1;
    ASSERT_EQ(m_combat->TestBodyHit(&contact, &struck), 1);
    for (CModel** missing : {&g_pModel1, &g_pModel2}) {
        CModel* keep = *missing;
        *missing = nullptr;
        EXPECT_FALSE(m_combat->TestBladeOnBlade(&contact));
        EXPECT_EQ(m_combat->TestBodyHit(&contact, &struck), 0);
        EXPECT_FALSE(m_combat->TestPommelHit(&struck));
        *missing = keep;
    }
    m2->Place(kBack4, Vec3(nan, 1.4f, 2.0f));
    EXPECT_EQ(m_combat->TestBodyHit(&contact, &struck), 0);
    m1->Place(kSword1, Vec3(0, nan, 2.0f));
    m_combat->ResolveHostHits();
    EXPECT_EQ(p2.GetBody(), 100.0f);
    EXPECT_EQ(p2.GetAction(), 0);
}

TEST_F(Hits, FightersStepApartByHalfTheOverlap) {
    struct Case {
        Vec3 other;
        Vec3 moved;
    } cases[] = {
        {Vec3(0, 0, 1.0f), Vec3(0, 0, -0.15f)},
        {Vec3(0.6f, 0, 0.8f), Vec3(-0.09f, 0, -0.12f)},
        {Vec3(0, 0, 1.3f), Vec3()},
        {Vec3(0, 0, 2.0f), Vec3()},
        {Vec3(), Vec3()},  // one point: no direction to part in
    };
    for (const Case& c : cases) {
        p1.Init(1, plat::MatIdentity());
        p2.Init(2, plat::MatTranslation(c.other.x, c.other.y, c.other.z));
        m_combat->SeparatePlayers();
        const Vec3 p = p1.GetPosition();
        EXPECT_NEAR(p.x, c.moved.x, 1e-5);
        EXPECT_NEAR(p.y, c.moved.y, 1e-6);
        EXPECT_NEAR(p.z, c.moved.z, 1e-5);
        EXPECT_EQ(p2.GetPosition(), c.other);
    }
}

}  // namespace
