// A round fought between two stations: spawn points, locations, health from
// the host, and a full round to its end with each station's profile counts.
#include <sstream>

#include "net/NetClasses.h"
#include "net/NetworkMgr.h"
#include "platform/os/Headless.h"
#include "platform/os/Os.h"
#include "platform/os/ScanCodes.h"
#include "tests/netplay/NetplayTest.h"
#include "world/Player.h"

namespace np {
namespace {

class Round : public TwoStations {
protected:
    // The host's fighter loses head health while L is held, until the
    // round ends on both stations and both are back in the lobby.
    void HostFighterFalls() {
        plat::headless::SetAsyncKey(plat::kVkL, true);
        for (int i = 0; i < 400 && host->State() == GS_BATTLE; ++i) {
            host->Pass();
            peer->Ask("pass 1");
        }
        plat::headless::SetAsyncKey(plat::kVkL, false);
        ASSERT_EQ(host->State(), GS_BATTLE_SHUTDOWN);
        ASSERT_TRUE(Pump([&] { return host->State() == GS_LOBBY && peer->Int("state") == GS_LOBBY; }, 20000));
    }
};

TEST_F(Round, FightersStartOnTheirSpawnPointsWithTheChosenCharacters) {
    HostAndJoin();
    StartBattle(kSarn, kKelv);
    ASSERT_TRUE(Pump([&] {
        return Fighters() == "1 20 0 1.1 2 -10 0 -5 " && peer->Ask("fighters") == "2 -10 0 -5 1 20 0 1.1 ";
    })) << Fighters() << " / " << peer->Ask("fighters");
}

TEST_F(Round, EachStationsLocationIsAppliedOnTheOther) {
    HostAndJoin();
    StartBattle();
    PumpFrames(3);
    g_pPlayer1->SetPosition(3.0f, 0.0f, 4.0f);
    EXPECT_TRUE(Pump([&] { return Split(peer->Ask("fighters"), ' ')[5] == "3"; })) << peer->Ask("fighters");
    EXPECT_EQ(Split(peer->Ask("fighters"), ' ')[7], "4");
    // The client's R keeps its fighter at the origin while held.
    peer->Ask("hold " + std::to_string(plat::scan::R) + " 1");
    EXPECT_TRUE(Pump([&] {
        const Vec3 at = g_pPlayer2->GetPosition();
        return at.x == 0.0f && at.z == 0.0f;
    }));
    peer->Ask("hold " + std::to_string(plat::scan::R) + " 0");
}

TEST_F(Round, HealthSetOnTheHostIsTheClientsExactly) {
    HostAndJoin();
    StartBattle();
    PumpFrames(3);
    const std::string imagesBefore = peer->Ask("images");
    // A hit resolved on the host: the client's fighter, as the host has it.
    g_pPlayer2->SetHealth(40.0f, 70.5f, 90.0f, 80.0f, 60.0f, 50.0f, 0.25f, 0.75f);
    // The host writes the values in one frame and pushes them in the next.
    host->Pass();
    host->Pass();
    const ::Health& sent = CNetworkMgr::Get()->GetHealth()->dsClient;
    const std::vector<float> expected = {sent.fHead, sent.fBody, sent.fRArm, sent.fLArm, sent.fRLeg, sent.fLLeg,
                                         sent.fFat, sent.fMaxFat};
    EXPECT_EQ(expected[0], 40.0f);
    // The host lets that fighter's fatigue recover, one frame before the write.
    EXPECT_NEAR(expected[6], 0.25f, 0.1f / 60.0f + 1e-4f);
    // The client's own fighter: the host's eight values; its fatigue then
    // recovers for one frame in its own combat step.
    std::vector<float> got;
    EXPECT_TRUE(PeerOnlyUntil([&] {
        std::istringstream in(Split(peer->Ask("health"))[0]);
        got.assign(8, 0.0f);
        for (float& v : got) in >> v;
        return got[0] == 40.0f;
    }));
    for (int k = 0; k < 8; ++k) {
        if (k == 6) {
            EXPECT_NEAR(got[k], expected[k], 0.1f / 60.0f + 1e-4f);
        } else {
            EXPECT_EQ(got[k], expected[k]) << k;
        }
    }
    // The client's HUD shows the damage.
    EXPECT_NE(peer->Ask("images"), imagesBefore);
}

TEST_F(Round, AFullRoundEndsOnBothStationsWithEachProfilesCount) {
    HostAndJoin();
    StartBattle(kSarn, kKelv);
    ASSERT_EQ(Profile(), "0 0 0 0");
    HostFighterFalls();
    // The host lost as Sarn, the client won as Kelv.
    EXPECT_EQ(Profile(), "0 1 0 0");
    EXPECT_EQ(peer->Ask("profile"), "0 0 1 0");
    EXPECT_TRUE(Pump([&] { return Characters() == "0 0" && ReadyFlags() == "0 0" && peer->Ask("ready") == "0 0"; }));
    // The round is in the profile file at once.
    EXPECT_TRUE(host->Exists("PlayerProfiles.pfl"));
    // The next round in the same session.
    StartBattle(kKelv, kSarn);
    HostFighterFalls();
    EXPECT_EQ(Profile(), "0 1 0 1");
    EXPECT_EQ(peer->Ask("profile"), "1 0 1 0");
}

class RoundOverBadNetwork : public Round {};

TEST_F(RoundOverBadNetwork, EndsWithTheSameResultOnBothStations) {
    host->ClickAt(kHost.x, kHost.y);
    ASSERT_EQ(peer->Ask("relay 0.1 0.1 0.1 11"), "relay");
    peer->Ask("click " + std::to_string(kJoin.x) + " " + std::to_string(kJoin.y));
    ASSERT_EQ(peer->Int("netstate"), NS_CLIENT);
    ASSERT_TRUE(Pump([&] { return ReadyFlags() == "0 0" && peer->Ask("ready") == "0 0"; }));
    StartBattle(kSarn, kKelv);
    HostFighterFalls();
    EXPECT_EQ(Profile(), "0 1 0 0");
    EXPECT_EQ(peer->Ask("profile"), "0 0 1 0");
    const std::vector<std::string> relayed = Split(peer->Ask("relayed"), ' ');
    ASSERT_EQ(relayed.size(), 2u);
    EXPECT_GT(std::stoi(relayed[1]), 0);
}

}  // namespace
}  // namespace np
