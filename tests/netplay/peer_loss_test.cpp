// A station that goes away during a battle (killed, as a crash or a pulled
// cable leaves it): the remaining station ends the battle through the battle
// end, back to the lobby, without touching the profile file.
#include "net/NetworkMgr.h"
#include "tests/netplay/LossTest.h"

namespace np {
namespace {

using PeerLoss = LossTest;

std::string Click(Point p) { return "click " + std::to_string(p.x) + " " + std::to_string(p.y); }

TEST_F(PeerLoss, AClientKilledMidBattleEndsTheHostsBattleAndTheSessionStays) {
    HostAndJoin();
    StartBattle();
    PumpFrames(5);
    peer->Kill();
    EXPECT_TRUE(HostOnlyUntil([&] { return host->State() == GS_LOBBY; }, kLossWaitMs));
    EXPECT_NE(NetLogAfterStart(host->Lines("NetLog.txt")).find("H: The other station is gone.|"), std::string::npos);
    EXPECT_EQ(NetState(), NS_HOST);
    EXPECT_FALSE(host->Exists("PlayerProfiles.pfl"));
    // A new station joins the same session and a battle starts again.
    peer = std::make_unique<Peer>(std::vector<std::string>{"--port", std::to_string(port)});
    peer->Ask("lobby");
    peer->Ask(Click(kJoin));
    ASSERT_EQ(peer->Int("netstate"), NS_CLIENT);
    ASSERT_TRUE(Pump([&] { return ReadyFlags() == "0 0"; }));
    StartBattle();
}

TEST_F(PeerLoss, AHostKilledMidBattleLeavesTheClientFailedInTheLobby) {
    // Here the other process hosts and this one joins.
    peer->Ask(Click(kHost));
    ASSERT_EQ(peer->Int("netstate"), NS_HOST);
    host->ClickAt(kJoin.x, kJoin.y);
    ASSERT_EQ(NetState(), NS_CLIENT);
    ASSERT_TRUE(Pump([&] { return ReadyFlags() == "0 0"; }));
    StartBattle();
    PumpFrames(5);
    peer->Kill();
    EXPECT_TRUE(HostOnlyUntil([&] { return host->State() == GS_LOBBY; }, kLossWaitMs));
    EXPECT_EQ(NetState(), NS_FAILED);
    EXPECT_NE(NetLogAfterStart(host->Lines("NetLog.txt")).find("C: The host is gone.|"), std::string::npos);
    EXPECT_FALSE(host->Exists("PlayerProfiles.pfl"));
    host->Pass();
    EXPECT_EQ(host->Title(), "Kestrival - FAILED to find a Session");
    // Host is offered again and works.
    host->ClickAt(kHost.x, kHost.y);
    EXPECT_EQ(NetState(), NS_HOST);
    EXPECT_EQ(host->State(), GS_LOBBY);
}

}  // namespace
}  // namespace np
