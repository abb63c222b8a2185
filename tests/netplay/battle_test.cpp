// The battle between two stations: its start, its objects, the end back to
// the lobby and a second battle in the same session.
#include "tests/netplay/NetplayTest.h"
#include "frontend/Hud.h"
#include "net/ChatBox.h"
#include "render/ParticleManager.h"
#include "net/NetClasses.h"
#include "net/NetworkMgr.h"
#include "platform/os/Headless.h"
#include "platform/os/ScanCodes.h"

namespace np {
namespace {

using Battle = TwoStations;

template <class T>
int Count(bool master) {
    int n = 0;
    for (netkit::Selection<T> it; !it.EndReached(); ++it) n += (*it)->IsADuplicationMaster() == master;
    return n;
}

TEST_F(Battle, StartMakesEachStationsObjectsWithTheirLogLines) {
    HostAndJoin();
    StartBattle();
    const std::string hostLog = NetLogAfterStart(host->Lines("NetLog.txt"));
    EXPECT_NE(hostLog.find("H: Chat Line Published.|H: Health created.|H: Health Published.|H: Event Object created.|"
                           "H: Event Object Published.|H: States created.|H: States Published.|"),
              std::string::npos)
        << hostLog;
    const std::string peerLog = peer->Ask("netlog");
    EXPECT_NE(peerLog.find("C: Chat Line Published.|C: Event Object created.|C: Event Object Published.|"
                           "C: States created.|C: States Published.|"),
              std::string::npos)
        << peerLog;
    ASSERT_TRUE(Pump([&] { return Count<NetStates>(false) == 1 && Count<NetEvent>(false) == 1; }));
    EXPECT_EQ(Count<NetHealth>(true), 1);
    EXPECT_EQ(Count<NetEvent>(true), 1);
    EXPECT_EQ(Count<NetStates>(true), 1);
    EXPECT_EQ(host->Title(), "Kestrival - Game Running as HOST");
    EXPECT_EQ(peer->Ask("title"), "Kestrival - Game Running as CLIENT");
    // The chat box went with the lobby.
    EXPECT_EQ(CChatBox::Get(), nullptr);
}

TEST_F(Battle, EndReturnsBothToTheLobbyClearedAndASecondBattleStarts) {
    HostAndJoin();
    StartBattle();
    PumpFrames(3);
    // The battle end: five seconds of the end screen within one pass.
    host->TapKey(plat::scan::Next);
    host->Pass();
    EXPECT_EQ(host->State(), GS_BATTLE_SHUTDOWN);
    host->Pass();
    EXPECT_GE(host->PresentsInPass(), 300);
    EXPECT_EQ(host->State(), GS_LOBBY);
    peer->Ask("key " + std::to_string(plat::scan::Next));
    EXPECT_EQ(peer->Int("pass 1"), GS_LOBBY);
    // No character, nobody ready, on either station; the battle's objects gone.
    EXPECT_TRUE(Pump([&] {
        return Characters() == "0 0" && ReadyFlags() == "0 0" && peer->Ask("characters") == "0 0" &&
               peer->Ask("ready") == "0 0";
    }));
    EXPECT_EQ(Count<NetHealth>(true) + Count<NetStates>(true) + Count<NetStates>(false), 0);
    EXPECT_EQ(g_nCrateCount, 0);
    EXPECT_FALSE(host->DrewImage("visuals\\Play.On.jpg"));
    // A new chat box: the other station's last line is its first line again.
    EXPECT_EQ(Split(ChatHistory())[0], "Hullo There...");
    EXPECT_EQ(Split(ChatHistory()).back(), " ");
    StartBattle(kKelv, kSarn);
    EXPECT_EQ(Count<NetStates>(true), 1);
    // Each battle has an event object of its own: the last one's went with it.
    EXPECT_EQ(Count<NetEvent>(true), 1);
}

TEST_F(Battle, TheJumpKeysNeverFindAMissingBattle) {
    // Battle start without a session, the battle without its start, the
    // battle end of a battle that never started, and a start over a battle
    // still loaded: each runs, nothing crashes.
    host->TapKey(plat::scan::Next);
    host->Pass();
    EXPECT_EQ(host->State(), GS_BATTLE_INIT);
    host->Pass();
    EXPECT_EQ(host->State(), GS_BATTLE);
    host->Pass();
    host->TapKey(plat::scan::Prior);
    host->Pass();
    EXPECT_EQ(host->State(), GS_MAIN_MENU);
    host->ClickAt(kMenuLobby.x, kMenuLobby.y);
    HostAndJoin();
    host->TapKey(plat::scan::Next);
    host->Pass();
    host->Pass();
    EXPECT_EQ(host->State(), GS_BATTLE);
    host->TapKey(plat::scan::Prior);
    host->Pass();
    host->ClickAt(kMenuLobby.x, kMenuLobby.y);
    host->TapKey(plat::scan::Next);
    host->Pass();
    host->Pass();
    EXPECT_EQ(host->State(), GS_BATTLE);
    host->TapKey(plat::scan::Next);
    host->Pass();
    host->Pass();
    EXPECT_EQ(host->State(), GS_LOBBY);
}

}  // namespace
}  // namespace np

namespace np {
namespace {

using Exchange = TwoStations;

TEST_F(Exchange, TheHostsCratesAreDrawnWhereTheHostHasThem) {
    HostAndJoin();
    StartBattle();
    ASSERT_GT(g_nCrateCount, 0);
    EXPECT_LE(g_nCrateCount, kMaxCrates);
    // Every crate is pushed every frame; the client draws what it received.
    EXPECT_TRUE(Pump([&] { return peer->Ask("crates") == Crates(); }));
    EXPECT_EQ(Crates().substr(0, Crates().find(' ')), std::to_string(g_nCrateCount));
}

TEST_F(Exchange, EachEventIsShownOnceOnTheOtherStationBothWays) {
    HostAndJoin();
    StartBattle();
    ASSERT_TRUE(Pump([&] { return peer->Ask("shown") == "0"; }));
    // The host's R: a blade-on-blade event each frame while held.
    plat::headless::KeyDown(plat::scan::R);
    host->Pass();
    plat::headless::KeyUp(plat::scan::R);
    host->Pass();
    EXPECT_TRUE(Pump([&] { return peer->Ask("shown") == "1"; }));
    PumpFrames(5);
    EXPECT_EQ(peer->Ask("shown"), "1");
    // The client's own event (a swing) reaches the host, shown once too.
    peer->Ask("event 8 1 2 3");
    EXPECT_TRUE(Pump([&] { return CNetworkMgr::Get()->GetEventsShown() == 1; }));
    PumpFrames(5);
    EXPECT_EQ(CNetworkMgr::Get()->GetEventsShown(), 1u);
    // Two queued in one frame: only the second goes.
    peer->Ask("event 2 0 0 0");
    EXPECT_TRUE(Pump([&] { return CNetworkMgr::Get()->GetEventsShown() == 2; }));
}

}  // namespace
}  // namespace np

namespace np {
namespace {

using BattleKeys = TwoStations;

TEST_F(BattleKeys, GAndF1ToggleTheHudOverlaysAndPSpawnsABurst) {
    HostAndJoin();
    StartBattle();
    CHud* hud = CHud::Get();
    ASSERT_NE(hud, nullptr);
    struct Case {
        uint8_t key;
        bool (CHud::*get)() const;
    };
    for (const Case& c : {Case{plat::scan::G, &CHud::GetShowGrid}, Case{plat::scan::F1, &CHud::GetShowControls}}) {
        const bool before = (hud->*c.get)();
        host->TapKey(c.key);
        host->Pass();
        EXPECT_NE((hud->*c.get)(), before) << int(c.key);
        host->TapKey(c.key);
        host->Pass();
        EXPECT_EQ((hud->*c.get)(), before) << int(c.key);
    }
    const int burst = CParticleManager::Get()->GetBurstNext();
    host->TapKey(plat::scan::P);
    host->Pass();
    EXPECT_NE(CParticleManager::Get()->GetBurstNext(), burst);
}

}  // namespace
}  // namespace np
