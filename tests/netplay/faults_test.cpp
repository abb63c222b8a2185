// The two stations over a relay that drops, duplicates and reorders a tenth
// of the datagrams each way.
#include "net/NetworkMgr.h"
#include "platform/os/ScanCodes.h"
#include "tests/netplay/NetplayTest.h"

namespace np {
namespace {

// Runs the usual fixture, but the peer reaches the host through a relay that it sets up itself.
class BadNetwork : public TwoStations {
protected:
    void JoinThroughRelay() {
        host->ClickAt(kHost.x, kHost.y);
        // The relay must be in place before the join click below, so that the whole session, the
        // join included, goes through it.
        ASSERT_EQ(peer->Ask("relay 0.1 0.1 0.1 7"), "relay");
        peer->Ask("click " + std::to_string(kJoin.x) + " " + std::to_string(kJoin.y));
        ASSERT_EQ(peer->Int("netstate"), NS_CLIENT);
        // Lost datagrams can delay the lobby objects, so the join only counts once both stations
        // show each other's flags.
        ASSERT_TRUE(Pump([&] { return ReadyFlags() == "0 0" && peer->Ask("ready") == "0 0"; }));
    }
};

TEST_F(BadNetwork, LobbyBattleAndBattleEndStillAgree) {
    JoinThroughRelay();
    Type(*host, "over the relay");
    host->TapKey(plat::scan::Return);
    host->Pass();
    // The typed text comes back on the peer as its first chat line, with a leading space.
    EXPECT_TRUE(Pump([&] { return Split(peer->Ask("chat"))[0] == " over the relay"; }));
    StartBattle();
    EXPECT_TRUE(Pump([&] { return peer->Ask("crates") == Crates(); }));
    // Next ends the battle; the second pass runs the battle end back to the lobby, and the peer is
    // sent the same key.
    host->TapKey(plat::scan::Next);
    host->Pass();
    host->Pass();
    peer->Ask("key " + std::to_string(plat::scan::Next));
    peer->Ask("pass 1");
    EXPECT_TRUE(Pump([&] { return Characters() == "0 0" && peer->Ask("characters") == "0 0"; }));
    StartBattle(kKelv, kKelv);
    // The relay's answer is two numbers separated by a space.
    const std::vector<std::string> relayed = Split(peer->Ask("relayed"), ' ');
    ASSERT_EQ(relayed.size(), 2u);
    EXPECT_GT(std::stoi(relayed[1]), 0);  // datagrams were dropped
}

}  // namespace
}  // namespace np
