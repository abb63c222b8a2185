// Vector helpers and the shape tests of menus, combat, fighters and items.
// Which comparisons are strict and what degenerate shapes give is relied on
// by the callers; every test is a plain function that allocates nothing.
#pragma once

#include <cstdint>

#include "app/Globals.h"

struct Segment {
    Vec3 start;
    Vec3 end;
};

// Every point within radius of the segment; usable wherever a Segment is.
struct Capsule : Segment {
    float radius = 0.0f;
};

struct BoundingSphere {
    Vec3 centre;
    float radius = 0.0f;
};

// The plane through point with unit normal.
struct CollisionPlane {
    Vec3 point;
    Vec3 normal;
};

// normal is ComputeTriangleNormal's, so that it agrees with the winding a, b, c.
struct CollisionTriangle {
    Vec3 a, b, c;
    Vec3 normal;
};

// Centre in row 3 of world, edges along rows 0, 1, 2 with full lengths size.x, .y, .z.
struct OrientedBox {
    Vec3 size;
    Mat4A16 world;
};

// Each writes through out and returns it; out may be one of the inputs.
Vec3* Vec3Subtract(Vec3* out, const Vec3* a, const Vec3* b);
Vec3* Vec3Add(Vec3* out, const Vec3* a, const Vec3* b);
Vec3* Vec3Scale(Vec3* out, const Vec3* v, float s);
Vec3* Vec3Cross(Vec3* out, const Vec3* a, const Vec3* b);
float Vec3Dot(const Vec3* a, const Vec3* b);
// The square root is taken in double.
float Vec3Length(const Vec3* v);
// |a - b| <= eps; with eps 0, exact equality.
bool Vec3Near(const Vec3* a, const Vec3* b, float eps);

// Every bound inclusive.
bool IsPointInRect(float x, float y, int32_t left, int32_t top, int32_t width, int32_t height);
// Touching spheres do not overlap.
bool SpheresOverlap(const BoundingSphere* a, const BoundingSphere* b);
// A zero-length segment gives its start.
void ClosestPointOnSegment(Vec3* out, const Segment* segment, const Vec3* p);
// out (written only on true): the point of b's segment nearest to the
// closest pair of end projections.
bool CapsulesOverlap(Vec3* out, const Capsule* a, const Capsule* b);
// A centre projecting beyond either end of the segment never counts.
bool SegmentVsSphere(Vec3* out, const Capsule* capsule, const BoundingSphere* sphere);
// 1 with out at the crossing; 2 for a segment lying in the plane; 0 otherwise.
// A segment whose extent along the normal is below 0.01 counts as parallel.
int32_t SegmentVsPlane(const Segment* segment, const CollisionPlane* plane, Vec3* out);
void ComputeTriangleNormal(CollisionTriangle* triangle);
// Inside the three edge planes, edges included; height above the plane ignored.
bool IsPointInTriangle(const CollisionTriangle* triangle, const Vec3* p);
// out holds the crossing with the plane once one within the segment is found,
// even when it lies outside the triangle.
bool SegmentVsTriangle(Vec3* out, const Segment* segment, const CollisionTriangle* triangle);
// Probes sideways only, for walls: a floor under the sphere gives no contact.
bool SphereVsTriangle(Vec3* out, const BoundingSphere* sphere, const CollisionTriangle* triangle);
// Bounded on the front side only.
bool SphereTouchesTriangle(const BoundingSphere* sphere, const CollisionTriangle* triangle);

// Separating-axis test; touching boxes overlap.
bool TestOBBOverlap(const OrientedBox* a, const OrientedBox* b);
void ProjectBoxOnAxis(const Vec3* axis, const OrientedBox* box, float* min, float* max);
bool BoxesOverlapOnAxis(const Vec3* axis, const OrientedBox* a, const OrientedBox* b);
bool IntervalsOverlap(float minA, float maxA, float minB, float maxB);
