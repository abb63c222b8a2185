// The host station told to end (its window closed) or losing its display
// during a battle, in a battle frame or in one of the two timed pauses that
// take no messages (the victory display after a fall, the battle end
// screen): the pause ends at once, the loop ends within two passes with the
// exit code of the way it ended and draws no frame in them, and the other
// station sees it gone as it sees a station that quits.
#include <chrono>
#include <ostream>

#include "net/NetworkMgr.h"
#include "platform/os/Headless.h"
#include "platform/os/Os.h"
#include "tests/netplay/NetplayTest.h"

namespace np {
namespace {

namespace hl = plat::headless;

enum class Where { BattleFrame, VictoryDisplay, BattleEnd };

struct ExitCase {
    const char* name;
    Where where;
    void (*leave)();
    int exitCode;
};

const ExitCase kCases[] = {
    {"DisplayLostInABattleFrame", Where::BattleFrame, &hl::LoseDisplay, plat::kExitDisplayLost},
    {"DisplayLostInTheVictoryDisplay", Where::VictoryDisplay, &hl::LoseDisplay, plat::kExitDisplayLost},
    {"DisplayLostOnTheBattleEnd", Where::BattleEnd, &hl::LoseDisplay, plat::kExitDisplayLost},
    {"WindowClosedInABattleFrame", Where::BattleFrame, &hl::RequestClose, 0},
    {"WindowClosedInTheVictoryDisplay", Where::VictoryDisplay, &hl::RequestClose, 0},
    {"WindowClosedOnTheBattleEnd", Where::BattleEnd, &hl::RequestClose, 0},
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class BattleExit : public TwoStations, public ::testing::WithParamInterface<ExitCase> {
protected:
    // One pass of the host with the case's event at its third present (a
    // battle frame presents once: there at its first); the presents it made.
    int PassWithEvent(int atPresent) {
        host->DuringNextPass([this, atPresent](int present) {
            if (present == atPresent) GetParam().leave();
        });
        host->Pass();
        return host->PresentsInPass();
    }
};

TEST_P(BattleExit, EndsWithinTwoPassesAndTheOtherStationSeesItGone) {
    const ExitCase& c = GetParam();
    HostAndJoin();
    StartBattle();
    PumpFrames(3);
    int presents = 0;
    if (c.where == Where::BattleFrame) {
        presents = PassWithEvent(1);
    } else {
        // The host's fighter loses head health while L is held; the pass in
        // which it falls holds the victory display.
        hl::SetAsyncKey(plat::kVkL, true);
        for (int i = 0; i < 400 && host->State() == GS_BATTLE; ++i) {
            if (c.where == Where::VictoryDisplay) presents = PassWithEvent(3);
            else host->Pass();
            peer->Ask("pass 1");
        }
        hl::SetAsyncKey(plat::kVkL, false);
        ASSERT_EQ(host->State(), GS_BATTLE_SHUTDOWN);
        if (c.where == Where::BattleEnd) {
            ASSERT_GT(host->PresentsInPass(), 60) << "the victory display ran whole";
            presents = PassWithEvent(3);
        }
    }
    // Far less than a second of the victory display's twelve or the battle
    // end's five.
    EXPECT_LE(presents, 5);
    int passes = 0, presentsAfter = 0;
    const auto pass = [&] {
        const bool go = host->Pass();
        presentsAfter += host->PresentsInPass();
        return go;
    };
    while (pass() && passes < 10) ++passes;
    EXPECT_LE(passes, 1);
    // Nobody sees a frame of a game on its way out, and one can cost seconds.
    EXPECT_EQ(presentsAfter, 0);
    EXPECT_EQ(host->Stop(), c.exitCode);
    EXPECT_EQ(plat::DisplayLost(), c.exitCode == plat::kExitDisplayLost);

    // The other station: the host is gone, its battle ends through the battle
    // end and it waits in the lobby with its session failed. The limit only
    // ends a hang.
    bool back = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!back && std::chrono::steady_clock::now() < end) {
        peer->Ask("pass 1");
        back = peer->Int("state") == GS_LOBBY && peer->Int("netstate") == NS_FAILED;
    }
    EXPECT_TRUE(back) << "state " << peer->Int("state") << ", network state " << peer->Int("netstate");
    EXPECT_NE(peer->Ask("netlog").find("C: The host is gone.|"), std::string::npos) << peer->Ask("netlog");
}

INSTANTIATE_TEST_SUITE_P(Cases, BattleExit, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace np
