// Scripted steps shared by the front-end tests: where each button is, and
// how a player reaches each screen from the splash screen.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/GameMain.h"
#include "tests/support/Station.h"

namespace ft {

struct Point {
    int x, y;
};

// Inside each hot spot (the cursor moves in steps of two pixels).
constexpr Point kMenuLobby{600, 400};
constexpr Point kMenuProfiles{650, 520};
constexpr Point kMenuCredits{800, 600};
constexpr Point kMenuExit{900, 700};
constexpr Point kCreditsReturn{530, 480};
constexpr Point kProfileNew{100, 280};
constexpr Point kProfilePrevious{100, 420};
constexpr Point kProfileNext{100, 540};
constexpr Point kProfileBack{100, 680};
constexpr Point kLobbyReturn{100, 400};
constexpr Point kNowhere{20, 20};

constexpr uint8_t kPageUp = 201;
constexpr uint8_t kPageDown = 209;

inline bool ClickAt(harness::Station& s, Point p) { return s.ClickAt(p.x, p.y); }

// Walks from the splash screen to the state by the buttons a player uses.
inline void Reach(harness::Station& s, int state) {
    ASSERT_TRUE(s.Started());
    s.Pass();
    if (state == GS_SPLASH) return;
    ClickAt(s, kNowhere);
    if (state == GS_MAIN_MENU) return;
    switch (state) {
        case GS_LOBBY: ClickAt(s, kMenuLobby); break;
        case GS_PROFILES: ClickAt(s, kMenuProfiles); break;
        case GS_CREDITS: ClickAt(s, kMenuCredits); break;
        case GS_EXIT: ClickAt(s, kMenuExit); break;
        default: FAIL() << "no player path to state " << state;
    }
    ASSERT_EQ(s.State(), state);
}

// The network log's lines after the start-up banner and the kit's line.
inline std::vector<std::string> NetLogAfterStart(const harness::Station& s) {
    std::vector<std::string> lines = s.Lines("NetLog.txt");
    const std::vector<std::string> start = {"", "", "//", "// NEW SESSION", "//", "", "Net-Z object created successfully"};
    if (lines.size() >= start.size() && std::equal(start.begin(), start.end(), lines.begin()))
        lines.erase(lines.begin(), lines.begin() + static_cast<long>(start.size()));
    return lines;
}

}  // namespace ft
