// Hits across the two stations: only the host finds them, and the client's
// fighter follows what the host found: the stun of every hit on it, for the
// hit's time; the end of an attack by a clash; the end of a round in which
// both fighters fell.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "net/NetClasses.h"
#include "net/NetworkMgr.h"
#include "platform/netkit/Kit.h"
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
    // The host's hit tests find a body hit of the host's fighter on the
    // client's fighter's torso: the middle of its blade there, in a swing.
    void HostStrikesTheClientsTorso() {
        const Vec3 home = g_pPlayer1->GetPosition();
        const Mat4 world2 = g_pPlayer2->World();
        const Vec3 onTorso = (plat::TransformCoord(g_pModel2->GetHipsPos(), world2) +
                              plat::TransformCoord(g_pModel2->GetBack4Pos(), world2)) * 0.5f;
        Vec3 a, b;
        g_pModel1->GetSwordSegment(&a, &b);
        const Vec3 blade = plat::TransformCoord((a + b) * 0.5f, g_pPlayer1->World()) - g_pPlayer1->GetPosition();
        g_pPlayer1->SetPosition(onTorso - blade);
        g_pPlayer1->ForceAction(19, 1.0f);
        CCombatMgr::Get()->ResolveHostHits();
        g_pPlayer1->ForceAction(0, 0.0f);
        g_pPlayer1->SetPosition(home);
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
        CNetworkMgr* net = CNetworkMgr::Get();
        const int32_t hit = c.type == EVT_BODY_HIT ? net->CountBodyHit(c.onClient) : 0;
        net->QueueEvent(c.type, at.x, at.y, at.z, false, hit);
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
    const std::string before = Health();
    const uint64_t shown = PeerShown();
    HostStrikesTheClientsTorso();
    ASSERT_TRUE(g_pPlayer2->InHitStun());
    ASSERT_NE(Health(), before) << "the hit wounds";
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
        CNetworkMgr* net = CNetworkMgr::Get();
        net->QueueEvent(EVT_BODY_HIT, at.x, at.y, at.z, false, net->CountBodyHit(true));
        if (c.wounds) g_pPlayer2->DamagePart(kRightArm, 5.0f);
        if (c.withEvent) net->WriteHealth();
        ASSERT_TRUE(Pump([&] { return PeerShown() > shown && (!c.wounds || peer->Ask("health") != unhurt); }));
        ASSERT_TRUE(Pump([&] { return std::stoi(PeerOwnAction()[0]) == ACT_NONE; }));
        // A later body hit whose event is lost: only its lower health arrives.
        const std::string before = peer->Ask("health");
        net->CountBodyHit(true);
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
    net->QueueEvent(EVT_BODY_HIT, at.x, at.y, at.z, false, net->CountBodyHit(true));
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
    net->CountBodyHit(true);
    g_pPlayer2->DamagePart(kRightArm, 5.0f);
    net->WriteHealth();
    ASSERT_TRUE(Pump([&] { return peer->Ask("health") != before; }));
    const std::vector<std::string> own = PeerOwnAction();
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(std::stoi(own[0]), ACT_HITSTUN);
    EXPECT_FLOAT_EQ(std::stof(own[1]), CCombatMgr::kBodyHitStun);
}

// One hit, one stun, in every order in which the client may read a run of
// body hits: each hit's event read or lost; the hit's lower health read in
// the event's frame, in the client's next frame, only once the stun is over
// (with the next hit's event, or alone after the last hit), or only together
// with the next hit's lower health. The host's frames are made here one by
// one, and each is read whole by one frame of the client's. The client's
// fighter is stunned in each frame in which it first learns of a hit, and in
// no other: once per hit, as the host's fighter was. (Two hits it first
// learns of in one frame share that frame's stun: the first one's was over.)
// The table is shared out by how the first hit is read, eight tests that can
// run side by side.
enum When { kEventFrame, kNextFrame, kAfterTheStun, kWithTheNextHit };
struct Hit {
    bool eventRead;
    When health;
};
// The first hit of the rows a test takes: event read or lost, then When.
Hit FirstHit(int share) { return {share < 4, static_cast<When>(share % 4)}; }

class HitOrders : public HitsAcross, public testing::WithParamInterface<int> {};

std::string FirstHitName(const testing::TestParamInfo<int>& info) {
    static const char* const kWhen[] = {"InTheEventsFrame", "AFrameLater", "AfterTheStun", "WithTheNextHits"};
    const Hit first = FirstHit(info.param);
    return std::string(first.eventRead ? "EventRead" : "EventLost") + "Health" + kWhen[first.health];
}

INSTANTIATE_TEST_SUITE_P(FirstHit, HitOrders, testing::Range(0, 8), FirstHitName);

TEST_P(HitOrders, EveryBodyHitStunsTheClientsFighterOnceWhateverOrderItsNewsIsReadIn) {
    const Hit first = FirstHit(GetParam());
    std::vector<std::vector<Hit>> rows;
    const std::function<void(std::vector<Hit>, int)> extend = [&](std::vector<Hit> row, int left) {
        if (left == 0) {
            rows.push_back(row);
            return;
        }
        for (bool eventRead : {true, false})
            for (When health : {kEventFrame, kNextFrame, kAfterTheStun, kWithTheNextHit}) {
                if (left == 1 && health == kWithTheNextHit) continue;  // no next hit
                std::vector<Hit> longer = row;
                longer.push_back({eventRead, health});
                extend(longer, left - 1);
            }
    };
    extend({}, 2);
    extend({}, 3);
    std::erase_if(rows, [&](const std::vector<Hit>& row) {
        return row[0].eventRead != first.eventRead || row[0].health != first.health;
    });
    const auto name = [](const std::vector<Hit>& row) {
        static const char* const kWhen[] = {"in the event's frame", "a frame later", "after the stun",
                                            "with the next hit's"};
        std::string s;
        for (const Hit& h : row)
            s += std::string(s.empty() ? "" : "; ") + (h.eventRead ? "event read" : "event lost") +
                 ", lower health " + kWhen[h.health];
        return s;
    };

    FightersClose();
    CNetworkMgr* net = CNetworkMgr::Get();
    // The client's frames as the stun's: a long one runs out any stun.
    constexpr const char* kLongFrame = "seconds 2";
    constexpr const char* kShortFrame = "seconds 0.0166667";
    const Vec3 start = g_pPlayer2->GetPosition();
    int failedRows = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
        const std::vector<Hit>& row = rows[r];
        SCOPED_TRACE(name(row));
        // From the same place (a stun walks the fighter back), at full
        // health, both fighters free; the host's fighter's head marks this
        // row's first push, after which the client holds every earlier one.
        peer->Ask("place " + std::to_string(start.x) + " " + std::to_string(start.z));
        ASSERT_TRUE(Pump([&] {
            const Vec3 at = g_pPlayer2->GetPosition();
            return std::fabs(at.x - start.x) < 0.01f && std::fabs(at.z - start.z) < 0.01f;
        }));
        g_pPlayer2->ForceAction(0, 0.0f);
        g_pPlayer2->RunDownStun(10.0f);
        g_pPlayer2->SetHealth(100.0f, 100.0f, 100.0f, 100.0f, 100.0f, 100.0f, 1.0f, 1.0f);
        const float mark = 50.0f + static_cast<float>(r % 40);
        g_pPlayer1->SetHealth(mark, 100.0f, 100.0f, 100.0f, 100.0f, 100.0f, 0.2f, 1.0f);
        net->WriteHealth();
        net->GetHealth()->Update();
        net->Flush();
        ASSERT_TRUE(PeerOnlyUntil([&] { return std::stof(Split(peer->Ask("health"))[1]) == mark; }));
        ASSERT_EQ(std::stoi(PeerOwnAction()[0]), ACT_NONE);
        uint64_t received = std::stoull(peer->Ask("received"));

        int written = 0;  // this row's hits in the health the host has written
        int news = 0;     // the last hit the host's frames sent so far tell of
        int known = 0;    // the last hit the client has read of
        int sent = 0;     // messages of the host's frame
        bool stunned = false;  // the client's fighter, in the frames up to the last one
        std::string want, got;
        const auto push = [&] {
            net->GetHealth()->Update();
            sent += 2;
            news = std::max(news, written);
        };
        const auto clientFrame = [&] {
            net->Flush();
            received += static_cast<uint64_t>(sent);
            sent = 0;
            ASSERT_GE(std::stoull(peer->Ask("await " + std::to_string(received))), received)
                << "the host's frame reached the client";
            got += peer->Ask("stunpass") == "1" ? "S" : ".";
            // A stun given while one runs does not start another.
            const bool starts = news > known && !stunned;
            want += starts ? "S" : ".";
            stunned = stunned || starts;
            known = std::max(known, news);
        };
        // The clock moves at a frame's end: the frame after the long one ends the stun.
        const auto longFrame = [&] {
            peer->Ask(kLongFrame);
            clientFrame();
            peer->Ask(kShortFrame);
            clientFrame();
            stunned = false;
        };
        for (size_t i = 0; i < row.size(); ++i) {
            const Hit& h = row[i];
            // The host's fighter is free again: its stun of the last hit is over.
            g_pPlayer2->ForceAction(0, 0.0f);
            g_pPlayer2->RunDownStun(10.0f);
            const std::string unhurt = Health();
            HostStrikesTheClientsTorso();
            ASSERT_TRUE(g_pPlayer2->InHitStun());
            ASSERT_NE(Health(), unhurt) << "the hit wounds";
            if (!h.eventRead) net->QueueEvent(0, 0.0f, 0.0f, 0.0f);
            // The host's next frame: the push written before the hit (lost
            // when the last hit's health comes only with this one's), the
            // hit's health written, then the event.
            if (i == 0 || row[i - 1].health != kWithTheNextHit) push();
            net->WriteHealth();
            ++written;
            net->SyncEvents();
            if (h.eventRead) {
                sent += 2;
                news = std::max(news, written);
            }
            if (h.health == kEventFrame) push();
            clientFrame();
            if (h.health == kNextFrame) {
                push();
                clientFrame();
            }
            longFrame();
            if (h.health == kAfterTheStun && i + 1 == row.size()) {
                push();
                clientFrame();
                longFrame();
            }
            ASSERT_EQ(std::stoi(PeerOwnAction()[0]), ACT_NONE);
        }
        EXPECT_EQ(known, static_cast<int>(row.size())) << "the client learnt of every hit";
        EXPECT_EQ(got, want);
        failedRows += got != want;
    }
    EXPECT_EQ(failedRows, 0) << "of " << rows.size() << " orders";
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
