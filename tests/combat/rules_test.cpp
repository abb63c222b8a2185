// The combat manager's numbers: the attack grid, fatigue costs, durations and
// penalties, and the damage formula.
#include <gtest/gtest.h>

#include "world/CombatMgr.h"
#include "world/Player.h"

namespace {

// The cases pin the column and row bounds: x up to 320 is the column of squares 3, 6 and 9, 321 to
// 703 the middle one, and 704 up the column of 1, 4 and 7; y up to 224 is the top row, 225 to 543
// the middle, 544 up the bottom. So (703, 224) gives 2 and (704, 224) gives 1.
TEST(CombatRules, GridSquaresAtTheirBoundsMirroredLeftForRight) {
    struct Case {
        int x, y, square;
    } cases[] = {
        {320, 224, 3}, {321, 225, 5}, {704, 544, 7}, {992, 0, 1},  {0, 0, 3},     {703, 224, 2},
        {704, 224, 1}, {320, 225, 6}, {320, 543, 6}, {320, 544, 9}, {992, 736, 7}, {512, 736, 8},
        {992, 384, 4},
    };
    for (const Case& c : cases) EXPECT_EQ(CCombatMgr::GridSquareAt(c.x, c.y), c.square) << c.x << ", " << c.y;
}

// A swing always costs twice a thrust of the same level, and levels outside 1 to 3 cost nothing.
TEST(CombatRules, FatigueCostByLevelAndKind) {
    struct Case {
        int level;
        float swing, thrust;
    } cases[] = {{0, 0, 0}, {1, 0.05f, 0.025f}, {2, 0.1f, 0.05f}, {3, 0.2f, 0.1f}, {4, 0, 0}, {-1, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(CCombatMgr::GetFatigueCost(true, c.level), c.swing) << c.level;
        EXPECT_FLOAT_EQ(CCombatMgr::GetFatigueCost(false, c.level), c.thrust) << c.level;
    }
}

TEST(CombatRules, DurationShrinksWithLegsAndPenaltyGrowsWithTiredness) {
    struct Case {
        int level;
        float legFactor, duration;
    } durations[] = {{1, 1.0f, 0.8f}, {2, 1.0f, 1.0f}, {3, 1.0f, 1.2f}, {1, 7.0f, 0.5f},
                     {2, 7.0f, 0.7f}, {3, 7.0f, 0.9f}, {1, 4.0f, 0.65f}, {3, 4.0f, 1.05f}};
    for (const Case& c : durations)
        EXPECT_NEAR(CCombatMgr::GetAttackDuration(c.level, c.legFactor), c.duration, 1e-6) << c.level;
    // The cases fit a penalty of 0.33 × (1 - fatigue) × (4 - level): level 3 at fatigue 0.8 is
    // 0.33 × 0.2 × 1 = 0.066.
    struct Penalty {
        int level;
        float fatigue, penalty;
    } penalties[] = {{1, 0.5f, 0.495f}, {3, 0.5f, 0.165f}, {3, 0.8f, 0.066f}, {2, 1.0f, 0.0f}, {0, 0.0f, 1.32f}};
    for (const Penalty& p : penalties)
        EXPECT_NEAR(CCombatMgr::GetFatiguePenalty(p.level, p.fatigue), p.penalty, 1e-6) << p.level;
}

// Against victim type 1 the damage is 4.5 × level², scaled by fatigue and by arm health over 100;
// type 2 takes 0.8 of that.
TEST(CombatRules, DamageGrowsWithLevelSquaredFatigueAndArmsAndShrinksWithToughness) {
    struct Case {
        int victimType;
        int code;
        float fatigue, armDamage, victimBodyDamage;
        float damage;
    } cases[] = {
        {1, 1, 1.0f, 0, 0, 0.0f},      {2, 1, 1.0f, 0, 0, 0.0f},      // out of the stance: level 0
        {1, 55, 1.0f, 0, 0, 4.5f},     {2, 55, 1.0f, 0, 0, 3.6f},     // level 1
        {1, 12, 1.0f, 0, 0, 18.0f},    {2, 12, 1.0f, 0, 0, 14.4f},    // level 2
        {1, 19, 1.0f, 0, 0, 40.5f},    {2, 19, 1.0f, 0, 0, 32.4f},    // level 3
        {1, 19, 0.5f, 0, 0, 20.25f},                                  // half fatigue: half the damage
        {1, 19, 0.5f, 50, 0, 10.125f},                                // and arms at 50: half again
        {1, 19, 1.0f, 0, 50, 47.25f},                                 // a wounded body takes more
    };
    for (const Case& c : cases) {
        CPlayer a, v;
        a.Init(2, plat::MatIdentity());
        v.Init(c.victimType, plat::MatIdentity());
        // Arm damage lowers both arms together, so the 50 case halves the damage once, not twice.
        a.SetHealth(100, 100, 100 - c.armDamage, 100 - c.armDamage, 100, 100, c.fatigue, 1.0f);
        v.DamageBody(c.victimBodyDamage);
        a.SetAction(c.code);
        EXPECT_NEAR(CCombatMgr::GetInstance()->ComputeDamage(&a, &v), c.damage, 1e-4)
            << "code " << c.code << " against " << c.victimType;
    }
    CCombatMgr::Release();
}

}  // namespace
