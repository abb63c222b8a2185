// The screen machine driven as a player drives it: clicks, keys, focus and
// time on the real game with the recording device.
#include <gtest/gtest.h>

#include <tuple>

#include "tests/frontend/FrontendTestSupport.h"

namespace {

using ft::Point;
using harness::Station;

constexpr const char* kSplashTitle = "Kestrival - Splash Screen";
constexpr const char* kMenuTitle = "Kestrival - Main Menu";
constexpr const char* kLobbyTitle = "Kestrival - LOBBY... 1 to HOST, 2 to CLIENT";
constexpr const char* kErrorTitle = "Kestrival - Uh Oh! Critical ERROR!... Time to check the Logfiles.";
constexpr const char* kBattleTitle = "Kestrival - Game Running";

// Every transition a player can make through the menus, one pass each: the
// state after the pass, the title the pass left, the background it drew and
// the colour it cleared to.
struct WalkStep {
    const char* what;
    bool click;
    Point at;
    int state;
    const char* title;
    const char* background;
    uint32_t clear;
};

TEST(ScreenWalk, EveryMenuTransitionWithItsTitleBackgroundAndClearColour) {
    const WalkStep steps[] = {
        {"splash", false, {}, GS_SPLASH, kSplashTitle, "Visuals\\QZ_KestrivalSPLASH.jpg", 0xFF969696},
        {"click on splash", true, ft::kNowhere, GS_MAIN_MENU, kSplashTitle, "Visuals\\QZ_KestrivalSPLASH.jpg",
         0xFF969696},
        {"main menu", false, {}, GS_MAIN_MENU, kMenuTitle, "Visuals\\QZ_Temp_Menu.jpg", 0xFF969600},
        {"click beside the buttons", true, ft::kNowhere, GS_MAIN_MENU, kMenuTitle, "Visuals\\QZ_Temp_Menu.jpg",
         0xFF969600},
        {"profiles button", true, ft::kMenuProfiles, GS_PROFILES, kMenuTitle, "Visuals\\QZ_Temp_Menu.jpg",
         0xFF969600},
        {"profile menu", false, {}, GS_PROFILES, "0", "Visuals\\QZ_Profile_Menu.jpg", 0xFF969600},
        {"profile back", true, ft::kProfileBack, GS_MAIN_MENU, "0", "Visuals\\QZ_Profile_Menu.jpg", 0xFF969600},
        {"credits button", true, ft::kMenuCredits, GS_CREDITS, kMenuTitle, "Visuals\\QZ_Temp_Menu.jpg", 0xFF969600},
        {"credits keep the title", false, {}, GS_CREDITS, kMenuTitle, "Visuals\\QZ_Credits.jpg", 0xFF969600},
        {"credits return", true, ft::kCreditsReturn, GS_MAIN_MENU, kMenuTitle, "Visuals\\QZ_Credits.jpg",
         0xFF969600},
        {"lobby button", true, ft::kMenuLobby, GS_LOBBY, kMenuTitle, "Visuals\\QZ_Temp_Menu.jpg", 0xFF969600},
        {"lobby", false, {}, GS_LOBBY, kLobbyTitle, "Visuals\\Lobby.Outline.jpg", 0xFF7B7B7B},
        {"lobby return", true, ft::kLobbyReturn, GS_MAIN_MENU, kLobbyTitle, "Visuals\\Lobby.Outline.jpg",
         0xFF7B7B7B},
        {"exit button", true, ft::kMenuExit, GS_EXIT, kMenuTitle, "Visuals\\QZ_Temp_Menu.jpg", 0xFF969600},
        {"exit screen keeps the title", false, {}, GS_EXIT, kMenuTitle, "Visuals\\QZ_Credits.jpg", 0xFF969600},
    };
    Station s;
    ASSERT_TRUE(s.Started());
    EXPECT_EQ(s.Title(), "Kestrival");
    for (const WalkStep& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.click) { EXPECT_TRUE(ft::ClickAt(s, step.at)); }
        else EXPECT_TRUE(s.Pass());
        EXPECT_EQ(s.State(), step.state);
        EXPECT_EQ(s.Title(), step.title);
        ASSERT_FALSE(s.Drawn().empty());
        EXPECT_EQ(s.Drawn().front().file, step.background);
        EXPECT_EQ(s.Drawn().front().colour, 0xFFFFFFFFu);
        ASSERT_EQ(s.Clears().size(), 1u);
        EXPECT_EQ(s.Clears()[0], step.clear);
        // The game's own cursor is the last image of every menu frame.
        int x = 0, y = 0;
        s.Cursor(&x, &y);
        EXPECT_EQ(s.Drawn().back().file, "Visuals\\cursor.bmp");
        EXPECT_EQ(s.Drawn().back().x, x);
        EXPECT_EQ(s.Drawn().back().y, y);
        EXPECT_EQ(s.Drawn().back().colour, 0xC8FFFFFFu);
    }
    EXPECT_FALSE(ft::ClickAt(s, ft::kNowhere)) << "a click ends the exit screen";
    EXPECT_EQ(s.Stop(), 0);
}

TEST(ScreenWalk, CreditsDrawTheirReturnButtonApartFromItsHotSpot) {
    Station s;
    ft::Reach(s, GS_CREDITS);
    // Inside the drawn button (485, 477) but left of the hot spot (493, 470, 75, 30).
    s.Pass();
    ASSERT_GE(s.Drawn().size(), 2u);
    EXPECT_EQ(s.Drawn()[1].file, "Visuals\\Credits.Return.tga");
    EXPECT_EQ(s.Drawn()[1].x, 485);
    EXPECT_EQ(s.Drawn()[1].y, 477);
    s.ClickAt(488, 480);
    EXPECT_EQ(s.State(), GS_CREDITS);
}

TEST(ScreenWalk, ClicksBetweenTwoSlowFramesAreTaken) {
    // Four frames a second; each button goes down and up again before the
    // game next reads the mouse.
    Station s;
    ASSERT_TRUE(s.Started());
    s.SetFrameSeconds(0.25);
    s.Pass();
    s.ButtonDown();
    s.ButtonUp();
    s.Pass();
    ASSERT_EQ(s.State(), GS_MAIN_MENU) << "the splash takes the click";
    s.Pass();
    s.MoveTo(ft::kMenuCredits.x, ft::kMenuCredits.y);
    s.ButtonDown();
    s.ButtonUp();
    s.MoveTo(ft::kNowhere.x, ft::kNowhere.y);
    s.Pass();
    EXPECT_EQ(s.State(), GS_CREDITS) << "the button under the cursor where it went down is taken";
}

// Jump keys: a state, the keys of one pass (and a click in the same pass),
// the state after that pass and the title it left.
struct JumpCase {
    const char* name;
    int from;
    bool pageUp, pageDown, click;
    int to;
    const char* title;
};
void PrintTo(const JumpCase& c, std::ostream* os) { *os << c.name; }


class JumpKeys : public ::testing::TestWithParam<JumpCase> {};

// Brings the station to a state with the jump keys where no player path
// leads there (the error screen comes from a background that cannot draw).
void ReachForJump(Station& s, int state) {
    switch (state) {
        case GS_ERROR:
            s.Pass();
            ASSERT_EQ(s.State(), GS_ERROR);
            return;
        case GS_BATTLE:
            ft::Reach(s, GS_LOBBY);
            s.TapKey(ft::kPageDown);
            s.Pass();
            ASSERT_EQ(s.State(), GS_BATTLE_INIT);
            s.Pass();
            ASSERT_EQ(s.State(), GS_BATTLE);
            return;
        default: ft::Reach(s, state);
    }
}

TEST_P(JumpKeys, ActAfterTheScreensOwnResult) {
    const JumpCase& c = GetParam();
    harness::StationOptions options;
    if (c.from == GS_ERROR) options.spriteFailsForLoad = 1;  // the splash image
    Station s(options);
    ReachForJump(s, c.from);
    if (c.pageUp) s.TapKey(ft::kPageUp);
    if (c.pageDown) s.TapKey(ft::kPageDown);
    const bool go = c.click ? ft::ClickAt(s, ft::kNowhere) : s.Pass();
    EXPECT_EQ(go, c.from != GS_EXIT || !c.click);
    EXPECT_EQ(s.State(), c.to);
    EXPECT_EQ(s.Title(), c.title);
}

INSTANTIATE_TEST_SUITE_P(
    EveryState, JumpKeys,
    ::testing::Values(JumpCase{"SplashUp", GS_SPLASH, true, false, false, GS_EXIT, kSplashTitle},
                      JumpCase{"SplashDown", GS_SPLASH, false, true, false, GS_MAIN_MENU, kSplashTitle},
                      JumpCase{"SplashBothUpWins", GS_SPLASH, true, true, false, GS_EXIT, kSplashTitle},
                      JumpCase{"SplashClickAndDown", GS_SPLASH, false, true, true, GS_MAIN_MENU, kSplashTitle},
                      JumpCase{"SplashClickAndUp", GS_SPLASH, true, false, true, GS_EXIT, kSplashTitle},
                      JumpCase{"MenuUp", GS_MAIN_MENU, true, false, false, GS_SPLASH, kMenuTitle},
                      JumpCase{"MenuDown", GS_MAIN_MENU, false, true, false, GS_LOBBY, kMenuTitle},
                      JumpCase{"LobbyDown", GS_LOBBY, false, true, false, GS_BATTLE_INIT, kLobbyTitle},
                      JumpCase{"LobbyUpIsNoKey", GS_LOBBY, true, false, false, GS_LOBBY, kLobbyTitle},
                      JumpCase{"ErrorUp", GS_ERROR, true, false, false, GS_SPLASH, kErrorTitle},
                      JumpCase{"ErrorDown", GS_ERROR, false, true, false, GS_BATTLE, kErrorTitle},
                      JumpCase{"ErrorClickAndUp", GS_ERROR, true, false, true, GS_SPLASH, kErrorTitle},
                      JumpCase{"ErrorClick", GS_ERROR, false, false, true, GS_EXIT, kErrorTitle},
                      JumpCase{"BattleUp", GS_BATTLE, true, false, false, GS_MAIN_MENU, kBattleTitle},
                      JumpCase{"BattleDown", GS_BATTLE, false, true, false, GS_BATTLE_SHUTDOWN, kBattleTitle},
                      JumpCase{"BattleBothUpWins", GS_BATTLE, true, true, false, GS_MAIN_MENU, kBattleTitle},
                      JumpCase{"CreditsNone", GS_CREDITS, true, false, false, GS_CREDITS, "Kestrival - Main Menu"},
                      JumpCase{"ProfilesNone", GS_PROFILES, false, true, false, GS_PROFILES, "0"},
                      JumpCase{"ExitNone", GS_EXIT, true, true, false, GS_EXIT, "Kestrival - Main Menu"}),
    [](const ::testing::TestParamInfo<JumpCase>& info) { return std::string(info.param.name); });

TEST(BattleEnd, ShowsItsScreenForFiveSecondsOfFrameTimeThenTheLobby) {
    Station s;
    s.SetFrameSeconds(0.25);
    ReachForJump(s, GS_BATTLE);
    s.TapKey(ft::kPageDown);
    s.Pass();
    ASSERT_EQ(s.State(), GS_BATTLE_SHUTDOWN);
    // Esc pressed during the pause is not read until the pass is over.
    s.DuringNextPass([&s](int present) {
        if (present == 2) s.HoldEscape(true);
    });
    EXPECT_TRUE(s.Pass());
    EXPECT_EQ(s.State(), GS_LOBBY);
    // Frames at 0, 0.25 ... 5.0 s after the frame that entered the state: the
    // clock reads 5.0 only after the last of them.
    EXPECT_EQ(s.PresentsInPass(), 21);
    EXPECT_TRUE(s.DrewImage("Visuals\\QZ_BattleShutdown.jpg"));
    EXPECT_TRUE(s.Drawn().back().file == "Visuals\\QZ_BattleShutdown.jpg") << "no cursor during the pause";
    EXPECT_FALSE(s.Pass());
}

TEST(BattleEnd, ShowsTheSelectedProfilesNameAndTotals) {
    Station s;
    ReachForJump(s, GS_BATTLE);
    s.TapKey(ft::kPageDown);
    s.Pass();
    s.Pass();
    std::vector<std::string> texts;
    for (const auto& t : s.Texts()) texts.push_back(t.text);
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[0], "Team Zor");
    EXPECT_EQ(texts[1], "0");
    EXPECT_EQ(texts[2], "0");
}

// Clicks while the window lacks the focus do nothing on any screen.
struct FocusCase {
    const char* name;
    int state;
    Point at;
};
void PrintTo(const FocusCase& c, std::ostream* os) { *os << c.name; }


class ClickWithoutFocus : public ::testing::TestWithParam<FocusCase> {};

TEST_P(ClickWithoutFocus, IsNotSeen) {
    const FocusCase& c = GetParam();
    harness::StationOptions options;
    if (c.state == GS_ERROR) options.spriteFailsForLoad = 1;
    Station s(options);
    ReachForJump(s, c.state);
    s.SetFocus(false);
    ft::ClickAt(s, c.at);
    s.Pass();
    EXPECT_EQ(s.State(), c.state);
    EXPECT_FALSE(s.Exists("PlayerProfiles.pfl"));
    if (c.state == GS_LOBBY) {
        EXPECT_FALSE(s.DrewImage("visuals\\Return.MouseOver.jpg")) << "no hover images without the focus";
    }
    s.SetFocus(true);
    ft::ClickAt(s, c.at);
    EXPECT_NE(s.State(), c.state) << "the same click with the focus is taken";
}

INSTANTIATE_TEST_SUITE_P(EveryMenu, ClickWithoutFocus,
                         ::testing::Values(FocusCase{"Splash", GS_SPLASH, ft::kNowhere},
                                           FocusCase{"MainMenu", GS_MAIN_MENU, ft::kMenuCredits},
                                           FocusCase{"Credits", GS_CREDITS, ft::kCreditsReturn},
                                           FocusCase{"Profiles", GS_PROFILES, ft::kProfileBack},
                                           FocusCase{"Lobby", GS_LOBBY, ft::kLobbyReturn},
                                           FocusCase{"Error", GS_ERROR, ft::kNowhere}),
                         [](const ::testing::TestParamInfo<FocusCase>& info) { return std::string(info.param.name); });

TEST(Lobby, WithoutASessionOffersReturnHostAndJoinOnly) {
    Station s;
    ft::Reach(s, GS_LOBBY);
    s.MoveTo(ft::kLobbyReturn.x, ft::kLobbyReturn.y);
    s.Pass();
    ASSERT_EQ(s.Drawn().size(), 3u);  // background, Return hover, cursor
    EXPECT_EQ(s.Drawn()[1].file, "visuals\\Return.MouseOver.jpg");
    EXPECT_EQ(s.Drawn()[1].x, 60);
    EXPECT_EQ(s.Drawn()[1].y, 360);
    EXPECT_EQ(s.Drawn()[1].source, "0 0 215 140");
    // Host and Join show their hover images on their own places.
    for (auto [p, file, y] : {std::tuple{Point{100, 100}, "visuals\\Host.MouseOver.jpg", 44},
                              std::tuple{Point{100, 260}, "visuals\\Join.MouseOver.jpg", 205}}) {
        s.MoveTo(p.x, p.y);
        s.Pass();
        ASSERT_EQ(s.Drawn().size(), 3u);
        EXPECT_EQ(s.Drawn()[1].file, file);
        EXPECT_EQ(s.Drawn()[1].y, y);
    }
    // Where the characters and Play would be: nothing is offered without a session.
    for (Point p : {Point{100, 600}, Point{600, 600}}) {
        s.MoveTo(p.x, p.y);
        ft::ClickAt(s, p);
        EXPECT_EQ(s.Drawn().size(), 2u);
        EXPECT_EQ(s.State(), GS_LOBBY);
    }
}

// Hot spots include their right and bottom edges; the cursor reaches even
// pixels only, so each case is an even pixel on or just past an edge.
struct EdgeCase {
    const char* name;
    int state;
    Point at;
    int after;
};
void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }


class HotSpotEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(HotSpotEdges, BothEdgesBelongToTheSpot) {
    const EdgeCase& c = GetParam();
    Station s;
    ft::Reach(s, c.state);
    ft::ClickAt(s, c.at);
    EXPECT_EQ(s.State(), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Menus, HotSpotEdges,
    ::testing::Values(EdgeCase{"ExitTopLeft", GS_MAIN_MENU, {880, 654}, GS_EXIT},
                      EdgeCase{"ExitBottomRight", GS_MAIN_MENU, {976, 726}, GS_EXIT},
                      EdgeCase{"ExitPastRight", GS_MAIN_MENU, {978, 726}, GS_MAIN_MENU},
                      EdgeCase{"ExitPastBottom", GS_MAIN_MENU, {976, 728}, GS_MAIN_MENU},
                      EdgeCase{"ExitBeforeLeft", GS_MAIN_MENU, {878, 700}, GS_MAIN_MENU},
                      EdgeCase{"ProfilesRight", GS_MAIN_MENU, {764, 520}, GS_PROFILES},
                      EdgeCase{"ProfilesPastRight", GS_MAIN_MENU, {766, 520}, GS_MAIN_MENU},
                      EdgeCase{"ProfilesTop", GS_MAIN_MENU, {614, 496}, GS_PROFILES},
                      EdgeCase{"ProfilesAboveTop", GS_MAIN_MENU, {614, 494}, GS_MAIN_MENU},
                      EdgeCase{"CreditsBottom", GS_MAIN_MENU, {800, 626}, GS_CREDITS},
                      EdgeCase{"CreditsPastBottom", GS_MAIN_MENU, {800, 628}, GS_MAIN_MENU},
                      EdgeCase{"CreditsReturnBottomRight", GS_CREDITS, {568, 500}, GS_MAIN_MENU},
                      EdgeCase{"CreditsReturnPastRight", GS_CREDITS, {570, 500}, GS_CREDITS},
                      EdgeCase{"CreditsReturnPastBottom", GS_CREDITS, {568, 502}, GS_CREDITS},
                      EdgeCase{"CreditsReturnBeforeLeft", GS_CREDITS, {492, 480}, GS_CREDITS},
                      EdgeCase{"ProfileBackRight", GS_PROFILES, {132, 700}, GS_MAIN_MENU},
                      EdgeCase{"ProfileBackPastRight", GS_PROFILES, {134, 700}, GS_PROFILES},
                      EdgeCase{"LobbyReturnRight", GS_LOBBY, {274, 400}, GS_MAIN_MENU},
                      EdgeCase{"LobbyReturnBottomRight", GS_LOBBY, {274, 500}, GS_MAIN_MENU},
                      EdgeCase{"LobbyReturnPastRight", GS_LOBBY, {276, 400}, GS_LOBBY},
                      EdgeCase{"LobbyReturnLeft", GS_LOBBY, {60, 360}, GS_MAIN_MENU},
                      EdgeCase{"LobbyReturnPastLeft", GS_LOBBY, {58, 400}, GS_LOBBY}),
    [](const ::testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

// The exit screen ends in the first frame whose summed frame time is over
// ten seconds (ten exactly is not), or at a left press.
struct ExitCase {
    const char* name;
    double frameSeconds;
    int passesShown;  // passes on the exit screen that keep the program running
};
void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }


class ExitScreen : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitScreen, EndsAfterMoreThanTenSeconds) {
    const ExitCase& c = GetParam();
    Station s;
    ft::Reach(s, GS_MAIN_MENU);
    s.SetFrameSeconds(c.frameSeconds);
    ft::ClickAt(s, ft::kMenuExit);
    ASSERT_EQ(s.State(), GS_EXIT);
    for (int i = 0; i < c.passesShown; ++i) ASSERT_TRUE(s.Pass()) << "pass " << i;
    EXPECT_FALSE(s.Pass());
    EXPECT_EQ(s.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(FrameTimes, ExitScreen,
                         ::testing::Values(ExitCase{"TenExactlyKeepsIt", 2.5, 4}, ExitCase{"HalfSeconds", 0.5, 20},
                                           ExitCase{"OneLongFrame", 10.5, 0}, ExitCase{"ThreeSeconds", 3.0, 3}),
                         [](const ::testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

TEST(ExitScreenClick, EndsAtTheFirstLeftPressOnly) {
    Station s;
    ft::Reach(s, GS_MAIN_MENU);
    s.Pass();  // the release of the click that left the splash
    s.MoveTo(ft::kMenuExit.x, ft::kMenuExit.y);
    s.ButtonDown();
    EXPECT_TRUE(s.Pass());
    ASSERT_EQ(s.State(), GS_EXIT);
    // The press that chose Exit is still held: holding is no new press.
    EXPECT_TRUE(s.Pass());
    s.ButtonUp();
    EXPECT_TRUE(s.Pass());
    EXPECT_FALSE(s.Click());
    EXPECT_EQ(s.Stop(), 0);
}

// A background that cannot be drawn: the network log names the screen, and
// the screens that return states show the error screen.
struct DrawFailureCase {
    const char* name;
    int load;  // the image's place in the menus' load order
    int screen;
    const char* logLine;
    int after;
};
void PrintTo(const DrawFailureCase& c, std::ostream* os) { *os << c.name; }


class BackgroundCannotDraw : public ::testing::TestWithParam<DrawFailureCase> {};

TEST_P(BackgroundCannotDraw, LogsAndLeadsOn) {
    const DrawFailureCase& c = GetParam();
    harness::StationOptions options;
    options.spriteFailsForLoad = c.load;
    Station s(options);
    if (c.screen == GS_SPLASH) s.Pass();
    else {
        ft::Reach(s, GS_MAIN_MENU);
        if (c.screen != GS_MAIN_MENU) ft::ClickAt(s, c.screen == GS_LOBBY ? ft::kMenuLobby
                                                    : c.screen == GS_PROFILES ? ft::kMenuProfiles
                                                                              : ft::kMenuCredits);
        s.Pass();
    }
    EXPECT_EQ(s.State(), c.after);
    EXPECT_EQ(ft::NetLogAfterStart(s), std::vector<std::string>{c.logLine});
    if (c.after == GS_ERROR) {
        // The error screen on red, without the cursor.
        s.Pass();
        ASSERT_EQ(s.Drawn().size(), 1u);
        EXPECT_EQ(s.Drawn()[0].file, "Visuals\\ERROR_Screen.jpg");
        EXPECT_EQ(s.Clears(), std::vector<uint32_t>{0xFFFF0000u});
    }
    // Nothing of the failed screen is taken: a click changes nothing more.
    ft::ClickAt(s, ft::kNowhere);
    if (c.after == GS_ERROR) {
        EXPECT_EQ(s.Title(), kErrorTitle);
        EXPECT_EQ(s.State(), GS_EXIT) << "a click on the error screen leads to the exit screen";
    } else {
        EXPECT_EQ(s.State(), c.after);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Screens, BackgroundCannotDraw,
    ::testing::Values(DrawFailureCase{"Splash", 1, GS_SPLASH, "Failed to draw splash screen.", GS_ERROR},
                      DrawFailureCase{"MainMenu", 2, GS_MAIN_MENU, "Failed to draw Main Menu.", GS_ERROR},
                      DrawFailureCase{"Credits", 19, GS_CREDITS, "Failed to draw Credits.", GS_ERROR},
                      DrawFailureCase{"Lobby", 3, GS_LOBBY, "Failed to draw Lobby.", GS_LOBBY},
                      DrawFailureCase{"Profiles", 18, GS_PROFILES, "Failed to draw Profile Menu.", GS_PROFILES}),
    [](const ::testing::TestParamInfo<DrawFailureCase>& info) { return std::string(info.param.name); });

TEST(MissingImage, DrawsTheErrorTextureAndTheScreenStillWorks) {
    harness::StationOptions options;
    options.missingImages = {"Visuals\\QZ_Temp_Menu.jpg"};
    Station s(options);
    ft::Reach(s, GS_MAIN_MENU);
    s.Pass();
    ASSERT_FALSE(s.Drawn().empty());
    EXPECT_EQ(s.Drawn().front().file, "Visuals/error.bmp");
    ft::ClickAt(s, ft::kMenuCredits);
    EXPECT_EQ(s.State(), GS_CREDITS);
    EXPECT_TRUE(ft::NetLogAfterStart(s).empty());
}

TEST(MainLoop, EscAndTheCloseButtonEndEveryScreen) {
    for (int state : {GS_SPLASH, GS_MAIN_MENU, GS_LOBBY, GS_PROFILES, GS_CREDITS, GS_EXIT}) {
        for (bool close : {false, true}) {
            SCOPED_TRACE(testing::Message() << "state " << state << (close ? " close" : " esc"));
            Station s;
            ft::Reach(s, state);
            if (close) s.CloseWindow();
            else s.HoldEscape(true);
            // The close request takes one pass to turn into the quit message.
            bool go = s.Pass();
            if (close && go) go = s.Pass();
            EXPECT_FALSE(go);
            EXPECT_EQ(s.Stop(), 0);
        }
    }
}

}  // namespace
