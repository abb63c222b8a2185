// Screenshots of both stations, drawn with real GL offscreen: the lobby with
// both ready, a battle frame and the battle-end screen. Kept under the
// build's test output (netplay-shots/). The battle's frames run undrawn up
// to the one saved: the software renderer's time goes to frames looked at.
#include <filesystem>

#include "platform/os/ScanCodes.h"
#include "tests/netplay/NetplayTest.h"
#include "world/Player.h"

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
    ASSERT_TRUE(HostOnlyUntil([&] { return host->State() != GS_LOBBY; }));
    ASSERT_EQ(host->State(), GS_BATTLE_INIT);
    EXPECT_FALSE(SaveShot("host-lobby-ready").empty());
    host->DrawFrames(false);
    peer->Ask("draw 0");
    ASSERT_TRUE(Pump([&] { return host->State() == GS_BATTLE && peer->Int("state") == GS_BATTLE; }));
    // The host's fighter walks up to the client's, facing it; both take the
    // stance: the combat camera looks at the opponent, whose health figure
    // and the attack cursor show.
    g_pPlayer1->SetPosition(-10.0f, 0.0f, -7.5f);
    g_pPlayer1->BuildBasisFromForward(Vec3(0.0f, 0.0f, 1.0f));
    PumpFrames(5);
    host->TapKey(plat::scan::Space);
    peer->Ask("key " + std::to_string(plat::scan::Space));
    PumpFrames(39);
    host->DrawFrames(true);
    peer->Ask("draw 1");
    PumpFrames(1);
    EXPECT_FALSE(SaveShot("host-battle").empty());
    EXPECT_FALSE(peer->Ask("shot client-battle").empty());
    // The battle end holds its screen for five seconds inside one pass: only
    // its last frames are drawn.
    const int lastFrames = 5 * 60 - 10;
    host->DrawFrames(false);
    host->DrawPresentsFrom(lastFrames);
    peer->Ask("draw 0 " + std::to_string(lastFrames));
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
