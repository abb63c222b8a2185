/*
 * Plain geometry on Vec3 pointers: the arithmetic helpers write through an out pointer and return
 * it so calls can nest, and every shape test is built from them. Segment tests project onto a unit
 * direction and compare the distance along it with the segment's length. Triangle tests use the
 * normal ComputeTriangleNormal stored and IsPointInTriangle's edge planes for the inside check.
 * The box test projects both boxes onto candidate axes through ProjectBoxOnAxis and
 * IntervalsOverlap. Nothing is kept between calls.
 */
#include "world/Collision.h"

#include <cmath>

Vec3* Vec3Subtract(Vec3* out, const Vec3* a, const Vec3* b) {
    *out = Vec3(a->x - b->x, a->y - b->y, a->z - b->z);
    return out;
}

Vec3* Vec3Add(Vec3* out, const Vec3* a, const Vec3* b) {
    *out = Vec3(a->x + b->x, a->y + b->y, a->z + b->z);
    return out;
}

Vec3* Vec3Scale(Vec3* out, const Vec3* v, float s) {
    *out = Vec3(v->x * s, v->y * s, v->z * s);
    return out;
}

Vec3* Vec3Cross(Vec3* out, const Vec3* a, const Vec3* b) {
    // Built in a local first: writing out's components one by one would corrupt a later component
    // when out is a or b.
    const Vec3 cross(a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x);
    *out = cross;
    return out;
}

float Vec3Dot(const Vec3* a, const Vec3* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

float Vec3Length(const Vec3* v) { return static_cast<float>(std::sqrt(static_cast<double>(Vec3Dot(v, v)))); }

bool Vec3Near(const Vec3* a, const Vec3* b, float eps) {
    Vec3 d;
    return Vec3Length(Vec3Subtract(&d, a, b)) <= eps;
}

namespace {

float Distance(const Vec3* a, const Vec3* b) {
    Vec3 d;
    return Vec3Length(Vec3Subtract(&d, a, b));
}

Vec3 Normalized(const Vec3* v) { return plat::Normalize(*v); }

}  // namespace

bool IsPointInRect(float x, float y, int32_t left, int32_t top, int32_t width, int32_t height) {
    // Summed wide so that no sum of menu coordinates can overflow.
    const int64_t right = int64_t{left} + width;
    const int64_t bottom = int64_t{top} + height;
    // Left 10 and width 20 give right 30, and x = 30 still counts as inside.
    return static_cast<float>(left) <= x && x <= static_cast<float>(right) && static_cast<float>(top) <= y &&
           y <= static_cast<float>(bottom);
}

bool SpheresOverlap(const BoundingSphere* a, const BoundingSphere* b) {
    return Distance(&a->centre, &b->centre) < a->radius + b->radius;
}

void ClosestPointOnSegment(Vec3* out, const Segment* segment, const Vec3* p) {
    Vec3 u, toP;
    Vec3Subtract(&u, &segment->end, &segment->start);
    const float length = Vec3Length(&u);
    const Vec3 dir = Normalized(&u);
    // t is how far p lies along the unit direction from start, clamped to 0..length: for
    // (0,0,0)-(4,0,0), p (6,1,0) gives t 6 and the end, and p (2,3,0) gives (2,0,0).
    const float t = Vec3Dot(&dir, Vec3Subtract(&toP, p, &segment->start));
    if (t <= 0.0f) {
        *out = segment->start;
    } else if (t >= length) {
        *out = segment->end;
    } else {
        Vec3 along;
        Vec3Add(out, &segment->start, Vec3Scale(&along, &dir, t));
    }
}

bool CapsulesOverlap(Vec3* out, const Capsule* a, const Capsule* b) {
    const float r = a->radius + b->radius;
    const float reach = Distance(&a->end, &a->start) + Distance(&b->end, &b->start) + r;

    Vec3 q1, q2, q3, q4;
    ClosestPointOnSegment(&q1, b, &a->start);
    // Any point of a lies within a's length of a's start, so a start farther than reach from b's
    // segment leaves every pair more than r apart.
    if (Distance(&a->start, &q1) > reach) return false;
    ClosestPointOnSegment(&q2, b, &a->end);
    ClosestPointOnSegment(&q3, a, &b->start);
    if (Distance(&b->start, &q3) > reach) return false;
    ClosestPointOnSegment(&q4, a, &b->end);

    const struct {
        const Vec3* onA;
        const Vec3* onB;
    } pairs[] = {{&q3, &q1}, {&q3, &q2}, {&q4, &q1}, {&q4, &q2}};
    float best = Distance(&q3, &q1);
    bool taken = false;
    bool first = true;
    // A pair is taken only when within r and closer than any taken before; first lets the opening
    // pair in. Segments (0,0,0)-(2,0,0) and (0,1,0)-(2,1,0) with r 1.2 take the first pair, out
    // (0,1,0); the last pair ties at 1 and is not taken.
    for (const auto& pair : pairs) {
        const float d = Distance(pair.onA, pair.onB);
        // Strict: ties keep the earlier pair.
        if (d < r && (first || d < best)) {
            best = d;
            *out = *pair.onB;
            taken = true;
        }
        first = false;
    }
    return taken;
}

bool SegmentVsSphere(Vec3* out, const Capsule* capsule, const BoundingSphere* sphere) {
    Vec3 u, toCentre;
    Vec3Subtract(&u, &capsule->end, &capsule->start);
    const float length = Vec3Length(&u);
    const Vec3 dir = Normalized(&u);
    const float t = Vec3Dot(&dir, Vec3Subtract(&toCentre, &sphere->centre, &capsule->start));
    if (t < 0.0f || t > length) return false;

    Vec3 along, p;
    // out holds the axis point p even when the radius check then fails; on success it becomes p
    // plus (p − centre). Capsule (0,0,0)-(10,0,0) and sphere (3,1,0) with radii 1 give p (3,0,0)
    // and out (3,−1,0).
    Vec3Add(&p, &capsule->start, Vec3Scale(&along, &dir, t));
    *out = p;
    Vec3 away;
    Vec3Subtract(&away, &p, &sphere->centre);
    if (capsule->radius + sphere->radius < Vec3Length(&away)) return false;
    Vec3Add(out, &p, &away);
    return true;
}

int32_t SegmentVsPlane(const Segment* segment, const CollisionPlane* plane, Vec3* out) {
    Vec3 u, fromPoint;
    Vec3Subtract(&u, &segment->end, &segment->start);
    const float d = Vec3Dot(&plane->normal, &u);
    const float n = -Vec3Dot(&plane->normal, Vec3Subtract(&fromPoint, &segment->start, &plane->point));
    if (std::fabs(d) < 0.01f) return n == 0.0f ? 2 : 0;
    // n over d is the fraction of the segment at the crossing: plane y = 0 facing up and segment
    // (0,2,0)-(0,−2,0) give d −4, n −2, t 0.5, out the origin.
    const float t = n / d;
    if (t < 0.0f || t > 1.0f) return 0;
    Vec3 along;
    Vec3Add(out, &segment->start, Vec3Scale(&along, &u, t));
    return 1;
}

void ComputeTriangleNormal(CollisionTriangle* triangle) {
    Vec3 ab, ac, cross;
    Vec3Subtract(&ab, &triangle->b, &triangle->a);
    Vec3Subtract(&ac, &triangle->c, &triangle->a);
    Vec3Cross(&cross, &ab, &ac);
    triangle->normal = Normalized(&cross);
}

bool IsPointInTriangle(const CollisionTriangle* triangle, const Vec3* p) {
    const Vec3* corners[] = {&triangle->a, &triangle->b, &triangle->c, &triangle->a};
    for (int i = 0; i < 3; ++i) {
        Vec3 edge, outward, fromStart;
        Vec3Subtract(&edge, corners[i + 1], corners[i]);
        // edge × normal points away from the triangle for the winding ComputeTriangleNormal gives:
        // a (0,0,0), b (0,0,1), c (1,0,0) have normal (0,1,0), and edge a→b gives (−1,0,0).
        Vec3Cross(&outward, &edge, &triangle->normal);
        const Vec3 n = Normalized(&outward);
        if (Vec3Dot(Vec3Subtract(&fromStart, p, corners[i]), &n) > 0.0f) return false;
    }
    return true;
}

bool SegmentVsTriangle(Vec3* out, const Segment* segment, const CollisionTriangle* triangle) {
    Vec3 u;
    Vec3Subtract(&u, &segment->end, &segment->start);
    const float length = Vec3Length(&u);
    const Vec3 dir = Normalized(&u);
    const float s0 = Vec3Dot(&segment->start, &triangle->normal);
    const float d = Vec3Dot(&dir, &triangle->normal);
    const float p0 = Vec3Dot(&triangle->a, &triangle->normal);
    // Parallel, or no segment at all: only a start lying in the plane counts.
    if (d == 0.0f) {
        if (s0 != p0) return false;
        *out = segment->start;
        return true;
    }
    // s0 and p0 are heights along the normal, so t is a distance along dir: start (0.2,1,0.2), end
    // (0.2,−1,0.2) against plane y = 0 give t 1 and out (0.2,0,0.2).
    const float t = (p0 - s0) / d;
    if (t < 0.0f || t > length) return false;
    Vec3 along;
    Vec3Add(out, &segment->start, Vec3Scale(&along, &dir, t));
    return IsPointInTriangle(triangle, out);
}

bool SphereVsTriangle(Vec3* out, const BoundingSphere* sphere, const CollisionTriangle* triangle) {
    const float r = sphere->radius;
    Vec3 fromA;
    const float d = Vec3Dot(Vec3Subtract(&fromA, &sphere->centre, &triangle->a), &triangle->normal);
    // Only a centre more than r in front of the plane is rejected; any distance behind passes.
    if (d > r) return false;
    // Towards the plane along the normal's horizontal part only.
    const Vec3 w(-(triangle->normal.x * (r - d)), 0.0f, -(triangle->normal.z * (r - d)));
    Vec3 reach;
    // Normalising drops the factor r − d, so the probe always runs r from the centre: a wall at x
    // = 0 with normal (1,0,0) and centre (0.3,1,0), r 0.5, probes to (−0.2,1,0) and crosses at
    // (0,1,0).
    const Vec3 dir = Normalized(&w);
    Segment probe;
    probe.start = sphere->centre;
    Vec3Add(&probe.end, &sphere->centre, Vec3Scale(&reach, &dir, r));
    return SegmentVsTriangle(out, &probe, triangle);
}

bool SphereTouchesTriangle(const BoundingSphere* sphere, const CollisionTriangle* triangle) {
    const float r = sphere->radius;
    Vec3 fromA;
    const float d = Vec3Dot(Vec3Subtract(&fromA, &sphere->centre, &triangle->a), &triangle->normal);
    if (d > r) return false;
    Vec3 lift, q;
    // The lift moves the centre along the normal only, which IsPointInTriangle ignores, so the
    // answer rests on where the centre lies within the edge planes.
    Vec3Add(&q, &sphere->centre, Vec3Scale(&lift, &triangle->normal, r - d));
    return IsPointInTriangle(triangle, &q);
}

void ProjectBoxOnAxis(const Vec3* axis, const OrientedBox* box, float* min, float* max) {
    const Vec3 rows[] = {box->world.Row(0), box->world.Row(1), box->world.Row(2), box->world.Row(3)};
    const float centre = Vec3Dot(axis, &rows[3]);
    // Half of each edge's length times its row's alignment with the axis: an unrotated box of size
    // (2,4,6) at (10,0,0) on axis (1,0,0) gives 9 to 11.
    const float extent = 0.5f * (box->size.z * std::fabs(Vec3Dot(axis, &rows[2])) +
                                 box->size.y * std::fabs(Vec3Dot(axis, &rows[1])) +
                                 box->size.x * std::fabs(Vec3Dot(axis, &rows[0])));
    *min = centre - extent;
    *max = centre + extent;
}

// Unit cubes one apart on x project to intervals meeting at 0.5, which count as overlapping.
bool IntervalsOverlap(float minA, float maxA, float minB, float maxB) { return minA <= maxB && minB <= maxA; }

bool BoxesOverlapOnAxis(const Vec3* axis, const OrientedBox* a, const OrientedBox* b) {
    float minA, maxA, minB, maxB;
    ProjectBoxOnAxis(axis, a, &minA, &maxA);
    ProjectBoxOnAxis(axis, b, &minB, &maxB);
    return IntervalsOverlap(minA, maxA, minB, maxB);
}

bool TestOBBOverlap(const OrientedBox* a, const OrientedBox* b) {
    const Vec3 rowsA[] = {a->world.Row(2), a->world.Row(1), a->world.Row(0)};
    const Vec3 rowsB[] = {b->world.Row(2), b->world.Row(1), b->world.Row(0)};
    // The face normals of both boxes first, then every edge pair. A zero
    // cross product (parallel edges) projects both boxes on 0: no separation.
    for (const Vec3& axis : rowsA)
        if (!BoxesOverlapOnAxis(&axis, a, b)) return false;
    for (const Vec3& axis : rowsB)
        if (!BoxesOverlapOnAxis(&axis, a, b)) return false;
    for (const Vec3& rowA : rowsA) {
        for (const Vec3& rowB : rowsB) {
            Vec3 axis;
            if (!BoxesOverlapOnAxis(Vec3Cross(&axis, &rowA, &rowB), a, b)) return false;
        }
    }
    return true;
}
