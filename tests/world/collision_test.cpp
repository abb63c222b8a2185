/*
 * Table-driven tests of the collision helpers: vector arithmetic, point in rectangle, spheres,
 * segments, capsules, planes, triangles and oriented boxes. Each table pairs inputs with the
 * expected answer. Where a function writes a point through an out pointer, the pointer starts at
 * kUntouched, so a case can check both the point written and that nothing was written. Triangles
 * come from Triangle, which computes the normal from the vertex order, so the winding chosen for
 * Floor and Wall decides which side counts as the front.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cmath>
#include <limits>

#include "world/Collision.h"

namespace {

// Sentinel for out parameters: a case expecting kUntouched asserts that the function left its
// output alone, since no result in these tables lies at -99 on every axis.
const Vec3 kUntouched(-99.0f, -99.0f, -99.0f);

Segment Seg(Vec3 start, Vec3 end) { return Segment{start, end}; }

Capsule Cap(Vec3 start, Vec3 end, float radius) {
    Capsule c;
    c.start = start;
    c.end = end;
    c.radius = radius;
    return c;
}

// The normal starts zeroed in the initializer and is then filled from the vertex order, so
// swapping two vertices flips it.
CollisionTriangle Triangle(Vec3 a, Vec3 b, Vec3 c) {
    CollisionTriangle t{a, b, c, {}};
    ComputeTriangleNormal(&t);
    return t;
}

// Floor square's half in the plane y = 0, normal up.
CollisionTriangle Floor() { return Triangle({-1, 0, -1}, {-1, 0, 1}, {1, 0, -1}); }
// Wall in the plane z = 0 over x, y in [-2, 2], normal +z.
CollisionTriangle Wall() { return Triangle({-2, -2, 0}, {4, -2, 0}, {-2, 4, 0}); }

// Each call writes into its first input, so each line goes on from the previous result: (1,2,3) ×
// (4,5,6) = (-3,6,-3); minus b gives (-7,1,-9); plus b gives (-3,6,-3) again; times -2 gives
// (6,-12,6); and its dot with b is 24 - 60 + 36 = 0.
TEST(VectorHelpers, ResultsMayOverwriteAnInput) {
    Vec3 a(1, 2, 3);
    const Vec3 b(4, 5, 6);
    EXPECT_EQ(*Vec3Cross(&a, &a, &b), Vec3(-3, 6, -3));
    EXPECT_EQ(*Vec3Subtract(&a, &a, &b), Vec3(-7, 1, -9));
    EXPECT_EQ(*Vec3Add(&a, &a, &b), Vec3(-3, 6, -3));
    EXPECT_EQ(*Vec3Scale(&a, &a, -2), Vec3(6, -12, 6));
    EXPECT_EQ(Vec3Dot(&a, &b), 24 - 60 + 36);
    const Vec3 v(3, 4, 12);
    EXPECT_EQ(Vec3Length(&v), 13.0f);
}

// The tolerance is compared with <=. A difference of exactly 0.5 passes at 0.5, and a zero
// tolerance accepts only exact equality, rejecting even the next float above 3.
TEST(VectorHelpers, NearIsInclusive) {
    const Vec3 a(1, 2, 3), same(1, 2, 3), off(1, 2, 3.5f), tiny(1, 2, std::nextafter(3.0f, 4.0f));
    EXPECT_TRUE(Vec3Near(&a, &same, 0));
    EXPECT_FALSE(Vec3Near(&a, &tiny, 0));
    EXPECT_TRUE(Vec3Near(&a, &off, 0.5f));
    EXPECT_FALSE(Vec3Near(&a, &off, 0.49f));
}

// Rectangles are left, top, width and height. Both the near edges and the far edges (left + width,
// top + height) count as inside, and a zero-size rectangle holds only its corner point.
TEST(CollisionTests, PointInRectBoundsAreInclusive) {
    // kMax + kMax does not fit in int32, so the last two rows pass only if the far edge is formed
    // in a wider type; a wrapped sum would be negative and would reject x = 2^31.
    const int32_t kMax = std::numeric_limits<int32_t>::max();
    const struct {
        float x, y;
        int32_t left, top, width, height;
        bool inside;
    } cases[] = {
        {10, 20, 10, 20, 100, 50, true},
        {110, 70, 10, 20, 100, 50, true},
        {110.5f, 70, 10, 20, 100, 50, false},
        {110, 70.5f, 10, 20, 100, 50, false},
        {9.5f, 20, 10, 20, 100, 50, false},
        {10, 19.5f, 10, 20, 100, 50, false},
        {5, 5, 5, 5, 0, 0, true},
        // The sums go past the int32 range without wrapping.
        {2147483648.0f, 0, kMax, 0, kMax, 1, true},
        {-10, 0, kMax, 0, kMax, 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPointInRect(c.x, c.y, c.left, c.top, c.width, c.height), c.inside) << c.x << ", " << c.y;
}

// Two unit spheres with centres the given distance apart on y. The radii sum to 2, and only a
// distance strictly below 2 overlaps, so spheres touching at exactly 2 do not.
TEST(CollisionTests, TouchingSpheresDoNotOverlap) {
    const struct {
        float distance;
        bool overlap;
    } cases[] = {{2.0f, false}, {1.999f, true}, {0.0f, true}, {5.0f, false}};
    for (const auto& c : cases) {
        const BoundingSphere a{{1, 1, 1}, 1}, b{{1, 1 + c.distance, 1}, 1};
        EXPECT_EQ(SpheresOverlap(&a, &b), c.overlap) << c.distance;
    }
}

// The point is projected onto the segment and clamped to its ends. Results are compared exactly,
// so a clamped answer must be the end point itself, and a zero-length segment yields its start for
// any point.
TEST(CollisionTests, ClosestPointOnSegment) {
    const Segment s = Seg({1, 0, 0}, {3, 0, 0});
    const struct {
        Segment segment;
        Vec3 p, expected;
    } cases[] = {
        {s, {5, 1, 0}, {3, 0, 0}},      // beyond the end: the end exactly
        {s, {0, 7, 0}, {1, 0, 0}},      // before the start
        {s, {1, -4, 2}, {1, 0, 0}},     // level with the start
        {s, {2.5f, 3, 0}, {2.5f, 0, 0}},
        {Seg({2, 2, 2}, {2, 2, 2}), {9, 9, 9}, {2, 2, 2}},  // zero length: the start
    };
    for (const auto& c : cases) {
        Vec3 out = kUntouched;
        ClosestPointOnSegment(&out, &c.segment, &c.p);
        EXPECT_EQ(out, c.expected) << c.p.x << " " << c.p.y << " " << c.p.z;
    }
}

// In the crossing case the reported point (0.5,0,0) lies on the second capsule. For the parallel
// capsules 0.1 apart, both end pairs are equally close and the second capsule's start is reported.
// At exactly 0.5 apart, the sum of the radii, the capsules do not overlap.
TEST(CollisionTests, CapsulesOverlap) {
    const struct {
        const char* name;
        Capsule a, b;
        bool overlap;
        Vec3 out;
    } cases[] = {
        // Crossing: the point of the second nearest to an end of the first.
        {"crossing", Cap({-1, 0, 0}, {1, 0, 0}, 0.25f), Cap({0.5f, 0, -1}, {0.5f, 0, 1}, 0.25f), true, {0.5f, 0, 0}},
        // Parallel: pairs (start, start) and (end, end) tie; the earlier wins.
        {"tie keeps the first pair", Cap({0, 0, 0}, {2, 0, 0}, 0.25f), Cap({0, 0.1f, 0}, {2, 0.1f, 0}, 0.25f), true,
         {0, 0.1f, 0}},
        {"exactly the radii apart", Cap({0, 0, 0}, {1, 0, 0}, 0.25f), Cap({0, 0.5f, 0}, {1, 0.5f, 0}, 0.25f), false,
         kUntouched},
        {"far apart", Cap({0, 0, 0}, {1, 0, 0}, 0.5f), Cap({50, 0, 0}, {51, 0, 0}, 0.5f), false, kUntouched},
    };
    // Both misses expect out to stay at kUntouched, so out carries meaning only when the result is
    // true.
    for (const auto& c : cases) {
        Vec3 out = kUntouched;
        EXPECT_EQ(CapsulesOverlap(&out, &c.a, &c.b), c.overlap) << c.name;
        EXPECT_EQ(out, c.out) << c.name;
    }
}

// The limb runs from x 0 to 4 with radius 0.5. Worked case: a sphere at (2,1,0) with radius 1 has
// closest point (2,0,0) at distance 1, within 1.5, and the contact is that point moved 1 further
// from the centre, (2,-1,0). A distance of exactly 1.5 still hits. A miss inside the limb's span
// still writes the closest point, while spheres projecting outside the span leave out untouched.
TEST(CollisionTests, SegmentVsSphere) {
    const Capsule limb = Cap({0, 0, 0}, {4, 0, 0}, 0.5f);
    const struct {
        const char* name;
        BoundingSphere sphere;
        bool hit;
        Vec3 out;
    } cases[] = {
        // The contact is the closest point pushed away from the centre by its distance.
        {"beside the middle", {{2, 1, 0}, 1}, true, {2, -1, 0}},
        {"centre on the segment", {{1, 0, 0}, 0.1f}, true, {1, 0, 0}},
        {"too far: out keeps the closest point", {{2, 2, 0}, 1}, false, {2, 0, 0}},
        {"just within the radii", {{3, 0, 1.5f}, 1}, true, {3, 0, -1.5f}},
        // Projects before the start: never, although the sphere covers the start.
        {"before the start", {{-0.1f, 0.2f, 0}, 1}, false, kUntouched},
        {"beyond the end", {{4.5f, 0, 0}, 1}, false, kUntouched},
    };
    for (const auto& c : cases) {
        Vec3 out = kUntouched;
        EXPECT_EQ(SegmentVsSphere(&out, &limb, &c.sphere), c.hit) << c.name;
        EXPECT_EQ(out, c.out) << c.name;
    }
}

// Results are 1 for a crossing with the point written, 0 for no contact and 2 for a segment lying
// in the plane; out is written only for 1. The plane is y = 1 facing up. Worked case: y falls from
// 3 to -1 and reaches 1 halfway, at (0,1,2). An end on the plane counts as a crossing. Of the two
// nearly flat segments, the one starting exactly on the plane lies in it, and the one starting
// 0.004 above it reports no contact.
TEST(CollisionTests, SegmentVsPlane) {
    const CollisionPlane ground{{5, 1, 5}, {0, 1, 0}};
    const struct {
        const char* name;
        Segment segment;
        int32_t result;
        Vec3 out;
    } cases[] = {
        {"crossing", Seg({0, 3, 0}, {0, -1, 4}), 1, {0, 1, 2}},
        {"ending on the plane", Seg({2, 3, 0}, {2, 1, 0}), 1, {2, 1, 0}},
        {"starting on the plane", Seg({2, 1, 0}, {2, 3, 0}), 1, {2, 1, 0}},
        {"short of the plane", Seg({0, 3, 0}, {0, 2, 0}), 0, kUntouched},
        {"behind the start", Seg({0, 0, 0}, {0, -2, 0}), 0, kUntouched},
        {"lying in the plane", Seg({0, 1, 0}, {7, 1, -3}), 2, kUntouched},
        {"parallel above", Seg({0, 2, 0}, {7, 2, -3}), 0, kUntouched},
        {"crossing within 0.01 counts as parallel", Seg({0, 1.004f, 0}, {1, 0.996f, 0}), 0, kUntouched},
        {"in the plane within 0.01", Seg({0, 1, 0}, {1, 0.995f, 0}), 2, kUntouched},
    };
    for (const auto& c : cases) {
        Vec3 out = kUntouched;
        EXPECT_EQ(SegmentVsPlane(&c.segment, &ground, &out), c.result) << c.name;
        EXPECT_EQ(out, c.out) << c.name;
    }
}

// Normals are compared exactly, so the result must be unit length: Wall's edges of length 6 still
// give (0,0,1).
TEST(CollisionTests, TriangleNormalFollowsWinding) {
    EXPECT_EQ(Floor().normal, Vec3(0, 1, 0));
    EXPECT_EQ(Triangle({-1, 0, -1}, {1, 0, -1}, {-1, 0, 1}).normal, Vec3(0, -1, 0));
    EXPECT_EQ(Wall().normal, Vec3(0, 0, 1));
    // A degenerate triangle has no normal.
    EXPECT_EQ(Triangle({0, 0, 0}, {1, 1, 1}, {2, 2, 2}).normal, Vec3(0, 0, 0));
}

// Floor covers x, z corners (-1,-1), (-1,1) and (1,-1), with its slanted edge on x + z = 0. Edges
// and corners count as inside. (0.1, 0.1) has x + z = 0.2, just past that edge, so it is outside.
TEST(CollisionTests, PointInTriangleIncludesEdges) {
    const CollisionTriangle floor = Floor();
    const struct {
        Vec3 p;
        bool inside;
    } cases[] = {
        {{-0.5f, 0, -0.5f}, true},
        {{-1, 0, 0}, true},          // on an edge
        {{0, 0, 0}, true},           // on the slanted edge
        {{1, 0, -1}, true},          // a corner
        {{-0.5f, 50, -0.5f}, true},  // height plays no part
        {{-1.01f, 0, 0}, false},
        {{0.1f, 0, 0.1f}, false},
        {{0, 0, -1.01f}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsPointInTriangle(&floor, &c.p), c.inside) << c.p.x << " " << c.p.z;
}

// Hits from above and from below are both found at the crossing. A segment lying in the floor's
// plane, or a zero-length one on it, returns true with out at its start, even though (5,0,5) and
// (7,0,7) lie outside the triangle.
TEST(CollisionTests, SegmentVsTriangle) {
    const CollisionTriangle floor = Floor();
    const struct {
        const char* name;
        Segment segment;
        bool hit;
        Vec3 out;
    } cases[] = {
        {"through the face", Seg({-0.5f, 1, -0.5f}, {-0.5f, -1, -0.5f}), true, {-0.5f, 0, -0.5f}},
        {"from below", Seg({-0.5f, -2, -0.5f}, {-0.5f, 2, -0.5f}), true, {-0.5f, 0, -0.5f}},
        // Outside the triangle: false, but the crossing is written.
        {"beside the face", Seg({3, 1, 3}, {3, -1, 3}), false, {3, 0, 3}},
        {"short of the plane", Seg({-0.5f, 2, -0.5f}, {-0.5f, 1, -0.5f}), false, kUntouched},
        {"parallel in the plane", Seg({5, 0, 5}, {6, 0, 5}), true, {5, 0, 5}},
        {"parallel above", Seg({-0.5f, 1, -0.5f}, {0.5f, 1, -0.5f}), false, kUntouched},
        {"no length, in the plane", Seg({7, 0, 7}, {7, 0, 7}), true, {7, 0, 7}},
        {"no length, above", Seg({-0.5f, 1, -0.5f}, {-0.5f, 1, -0.5f}), false, kUntouched},
    };
    for (const auto& c : cases) {
        Vec3 out = kUntouched;
        EXPECT_EQ(SegmentVsTriangle(&out, &c.segment, &floor), c.hit) << c.name;
        EXPECT_EQ(out, c.out) << c.name;
    }
}

// Only the wall cases can hit: a floor under the sphere is not reported, even when the sphere
// sinks into it. For the wall, the centre at z 0.5 with radius 1 reaches the plane, and out is the
// centre moved onto the plane, (0,0,0). At z 1.5 it does not reach, and a wall whose normal points
// away is ignored.
TEST(CollisionTests, SphereVsTriangleProbesSideways) {
    CollisionTriangle backwards = Wall();
    backwards.normal = -backwards.normal;
    const struct {
        const char* name;
        CollisionTriangle triangle;
        BoundingSphere sphere;
        bool hit;
        Vec3 out;
    } cases[] = {
        {"resting on a floor", Floor(), {{-0.5f, 1, -0.5f}, 1}, false, kUntouched},
        {"sunk into a floor", Floor(), {{-0.5f, 0.5f, -0.5f}, 1}, false, kUntouched},
        {"wall within reach", Wall(), {{0, 0, 0.5f}, 1}, true, {0, 0, 0}},
        {"wall out of reach", Wall(), {{0, 0, 1.5f}, 1}, false, kUntouched},
        {"wall facing away", backwards, {{0, 0, 0.5f}, 1}, false, kUntouched},
        // Within reach of the plane but beside the wall: the crossing is still reported.
        {"beside the wall", Wall(), {{9, 0, 0.5f}, 1}, false, {9, 0, 0}},
    };
    for (const auto& c : cases) {
        Vec3 out = kUntouched;
        EXPECT_EQ(SphereVsTriangle(&out, &c.sphere, &c.triangle), c.hit) << c.name;
        EXPECT_EQ(out, c.out) << c.name;
    }
}

// A sphere exactly one radius above the face touches and one 0.01 higher does not, while any depth
// behind the face counts, down to -100. A centre beside the triangle does not touch, even though
// (0.5,0.5,0.5) is about 0.87 from the slanted edge, within the radius.
TEST(CollisionTests, SphereTouchesTriangleBoundsOnlyTheFront) {
    const CollisionTriangle floor = Floor();
    const struct {
        const char* name;
        BoundingSphere sphere;
        bool touches;
    } cases[] = {
        {"resting on the face", {{-0.5f, 1, -0.5f}, 1}, true},
        {"above the face", {{-0.5f, 1.01f, -0.5f}, 1}, false},
        {"far behind the face", {{-0.5f, -100, -0.5f}, 1}, true},
        {"within reach beside the face", {{0.5f, 0.5f, 0.5f}, 1}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(SphereTouchesTriangle(&c.sphere, &floor), c.touches) << c.name;
}

// The rotation fills the world matrix and row 3 holds the centre. Size is the full edge length:
// unit cubes touch when their centres are 1.0 apart.
OrientedBox Box(const Mat4& rotation, Vec3 centre, Vec3 size = {1, 1, 1}) {
    OrientedBox box;
    box.size = size;
    box.world = rotation;
    box.world.SetRow(3, centre);
    return box;
}

TEST(CollisionTests, OrientedBoxesOverlap) {
    const Mat4 same = plat::MatIdentity();
    const Mat4 aboutY = plat::MatRotationY(plat::kPi / 4);
    // Two cubes whose edges cross at right angles: only the axis across both
    // edges (world y) separates them, beyond a centre distance of sqrt 2.
    const Mat4 edgeUp = plat::MatRotationZ(plat::kPi / 4), edgeDown = plat::MatRotationX(plat::kPi / 4);
    const struct {
        const char* name;
        OrientedBox a, b;
        bool overlap;
    } cases[] = {
        {"a box with itself", Box(aboutY, {3, 4, 5}), Box(aboutY, {3, 4, 5}), true},
        {"faces touching", Box(same, {0, 0, 0}), Box(same, {1.0f, 0, 0}), true},
        {"faces apart", Box(same, {0, 0, 0}), Box(same, {1.001f, 0, 0}), false},
        {"long box reaching over", Box(same, {0, 0, 0}, {5, 1, 1}), Box(same, {2.9f, 0, 0}), true},
        {"turned corner reaching in", Box(same, {0, 0, 0}), Box(aboutY, {1.2f, 0, 0}), true},
        {"turned corner short of it", Box(same, {0, 0, 0}), Box(aboutY, {1.25f, 0, 0}), false},
        {"crossed edges meeting", Box(edgeUp, {0, 0, 0}), Box(edgeDown, {0, 1.4f, 0}), true},
        {"crossed edges apart", Box(edgeUp, {0, 0, 0}), Box(edgeDown, {0, 1.5f, 0}), false},
    };
    // Each case is also run with the boxes swapped, so the answer must not depend on which box
    // comes first.
    for (const auto& c : cases) {
        EXPECT_EQ(TestOBBOverlap(&c.a, &c.b), c.overlap) << c.name;
        EXPECT_EQ(TestOBBOverlap(&c.b, &c.a), c.overlap) << c.name << " (swapped)";
    }
}

}  // namespace
