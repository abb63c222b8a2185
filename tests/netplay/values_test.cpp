// The ranges a value from the other station must be in.
#include <gtest/gtest.h>

#include <limits>

#include "net/RemoteValues.h"

namespace {

// Accepted and rejected codes sit side by side at each edge of the accepted runs, such as 3 and 4,
// 7 and 8, 19 and 20, 99 and 100, 199 and 200, while -1, 255 and a seven-digit code must all be
// rejected.
TEST(RemoteValues, ActionCodesAreTheFighterActionsAndTheGridAttacks) {
    struct Case {
        int32_t code;
        bool valid;
    };
    const Case cases[] = {
        {0, true},    {1, true},    {2, true},    {3, true},   {4, false},  {5, false},   {6, true},
        {7, true},    {8, false},   {10, false},  {11, true},  {19, true},  {20, false},  {55, true},
        {99, true},   {100, false}, {101, false}, {110, false}, {111, true}, {150, false}, {199, true},
        {200, false}, {-1, false},  {255, false}, {1000011, false},
    };
    for (const Case& c : cases) EXPECT_EQ(remote::IsAction(c.code), c.valid) << c.code;
}

// Sweeping -2 to 12 crosses both ends of every range: characters and fighter states accept only 0
// through 2, movements 0 through 9.
TEST(RemoteValues, CharactersMovementsAndStatesHaveTheirRanges) {
    for (int32_t n = -2; n <= 12; ++n) {
        EXPECT_EQ(remote::IsCharacter(n), n >= 0 && n <= 2) << n;
        EXPECT_EQ(remote::IsMovement(n), n >= 0 && n <= 9) << n;
        EXPECT_EQ(remote::IsFighterState(n), n >= 0 && n <= 2) << n;
    }
}

TEST(RemoteValues, HealthAndFatigueStayWithinTheFightersOwnBounds) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each value is judged by three checks at once: part health accepts 0 to 100, fatigue 0 to 1,
    // maximum fatigue only 0.5 to 1; NaN and 1e30 fail all three.
    struct Case {
        float v;
        bool health, fatigue, maxFatigue;
    } cases[] = {
        {-0.001f, false, false, false}, {0.0f, true, true, false},   {0.4999f, true, true, false},
        {0.5f, true, true, true},       {1.0f, true, true, true},    {1.001f, true, false, false},
        {100.0f, true, false, false},   {100.01f, false, false, false}, {1e30f, false, false, false},
        {nan, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(remote::IsPartHealth(c.v), c.health) << c.v;
        EXPECT_EQ(remote::IsFatigue(c.v), c.fatigue) << c.v;
        EXPECT_EQ(remote::IsMaxFatigue(c.v), c.maxFatigue) << c.v;
    }
}

// Magnitudes as large as 1e30 of either sign still count as finite; one NaN or infinity in the
// middle of three values makes the whole set fail.
TEST(RemoteValues, OneNonFiniteValueSpoilsTheSet) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float good[] = {0.0f, -1e30f, 1e30f};
    EXPECT_TRUE(remote::AllFinite(good, 3));
    for (float bad : {nan, inf, -inf}) {
        const float values[] = {1.0f, bad, 2.0f};
        EXPECT_FALSE(remote::AllFinite(values, 3));
    }
}

}  // namespace
