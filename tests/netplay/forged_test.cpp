// Values from the other station outside their ranges: dropped, the last good
// value kept, and one log line when it begins and one when it ends.
#include "NetplayTest.h"
#include "net/NetworkMgr.h"

namespace np {
namespace {

using Forged = TwoStations;

bool PeerLogHas(Peer& peer, const std::string& line) { return peer.Ask("netlog").find(line) != std::string::npos; }

TEST_F(Forged, ANonFiniteCrateMatrixKeepsTheLastGoodOneOnTheClient) {
    HostAndJoin();
    StartBattle();
    ASSERT_TRUE(Pump([&] { return peer->Ask("crates") == Crates(); }));
    const std::string before = Crates();
    ASSERT_EQ(Forge("crate"), "forged");
    // Only the client runs: it draws the forged values' frame.
    for (int i = 0; i < 50 && !PeerLogHas(*peer, "C: Dropped a crate matrix out of range from the other station."); ++i)
        peer->Ask("pass 1");
    EXPECT_TRUE(PeerLogHas(*peer, "C: Dropped a crate matrix out of range from the other station."));
    EXPECT_EQ(peer->Ask("crates"), before);
    // Good values again: one line, not one per frame.
    EXPECT_TRUE(Pump([&] { return PeerLogHas(*peer, "C: Values of a crate matrix are in range again ("); }));
    const std::string log = peer->Ask("netlog");
    EXPECT_EQ(log.find("Dropped a crate"), log.rfind("Dropped a crate"));
}

TEST_F(Forged, AnEventAtANonFinitePlaceIsNotShown) {
    HostAndJoin();
    StartBattle();
    PumpFrames(2);
    ASSERT_EQ(Forge("event"), "forged");
    for (int i = 0; i < 50 && !PeerLogHas(*peer, "C: Dropped an effect event out of range from the other station."); ++i)
        peer->Ask("pass 1");
    EXPECT_TRUE(PeerLogHas(*peer, "C: Dropped an effect event out of range from the other station."));
    EXPECT_EQ(peer->Ask("shown"), "0");
}

}  // namespace
}  // namespace np
