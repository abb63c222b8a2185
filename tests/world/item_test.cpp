// The Verlet items: set-up, the step's numbers, sleeping, the sticks, the
// level and other items.
#include <cmath>

#include "tests/world/WorldTestSupport.h"
#include "world/Item.h"

namespace {

// Opens the item's insides to the tests.
class TestItem : public CItem {
public:
    Vec3& Point(int i) { return m_pPoints[i]; }
    Vec3& Old(int i) { return m_pOldPoints[i]; }
    Mat4 Matrix() const {
        Mat4 m;
        GetMatrix(&m);
        return m;
    }
    int ID() const { return m_nID; }
    using CItem::SatisfyConstraints;
    // Every corner moves by d per step (old = point - d).
    void SetVelocity(Vec3 d) {
        for (int i = 0; i < kPointCount; ++i) m_pOldPoints[i] = m_pPoints[i] - d;
    }
    // Rows and position as after a step, without moving anything.
    void Settle() {
        Integrate();
        SatisfyConstraints();
    }
};

bool Near(const Vec3& a, const Vec3& b, float eps) { return plat::Length(a - b) <= eps; }

class ItemStep : public wt::WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        m_clock = CTimeManager::GetInstance();
        m_clock->Reset();
    }
    // The next frame lasts `seconds`.
    void Frame(double seconds) {
        plat::headless::AdvanceCounter(seconds);
        m_clock->Update();
    }
    static void InitCrate(TestItem& item, Vec3 at, const Mat4& rotation = plat::MatIdentity()) {
        Mat4 m = rotation;
        m._41 = at.x, m._42 = at.y, m._43 = at.z;
        item.Init(5, m, 1, 1, 1, 0.5f);
    }
    // A floor square over x, z -10..10 at height 0 whose collision face looks up.
    void BuildFloor() {
        InitRenderer();
        wt::LevelSpec s;
        s.body = wt::ObjectText({{-10, 0, -10}, {10, 0, -10}, {10, 0, 10}, {-10, 0, 10}}, {{{0, 2, 1}}, {{0, 3, 2}}});
        LoadText(wt::LevelText(s), "floor.rtg");
        int count = 0;
        LevelVertex* t = CDirect3D::GetInstance()->GetNearbyTriangles(0, 0, 0, &count);
        ASSERT_EQ(count, 2);
        CollisionTriangle tri{t[2].pos, t[1].pos, t[0].pos, {}};
        ComputeTriangleNormal(&tri);
        delete[] t;
        ASSERT_EQ(tri.normal, Vec3(0, 1, 0));
    }
    CTimeManager* m_clock = nullptr;
};

TEST_F(ItemStep, NewItemSleepsWithItsOwnMatrix) {
    TestItem a, b;
    const Mat4 turned = plat::MatRotationY(1.5708f);
    InitCrate(a, Vec3(2, 0.5f, 3), turned);
    InitCrate(b, Vec3(0, 0, 0));
    EXPECT_EQ(b.ID(), a.ID() + 1);
    EXPECT_FALSE(a.IsAwake());
    Mat4 expected = turned;
    expected._41 = 2, expected._42 = 0.5f, expected._43 = 3;
    EXPECT_EQ(a.Matrix(), expected);
    // Axis-aligned corners; the far face one full depth beyond the near one.
    const Vec3 corners[8] = {{2.5f, 1, 3.5f}, {2.5f, 0, 3.5f}, {1.5f, 1, 3.5f}, {1.5f, 0, 3.5f},
                             {2.5f, 1, 4.5f}, {2.5f, 0, 4.5f}, {1.5f, 1, 4.5f}, {1.5f, 0, 4.5f}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(a.Point(i), corners[i]) << i;
        EXPECT_EQ(a.Old(i), corners[i]) << i;
        EXPECT_EQ(a.GetForce(i), Vec3(0, -0.125f, 0));
    }
    BoundingSphere s;
    a.GetBoundingSphere(&s);
    EXPECT_EQ(s.centre, Vec3(2, 0.5f, 3));
    EXPECT_FLOAT_EQ(s.radius, std::sqrt(0.75f));
}

TEST_F(ItemStep, CornersOutsideZeroToSevenAreRefused) {
    TestItem fresh;
    fresh.AddForce(Vec3(1, 0, 0), 0);  // not set up yet
    EXPECT_FALSE(fresh.IsAwake());
    TestItem a;
    InitCrate(a, Vec3(0, 0.5f, 0));
    for (int corner : {-1, 8, 1 << 30}) {
        a.AddForce(Vec3(1, 2, 3), corner);
        Vec3 p(9, 9, 9);
        a.GetPoint(&p, corner);
        EXPECT_EQ(p, Vec3(0, 0, 0)) << corner;
    }
    EXPECT_FALSE(a.IsAwake());
    for (int i = 0; i < 8; ++i) EXPECT_EQ(a.GetForce(i), Vec3(0, -0.125f, 0));
}

TEST_F(ItemStep, AZeroForceWakesButTheNextStepSleeps) {
    TestItem a;
    InitCrate(a, Vec3(0, 0.5f, 0));
    a.AddForce(Vec3(0, 0, 0), 3);
    EXPECT_TRUE(a.IsAwake());
    Frame(1.0 / 60);
    a.Update();
    EXPECT_FALSE(a.IsAwake());
    EXPECT_EQ(a.Point(0), Vec3(0.5f, 1, 0.5f));
}

TEST_F(ItemStep, FirstStepTurnsTheBoxHalfwayRound) {
    TestItem a;
    InitCrate(a, Vec3(0, 0, 0), plat::MatRotationY(0.7f));
    a.AddForce(Vec3(0, -0.001f, 0), 0);
    Frame(1.0 / 60);
    a.Update();
    const Mat4 m = a.Matrix();
    EXPECT_TRUE(Near(Vec3(m._41, m._42, m._43), Vec3(0, 0, 1), 0.01f));
    EXPECT_LT(m._42, 0.0f);  // gravity has moved it
    EXPECT_TRUE(Near(m.Row(0), Vec3(-1, 0, 0), 1e-3f));
    EXPECT_TRUE(Near(m.Row(1), Vec3(0, 1, 0), 1e-3f));
    EXPECT_TRUE(Near(m.Row(2), Vec3(0, 0, -1), 1e-3f));
}

TEST_F(ItemStep, GravityStepOfAFallingItem) {
    TestItem a;
    InitCrate(a, Vec3(0, 5, 0));
    a.SetVelocity(Vec3(0, -0.01f, 0));
    const Vec3 before = a.Point(4);
    Frame(0.02);
    a.Update();
    EXPECT_TRUE(a.IsAwake());
    // (point - old + g m dt) 0.99 = (-0.01 - 0.125 x 0.02) 0.99
    EXPECT_NEAR(a.Point(4).y - before.y, -0.012375f, 1e-6f);
    EXPECT_EQ(a.Old(4), before);
    EXPECT_NEAR(a.GetForce(4).y, -0.0025f, 1e-7f);  // the force times dt, until gravity is applied again
    a.ApplyGravity();
    EXPECT_EQ(a.GetForce(4), Vec3(0, -0.125f, 0));
}

TEST_F(ItemStep, VelocityCapDampingAndTheSmallestMove) {
    struct Case {
        float perStep;  // along x
        float moved;    // after damping, cap and cut
    } cases[] = {{1.0f, 0.99f}, {20.0f, 10.0f}, {-20.0f, -10.0f}, {5e-5f, 0.0f}, {6e-5f, 5.94e-5f}, {-6e-5f, -5.94e-5f}};
    for (const Case& c : cases) {
        TestItem a;
        InitCrate(a, Vec3(0, 5, 0));
        a.SetVelocity(Vec3(c.perStep, 0, 0));
        a.AddForce(Vec3(0, 0, 1), 0);  // forces a step; with no time passing it adds nothing
        const Vec3 before = a.Point(2);
        a.Update();
        EXPECT_NEAR(a.Point(2).x - before.x, c.moved, std::fabs(c.moved) * 1e-5f + 2e-7f) << c.perStep;  // a few ulp at x = -0.5
        EXPECT_EQ(a.Point(2).y, before.y);
    }
}

TEST_F(ItemStep, SleepsWhenEveryCornerIsWithinTheRestDistance) {
    struct Case {
        float move;
        bool awake;
    } cases[] = {{0.0f, false}, {0.0004f, false}, {0.0005f, false}, {0.0006f, true}, {0.01f, true}};
    for (const Case& c : cases) {
        TestItem a;
        InitCrate(a, Vec3(0, 5, 0));
        a.AddForce(Vec3(0, 0, 0), 0);
        a.SetVelocity(Vec3(0, 0, 0));
        a.Old(5) = a.Point(5) - Vec3(0, 0, c.move);  // one corner moving is enough
        const Vec3 before = a.Point(5);
        Frame(1.0 / 60);
        a.Update();
        EXPECT_EQ(a.IsAwake(), c.awake) << c.move;
        EXPECT_EQ(a.Point(5) == before, !c.awake) << c.move;  // a sleeping item is not stepped
    }
}

TEST_F(ItemStep, SticksInTheirOrder) {
    TestItem a;
    InitCrate(a, Vec3(0, 0.5f, 0));
    // Within the tolerance: nothing moves.
    a.Point(0).x += 0.00005f;
    const Vec3 held = a.Point(0);
    a.SatisfyConstraints();
    EXPECT_EQ(a.Point(0), held);
    EXPECT_EQ(a.Point(7), Vec3(-0.5f, 0, 1.5f));
    EXPECT_TRUE(Near(a.Matrix().Row(0), Vec3(-1, 0, 0), 1e-4f));
    EXPECT_TRUE(Near(a.Matrix().Row(2), Vec3(0, 0, -1), 1e-4f));

    // Pulled out of shape, one pass ends with the twice-taken diagonal 0-7 exact.
    a.Point(0) += Vec3(0.3f, 0.2f, -0.1f);
    a.SatisfyConstraints();
    EXPECT_NEAR(plat::Length(a.Point(0) - a.Point(7)), std::sqrt(3.0f), 1e-5f);
    for (int round = 0; round < 40; ++round) a.SatisfyConstraints();
    EXPECT_NEAR(plat::Length(a.Point(1) - a.Point(2)), std::sqrt(2.0f), 1e-3f);
    EXPECT_NEAR(plat::Length(a.Point(3) - a.Point(4)), std::sqrt(3.0f), 1e-3f);

    // Two corners on one spot give a stick no direction: the others still act, nothing turns non-finite.
    a.Point(1) = a.Point(0);
    a.SatisfyConstraints();
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(std::isfinite(a.Point(i).x + a.Point(i).y + a.Point(i).z)) << i;
}

TEST_F(ItemStep, ReflectsOffTheFloor) {
    BuildFloor();
    for (bool floor : {true, false}) {
        if (!floor) CDirect3D::GetInstance()->ReleaseLevel();
        TestItem a;
        InitCrate(a, Vec3(0, 0.505f, 0));
        a.SetVelocity(Vec3(0, -0.01f, 0));
        a.Update();
        for (int i : {1, 3, 5, 7}) {  // the bottom corners
            if (floor) {
                EXPECT_GT(a.Point(i).y, 0.0f) << i;
                EXPECT_GT(a.Point(i).y - a.Old(i).y, 0.0f) << i;  // now moving up
            } else {
                EXPECT_LT(a.Point(i).y, 0.0f) << i;
            }
        }
    }
}

TEST_F(ItemStep, RestingOnTheFloorItFallsAsleep) {
    BuildFloor();
    TestItem a;
    InitCrate(a, Vec3(0, 0.52f, 0));
    a.AddForce(Vec3(0, 0, 0), 0);
    a.SetVelocity(Vec3(0, -0.001f, 0));
    int steps = 0;
    for (; steps < 600 && a.IsAwake(); ++steps) {
        Frame(1.0 / 60);
        a.Update();
        a.ApplyGravity();
    }
    EXPECT_FALSE(a.IsAwake());
    EXPECT_LT(steps, 600);
    for (int i = 0; i < 8; ++i) EXPECT_GT(a.Point(i).y, -0.05f) << i;
    // Asleep, it is not stepped.
    const Vec3 p = a.Point(0);
    Frame(1.0 / 60);
    a.Update();
    EXPECT_EQ(a.Point(0), p);
}

TEST_F(ItemStep, CornerInsideAnotherItemGoesOntoItsFace) {
    TestItem a, b;
    InitCrate(b, Vec3(0, 0.5f, 0));   // x -0.5..0.5, y 0..1, z 0.5..1.5
    InitCrate(a, Vec3(0.8f, 0.7f, 0.2f));  // corner 3 at (0.3, 0.2, 0.7), inside b
    a.Settle();
    b.Settle();
    a.ApplyGravity();
    a.Old(3) = a.Point(3) + Vec3(0.05f, 0, 0);  // coming in from +x
    a.Collide(&b);
    EXPECT_TRUE(Near(a.Point(3), Vec3(0.5f, 0.2f, 0.7f), 1e-5f));
    EXPECT_EQ(a.Point(3), a.Old(3));
    EXPECT_FALSE(a.IsAwake() || b.IsAwake());  // no push
    EXPECT_EQ(a.GetForce(0), Vec3(0, -0.125f, 0));
}

TEST_F(ItemStep, OverlappingItemsArePushedApart) {
    struct Case {
        Vec3 offset;     // of b from a
        Vec3 direction;  // of the push on a
    } cases[] = {{{0.3f, 0, 0}, {-1, 0, 0}}, {{0, 0, -0.4f}, {0, 0, 1}}, {{0, 0, 0}, {1, 0, 0}}};
    for (const Case& c : cases) {
        TestItem a, b;
        InitCrate(a, Vec3(0, 0.5f, 0));
        InitCrate(b, Vec3(0, 0.5f, 0) + c.offset);
        a.Collide(&b);
        const float push = std::sqrt(0.75f);  // half the sum of the radii
        EXPECT_TRUE(a.IsAwake() && b.IsAwake());
        EXPECT_TRUE(Near(a.GetForce(0), Vec3(0, -0.125f, 0) + c.direction * push, 1e-5f)) << c.offset.x;
        EXPECT_TRUE(Near(b.GetForce(0), Vec3(0, -0.125f, 0) - c.direction * push, 1e-5f)) << c.offset.x;
    }
    // Apart, nothing happens.
    TestItem a, b;
    InitCrate(a, Vec3(0, 0.5f, 0));
    InitCrate(b, Vec3(3, 0.5f, 0));
    a.Collide(&b);
    EXPECT_FALSE(a.IsAwake() || b.IsAwake());
}

}  // namespace
