// Hosting and joining from the lobby, the network log of each side, the
// titles by role, and a station that goes away.
#include "net/NetworkMgr.h"
#include "platform/os/ScanCodes.h"
#include "tests/netplay/LossTest.h"

namespace np {
namespace {

using Session = TwoStations;

TEST_F(Session, HostAndJoinWriteTheirLinesInOrder) {
    EXPECT_EQ(host->Title(), "Kestrival - LOBBY... 1 to HOST, 2 to CLIENT");
    HostAndJoin();
    EXPECT_EQ(NetLogAfterStart(host->Lines("NetLog.txt")),
              "H: You have just successfully initialized the server.|H: local player created created.|"
              "H: local player Published.|H: Chat Line created.|H: Chat Line Published.|");
    EXPECT_EQ(peer->Ask("netlog"),
              "C: The session was found.|C: Successfully joined the session.|C: local player created created.|"
              "C: local player Published.|C: Chat Line created.|C: Chat Line Published.|");
    PumpFrames(1);
    EXPECT_EQ(host->Title(), "Kestrival - Game Running as HOST");
    EXPECT_EQ(peer->Ask("title"), "Kestrival - Game Running as CLIENT");
    // The pressed buttons sit on their own places; Host and Join take no second click.
    bool hostPressed = false;
    for (const harness::DrawnImage& d : host->Drawn())
        hostPressed |= d.file == "visuals\\Host.Pressed.jpg" && d.x == 60 && d.y == 44;
    EXPECT_TRUE(hostPressed);
    EXPECT_NE(peer->Ask("images").find("visuals\\Join.Pressed.jpg@60,205|"), std::string::npos);
    host->ClickAt(kJoin.x, kJoin.y);
    peer->Ask("click " + std::to_string(kHost.x) + " " + std::to_string(kHost.y));
    EXPECT_EQ(NetState(), NS_HOST);
    EXPECT_EQ(peer->Int("netstate"), NS_CLIENT);
}

TEST_F(Session, JoinWithoutAHostFailsAndMayBeTriedAgain) {
    peer->Ask("click " + std::to_string(kJoin.x) + " " + std::to_string(kJoin.y));
    EXPECT_EQ(peer->Int("netstate"), NS_NONE);
    EXPECT_EQ(peer->Ask("netlog"), "C: Failed to find the session.|Failed to Start Session as CLIENT.|");
    EXPECT_EQ(peer->Int("state"), GS_LOBBY);
    // Now a host is there: the same button joins.
    host->ClickAt(kHost.x, kHost.y);
    peer->Ask("click " + std::to_string(kJoin.x) + " " + std::to_string(kJoin.y));
    EXPECT_EQ(peer->Int("netstate"), NS_CLIENT);
}

TEST_F(Session, ReturnKeepsTheSession) {
    HostAndJoin();
    peer->Ask("click " + std::to_string(kReturn.x) + " " + std::to_string(kReturn.y));
    EXPECT_EQ(peer->Int("state"), GS_MAIN_MENU);
    peer->Ask("lobby");
    EXPECT_EQ(peer->Int("state"), GS_LOBBY);
    EXPECT_EQ(peer->Int("netstate"), NS_CLIENT);
    EXPECT_EQ(peer->Ask("title"), "Kestrival - Game Running as CLIENT");
}

using SessionLoss = LossTest;

TEST_F(SessionLoss, APeerGoneFromTheLobbyLeavesTheHostOpenForTheNext) {
    HostAndJoin();
    peer->Kill();
    // The kit's time-out, then one line; the host keeps its session.
    const auto gone = [&] {
        host->Pass();
        const std::string log = NetLogAfterStart(host->Lines("NetLog.txt"));
        return log.find("H: The other station is gone.") != std::string::npos;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLossWaitMs);
    while (!gone() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(gone());
    EXPECT_EQ(NetState(), NS_HOST);
    EXPECT_EQ(ReadyFlags(), "0 -1");
    // A new station joins the same session.
    peer = std::make_unique<Peer>(std::vector<std::string>{"--port", std::to_string(port)});
    peer->Ask("lobby");
    peer->Ask("click " + std::to_string(kJoin.x) + " " + std::to_string(kJoin.y));
    EXPECT_EQ(peer->Int("netstate"), NS_CLIENT);
    EXPECT_TRUE(Pump([&] { return ReadyFlags() == "0 0"; }));
}

TEST_F(Session, AClientWhoseHostIsGoneFailsAndMayHostOrJoinAgain) {
    HostAndJoin();
    // The host's station stops and says so: the client sees it gone at once.
    // The limit only ends a hang.
    host.reset();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (peer->Int("netstate") != NS_FAILED && std::chrono::steady_clock::now() < end) peer->Ask("pass 1");
    EXPECT_EQ(peer->Int("netstate"), NS_FAILED);
    EXPECT_NE(peer->Ask("netlog").find("C: The host is gone.|"), std::string::npos);
    EXPECT_EQ(peer->Ask("title"), "Kestrival - FAILED to find a Session");
    // Host is offered and taken again.
    peer->Ask("click " + std::to_string(kHost.x) + " " + std::to_string(kHost.y));
    EXPECT_EQ(peer->Int("netstate"), NS_HOST);
    EXPECT_EQ(peer->Int("state"), GS_LOBBY);
}

}  // namespace
}  // namespace np

namespace np {
namespace {

using HostFailure = TwoStations;

TEST_F(HostFailure, GoesToTheErrorScreenWhoseJumpKeyFindsNoBattleAndHostingWorksAfter) {
    // The kit cannot make the player object: the session exists, the state says failed.
    netkit::SetAllocFailure([](const char* tag, int) { return std::string(tag) == "NetObjectDDL"; });
    host->ClickAt(kHost.x, kHost.y);
    netkit::SetAllocFailure({});
    EXPECT_EQ(NetState(), NS_FAILED);
    EXPECT_EQ(host->State(), GS_ERROR);
    EXPECT_EQ(NetLogAfterStart(host->Lines("NetLog.txt")),
              "H: You have just successfully initialized the server.|H: Failed to create local player object.|"
              "Failed to Start Session as HOST.|");
    // Page Down on the error screen: a battle with nothing loaded, then its end.
    host->TapKey(plat::scan::Next);
    host->Pass();
    EXPECT_EQ(host->State(), GS_BATTLE);
    for (int i = 0; i < 5; ++i) host->Pass();
    host->TapKey(plat::scan::Next);
    host->Pass();
    host->Pass();
    EXPECT_EQ(host->State(), GS_LOBBY);
    // After the failure Host is taken again, on a fresh kit object, and a station joins.
    host->ClickAt(kHost.x, kHost.y);
    EXPECT_EQ(NetState(), NS_HOST);
    peer->Ask("click " + std::to_string(kJoin.x) + " " + std::to_string(kJoin.y));
    EXPECT_EQ(peer->Int("netstate"), NS_CLIENT);
}

}  // namespace
}  // namespace np
