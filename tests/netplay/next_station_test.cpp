// The station that joins after another left, or after a battle: nothing of
// the battle or of the station before it reaches it. No event or stun of an
// old hit, no ready flag or health of an ended battle, and its greeting shows.
#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "net/NetClasses.h"
#include "net/NetworkMgr.h"
#include "platform/netkit/Kit.h"
#include "tests/netplay/NetplayTest.h"
#include "world/Player.h"

namespace np {
namespace {

std::string Click(Point p) { return "click " + std::to_string(p.x) + " " + std::to_string(p.y); }

class NextStation : public TwoStations {
protected:
    std::unique_ptr<Peer> StartPeer() {
        auto next = std::make_unique<Peer>(std::vector<std::string>{"--port", std::to_string(port)});
        EXPECT_EQ(next->Ask("lobby"), std::to_string(GS_LOBBY));
        return next;
    }
    bool HostLogHas(const std::string& line) {
        return NetLogAfterStart(host->Lines("NetLog.txt")).find(line) != std::string::npos;
    }
    // The client's own fighter's action, as it has it.
    int PeerOwnAction() { return std::atoi(Split(peer->Ask("actions"))[0].c_str()); }
    // The host's hit tests found a body hit on the client's fighter: its
    // number and event, for the host's next exchange.
    static void HostHitsTheClient() {
        CNetworkMgr* net = CNetworkMgr::Get();
        const Vec3 at = g_pPlayer2->GetPosition() + Vec3(0, 1.2f, 0.1f);
        net->QueueEvent(EVT_BODY_HIT, at.x, at.y, at.z, false, net->CountBodyHit(true));
    }
    // The new station, refused or not while the host was not in its lobby,
    // joins the lobby and plays a battle with the host.
    void JoinsAndPlays(std::unique_ptr<Peer> next) {
        peer = std::move(next);
        if (peer->Int("netstate") != NS_CLIENT) peer->Ask(Click(kJoin));
        ASSERT_EQ(peer->Int("netstate"), NS_CLIENT);
        ASSERT_TRUE(Pump([&] { return ReadyFlags() == "0 0" && peer->Ask("ready") == "0 0"; }));
        EXPECT_EQ(peer->Ask("health"), "none");
        StartBattle();
    }
    // What the new station shows while the host is not in its lobby: never
    // the host ready, and Play starts no battle there alone.
    void ExpectNotShownTheBattle(Peer& next) {
        const std::vector<std::string> ready = Split(next.Ask("ready"), ' ');
        ASSERT_EQ(ready.size(), 2u);
        EXPECT_NE(ready[1], "1");
        next.Ask(Click(kKelv));
        next.Ask(Click(kPlay));
        next.Ask("pass 2");
        const int state = next.Int("state");
        EXPECT_TRUE(state != GS_BATTLE_INIT && state != GS_BATTLE) << state;
        EXPECT_EQ(next.Ask("health"), "none");
    }
};

// How the last hit of the battle before was left on the host.
struct LastHit {
    const char* name;
    bool sent;  // its event went out; otherwise it was found in the frame the client's leaving reached the host
};

std::ostream& operator<<(std::ostream& out, const LastHit& c) { return out << c.name; }

class NextBattle : public NextStation, public ::testing::WithParamInterface<LastHit> {};

TEST_P(NextBattle, NothingOfTheLastBattlesHitsReachesTheNextClientAndItsFirstHitStuns) {
    HostAndJoin();
    StartBattle();
    PumpFrames(3);
    if (GetParam().sent) {
        HostHitsTheClient();
        PumpFrames(3);
        peer.reset();
        ASSERT_TRUE(HostOnlyUntil([&] { return host->State() == GS_LOBBY; }));
    } else {
        peer.reset();
        // A hit before every frame until the leaving ends the battle: the
        // last one is found in the frame that notices it.
        HostHitsTheClient();
        ASSERT_TRUE(HostOnlyUntil([&] {
            if (host->State() == GS_BATTLE) HostHitsTheClient();
            return host->State() == GS_LOBBY;
        }));
    }
    ASSERT_TRUE(HostLogHas("H: The other station is gone."));
    JoinsAndPlays(StartPeer());
    for (int frame = 0; frame < 20; ++frame) {
        SCOPED_TRACE(frame);
        PumpFrames(1);
        ASSERT_NE(PeerOwnAction(), ACT_HITSTUN);
    }
    EXPECT_EQ(peer->Ask("shown"), "0");
    HostHitsTheClient();
    EXPECT_TRUE(Pump([&] { return PeerOwnAction() == ACT_HITSTUN; }));
    EXPECT_EQ(peer->Ask("shown"), "1");
}

INSTANTIATE_TEST_SUITE_P(Cases, NextBattle,
                         ::testing::Values(LastHit{"EventSent", true}, LastHit{"FoundAsTheClientLeft", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NextStation, AStationJoiningInTheBattleEndPauseIsNotShownTheEndedBattle) {
    HostAndJoin();
    StartBattle();
    PumpFrames(3);
    std::unique_ptr<Peer> next = StartPeer();
    peer.reset();
    // The pause runs inside one pass of the host; its clock stands still
    // until the new station's join has ended one way or the other.
    bool asked = false, answered = false;
    std::chrono::steady_clock::time_point askedAt;
    const auto duringPause = [&](int) {
        if (host->State() != GS_BATTLE_SHUTDOWN || answered) return;
        if (!asked) {
            asked = true;
            askedAt = std::chrono::steady_clock::now();
            host->SetFrameSeconds(0.0);
            next->Send(Click(kJoin));
            return;
        }
        std::string answer;
        // The limit only ends a hang.
        const bool hung = std::chrono::steady_clock::now() - askedAt > std::chrono::minutes(2);
        if (!next->Answer(answer, 1) && !hung) return;
        answered = true;
        EXPECT_EQ(host->State(), GS_BATTLE_SHUTDOWN);
        ExpectNotShownTheBattle(*next);
        host->SetFrameSeconds(1.0 / 60.0);
    };
    host->DuringNextPass(duringPause);
    ASSERT_TRUE(HostOnlyUntil([&] {
        host->DuringNextPass(duringPause);
        return host->State() == GS_LOBBY;
    }));
    ASSERT_TRUE(answered);
    EXPECT_TRUE(HostLogHas("H: The other station is gone."));
    JoinsAndPlays(std::move(next));
}

TEST_F(NextStation, ALeavingAndAJoinThatReachTheHostInOneFrameEndTheBattleFirst) {
    HostAndJoin();
    StartBattle();
    PumpFrames(3);
    std::unique_ptr<Peer> next = StartPeer();
    netkit::Kit* kit = netkit::Kit::Get();
    peer.reset();
    const uint64_t before = kit->Stats().messagesReceived;
    next->Send(Click(kJoin));
    // The host holds still until the join is through or waits for the host:
    // then both the leaving and the new station reach its next frame.
    std::string answer;
    const auto hung = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    bool answered = false;
    while (!answered && !kit->JoinerWaiting() && std::chrono::steady_clock::now() < hung)
        answered = next->Answer(answer, 5);
    // Taken at once: its hello and its two lobby objects are in.
    const bool joined = answered && next->Int("netstate") == NS_CLIENT;
    while (joined && kit->Stats().messagesReceived < before + 3 && std::chrono::steady_clock::now() < hung)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    host->Pass();
    if (!answered) {
        ASSERT_TRUE(next->Answer(answer, 120000));
    }
    ExpectNotShownTheBattle(*next);
    EXPECT_TRUE(HostLogHas("H: The other station is gone."));
    ASSERT_TRUE(HostOnlyUntil([&] { return host->State() == GS_LOBBY; }));
    JoinsAndPlays(std::move(next));
}

// The other station changes: the next one's greeting shows, though it is the
// same line as the last one received.
struct Change {
    const char* name;
    bool hostStays;  // the client leaves and another joins; otherwise the host goes and the client joins another
};

std::ostream& operator<<(std::ostream& out, const Change& c) { return out << c.name; }

class Greeting : public NextStation, public ::testing::WithParamInterface<Change> {};

TEST_P(Greeting, TheNextStationsGreetingShows) {
    const auto greetings = [] {
        int n = 0;
        for (const std::string& line : Split(ChatHistory())) n += line == "Hullo There...";
        return n;
    };
    if (GetParam().hostStays) {
        HostAndJoin();
    } else {
        peer->Ask(Click(kHost));
        host->ClickAt(kJoin.x, kJoin.y);
        ASSERT_EQ(NetState(), NS_CLIENT);
    }
    ASSERT_TRUE(Pump([&] { return greetings() == 1; }));
    peer.reset();
    const char* gone = GetParam().hostStays ? "H: The other station is gone." : "C: The host is gone.";
    ASSERT_TRUE(HostOnlyUntil([&] { return HostLogHas(gone); }));
    peer = StartPeer();
    if (GetParam().hostStays) {
        peer->Ask(Click(kJoin));
        ASSERT_EQ(peer->Int("netstate"), NS_CLIENT);
    } else {
        peer->Ask(Click(kHost));
        host->ClickAt(kJoin.x, kJoin.y);
        ASSERT_EQ(NetState(), NS_CLIENT);
    }
    EXPECT_TRUE(Pump([&] { return greetings() == 2; }));
}

INSTANTIATE_TEST_SUITE_P(Cases, Greeting,
                         ::testing::Values(Change{"ClientLeaves", true}, Change{"HostLost", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace np
