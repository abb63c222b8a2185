// The menus drawn by the real GL device into a hidden window: what the
// player sees on each screen of a walk.
#include <gtest/gtest.h>

#include "tests/frontend/FrontendTestSupport.h"

namespace {

uint32_t Opaque(uint32_t argb) { return argb | 0xFF000000u; }

TEST(GlWalk, EachScreenShowsItsImageOverItsClearColour) {
    struct Step {
        const char* what;
        ft::Point click;  // {0, 0}: none
        const char* background;
        uint32_t clear;
    } steps[] = {
        {"splash", {0, 0}, "Visuals\\QZ_KestrivalSPLASH.jpg", 0x969696},
        {"main menu", ft::kNowhere, "Visuals\\QZ_Temp_Menu.jpg", 0x969600},
        {"credits", ft::kMenuCredits, "Visuals\\QZ_Credits.jpg", 0x969600},
        {"back in the main menu", ft::kCreditsReturn, "Visuals\\QZ_Temp_Menu.jpg", 0x969600},
        {"lobby", ft::kMenuLobby, "Visuals\\Lobby.Outline.jpg", 0x7B7B7B},
    };
    harness::StationOptions options;
    options.offscreenGl = true;
    harness::Station s(options);
    ASSERT_TRUE(s.Started());
    s.Pass();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.click.x || step.click.y) ft::ClickAt(s, step.click);
        // The frame after the click shows the new screen; the cursor is
        // away from both sample points.
        s.MoveTo(500, 300);
        s.Pass();
        EXPECT_EQ(Opaque(s.Pixel(4, 4)), harness::FixtureColour(step.background));
        EXPECT_EQ(Opaque(s.Pixel(1000, 700)), 0xFF000000u | step.clear);
    }
    // The cursor image sits with its top-left corner on the cursor, blended.
    const uint32_t under = s.Pixel(502, 302);
    EXPECT_NE(Opaque(under), 0xFF7B7B7Bu);
}

}  // namespace
