// The fighter's own rules: stats, guarded setters, fatigue, movement codes,
// attack levels, the derived factors, damage, and refused non-finite values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "world/Player.h"

namespace {

// Types 1 to 3 have stats of their own and any other type takes type 1's; at full health the leg,
// arm and body factors equal speed, strength and toughness.
TEST(Fighter, InitGivesEachCharacterItsStatsAndAFreshBody) {
    struct Case {
        int type;
        int strength, speed, toughness;
        float leg, arm, body;
    } cases[] = {
        {1, 6, 7, 5, 7.0f, 6.0f, 5.0f},
        {2, 6, 4, 8, 4.0f, 6.0f, 8.0f},
        {3, 10, 10, 10, 10.0f, 10.0f, 10.0f},
        // No character of its own: Sarn's stats rather than none.
        {0, 6, 7, 5, 7.0f, 6.0f, 5.0f},
        {99, 6, 7, 5, 7.0f, 6.0f, 5.0f},
    };
    for (const Case& c : cases) {
        CPlayer f;
        f.Init(c.type, plat::MatTranslation(1, 2, 3));
        SCOPED_TRACE(c.type);
        EXPECT_EQ(f.GetType(), c.type);
        EXPECT_EQ(f.GetStrength(), c.strength);
        EXPECT_EQ(f.GetSpeed(), c.speed);
        EXPECT_EQ(f.GetToughness(), c.toughness);
        EXPECT_FLOAT_EQ(f.GetLegFactor(), c.leg);
        EXPECT_FLOAT_EQ(f.GetArmFactor(), c.arm);
        EXPECT_FLOAT_EQ(f.GetBodyFactor(), c.body);
        EXPECT_EQ(f.GetFatigue(), 1.0f);
        EXPECT_EQ(f.GetMaxFatigue(), 1.0f);
        for (float h : {f.GetHead(), f.GetBody(), f.GetLArm(), f.GetRArm(), f.GetLLeg(), f.GetRLeg()})
            EXPECT_EQ(h, 100.0f);
        EXPECT_EQ(f.GetState(), 0);
        EXPECT_FALSE(f.IsWalking());
        EXPECT_EQ(f.GetAction(), 0);
        // Not walking, so the movement code is 5, the running code for direction 0.
        EXPECT_EQ(f.GetMovement(), 5);
        EXPECT_EQ(f.GetActionTime(), 0.0f);
        EXPECT_EQ(f.GetPosition(), Vec3(1, 2, 3));
    }
}

// SetActionTime is ignored while no action runs, and SetAction succeeds only from idle or when
// setting 0.
TEST(Fighter, ActionsAreTakenOnlyWhileIdleAndTheirTimeOnlyWhileOneRuns) {
    CPlayer f;
    f.Init(1, plat::MatIdentity());
    f.SetActionTime(1.0f);
    EXPECT_EQ(f.GetActionTime(), 0.0f);
    EXPECT_TRUE(f.SetAction(13));
    EXPECT_FALSE(f.SetAction(7));
    EXPECT_EQ(f.GetAction(), 13);
    f.SetActionTime(0.9f);
    EXPECT_EQ(f.GetActionTime(), 0.9f);
    EXPECT_TRUE(f.SetAction(0));
    EXPECT_EQ(f.GetAction(), 0);
    // Only the low byte is kept.
    EXPECT_TRUE(f.SetAction(256 + 19));
    EXPECT_EQ(f.GetAction(), 19);
    // Forcing interrupts a running action.
    f.ForceAction(ACT_RECOIL, 0.3f);
    EXPECT_EQ(f.GetAction(), ACT_RECOIL);
    EXPECT_EQ(f.GetActionTime(), 0.3f);
}

// 0.2 - 0.3 and 0.5 - 0.5 both land on the 0.0001 floor; 0.8 + 0.5 is capped at 1.0, while 0.8 +
// 0.05 stays under 0.9; a start above the maximum comes down to it on recovery even when nothing
// is recovered.
TEST(Fighter, FatigueHasAFloorWhenSpentAndTheMaximumAsCeiling) {
    struct Case {
        float start, max, spend, recover, want;
    } cases[] = {
        {0.2f, 1.0f, 0.3f, 0.0f, 0.0001f},
        {0.8f, 1.0f, 0.0f, 0.5f, 1.0f},
        {0.8f, 0.9f, 0.0f, 0.05f, 0.85f},
        {1.0f, 0.9f, 0.0f, 0.0f, 0.9f},  // recovery brings it down to a lowered ceiling
        {0.5f, 1.0f, 0.5f, 0.0f, 0.0001f},
    };
    for (const Case& c : cases) {
        CPlayer f;
        f.Init(1, plat::MatIdentity());
        f.SetHealth(100, 100, 100, 100, 100, 100, c.start, c.max);
        f.SpendFatigue(c.spend);
        f.RecoverFatigue(c.recover);
        EXPECT_FLOAT_EQ(f.GetFatigue(), c.want) << c.start << " spend " << c.spend << " recover " << c.recover;
    }
}

// Not walking adds 5 to the direction, so 0 to 4 give 5 to 9; directions out of 0 to 4, here 9 and
// -1, act as 0.
TEST(Fighter, MovementCodeFollowsTheStance) {
    struct Case {
        int direction, walking, running;
    } cases[] = {{0, 0, 5}, {1, 1, 6}, {2, 2, 7}, {3, 3, 8}, {4, 4, 9}, {9, 0, 5}, {-1, 0, 5}};
    for (const Case& c : cases) {
        CPlayer f;
        f.Init(1, plat::MatIdentity());
        f.SetMovement(c.direction);
        EXPECT_EQ(f.GetMovement(), c.running) << c.direction;
        f.SetWalking(true);
        f.SetMovement(c.direction);
        EXPECT_EQ(f.GetMovement(), c.walking) << c.direction;
    }
}

// The tens and units digits are the press and release squares of the 3 by 3 grid; the level is 1
// plus the larger of their row and column distances: 12 gives 2, 15 gives 2, 19 gives 3. A leading
// 1 (right button) is ignored, and codes without two squares from 1 to 9 give 0.
TEST(Fighter, AttackLevelIsOnePlusTheGridDistance) {
    struct Case {
        int code, level;
    } cases[] = {{55, 1}, {11, 1}, {12, 2}, {15, 2}, {13, 3}, {19, 3}, {173, 3}, {146, 3}, {155, 1},
                 {1, 0},  {2, 0},  {3, 0},  {7, 0},  {20, 0}, {110, 0}, {100, 0}, {200, 0}, {10, 0}, {90, 0}};
    for (const Case& c : cases) EXPECT_EQ(CPlayer::GetAttackLevel(c.code), c.level) << c.code;
}

// The cases put swings at 1 and 11 to 99 and thrusts at 2 and 111 to 199; 3, 6, 7, 100, 110 and
// 200 are neither.
TEST(Fighter, SwingingAndThrustingByTheirCodeRanges) {
    struct Case {
        int code;
        bool swinging, thrusting;
    } cases[] = {{0, false, false},  {1, true, false},   {2, false, true},   {3, false, false},
                 {6, false, false},  {7, false, false},  {11, true, false},  {99, true, false},
                 {100, false, false}, {110, false, false}, {111, false, true}, {199, false, true},
                 {200, false, false}};
    for (const Case& c : cases) {
        CPlayer f;
        f.Init(1, plat::MatIdentity());
        f.SetAction(c.code);
        EXPECT_EQ(f.IsSwinging(), c.swinging) << c.code;
        EXPECT_EQ(f.IsThrusting(), c.thrusting) << c.code;
    }
}

// Each factor scales by the average health of its parts: both legs at 50 give 7 x 0.5 = 3.5, one
// arm at 50 gives 6 x 0.75 = 4.5, the body at 50 gives 5 x 0.5 = 2.5.
TEST(Fighter, WoundsLowerTheFactors) {
    CPlayer f;
    f.Init(1, plat::MatIdentity());
    f.DamageLLeg(50);
    f.DamageRLeg(50);
    EXPECT_FLOAT_EQ(f.GetLegFactor(), 3.5f);
    f.DamageLArm(50);
    EXPECT_FLOAT_EQ(f.GetArmFactor(), 4.5f);
    f.DamageBody(50);
    EXPECT_FLOAT_EQ(f.GetBodyFactor(), 2.5f);
}

// Part codes: 1 body, 2 head, 3 left arm, 4 right arm, 5 left leg, 6 right leg, 0 none. Health
// stops at 0, and the maximum fatigue is 0.5 plus head health over 200: head 80 gives 0.9, head 0
// gives 0.5.
TEST(Fighter, DamageByPartCodeNeverBelowZeroAndHeadLowersMaximumFatigue) {
    struct Case {
        int part;
        float damage;
        float head, body, lArm, rArm, lLeg, rLeg, maxFatigue;
    } cases[] = {
        {1, 30, 100, 70, 100, 100, 100, 100, 1.0f},
        {2, 20, 80, 100, 100, 100, 100, 100, 0.9f},
        {2, 140, 0, 100, 100, 100, 100, 100, 0.5f},
        {3, 45, 100, 100, 55, 100, 100, 100, 1.0f},
        {4, 100, 100, 100, 100, 0, 100, 100, 1.0f},
        {5, 150, 100, 100, 100, 100, 0, 100, 1.0f},
        {6, 0.5f, 100, 100, 100, 100, 100, 99.5f, 1.0f},
        {0, 50, 100, 100, 100, 100, 100, 100, 1.0f},  // no part: nothing
    };
    for (const Case& c : cases) {
        CPlayer f;
        f.Init(2, plat::MatIdentity());
        f.DamagePart(c.part, c.damage);
        SCOPED_TRACE(c.part);
        EXPECT_FLOAT_EQ(f.GetHead(), c.head);
        EXPECT_FLOAT_EQ(f.GetBody(), c.body);
        EXPECT_FLOAT_EQ(f.GetLArm(), c.lArm);
        EXPECT_FLOAT_EQ(f.GetRArm(), c.rArm);
        EXPECT_FLOAT_EQ(f.GetLLeg(), c.lLeg);
        EXPECT_FLOAT_EQ(f.GetRLeg(), c.rLeg);
        EXPECT_FLOAT_EQ(f.GetMaxFatigue(), c.maxFatigue);
        // Fatigue itself waits for the next recovery.
        EXPECT_EQ(f.GetFatigue(), 1.0f);
    }
    CPlayer f;
    f.Init(1, plat::MatIdentity());
    f.DamageHead(70);
    f.DamageHead(40.5f);
    EXPECT_EQ(f.GetHead(), 0.0f);
    EXPECT_FLOAT_EQ(f.GetMaxFatigue(), 0.5f);
}

// Body, mid and head points sit 0.9, 1 and 2 above the position.
TEST(Fighter, ReferencePointsStandAboveThePosition) {
    CPlayer f;
    f.Init(1, plat::MatTranslation(4, 1, -2));
    EXPECT_EQ(f.GetBodyPoint(), Vec3(4, 1.9f, -2));
    EXPECT_EQ(f.GetMidPoint(), Vec3(4, 2, -2));
    EXPECT_EQ(f.GetHeadPoint(), Vec3(4, 3, -2));
}

TEST(Fighter, ValuesThatAreNotFiniteAreRefusedWhole) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    CPlayer f;
    f.Init(1, plat::MatTranslation(1, 0, 1));
    f.SetPosition(nan, 0, 0);
    f.SetPosition(0, inf, 0);
    EXPECT_EQ(f.GetPosition(), Vec3(1, 0, 1));
    Mat4 bad = plat::MatTranslation(5, 5, 5);
    // One non-finite entry is enough to refuse the whole matrix, position included.
    bad._22 = -inf;
    f.SetMatrix(bad);
    EXPECT_EQ(f.GetPosition(), Vec3(1, 0, 1));
    // A single NaN among the eight arguments leaves every health value unchanged.
    f.SetHealth(50, 50, 50, 50, 50, nan, 0.5f, 1.0f);
    EXPECT_EQ(f.GetHead(), 100.0f);
    EXPECT_EQ(f.GetRLeg(), 100.0f);
    // Finite values are taken again afterwards.
    f.SetHealth(50, 40, 30, 20, 10, 5, 0.5f, 0.75f);
    EXPECT_EQ(f.GetHead(), 50.0f);
    EXPECT_EQ(f.GetBody(), 40.0f);
    EXPECT_EQ(f.GetRArm(), 30.0f);
    EXPECT_EQ(f.GetLArm(), 20.0f);
    EXPECT_EQ(f.GetRLeg(), 10.0f);
    EXPECT_EQ(f.GetLLeg(), 5.0f);
    EXPECT_EQ(f.GetMaxFatigue(), 0.75f);
    f.SetPosition(2, 0, 2);
    EXPECT_EQ(f.GetPosition(), Vec3(2, 0, 2));
}

}  // namespace
