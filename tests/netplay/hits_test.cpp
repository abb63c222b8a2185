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

}  // namespace
}  // namespace np
