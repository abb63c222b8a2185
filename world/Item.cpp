/*
 * Simulates a box item as eight corners under position Verlet. Init lays the corners out, fills
 * the forces with gravity and steps once. Each Update either sleeps a still item that is pulled
 * only by gravity, or runs Integrate and then CollideWithLevel. CollideWithLevel's five rounds
 * reflect corners off nearby level triangles and call SatisfyConstraints, which restores the stick
 * lengths and rebuilds the matrix rows. Collide works item against item, apart from Update.
 */
#include "world/Item.h"

#include <cmath>

#include "app/MemoryTracker.h"
#include "app/TimeManager.h"
#include "render/Direct3D.h"
#include "world/LevelRecords.h"

namespace {

// Value-initialised to zero and registered with the tracker under the caller's line.
Vec3* NewPoints(int line) {
    Vec3* p = new Vec3[CItem::kPointCount]();
    if (g_pMemoryTracker) g_pMemoryTracker->Register(p, int(sizeof(Vec3) * CItem::kPointCount), CItem::kSourceFile, line);
    return p;
}

void DeletePoints(Vec3*& p) {
    if (!p) return;
    if (g_pMemoryTracker) g_pMemoryTracker->Unregister(p);
    delete[] p;
    p = nullptr;
}

struct Stick {
    int a, b;
    int rest;  // which rest length: see RestLength
};

// Edges along y, x and z, the face diagonals, then the space diagonals
// (0, 7 twice: it is satisfied once more at the end).
constexpr Stick kSticks[CItem::kStickCount] = {
    {0, 1, 1}, {2, 3, 1}, {2, 0, 0}, {3, 1, 0}, {4, 5, 1}, {6, 7, 1}, {6, 4, 0},
    {7, 5, 0}, {1, 5, 2}, {0, 4, 2}, {3, 7, 2}, {2, 6, 2}, {1, 2, 3}, {4, 7, 3},
    {1, 4, 4}, {2, 7, 4}, {2, 4, 5}, {1, 7, 5}, {0, 7, 6}, {3, 4, 6}, {0, 7, 6},
};

// For a 1x1x1 crate, kinds 0 to 2 give 1, the face diagonals √2 ≈ 1.414 and the space diagonal √3
// ≈ 1.732; stick {1, 2, 3} joins corners 1 (+x, -y) and 2 (-x, +y), an x-y diagonal.
float RestLength(int which, const Vec3& s) {
    switch (which) {
        case 0: return s.x;
        case 1: return s.y;
        case 2: return s.z;
        case 3: { const Vec3 d(s.x, s.y, 0); return Vec3Length(&d); }
        case 4: { const Vec3 d(0, s.y, s.z); return Vec3Length(&d); }
        case 5: { const Vec3 d(s.x, 0, s.z); return Vec3Length(&d); }
        default: return Vec3Length(&s);
    }
}

}  // namespace

void GetItemShape(int32_t nType, Vec3* pSize, float* pMass) {
    if (nType == 8) {
        *pSize = Vec3(0.5f, 1.0f, 0.5f);
        *pMass = 0.7f;
    } else {
        *pSize = Vec3(1.0f, 1.0f, 1.0f);
        *pMass = 0.5f;
    }
}

CItem::~CItem() {
    DeletePoints(m_pPoints);
    DeletePoints(m_pOldPoints);
    DeletePoints(m_pForces);
}

void CItem::Init(int32_t nType, Mat4 matWorld, float sizeX, float sizeY, float sizeZ, float mass) {
    InitFromMatrix(nType, matWorld);
    m_bAwake = false;
    m_fMass = mass;
    m_vSize = Vec3(sizeX, sizeY, sizeZ);
    for (int kind = 0; kind < 7; ++kind) m_fRest[kind] = RestLength(kind, m_vSize);
    m_nPoints = kPointCount;
    DeletePoints(m_pPoints);
    DeletePoints(m_pOldPoints);
    DeletePoints(m_pForces);
    m_pPoints = NewPoints(__LINE__);
    m_pOldPoints = NewPoints(__LINE__);
    m_pForces = NewPoints(__LINE__);

    // Axis-aligned whatever the matrix's rotation; the far face lies one
    // full depth beyond the near one.
    const Vec3 t(matWorld._41, matWorld._42, matWorld._43);
    const float hx = sizeX * 0.5f, hy = sizeY * 0.5f, hz = sizeZ * 0.5f;
    // Example: t.z = 0 and sizeZ 1 put the near face at 0.5 and the far face at 1.5, so the
    // corners centre on z = 1 while the sphere centres on t.
    const float nearZ = t.z + hz, farZ = t.z + 1.5f * sizeZ;
    for (int face = 0; face < 2; ++face) {
        const float z = face ? farZ : nearZ;
        m_pPoints[face * 4 + 0] = Vec3(t.x + hx, t.y + hy, z);
        m_pPoints[face * 4 + 1] = Vec3(t.x + hx, t.y - hy, z);
        m_pPoints[face * 4 + 2] = Vec3(t.x - hx, t.y + hy, z);
        m_pPoints[face * 4 + 3] = Vec3(t.x - hx, t.y - hy, z);
    }
    for (int i = 0; i < kPointCount; ++i) m_pOldPoints[i] = m_pPoints[i];
    m_Sphere.centre = t;
    Vec3 d;
    // The radius is the distance from t to corner 0: for a crate at the origin, (0.5, 0.5, 0.5)
    // gives √0.75 ≈ 0.866.
    m_Sphere.radius = Vec3Length(Vec3Subtract(&d, &m_pPoints[0], &t));

    ApplyGravity();
    Update();
}

void CItem::ApplyGravity() {
    Vec3 g;
    Vec3Scale(&g, &g_vGravity, m_fMass);
    for (int i = 0; i < m_nPoints; ++i) m_pForces[i] = g;
}

void CItem::AddForce(Vec3 force, int32_t corner) {
    if (!m_pForces || corner < 0 || corner >= m_nPoints) return;
    m_bAwake = true;
    Vec3Add(&m_pForces[corner], &m_pForces[corner], &force);
}

void CItem::Update() {
    if (!m_pPoints) return;
    Vec3 g;
    Vec3Scale(&g, &g_vGravity, m_fMass);
    bool onlyGravity = true;
    // Exact comparison with tolerance 0: any added force, however small, skips the sleep test and
    // steps the item.
    for (int i = 0; i < m_nPoints && onlyGravity; ++i) onlyGravity = Vec3Near(&m_pForces[i], &g, 0.0f);
    if (onlyGravity) {
        bool resting = true;
        for (int i = 0; i < m_nPoints && resting; ++i) resting = Vec3Near(&m_pPoints[i], &m_pOldPoints[i], kRestDistance);
        if (resting) {
            m_bAwake = false;
            return;
        }
        m_bAwake = true;
    }
    Integrate();
    CollideWithLevel();
}

void CItem::Integrate() {
    const CTimeManager* clock = CTimeManager::Get();
    const float dt = clock ? float(clock->GetDelta()) : 0.0f;
    for (int i = 0; i < m_nPoints; ++i) {
        // Forces are scaled by dt in place, so afterwards the array holds force × dt; here that is
        // added as a displacement to the Verlet velocity.
        Vec3Scale(&m_pForces[i], &m_pForces[i], dt);
        Vec3 v;
        Vec3Subtract(&v, &m_pPoints[i], &m_pOldPoints[i]);
        Vec3Add(&v, &v, &m_pForces[i]);
        Vec3Scale(&v, &v, kDamping);
        // Example: a step of length 20 becomes length 10 in the same direction; then components
        // under kSmallestMove, such as an x of 0.00003, are zeroed.
        if (Vec3Length(&v) > kMaxSpeed) v = plat::Normalize(v) * kMaxSpeed;
        for (float* c : {&v.x, &v.y, &v.z})
            if (std::fabs(*c) < kSmallestMove) *c = 0.0f;
        m_pOldPoints[i] = m_pPoints[i];
        Vec3Add(&m_pPoints[i], &m_pPoints[i], &v);
    }
    const Vec3 centre = (m_pPoints[0] + m_pPoints[7]) * 0.5f;
    SetPosition(centre.x, centre.y, centre.z);
    m_Sphere.centre = centre;
}

void CItem::CollideWithLevel() {
    const Vec3 p = GetPosition();
    int count = 0;
    CDirect3D* renderer = CDirect3D::Get();
    // Three records per triangle; the array is freed by this method below.
    LevelVertex* records = renderer ? renderer->GetNearbyTriangles(p.x, p.z, kQueryRadius, &count) : nullptr;
    // The triangles, wound back to front as the collision tests take them,
    // with their normals; neither changes during the rounds.
    m_Triangles.clear();
    for (int t = 0; records && t < count; ++t) {
        const LevelVertex* rec = records + 3 * t;
        CollisionTriangle tri;
        tri.a = rec[2].pos;
        tri.b = rec[1].pos;
        tri.c = rec[0].pos;
        ComputeTriangleNormal(&tri);
        // A triangle without area has no face to reflect off.
        if (!(tri.normal == g_vZero)) m_Triangles.push_back(tri);
    }
    delete[] records;
    for (int round = 0; round < kLevelRounds; ++round) {
        for (const CollisionTriangle& tri : m_Triangles) {
            if (!SphereTouchesTriangle(&m_Sphere, &tri)) continue;
            for (int i = 0; i < m_nPoints; ++i) {
                if (m_pPoints[i] == m_pOldPoints[i]) continue;
                Vec3 hit;
                // The segment starts at the centre taken before the rounds, so a corner counts as
                // through when the line from there to it crosses the triangle.
                const Segment in{p, m_pPoints[i]};
                if (!SegmentVsTriangle(&hit, &in, &tri)) continue;
                Vec3 back;
                Vec3Subtract(&back, &m_pOldPoints[i], &m_pPoints[i]);
                const Segment out{m_pPoints[i], m_pPoints[i] + plat::Normalize(back)};
                SegmentVsTriangle(&hit, &out, &tri);
                ReflectPoint(i, hit, tri.normal);
            }
        }
        SatisfyConstraints();
    }
}

// Mirrors the corner across the plane and sets its old place to where it was, so the next step's
// velocity points out of the face. Example: normal (0, 1, 0), plane at y = 0, corner at y = -0.1:
// d·n = -0.1, the corner moves to y = 0.1, implying +0.2 in y.
void CItem::ReflectPoint(int corner, const Vec3& planePoint, const Vec3& normal) {
    Vec3& point = m_pPoints[corner];
    m_pOldPoints[corner] = point;
    Vec3 d;
    Vec3Subtract(&d, &point, &planePoint);
    Vec3 mirror;
    Vec3Scale(&mirror, &normal, 2.0f * Vec3Dot(&d, &normal));
    Vec3Subtract(&point, &point, &mirror);
}

void CItem::SatisfyConstraints() {
    for (const Stick& s : kSticks) {
        Vec3& a = m_pPoints[s.a];
        Vec3& b = m_pPoints[s.b];
        Vec3 d;
        Vec3Subtract(&d, &a, &b);
        const float len = Vec3Length(&d);
        const float err = len - m_fRest[s.rest];
        // Two corners on one spot give the stick no direction to act along.
        if (std::fabs(err) <= kStickTolerance || !(len > 0.0f)) continue;
        // Each end moves half the error. Example: rest 1, length 1.2: err 0.2, k ≈ 0.083, each end
        // moves 0.1 toward the other and the length is 1 again.
        const float k = err / len * 0.5f;
        Vec3 move;
        Vec3Scale(&move, &d, k);
        Vec3Add(&b, &b, &move);
        Vec3Subtract(&a, &a, &move);
    }
    Vec3 d;
    // For Init's layout, row 1 points along +y, row 0 along -x and row 2 along -z; the rows are
    // normalised but not made orthogonal, and the position row is left as Integrate set it.
    m_matWorld.SetRow(1, plat::Normalize(*Vec3Subtract(&d, &m_pPoints[0], &m_pPoints[1])));
    m_matWorld.SetRow(0, plat::Normalize(*Vec3Subtract(&d, &m_pPoints[3], &m_pPoints[1])));
    m_matWorld.SetRow(2, plat::Normalize(*Vec3Subtract(&d, &m_pPoints[1], &m_pPoints[5])));
}

void CItem::Collide(CItem* other) {
    if (!other || other == this || !m_pPoints || !other->m_pPoints) return;
    if (!SpheresOverlap(&m_Sphere, &other->m_Sphere)) return;
    OrientedBox a, b;
    a.size = m_vSize;
    a.world = m_matWorld;
    b.size = other->m_vSize;
    b.world = other->m_matWorld;
    if (!TestOBBOverlap(&a, &b)) return;

    const Vec3 r0 = other->m_matWorld.Row(0), r1 = other->m_matWorld.Row(1), r2 = other->m_matWorld.Row(2);
    const Vec3* c = other->m_pPoints;
    const Vec3& s = other->m_vSize;
    const CollisionPlane planes[6] = {{c[0], r1}, {c[3], -r1}, {c[3], r0}, {c[0], -r0}, {c[0], r2}, {c[4], -r2}};
    bool moved = false;
    for (int i = 0; i < m_nPoints; ++i) {
        const Vec3 p = m_pPoints[i], o = m_pOldPoints[i];
        // A corner is inside when, measured along the other item's rows from its corners 0 and 2,
        // it lies strictly between each pair of opposite faces.
        const float h = plat::Dot(r1, p - c[0]), w = plat::Dot(r0, p - c[2]), dz = plat::Dot(r2, p - c[0]);
        if (!(-s.y < h && h < 0 && -s.x < w && w < 0 && -s.z < dz && dz < 0)) continue;
        const Vec3 v = p - o;
        // The step is stretched twenty times each way so that even a small move reaches a face;
        // each plane for which SegmentVsPlane returns 1 moves the corner there with zero velocity,
        // and the last such plane in the list wins.
        const Segment seg{o - v * 20.0f, p + v * 20.0f};
        for (const CollisionPlane& plane : planes) {
            Vec3 crossing;
            if (SegmentVsPlane(&seg, &plane, &crossing) != 1) continue;
            m_pPoints[i] = m_pOldPoints[i] = crossing;
            moved = true;
        }
    }
    // With no corner inside, the boxes still overlap, so both are pushed apart at corner 0 with
    // the mean of the radii; two crates of radius 0.866 get a push of 0.866 each way.
    if (moved) return;

    // Apart along the line of centres; centres on one spot part along x.
    Vec3 d;
    Vec3Subtract(&d, &m_Sphere.centre, &other->m_Sphere.centre);
    const Vec3 direction = plat::Normalize(d);
    const float push = (m_Sphere.radius + other->m_Sphere.radius) * 0.5f;
    d = (direction == g_vZero ? g_vAxisX : direction) * push;
    AddForce(d, 0);
    other->AddForce(-d, 0);
}
