/*
 * Checks that MatchFont resolves requested families and weights to installed substitute faces with
 * a non-empty file path, and that an unknown family still resolves.
 */
#include <gtest/gtest.h>

#include "platform/gfx/GlText.h"

namespace {

TEST(Fonts, TheGamesFamiliesResolveToInstalledLookAlikes) {
    // Each row pairs a requested family and weight with the expected resolved family and bold
    // flag; 700 expects bold, 400 does not.
    struct Case {
        const char* family;
        int weight;
        const char* expected;
        bool bold;
    } cases[] = {
        {"Arial", 400, "Liberation Sans", false},
        {"Arial", 700, "Liberation Sans", true},
        {"Century Gothic", 700, "URW Gothic", true},
        {"arial", 400, "Liberation Sans", false},
    };
    for (const Case& c : cases) {
        plat::gfx::FontMatch m;
        // ASSERT ends the test here, since a failed match leaves m's fields unchecked.
        ASSERT_TRUE(plat::gfx::MatchFont(c.family, c.weight, &m)) << c.family;
        EXPECT_EQ(m.family, c.expected) << c.family;
        EXPECT_EQ(m.bold, c.bold) << c.family << " " << c.weight;
        EXPECT_FALSE(m.file.empty());
    }
    // A family nobody has still gives some face to draw with.
    plat::gfx::FontMatch any;
    // Unknown families must still succeed, falling back to some face.
    EXPECT_TRUE(plat::gfx::MatchFont("No Such Family 12345", 400, &any));
    EXPECT_FALSE(any.file.empty());
}

}  // namespace
