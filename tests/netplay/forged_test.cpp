// Values from the other station outside their ranges: dropped, the last good
// value kept, and one log line when it begins and one when it ends.
#include "tests/netplay/NetplayTest.h"
#include <cmath>

#include "net/NetworkMgr.h"
#include "world/Player.h"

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
    EXPECT_TRUE(PeerOnlyUntil(
        [&] { return PeerLogHas(*peer, "C: Dropped a crate matrix out of range from the other station."); }));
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
    EXPECT_TRUE(PeerOnlyUntil(
        [&] { return PeerLogHas(*peer, "C: Dropped an effect event out of range from the other station."); }));
    EXPECT_EQ(peer->Ask("shown"), "0");
}

bool HostLogHas(harness::Station& s, const std::string& line) {
    return NetLogAfterStart(s.Lines("NetLog.txt")).find(line) != std::string::npos;
}

TEST_F(Forged, ANonFiniteLocationAndOutOfRangeStatesLeaveTheOtherFighterAsItWas) {
    HostAndJoin();
    StartBattle();
    PumpFrames(5);
    const Vec3 before = g_pPlayer2->GetPosition();
    const int movement = g_pPlayer2->GetMovement();
    ASSERT_EQ(peer->Ask("forge location"), "forged");
    ASSERT_EQ(peer->Ask("forge states"), "forged");
    EXPECT_TRUE(HostOnlyUntil([&] { return HostLogHas(*host, "H: Dropped a fighter state"); }));
    EXPECT_TRUE(HostLogHas(*host, "H: Dropped a fighter location out of range from the other station."));
    EXPECT_TRUE(HostLogHas(*host, "H: Dropped a fighter state out of range from the other station."));
    const Vec3 after = g_pPlayer2->GetPosition();
    EXPECT_TRUE(std::isfinite(after.x));
    EXPECT_EQ(after.z, before.z);
    EXPECT_EQ(g_pPlayer2->GetMovement(), movement);
    EXPECT_LE(g_pPlayer2->GetState(), 2);
    // The other station's next frames carry good values: each condition ends once.
    EXPECT_TRUE(Pump([&] {
        return HostLogHas(*host, "H: Values of a fighter location are in range again (") &&
               HostLogHas(*host, "H: Values of a fighter state are in range again (");
    }));
}

TEST_F(Forged, AnUnknownCharacterStartsTheOtherFighterAsSarn) {
    HostAndJoin();
    peer->Ask("click " + std::to_string(kKelv.x) + " " + std::to_string(kKelv.y));
    peer->Ask("click " + std::to_string(kPlay.x) + " " + std::to_string(kPlay.y));
    ASSERT_EQ(peer->Ask("forge character"), "forged");
    ASSERT_TRUE(HostOnlyUntil([&] { return Characters() == "0 7"; }));
    host->ClickAt(kSarn.x, kSarn.y);
    host->ClickAt(kPlay.x, kPlay.y);
    ASSERT_TRUE(Pump([&] { return host->State() == GS_BATTLE && peer->Int("state") == GS_BATTLE; }));
    EXPECT_EQ(g_pPlayer2->GetType(), 1);
    EXPECT_TRUE(HostLogHas(*host, "H: Dropped a character out of range from the other station."));
    // The forging station itself fights as nobody, without a model; nothing breaks.
    EXPECT_EQ(Split(peer->Ask("fighters"), ' ')[0], "0");
    PumpFrames(10);
}

TEST_F(Forged, ARunOfBadValuesOpenWhenTheSessionEndsIsNotClosedInTheNext) {
    const auto click = [](Point p) { return "click " + std::to_string(p.x) + " " + std::to_string(p.y); };
    // Here the other process hosts and this one joins.
    const auto joinBattle = [&] {
        peer->Ask(click(kHost));
        host->ClickAt(kJoin.x, kJoin.y);
        ASSERT_EQ(NetState(), NS_CLIENT);
        ASSERT_TRUE(Pump([&] { return ReadyFlags() == "0 0"; }));
        StartBattle();
    };
    joinBattle();
    PumpFrames(3);
    ASSERT_EQ(peer->Ask("forge health"), "forged");
    ASSERT_TRUE(HostOnlyUntil([&] { return HostLogHas(*host, "C: Dropped a health value out of range"); }));
    // The other station ends and says so: it is gone at once, whatever the
    // silence limit. The wait only ends a hang.
    peer.reset();
    ASSERT_TRUE(HostOnlyUntil([&] { return host->State() == GS_LOBBY; }, 60000));
    // A new host, a new session, a battle with good health values.
    peer = std::make_unique<Peer>(std::vector<std::string>{"--port", std::to_string(port)});
    ASSERT_EQ(peer->Ask("lobby"), std::to_string(GS_LOBBY));
    joinBattle();
    PumpFrames(10);
    const std::string log = NetLogAfterStart(host->Lines("NetLog.txt"));
    const size_t second = log.rfind("C: Successfully joined the session.");
    ASSERT_NE(second, log.find("C: Successfully joined the session."));
    EXPECT_EQ(log.find("in range again", second), std::string::npos) << log.substr(second);
}

}  // namespace
}  // namespace np
