// The menus' music switches and click sound, with the generated sounds of
// the run directory.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/DirectShow.h"
#include "app/ModuleMgr.h"
#include "app/Sound3D.h"
#include "tests/frontend/FrontendTestSupport.h"

namespace {

TEST(MenuMusic, CreditsAndExitSwitchTracksAndTheClickSoundIsLoaded) {
    // KRV_RUN_DIR is where the build puts the run directory's generated sounds; without
    // Classic.mp3 the track count and switches below cannot hold, so the test skips instead of
    // failing.
    if (!std::filesystem::exists(std::string(KRV_RUN_DIR) + "/sounds/Classic.mp3"))
        GTEST_SKIP() << "the build generated no music";
    harness::StationOptions options;
    options.withSounds = true;
    harness::Station s(options);
    ft::Reach(s, GS_MAIN_MENU);
    CDirectShow* music = g_pModuleMgr->m_pDirectShow;
    ASSERT_NE(music, nullptr);
    // The main menu has already started Classic, while the click sound is a separate 3D sound and
    // is counted apart from the three music tracks.
    ASSERT_EQ(music->GetTrackCount(), 3) << "credits, Classic and Classic2";
    EXPECT_EQ(music->GetCurrentTrack(), g_nMusicClassic);
    EXPECT_GE(g_pModuleMgr->m_pSound3D->GetCount(), 1) << "the click sound";

    struct Step {
        const char* what;
        ft::Point at;
        int state;
        int track;
    } steps[] = {
        {"beside the buttons", ft::kNowhere, GS_MAIN_MENU, g_nMusicClassic},
        {"credits", ft::kMenuCredits, GS_CREDITS, g_nMusicCredits},
        {"return", ft::kCreditsReturn, GS_MAIN_MENU, g_nMusicClassic2},
        {"profiles change nothing", ft::kMenuProfiles, GS_PROFILES, g_nMusicClassic2},
        {"back", ft::kProfileBack, GS_MAIN_MENU, g_nMusicClassic2},
        {"exit", ft::kMenuExit, GS_EXIT, g_nMusicCredits},
    };
    // Each ClickAt is one pass with a click; the steps run in this order, so each expected track
    // is the one left by the step before, e.g. returning from the credits gives Classic2 and the
    // profile menu keeps it.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ft::ClickAt(s, step.at);
        EXPECT_EQ(s.State(), step.state);
        EXPECT_EQ(music->GetCurrentTrack(), step.track);
    }
}

}  // namespace
