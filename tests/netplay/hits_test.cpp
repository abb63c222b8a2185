// Hits across the two stations: only the host finds them, and the client's
// fighter follows what the host found: the stun of every hit on it, for the
// hit's time; the end of an attack by a clash; the end of a round in which
// both fighters fell.
#include <string>
#include <vector>

#include "net/NetworkMgr.h"
#include "render/Model.h"
#include "tests/netplay/NetplayTest.h"
#include "world/CombatMgr.h"
#include "world/Player.h"

namespace np {
namespace {

class HitsAcross : public TwoStations {
protected:
    // The client's own fighter as it has it: action and action time.
    std::vector<std::string> PeerOwnAction() { return Split(Split(peer->Ask("actions"))[0], ' '); }
    uint64_t PeerShown() { return std::stoull(peer->Ask("shown")); }
};

TEST_F(HitsAcross, TheClientsFighterTakesTheStunOfEveryHitTheHostFindsOnIt) {
    HostAndJoin();
    StartBattle();
    PumpFrames(3);
    // The host's fighter close to the client's, as in a fight.
    const Vec3 client = g_pPlayer2->GetPosition();
    g_pPlayer1->SetPosition(client.x + 1.5f, client.y, client.z);
    PumpFrames(3);
    // None of these hits lowers the client's health: a pommel strike, and a
    // body hit as of a level-0 swing or on a part already at 0.
    struct Case {
        const char* what;
        int type;
        bool onClient;  // the client's fighter struck, else the host's
        int action;
        float seconds;
    } cases[] = {
        {"pommel strike", EVT_POMMEL_HIT, true, ACT_HITSTUN, CCombatMgr::kPommelStun},
        {"body hit", EVT_BODY_HIT, true, ACT_HITSTUN, CCombatMgr::kBodyHitStun},
        {"body hit on the host's fighter", EVT_BODY_HIT, false, ACT_NONE, 0.0f},
        {"pommel strike on the host's fighter", EVT_POMMEL_HIT, false, ACT_NONE, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CPlayer* struck = c.onClient ? g_pPlayer2 : g_pPlayer1;
        // Where the host's hit resolution puts each: on the struck part (the
        // torso here), at the struck fighter's body point.
        const Vec3 at = c.type == EVT_POMMEL_HIT ? struck->GetBodyPoint() : struck->GetPosition() + Vec3(0, 1.2f, 0.1f);
        const uint64_t shown = PeerShown();
        CNetworkMgr::Get()->QueueEvent(c.type, at.x, at.y, at.z);
        ASSERT_TRUE(Pump([&] { return PeerShown() > shown; }));
        const std::vector<std::string> own = PeerOwnAction();
        ASSERT_EQ(own.size(), 2u);
        EXPECT_EQ(std::stoi(own[0]), c.action);
        if (c.action != ACT_NONE) {
            EXPECT_FLOAT_EQ(std::stof(own[1]), c.seconds);
        }
        ASSERT_TRUE(Pump([&] { return std::stoi(PeerOwnAction()[0]) == ACT_NONE; }));
    }
}

// The client goes on reporting an attack until the host's clash reaches it;
// the host's recoil of that fighter may end first, and the attack it ended
// is then neither taken up again nor paid for again.
TEST_F(HitsAcross, AClashEndsTheClientsAttackOnTheHostForGood) {
    HostAndJoin();
    StartBattle();
    PumpFrames(3);
    peer->Ask("click 500 400");
    ASSERT_TRUE(Pump([&] { return g_pPlayer2->IsSwinging(); }));
    const int attack = g_pPlayer2->GetAction();
    // The host's fighter swings with the start of its blade on the middle of
    // the client's blade: the host's hit resolution finds a clash.
    Vec3 a, b;
    g_pModel2->GetSwordSegment(&a, &b);
    const Mat4 world2 = g_pPlayer2->World();
    const Vec3 onBlade2 = (plat::TransformCoord(a, world2) + plat::TransformCoord(b, world2)) * 0.5f;
    g_pModel1->GetSwordSegment(&a, &b);
    const Vec3 blade1 = plat::TransformCoord(a, g_pPlayer1->World()) - g_pPlayer1->GetPosition();
    g_pPlayer1->SetPosition(onBlade2 - blade1);
    g_pPlayer1->ForceAction(ACT_SWING, 1.0f);
    CCombatMgr::Get()->ResolveHostHits();
    ASSERT_EQ(g_pPlayer2->GetAction(), ACT_RECOIL);
    const float fatigue = g_pPlayer2->GetFatigue();
    // Half a second on the host alone: the recoil (0.3 s) ends while the
    // client's last report is still its attack.
    bool retaken = false;
    for (int i = 0; i < 30; ++i) {
        host->Pass();
        retaken = retaken || g_pPlayer2->GetAction() == attack;
    }
    EXPECT_FALSE(retaken);
    EXPECT_GE(g_pPlayer2->GetFatigue(), fatigue);
    // The clash reaches the client: its fighter recoils there too.
    ASSERT_TRUE(Pump([&] { return std::stoi(PeerOwnAction()[0]) == ACT_RECOIL; }));
    ASSERT_TRUE(Pump([&] { return std::stoi(PeerOwnAction()[0]) == ACT_NONE && g_pPlayer2->GetAction() == ACT_NONE; }));
    EXPECT_GE(g_pPlayer2->GetFatigue(), fatigue);
}

// Both fighters fall in one frame of the host: each station counts a loss and
// a win for its own character and shows the loss, the client too when it
// runs between the host's first and second push of the victory display.
TEST_F(HitsAcross, BothFallingInOneFrameEndTheRoundAlikeOnBothStations) {
    HostAndJoin();
    StartBattle(kSarn, kKelv);
    PumpFrames(3);
    ASSERT_EQ(Profile(), "0 0 0 0");
    ASSERT_EQ(peer->Ask("profile"), "0 0 0 0");
    std::string peerImages;
    host->DuringNextPass([&](int) {
        if (!peerImages.empty()) return;
        for (int i = 0; i < 200 && peer->Int("state") == GS_BATTLE; ++i) peer->Ask("pass 1");
        peerImages = peer->Ask("images");
    });
    // The end of the host's combat step in which its hit resolution left both
    // fighters dead.
    g_pPlayer1->SetHealth(0.0f, 40.0f, 100.0f, 100.0f, 100.0f, 100.0f, 1.0f, 0.5f);
    g_pPlayer2->SetHealth(60.0f, 0.0f, 100.0f, 100.0f, 100.0f, 100.0f, 1.0f, 1.0f);
    CCombatMgr::Get()->CheckRoundEnd();
    ASSERT_EQ(host->State(), GS_BATTLE_SHUTDOWN);
    ASSERT_TRUE(Pump([&] { return host->State() == GS_LOBBY && peer->Int("state") == GS_LOBBY; }));
    // Sarn's loss and win on the host, Kelv's on the client.
    EXPECT_EQ(Profile(), "1 1 0 0");
    EXPECT_EQ(peer->Ask("profile"), "0 0 1 1");
    EXPECT_NE(peerImages.find("YouLose"), std::string::npos) << peerImages;
    EXPECT_EQ(peerImages.find("YouWin"), std::string::npos) << peerImages;
}

}  // namespace
}  // namespace np
