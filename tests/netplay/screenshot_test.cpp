// Screenshots of both stations, drawn with real GL offscreen: the lobby with
// both ready, a battle frame and the battle-end screen. Kept under the
// build's test output (netplay-shots/).
#include <filesystem>

#include "NetplayTest.h"
#include "platform/os/ScanCodes.h"

namespace np {
namespace {

class Shots : public TwoStations {
protected:
    bool Offscreen() const override { return true; }
};

std::string Click(Point p) { return "click " + std::to_string(p.x) + " " + std::to_string(p.y); }

TEST_F(Shots, LobbyBothReadyABattleFrameAndTheBattleEndOnBothStations) {
    HostAndJoin();
    host->ClickAt(kSarn.x, kSarn.y);
    peer->Ask(Click(kKelv));
    host->ClickAt(kPlay.x, kPlay.y);
    ASSERT_TRUE(Pump([&] { return peer->Ask("ready") == "0 1"; }));
    // The peer's frame of its click shows both ready, then it starts.
    ASSERT_EQ(peer->Int(Click(kPlay)), GS_BATTLE_INIT);
    EXPECT_FALSE(peer->Ask("shot client-lobby-ready").empty());
    // The host's first frame that sees both.
    bool shot = false;
    for (int i = 0; i < 200 && host->State() == GS_LOBBY; ++i) {
        host->Pass();
        if (host->State() == GS_BATTLE_INIT) shot = !SaveShot("host-lobby-ready").empty();
    }
    EXPECT_TRUE(shot);
    ASSERT_TRUE(Pump([&] { return host->State() == GS_BATTLE && peer->Int("state") == GS_BATTLE; }));
    PumpFrames(30);
    EXPECT_FALSE(SaveShot("host-battle").empty());
    EXPECT_FALSE(peer->Ask("shot client-battle").empty());
    host->TapKey(plat::scan::Next);
    host->Pass();
    host->Pass();
    EXPECT_EQ(host->State(), GS_LOBBY);
    EXPECT_FALSE(SaveShot("host-battle-end").empty());
    peer->Ask("key " + std::to_string(plat::scan::Next));
    EXPECT_EQ(peer->Int("pass 1"), GS_LOBBY);
    EXPECT_FALSE(peer->Ask("shot client-battle-end").empty());
}

}  // namespace
}  // namespace np
