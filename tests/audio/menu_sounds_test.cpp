// The menus' sounds as a player hears them: the whole game on the station
// harness, its clicks and music mixed into the wave file. Music plays in
// real time while the game's passes run on their virtual clock, so each
// step holds, with passes running, until the mixer has written a given
// stretch of the mix.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/audio/AudioTestKit.h"
#include "tests/frontend/FrontendTestSupport.h"

using namespace audiotest;

namespace {

// The tones in order; gaps (a late refill under load as well) left out.
std::vector<int> WithoutSilence(std::vector<int> sequence) {
    std::erase(sequence, 0);
    sequence.erase(std::unique(sequence.begin(), sequence.end()), sequence.end());
    return sequence;
}

std::vector<int> Trimmed(std::vector<int> sequence) {
    while (!sequence.empty() && sequence.front() == 0) sequence.erase(sequence.begin());
    while (!sequence.empty() && sequence.back() == 0) sequence.pop_back();
    return sequence;
}

// Passes until the mix has grown by this much: the step is heard for at
// least that long however slow the machine.
bool Hold(harness::Station& s, double seconds) {
    return RunForMix(seconds, [&s] {
        s.Pass();
        std::this_thread::sleep_for(std::chrono::milliseconds(8));
    });
}

std::pair<std::string, std::vector<uint8_t>> Sound(const std::string& path, std::vector<uint8_t> bytes) {
    return {path, std::move(bytes)};
}

constexpr int kClickHz = 1500;

constexpr int kCreditSteps[] = {400, 600, 800, 1000};

// The credits' steps heard in order from heard[at]: the first step and into
// the second at least, more when the main thread was late to leave them.
std::vector<int> CreditsFrom(const std::vector<int>& heard, size_t at) {
    size_t n = 0;
    while (n < std::size(kCreditSteps) && at + n < heard.size() && heard[at + n] == kCreditSteps[n]) ++n;
    return std::vector<int>(kCreditSteps, kCreditSteps + std::max<size_t>(n, 2));
}

}  // namespace

TEST(MenuSounds, AClickOnAButtonSoundsAndAClickBesideThemDoesNot) {
    harness::StationOptions options;
    options.files = {Sound("sounds/LightSwitchOn_1A.wav", WaveBytes(Tone(kClickHz, 0.12)))};
    std::vector<int> heard;
    {
        harness::Station s(options);
        ASSERT_TRUE(s.Started());
        s.Pass();
        struct Step {
            const char* what;
            ft::Point at;
            int state;
        } steps[] = {
            {"splash: anywhere is the button", ft::kNowhere, GS_MAIN_MENU},
            {"main menu: beside the buttons", ft::kNowhere, GS_MAIN_MENU},
            {"main menu: profiles", ft::kMenuProfiles, GS_PROFILES},
            {"profiles: beside the buttons", ft::kNowhere, GS_PROFILES},
        };
        for (const Step& step : steps) {
            ft::ClickAt(s, step.at);
            ASSERT_EQ(s.State(), step.state) << step.what;
            ASSERT_TRUE(Hold(s, 0.3));
        }
        s.Stop();
    }
    heard = Trimmed(ToneSequence(ReadMix(), {kClickHz}));
    EXPECT_EQ(heard, (std::vector<int>{kClickHz, 0, kClickHz})) << testing::PrintToString(heard);
}

TEST(MenuSounds, ExitAfterTheCreditsStopsTheMenuMusicAndPlaysTheCreditsFromTheStart) {
    // The credits track in steps of a tone each, quieter than the menu music,
    // so menu music left running would drown it.
    std::vector<int16_t> credits;
    for (double hz : {400, 600, 800, 1000}) Append(credits, Tone(hz, 0.4, 5000));
    harness::StationOptions options;
    options.files = {Sound("sounds/head over heels.mp3", Mp3Bytes(credits)),
                     Sound("sounds/Classic.mp3", Mp3Bytes(Tone(440, 3.0))),
                     Sound("sounds/Classic2.mp3", Mp3Bytes(Tone(880, 3.0)))};
    {
        harness::Station s(options);
        ASSERT_TRUE(s.Started());
        s.Pass();
        ft::ClickAt(s, ft::kNowhere);
        ASSERT_TRUE(Hold(s, 0.3));  // Classic
        ft::ClickAt(s, ft::kMenuCredits);
        ASSERT_EQ(s.State(), GS_CREDITS);
        ASSERT_TRUE(Hold(s, 0.6));  // the credits: the first step and into the second
        ft::ClickAt(s, ft::kCreditsReturn);
        ASSERT_EQ(s.State(), GS_MAIN_MENU);
        ASSERT_TRUE(Hold(s, 0.3));  // Classic2
        ft::ClickAt(s, ft::kMenuExit);
        ASSERT_EQ(s.State(), GS_EXIT);
        ASSERT_TRUE(Hold(s, 0.6));  // the credits again, from their first step
        s.Stop();
    }
    const std::vector<int> heard = WithoutSilence(ToneSequence(ReadMix(), {440, 880, 400, 600, 800, 1000}));
    // Classic, the credits from their start, Classic2, the credits from their
    // start again; a late main thread only lets a step run into the next.
    std::vector<int> expected = {440};
    const auto creditsFromTheStart = [&] {
        const std::vector<int> steps = CreditsFrom(heard, expected.size());
        expected.insert(expected.end(), steps.begin(), steps.end());
    };
    creditsFromTheStart();
    expected.push_back(880);
    creditsFromTheStart();
    EXPECT_EQ(heard, expected);
}
