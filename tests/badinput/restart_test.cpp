// A station killed in the lobby or in a battle and started again: the one
// that stayed sees the loss, the new process finds the session (or hosts it
// anew) and a battle starts between the two.
#include "tests/netplay/LossTest.h"
#include "net/NetworkMgr.h"

namespace np {
namespace {

enum class Killed { Client, Host };
enum class During { Lobby, Battle };

struct Restart {
    Killed killed;
    During during;
};

void PrintTo(const Restart& r, std::ostream* out) {
    *out << (r.killed == Killed::Client ? "client" : "host") << " killed in the "
         << (r.during == During::Lobby ? "lobby" : "battle");
}

std::string Click(Point p) { return "click " + std::to_string(p.x) + " " + std::to_string(p.y); }

class PeerRestart : public LossTest, public ::testing::WithParamInterface<Restart> {
protected:
    // The other process takes the role of the killed station.
    void Session(Killed killed) {
        if (killed == Killed::Client) {
            if (NetState() != NS_HOST) host->ClickAt(kHost.x, kHost.y);
            ASSERT_EQ(NetState(), NS_HOST);
            peer->Ask(Click(kJoin));
            ASSERT_EQ(peer->Int("netstate"), NS_CLIENT);
        } else {
            peer->Ask(Click(kHost));
            ASSERT_EQ(peer->Int("netstate"), NS_HOST);
            host->ClickAt(kJoin.x, kJoin.y);
            ASSERT_EQ(NetState(), NS_CLIENT);
        }
        ASSERT_TRUE(Pump([&] { return ReadyFlags() == "0 0" && peer->Ask("ready") == "0 0"; }));
    }
};

TEST_P(PeerRestart, TheStationThatStayedPlaysAgainWithTheNewProcess) {
    const Restart r = GetParam();
    Session(r.killed);
    if (r.during == During::Battle) StartBattle();
    PumpFrames(5);
    peer->Kill();
    const bool client = r.killed == Killed::Client;
    const std::string lost = client ? "H: The other station is gone.|" : "C: The host is gone.|";
    EXPECT_TRUE(HostOnlyUntil(
        [&] {
            return NetLogAfterStart(host->Lines("NetLog.txt")).find(lost) != std::string::npos &&
                   host->State() == GS_LOBBY;
        },
        kLossWaitMs));
    EXPECT_EQ(NetState(), client ? NS_HOST : NS_FAILED);
    // The other objects are gone with their station.
    EXPECT_EQ(ReadyFlags(), "0 -1");
    EXPECT_FALSE(host->Exists("PlayerProfiles.pfl"));

    peer = std::make_unique<Peer>(std::vector<std::string>{"--port", std::to_string(port)});
    ASSERT_EQ(peer->Ask("lobby"), std::to_string(GS_LOBBY));
    Session(r.killed);
    StartBattle();
    PumpFrames(10);
    EXPECT_EQ(host->State(), GS_BATTLE);
    EXPECT_EQ(peer->Int("state"), GS_BATTLE);
    // Sarn here, the new process's Kelv there.
    const std::vector<std::string> fighters = Split(Fighters(), ' ');
    ASSERT_GE(fighters.size(), 8u);
    EXPECT_EQ(fighters[0], "1");
    EXPECT_EQ(fighters[4], "2");
}

// A client killed in a battle and replaced is in the netplay peer-loss tests.
INSTANTIATE_TEST_SUITE_P(EveryMoment, PeerRestart,
                         ::testing::Values(Restart{Killed::Client, During::Lobby}, Restart{Killed::Host, During::Lobby},
                                           Restart{Killed::Host, During::Battle}),
                         [](const ::testing::TestParamInfo<Restart>& info) {
                             return std::string(info.param.killed == Killed::Client ? "Client" : "Host") +
                                    (info.param.during == During::Lobby ? "InLobby" : "InBattle");
                         });

}  // namespace
}  // namespace np
