/*
 * Tests CEntity's identifiers and world matrix through a subclass that exposes the protected id
 * and type. InitFromMatrix gives each entity the next number from one counter that keeps running
 * between groups of entities. The matrix setters are checked against a matrix numbered 1 to 16, so
 * a cell written by mistake shows up.
 */
#include <gtest/gtest.h>

#include "world/Entity.h"

namespace {

// Reads the members that only derived classes see.
class TestEntity : public CEntity {
public:
    int32_t ID() const { return m_nID; }
    int32_t Type() const { return m_nType; }
};

Mat4 Numbered() {
    Mat4 m;
    for (int i = 0; i < 16; ++i) m.data()[i] = static_cast<float>(i + 1);
    return m;
}

Mat4 Matrix(const CEntity& e) {
    Mat4 m;
    EXPECT_EQ(e.GetMatrix(&m), &m);
    return m;
}

// Identifiers are compared with the first one rather than with fixed values, since entities made
// earlier in the run have already advanced the shared counter.
TEST(Entity, IdentifiersRunOnAcrossBattles) {
    TestEntity battle1[3];
    for (int i = 0; i < 3; ++i) battle1[i].InitFromMatrix(5, Numbered());
    EXPECT_EQ(battle1[1].ID(), battle1[0].ID() + 1);
    EXPECT_EQ(battle1[2].ID(), battle1[0].ID() + 2);
    // A later battle's items go on counting.
    TestEntity battle2;
    battle2.InitFromMatrix(8, plat::MatIdentity());
    EXPECT_EQ(battle2.ID(), battle1[0].ID() + 3);
    EXPECT_EQ(battle2.Type(), 8);
    EXPECT_EQ(Matrix(battle1[2]), Numbered());
}

TEST(Entity, PositionIsRowThreeAlone) {
    TestEntity e;
    e.SetMatrix(Numbered());
    e.SetPosition(-1.5f, 0.25f, 1e7f);
    EXPECT_EQ(e.GetPosition(), Vec3(-1.5f, 0.25f, 1e7f));
    Mat4 expected = Numbered();
    expected._41 = -1.5f;
    expected._42 = 0.25f;
    expected._43 = 1e7f;
    EXPECT_EQ(Matrix(e), expected);

    e.ResetMatrix();
    EXPECT_EQ(Matrix(e), plat::MatIdentity());
}

// The expected matrix is Numbered with rows 0 to 2 replaced: row 2 is the forward vector as given,
// not normalized, as (0,0,2) shows; row 1 is world up; and row 0 is a unit side axis, zero when
// forward has no horizontal part.
TEST(Entity, BasisFromForward) {
    const struct {
        Vec3 forward, side;
    } cases[] = {
        {{0, 0, 2}, {1, 0, 0}},
        {{1, 0, 0}, {0, 0, -1}},
        {{1, 1, 0}, {0, 0, -1}},  // an upward part tilts only the facing row
        {{0, 1, 0}, {0, 0, 0}},   // straight up: no side axis
        {{0, 0, 0}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        TestEntity e;
        e.SetMatrix(Numbered());
        e.BuildBasisFromForward(c.forward);
        const Mat4 m = Matrix(e);
        Mat4 expected = Numbered();
        expected.SetRow(0, c.side);
        expected.SetRow(1, Vec3(0, 1, 0));
        expected.SetRow(2, c.forward);
        EXPECT_EQ(m, expected) << c.forward.x << " " << c.forward.y << " " << c.forward.z;
    }
}

}  // namespace
