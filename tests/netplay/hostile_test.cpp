// A hostile station pushes extreme values in every field of every object it
// masters for a whole battle; the other station, drawing with real GL, drops
// what is out of range, keeps its own fighter where it was, and both end the
// battle as usual.
#include <cmath>

#include "net/NetworkMgr.h"
#include "platform/os/ScanCodes.h"
#include "tests/netplay/NetplayTest.h"
#include "world/Player.h"

namespace np {
namespace {

class Hostile : public TwoStations {
protected:
    bool Offscreen() const override { return true; }

    // The victim's own fighter's position, "x y z".
    std::vector<float> VictimPosition(bool hostIsHostile) {
        if (hostIsHostile) {
            const std::vector<std::string> f = Split(peer->Ask("fighters"), ' ');
            if (f.size() < 4) return {};
            return {std::stof(f[1]), std::stof(f[2]), std::stof(f[3])};
        }
        const Vec3 at = g_pPlayer1->GetPosition();
        return {at.x, at.y, at.z};
    }

    void Battle(bool hostIsHostile) {
        HostAndJoin();
        StartBattle();
        PumpFrames(5);
        const std::vector<float> before = VictimPosition(hostIsHostile);
        ASSERT_EQ(before.size(), 3u);
        for (int row = 0; row < ExtremeRows(); ++row) {
            for (int frame = 0; frame < 8; ++frame) {
                std::string victim;
                if (hostIsHostile) {
                    host->Pass();
                    ASSERT_NE(PushExtremes(row, frame), "no row");
                    victim = peer->Ask("pass 1");
                } else {
                    ASSERT_FALSE(peer->Ask("pass 1").empty());
                    ASSERT_NE(peer->Ask("hostile " + std::to_string(row) + " " + std::to_string(frame)), "no row");
                    host->Pass();
                    victim = std::to_string(host->State());
                }
                // A station that aborted on a sanitizer report answers nothing.
                ASSERT_FALSE(victim.empty()) << "row " << row << " frame " << frame;
            }
        }
        const std::vector<float> after = VictimPosition(hostIsHostile);
        ASSERT_EQ(after.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(std::isfinite(after[i]));
            EXPECT_NEAR(after[i], before[i], 1.0f) << i;
        }
        EXPECT_EQ(NetState(), NS_HOST);
        EXPECT_EQ(peer->Int("netstate"), NS_CLIENT);
        // Both leave the battle as usual and meet in the lobby.
        if (host->State() == GS_BATTLE) host->TapKey(plat::scan::Next);
        if (peer->Int("state") == GS_BATTLE) peer->Ask("key " + std::to_string(plat::scan::Next));
        EXPECT_TRUE(Pump([&] { return host->State() == GS_LOBBY && peer->Int("state") == GS_LOBBY; }));
    }
};

TEST_F(Hostile, TheClientGoesOnAgainstAHostileHost) { Battle(true); }
TEST_F(Hostile, TheHostGoesOnAgainstAHostileClient) { Battle(false); }

}  // namespace
}  // namespace np
