// Hits across the two stations: only the host finds them, and the client's
// fighter follows what the host found: the stun of every hit on it, for the
// hit's time; the end of an attack by a clash; the end of a round in which
// both fighters fell.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "net/NetClasses.h"
#include "net/NetworkMgr.h"
#include "render/Model.h"
#include "tests/netplay/NetplayTest.h"
#include "world/CombatMgr.h"
#include "world/Item.h"
#include "world/Player.h"

namespace np {
namespace {

class HitsAcross : public TwoStations {
protected:
    // The client's own fighter as it has it: action and action time.
    std::vector<std::string> PeerOwnAction() { return Split(Split(peer->Ask("actions"))[0], ' '); }
    uint64_t PeerShown() { return std::stoull(peer->Ask("shown")); }
    // A battle with the host's fighter close to the client's, as in a fight.
    void FightersClose() {
        HostAndJoin();
        StartBattle();
        PumpFrames(3);
        const Vec3 client = g_pPlayer2->GetPosition();
        g_pPlayer1->SetPosition(client.x + 1.5f, client.y, client.z);
        PumpFrames(3);
    }
};

TEST_F(HitsAcross, TheClientsFighterTakesTheStunOfEveryHitTheHostFindsOnIt) {
    FightersClose();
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

// A body hit that wounds reaches the client twice: as its event, and after
// it (a host frame later, or much later on a bad link) as the lower health
// the host pushes. One hit gives one stun: the health of a hit whose event
// stunned the fighter starts no second stun, however late it arrives.
TEST_F(HitsAcross, TheLowerHealthOfAHitWhoseEventStunnedStartsNoSecondStun) {
    HostAndJoin();
    StartBattle();
    PumpFrames(3);
    const Vec3 home = g_pPlayer1->GetPosition();
    // The middle of the host's blade on the client's fighter's torso, in a swing.
    const Mat4 world2 = g_pPlayer2->World();
    const Vec3 onTorso =
        (plat::TransformCoord(g_pModel2->GetHipsPos(), world2) + plat::TransformCoord(g_pModel2->GetBack4Pos(), world2)) * 0.5f;
    Vec3 a, b;
    g_pModel1->GetSwordSegment(&a, &b);
    const Vec3 blade = plat::TransformCoord((a + b) * 0.5f, g_pPlayer1->World()) - g_pPlayer1->GetPosition();
    g_pPlayer1->SetPosition(onTorso - blade);
    g_pPlayer1->ForceAction(19, 1.0f);
    const std::string before = Health();
    const uint64_t shown = PeerShown();
    CCombatMgr::Get()->ResolveHostHits();
    ASSERT_TRUE(g_pPlayer2->InHitStun());
    ASSERT_NE(Health(), before) << "the hit wounds";
    g_pPlayer1->ForceAction(0, 0.0f);
    g_pPlayer1->SetPosition(home);
    // The host's next frame sends the event (with the health of the frame
    // before the hit); the client runs alone through the whole stun.
    host->Pass();
    ASSERT_TRUE(PeerOnlyUntil([&] { return PeerShown() > shown; }));
    EXPECT_EQ(std::stoi(PeerOwnAction()[0]), ACT_HITSTUN);
    const std::string unhurt = peer->Ask("health");
    ASSERT_TRUE(PeerOnlyUntil([&] { return std::stoi(PeerOwnAction()[0]) == ACT_NONE; }));
    // Then the hit's lower health arrives.
    ASSERT_TRUE(Pump([&] { return peer->Ask("health") != unhurt; }));
    int stunned = 0;
    for (int i = 0; i < 10; ++i) {
        stunned += std::stoi(PeerOwnAction()[0]) == ACT_HITSTUN;
        PumpFrames(1);
    }
    EXPECT_EQ(stunned, 0);
}

// A body hit's event stuns the client's fighter and marks the hit's lower
// health as still to come, however that health reaches the client: a push
// after the event's, the same frame as the event (here the host writes it at
// once, so one push carries both, as two pushes read together would), or
// never (a part already at 0). The mark ends with that hit: the lower health
// of a later body hit whose event is lost still stuns, as the host does.
TEST_F(HitsAcross, AHitWhoseEventIsLostStunsTheClientsFighterWhateverHitCameBefore) {
    FightersClose();
    struct Case {
        const char* what;
        bool wounds;
        bool withEvent;  // its lower health goes out in the event's push
    } cases[] = {
        {"lower health a push after the event", true, false},
        {"lower health in the event's frame", true, true},
        {"no lower health", false, false},
    };
    constexpr int kRightArm = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t shown = PeerShown();
        const std::string unhurt = peer->Ask("health");
        // The host's hit: its event, at the client's fighter's torso.
        const Vec3 at = g_pPlayer2->GetPosition() + Vec3(0, 1.2f, 0.1f);
        CNetworkMgr::Get()->QueueEvent(EVT_BODY_HIT, at.x, at.y, at.z);
        if (c.wounds) g_pPlayer2->DamagePart(kRightArm, 5.0f);
        if (c.withEvent) CNetworkMgr::Get()->WriteHealth();
        ASSERT_TRUE(Pump([&] { return PeerShown() > shown && (!c.wounds || peer->Ask("health") != unhurt); }));
        ASSERT_TRUE(Pump([&] { return std::stoi(PeerOwnAction()[0]) == ACT_NONE; }));
        // A later body hit whose event is lost: only its lower health arrives.
        const std::string before = peer->Ask("health");
        g_pPlayer2->DamagePart(kRightArm, 5.0f);
        ASSERT_TRUE(Pump([&] { return peer->Ask("health") != before; }));
        EXPECT_EQ(std::stoi(PeerOwnAction()[0]), ACT_HITSTUN);
        ASSERT_TRUE(Pump([&] { return std::stoi(PeerOwnAction()[0]) == ACT_NONE; }));
    }
}

// A client that fell behind reads two host frames at once: a body hit's
// event and, from the next frame, the hit's lower health. That health is the
// hit's, so the next push, however late, with the lower health of another hit
// whose event was lost, stuns the fighter again, as on the host.
TEST_F(HitsAcross, ABodyHitReadWithItsLowerHealthLeavesTheNextWoundItsStun) {
    FightersClose();
    constexpr int kRightArm = 4;
    CNetworkMgr* net = CNetworkMgr::Get();
    const uint64_t shown = PeerShown();
    const std::string unhurt = peer->Ask("health");
    const Vec3 at = g_pPlayer2->GetPosition() + Vec3(0, 1.2f, 0.1f);
    net->QueueEvent(EVT_BODY_HIT, at.x, at.y, at.z);
    g_pPlayer2->DamagePart(kRightArm, 5.0f);
    // The exchanges of two host frames, sent together: the event with the
    // health of before the hit, then the hit's lower health.
    net->SyncHealth();
    net->SyncEvents();
    net->SyncHealth();
    net->Flush();
    ASSERT_TRUE(PeerOnlyUntil([&] { return PeerShown() > shown && peer->Ask("health") != unhurt; }));
    // The client alone runs through the stun, as on a bad link.
    ASSERT_TRUE(PeerOnlyUntil([&] { return std::stoi(PeerOwnAction()[0]) == ACT_NONE; }));
    // The host's next push: another hit's lower health, without its event.
    const std::string before = peer->Ask("health");
    g_pPlayer2->DamagePart(kRightArm, 5.0f);
    net->WriteHealth();
    ASSERT_TRUE(Pump([&] { return peer->Ask("health") != before; }));
    const std::vector<std::string> own = PeerOwnAction();
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(std::stoi(own[0]), ACT_HITSTUN);
    EXPECT_FLOAT_EQ(std::stof(own[1]), CCombatMgr::kBodyHitStun);
}

// The host's step finds a pommel strike on the client's fighter and then the
// same kick on a crate, each with its event; the frame's one event slot
// carries the strike, so the client's fighter is stunned as on the host.
TEST_F(HitsAcross, APommelStrikeThatAlsoKicksACrateStunsTheClientsFighter) {
    HostAndJoin();
    StartBattle();
    PumpFrames(3);
    // A crate on the floor: the lowest.
    CItem* crate = nullptr;
    for (int slot = 0; slot < g_nCrateCount; ++slot) {
        const NetCrate* netCrate = CNetworkMgr::Get()->GetCrate(slot);
        CItem* item = netCrate ? netCrate->GetItem() : nullptr;
        BoundingSphere a, b;
        if (item) item->GetBoundingSphere(&a);
        if (item && crate) crate->GetBoundingSphere(&b);
        if (item && (!crate || a.centre.y < b.centre.y)) crate = item;
    }
    ASSERT_NE(crate, nullptr);
    const auto footOffset = [] {
        Vec3 foot = plat::TransformCoord(g_pModel1->GetRightFootPos(), g_pPlayer1->World()) - g_pPlayer1->GetPosition();
        foot.y = 0;
        return foot;
    };
    // Beyond the crate's reach, the client's fighter stands still; the
    // kicking foot between the two touches the crate and the body, the
    // kicker behind the foot (its position is the kick event's point).
    BoundingSphere sphere;
    crate->GetBoundingSphere(&sphere);
    const Vec3 along = plat::Normalize(footOffset());
    const Vec3 beside = sphere.centre + along * 2.0f;
    peer->Ask("place " + std::to_string(beside.x) + " " + std::to_string(beside.z));
    ASSERT_TRUE(Pump([&] {
        const Vec3 at = g_pPlayer2->GetPosition();
        return std::fabs(at.x - beside.x) < 0.01f && std::fabs(at.z - beside.z) < 0.01f;
    }));
    crate->GetBoundingSphere(&sphere);
    const Vec3 kick = g_pPlayer2->GetPosition() - along * 0.75f;
    g_pPlayer1->ForceAction(ACT_POMMEL, 1.0f);
    const Vec3 kicker = kick - footOffset();
    g_pPlayer1->SetPosition(kicker.x, g_pPlayer1->GetPosition().y, kicker.z);
    int struck = -1;
    ASSERT_TRUE(CCombatMgr::Get()->TestPommelHit(&struck));
    ASSERT_EQ(struck, 1);

    const uint64_t shown = PeerShown();
    // The host's combat step: the hits, then the fighters against the crates.
    CCombatMgr::Get()->ResolveHostHits();
    CCombatMgr::Get()->CollidePlayersWithItems();
    ASSERT_TRUE(g_pPlayer2->InHitStun());
    ASSERT_NE(crate->GetForce(0), Vec3()) << "the crate is kicked";
    g_pPlayer1->ForceAction(0, 0.0f);
    ASSERT_TRUE(Pump([&] { return PeerShown() > shown; }));
    const std::vector<std::string> own = PeerOwnAction();
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(std::stoi(own[0]), ACT_HITSTUN);
    EXPECT_FLOAT_EQ(std::stof(own[1]), CCombatMgr::kPommelStun);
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
