// The host's fighters against crates (pushes and kicks) and the effect
// events the host's combat step queues for the other station.
#include "tests/combat/CombatTestSupport.h"

namespace {

using namespace ct;

// Fixture with one crate centred at (0, 0.5, 0) and both fighters given stick models; fighter 2
// and its model start at (50, 0, 50), well away from the crate, so only fighter 1 can touch it
// until a test moves them.
class CrateContact : public HostedCombat {
protected:
    void SetUp() override {
        HostedCombat::SetUp();
        Crates({Vec3(0, 0.5f, 0)});
        item = Item(0);
        ASSERT_NE(item, nullptr);
        // The sphere is read once; Stand and the expected figures keep using it after the kick
        // test rebuilds the crate at the same place.
        item->GetBoundingSphere(&sphere);
        m1 = std::make_unique<StickModel>();
        m2 = std::make_unique<StickModel>(Vec3(50, 0, 50));
        Models(*m1, *m2);
        p2.Init(2, plat::MatTranslation(50, 0, 50));
    }
    // Fighter 1 on the floor at a horizontal offset from the crate's centre.
    void Stand(CPlayer& f, StickModel& m, float dx) {
        // The character type is chosen by which fighter is passed, so re-initialising keeps each
        // fighter's own stats; the fighter stands on the floor (y 0) at the crate's z.
        f.Init(&f == &p1 ? 1 : 2, plat::MatTranslation(sphere.centre.x + dx, 0, sphere.centre.z));
        // The model must follow the fighter, since StickModel::Place stores bones relative to
        // `at`; bones placed after this call are then given in world space.
        m.at = f.GetPosition();
    }
    // One force per crate point, so a test can compare them before and after a single collision
    // step.
    std::vector<Vec3> Forces() const {
        std::vector<Vec3> v;
        for (int k = 0; k < CItem::kPointCount; ++k) v.push_back(item->GetForce(k));
        return v;
    }
    CItem* item = nullptr;
    BoundingSphere sphere;
    std::unique_ptr<StickModel> m1, m2;
};

TEST_F(CrateContact, AFighterWalkingIntoACratePushesItAndIsPushedBack) {
    // Overlap is half of how far 1.0 plus the crate radius exceeds the offset: for dx 1.5 that is
    // (1.866 - 1.5) / 2, about 0.183; at 2.5 they do not reach; from the left (-1.2) the sign
    // flips, so both pushes reverse.
    struct Case {
        float dx;
        float overlap;  // 0: nothing happens
    } cases[] = {{1.5f, (1.0f + 0.8660254f - 1.5f) * 0.5f}, {2.5f, 0.0f}, {-1.2f, -(1.0f + 0.8660254f - 1.2f) * 0.5f}};
    ASSERT_NEAR(sphere.radius, 0.8660254f, 1e-5);
    for (const Case& c : cases) {
        Stand(p1, *m1, c.dx);
        const std::vector<Vec3> before = Forces();
        m_combat->CollidePlayersWithItems();
        const std::vector<Vec3> after = Forces();
        for (int k = 0; k < CItem::kPointCount; ++k) {
            // Every point gets the same x change, -overlap, away from the fighter, and no vertical
            // part.
            EXPECT_NEAR(after[k].x - before[k].x, -c.overlap, 1e-5) << c.dx << " corner " << k;
            EXPECT_NEAR(after[k].y - before[k].y, 0.0f, 1e-6);
        }
        // The fighter is pushed back by 0.85 of the overlap, about 0.156 further along +x for dx
        // 1.5; the far fighter must not move.
        EXPECT_NEAR(p1.GetPosition().x, sphere.centre.x + c.dx + 0.85f * c.overlap, 1e-5) << c.dx;
        EXPECT_EQ(p1.GetPosition().y, 0.0f);
        EXPECT_EQ(p2.GetPosition(), Vec3(50, 0, 50));
    }
}

TEST_F(CrateContact, AKickThrowsTheCrateWithoutAPush) {
    struct Case {
        bool fighter1;
        bool footReaches;
        int event;
    } cases[] = {{true, true, EVT_POMMEL_HIT}, {true, false, 0}, {false, true, 0}};
    // Both fighters are first parked 40 units out so that only the chosen kicker is near the
    // crate.
    for (const Case& c : cases) {
        CPlayer& f = c.fighter1 ? p1 : p2;
        StickModel& m = c.fighter1 ? *m1 : *m2;
        Stand(p1, *m1, 40.0f);
        Stand(p2, *m2, 40.0f);
        Stand(f, m, 1.5f);
        // Sarn kicks with the right foot, Kelv with the left.
        m.Place(c.fighter1 ? kRightFoot : kLeftFoot,
                c.footReaches ? sphere.centre + Vec3(1.0f, 0, 0) : sphere.centre + Vec3(1.9f, 0, 0));
        // A foot 1.0 from the centre reaches and one at 1.9 does not; the case for fighter 2
        // expects neither a throw nor an event even with its foot in reach.
        f.SetAction(ACT_POMMEL);
        const Vec3 start = f.GetPosition();
        // The crate is rebuilt each case so forces left by the previous case do not enter this
        // comparison.
        m_net->DestroyCrates();
        Crates({Vec3(0, 0.5f, 0)});
        item = Item(0);
        const std::vector<Vec3> fresh = Forces();
        m_combat->CollidePlayersWithItems();
        const std::vector<Vec3> after = Forces();
        // The throw points from the kicker's feet at (1.5, 0, 0) to the crate centre, direction
        // (-1.5, 0.5, 0) over its length 1.581, times 40: about (-37.9, 12.6, 0).
        const Vec3 kick = plat::Normalize(Vec3(-1.5f, 0.5f, 0)) * 40.0f;
        for (int k = 0; k < CItem::kPointCount; ++k) {
            // Only points 0 and 7 take the kick; every other point must stay unchanged.
            const bool kicked = c.footReaches && (k == 0 || k == 7);
            const Vec3 d = after[k] - fresh[k];
            EXPECT_NEAR(d.x, kicked ? kick.x : 0.0f, 1e-4) << k;
            EXPECT_NEAR(d.y, kicked ? kick.y : 0.0f, 1e-4) << k;
        }
        // Unlike a push, a kick leaves the kicker where it stood.
        EXPECT_EQ(f.GetPosition(), start);
        EXPECT_EQ(m_net->GetPendingEvent(), c.event);
        if (c.event) {
            // Where the kicker stands, as the pommel sound.
            Vec3 at;
            m_net->GetPendingEventPoint(&at.x, &at.y, &at.z);
            EXPECT_EQ(at, start);
        }
        // Queuing event 0 clears the pending event so the next case starts with none.
        m_net->QueueEvent(0, 0, 0, 0);
    }
}

// With the second model missing the step does nothing, even though fighter 1 overlaps the crate at
// 1.2.
TEST_F(CrateContact, NoModelsNoPushes) {
    Stand(p1, *m1, 1.2f);
    g_pModel2 = nullptr;
    const std::vector<Vec3> before = Forces();
    m_combat->CollidePlayersWithItems();
    EXPECT_EQ(Forces(), before);
    EXPECT_EQ(p1.GetPosition().x, sphere.centre.x + 1.2f);
}

TEST_F(CrateContact, TheHostsStepQueuesAnEventForEachContact) {
    struct Case {
        const char* name;
        int action1, action2;
        bool blades, torso, kick;
        int event;
    } cases[] = {
        {"clash", 19, 37, true, true, false, EVT_BLADE_ON_BLADE},
        {"body hit", 19, 0, false, true, false, EVT_BODY_HIT},
        {"pommel strike", ACT_POMMEL, 0, false, false, true, EVT_POMMEL_HIT},
        {"nothing touches", 19, 0, false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_net->QueueEvent(0, 0, 0, 0);
        // The fighters stand 1.5 apart along z, so the contact points below lie between or on
        // them.
        p1.Init(1, plat::MatTranslation(20, 0, 20));
        p2.Init(2, plat::MatTranslation(20, 0, 21.5f));
        StickModel a(p1.GetPosition()), b(p2.GetPosition());
        Models(a, b);
        if (c.blades) {
            // The two blades cross at (20, 1.2, 20.75): one runs along x, the other along y.
            a.Sword(Vec3(19, 1.2f, 20.75f), Vec3(21, 1.2f, 20.75f));
            b.Sword(Vec3(20, 0.2f, 20.75f), Vec3(20, 2.2f, 20.75f));
        } else if (c.torso) {
            // The blade runs through (20, 1.2, 21.5), between the hips at y 1.0 and the back at y
            // 1.4 placed below.
            a.Sword(Vec3(19, 1.2f, 21.5f), Vec3(21, 1.2f, 21.5f));
        }
        b.Place(kHips, Vec3(20, 1.0f, 21.5f));
        b.Place(kBack4, Vec3(20, 1.4f, 21.5f));
        if (c.kick) a.Place(kRightFoot, Vec3(20, 0.9f, 20.6f));
        p1.SetAction(c.action1);
        p2.SetAction(c.action2);
        m_combat->ResolveHits();
        EXPECT_EQ(m_net->GetPendingEvent(), c.event);
        // The models are locals of the loop body, so the global pointers are cleared before they
        // go out of scope.
        g_pModel1 = g_pModel2 = nullptr;
    }
}

// Fighter 1 is not walking, so a left press and release gives the fixed swing; the press frame
// alone queues nothing.
TEST_F(CrateContact, AnAttackStartQueuesTheSwingEvent) {
    p1.Init(1, plat::MatTranslation(50, 0, 0));
    hl::MouseButton(0, true);
    Frame(0.02);
    m_combat->HandleAttackInput();
    EXPECT_EQ(m_net->GetPendingEvent(), 0);
    hl::MouseButton(0, false);
    Frame(0.02);
    m_combat->HandleAttackInput();
    EXPECT_EQ(p1.GetAction(), ACT_SWING);
    EXPECT_EQ(m_net->GetPendingEvent(), EVT_SWING);
}

}  // namespace
