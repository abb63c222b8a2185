// The combat step's collision half: the local fighter against the other
// fighter, the level's walls and floor, and (on the host) the fighters and
// crates against each other.
#include "world/CombatMgr.h"

#include <algorithm>
#include <cmath>

#include "app/GameMain.h"
#include "net/NetClasses.h"
#include "net/NetworkMgr.h"
#include "render/Direct3D.h"
#include "render/Model.h"
#include "world/Collision.h"
#include "world/CombatShared.h"
#include "world/Item.h"
#include "world/LevelRecords.h"
#include "world/Player.h"

using namespace combat_detail;

// ---------------------------------------------------------------------------
// Fighters apart, walls and floor

namespace {

// The level triangles around a point, freed on leaving the scope.
class NearbyTriangles {
public:
    NearbyTriangles(float x, float z, float radius) {
        if (CDirect3D* renderer = CDirect3D::Get()) m_pVertices = renderer->GetNearbyTriangles(x, z, radius, &m_nCount);
        if (!m_pVertices) m_nCount = 0;
    }
    ~NearbyTriangles() { delete[] m_pVertices; }
    NearbyTriangles(const NearbyTriangles&) = delete;
    NearbyTriangles& operator=(const NearbyTriangles&) = delete;
    int Count() const { return m_nCount; }
    // A triangle of no area has no face to push from or stand on: its normal
    // is zero and every test against it would report a contact at the
    // fighter's own point.
    static bool HasNoFace(const CollisionTriangle& t) { return t.normal == g_vZero; }
    // Triangle i in reverse order of its records, with its normal.
    CollisionTriangle Get(int i) const {
        CollisionTriangle t;
        t.a = m_pVertices[3 * i + 2].pos;
        t.b = m_pVertices[3 * i + 1].pos;
        t.c = m_pVertices[3 * i].pos;
        ComputeTriangleNormal(&t);
        return t;
    }

private:
    LevelVertex* m_pVertices = nullptr;
    int m_nCount = 0;
};

// Falling speed (gravity's y x 30 per second) and the most one frame may fall.
constexpr float kFallSpeed = -0.25f * 30.0f;
constexpr float kMaxFall = -8.9f;
// How far below the feet the floor test looks.
constexpr float kFloorProbe = 0.2f;

// The walls push the body out only while its centre is still in front of a
// face, and the floor is found only from 0.9 above the feet to 0.2 below:
// a frame's move is therefore taken in sub-steps no longer than a 60th of a
// second and no longer than half the body's radius. A frame within both
// limits is one step, exactly as it always was. The count is bounded so
// that a clock gone wild cannot hold the game here.
constexpr float kSubStepSeconds = 1.0f / 60.0f;
constexpr float kSubStepReach = 0.5f;
constexpr int kMaxSubSteps = 600;

int SubSteps(float seconds, float distance, float radius) {
    // A frame a hair longer than a 60th, from the clock's rounding, is one step.
    const float byTime = std::ceil(seconds / kSubStepSeconds - 1e-3f);
    const float byReach = std::ceil(distance / (kSubStepReach * radius));
    float n = 1.0f;
    if (byTime > n) n = byTime;
    if (byReach > n) n = byReach;
    return n < static_cast<float>(kMaxSubSteps) ? static_cast<int>(n) : kMaxSubSteps;
}

}  // namespace

int CCombatMgr::StepMoveSubSteps() const {
    if (!m_bStepStarted || !g_pPlayer1) return 1;
    const Vec3 move = g_pPlayer1->GetPosition() - m_vStepStart;
    if (!std::isfinite(move.x) || !std::isfinite(move.y) || !std::isfinite(move.z)) return 1;
    return SubSteps(FrameSeconds(), plat::Length(move), m_fBodyRadius);
}

// The push parts bodies that overlap by half the overlap, away from the
// other's centre (the other station pushes the other half). A long frame's
// move can carry the body deep into the other's or past its centre, and the
// push then sends it on out of the far side: so this step's move is taken
// again in the same sub-steps as the walls, pushed apart after each.
void CCombatMgr::SeparatePlayers() {
    CPlayer* me = g_pPlayer1;
    if (!me || !g_pPlayer2) return;
    const float apart = 2.0f * 0.65f * m_fBodyRadius;
    const Vec3 other = g_pPlayer2->GetBodyPoint();
    const auto push = [me, &other, apart] {
        const Vec3 d = other - me->GetBodyPoint();
        const float n = plat::Length(d);
        if (n >= apart) return;
        me->SetPosition(me->GetPosition() - plat::Normalize(d) * ((apart - n) * 0.5f));
    };
    const int steps = StepMoveSubSteps();
    if (steps == 1) {
        push();
        return;
    }
    const Vec3 part = (me->GetPosition() - m_vStepStart) * (1.0f / static_cast<float>(steps));
    me->SetPosition(m_vStepStart);
    for (int i = 0; i < steps; ++i) {
        me->SetPosition(me->GetPosition() + part);
        push();
    }
}

void CCombatMgr::UpdateFalling() {
    CPlayer* me = g_pPlayer1;
    if (!me) return;
    const float dt = FrameSeconds();
    float fall = dt * kFallSpeed;
    if (fall < kMaxFall) fall = kMaxFall;
    // Everything that moved the fighter in this step so far: its input, the
    // push-back of a hit, the other fighter, the crates.
    const int steps = StepMoveSubSteps();
    const Vec3 move = steps > 1 ? me->GetPosition() - m_vStepStart : Vec3();
    m_bStepStarted = false;
    if (steps > 1) me->SetPosition(m_vStepStart);
    const Vec3 part = move * (1.0f / static_cast<float>(steps));
    for (int i = 0; i < steps; ++i) {
        if (steps > 1) me->SetPosition(me->GetPosition() + part);
        CollideWithWalls();
        if (me->GetState() == FS_FALLING) {
            const Vec3 p = me->GetPosition();
            me->SetPosition(p.x, p.y + fall / static_cast<float>(steps), p.z);
        }
        CollideWithFloor();
    }
}

void CCombatMgr::CollideWithWalls() {
    CPlayer* me = g_pPlayer1;
    if (!me) return;
    const Vec3 body = me->GetBodyPoint();
    const NearbyTriangles triangles(body.x, body.z, m_fBodyRadius);
    // The body sphere first, then the head sphere, each against every
    // triangle from where the fighter stands after the previous one.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < triangles.Count(); ++i) {
            const CollisionTriangle t = triangles.Get(i);
            if (NearbyTriangles::HasNoFace(t)) continue;
            BoundingSphere sphere;
            sphere.centre = pass == 0 ? me->GetBodyPoint() : me->GetHeadPoint();
            sphere.radius = m_fBodyRadius;
            Vec3 contact;
            if (!SphereVsTriangle(&contact, &sphere, &t)) continue;
            const Vec3 d = sphere.centre - contact;
            const Vec3 p = sphere.centre + plat::Normalize(d) * (m_fBodyRadius - plat::Length(d));
            me->SetPosition(p.x, me->GetPosition().y, p.z);
        }
    }
}

void CCombatMgr::CollideWithFloor() {
    CPlayer* me = g_pPlayer1;
    if (!me) return;
    Segment probe;
    probe.start = me->GetBodyPoint();
    probe.end = me->GetPosition() - Vec3(0.0f, kFloorProbe, 0.0f);
    const NearbyTriangles triangles(probe.start.x, probe.start.z, m_fBodyRadius);
    bool found = false;
    for (int i = 0; i < triangles.Count(); ++i) {
        const CollisionTriangle t = triangles.Get(i);
        if (NearbyTriangles::HasNoFace(t)) continue;
        Vec3 crossing;
        if (!SegmentVsTriangle(&crossing, &probe, &t)) continue;
        if (me->GetState() == FS_FALLING) me->SetState(FS_NORMAL);
        found = true;
        // The highest floor crossed wins, whatever the triangles' order.
        if (crossing.y > probe.end.y) {
            me->SetPosition(crossing);
            probe.end = crossing;
        }
    }
    if (!found) me->SetState(FS_FALLING);
}

// ---------------------------------------------------------------------------
// Crates

void CCombatMgr::UpdatePhysics() {
    if (NetRole() != NS_HOST) return;
    CollidePlayersWithItems();
    CollideItems();
}

namespace {

// The simulated item of a crate slot, if the slot holds one.
CItem* SlotItem(const CNetworkMgr* net, int slot) {
    const NetCrate* crate = net->GetCrate(slot);
    return crate ? crate->GetItem() : nullptr;
}

int CrateSlots() { return std::clamp(static_cast<int>(g_nCrateCount), 0, kMaxCrates); }

// Kick force on two corners, the lift added before normalising, and the
// share of a push that comes back to the fighter.
constexpr float kKickForce = 40.0f;
constexpr float kKickLift = 0.5f;
constexpr float kPushBack = 0.85f;

}  // namespace

void CCombatMgr::CollidePlayersWithItems() {
    const CNetworkMgr* net = CNetworkMgr::Get();
    if (!net || !g_pPlayer1 || !g_pPlayer2 || !g_pModel1 || !g_pModel2 || CrateSlots() == 0) return;
    CPlayer* fighters[2] = {g_pPlayer1, g_pPlayer2};
    const CModel* models[2] = {g_pModel1, g_pModel2};
    // Where each fighter stood before the first item: the pushes move the
    // fighters, not these.
    Vec3 stood[2] = {g_pPlayer1->GetPosition(), g_pPlayer2->GetPosition()};
    for (int slot = 0; slot < CrateSlots(); ++slot) {
        CItem* item = SlotItem(net, slot);
        if (!item) continue;
        BoundingSphere sphere;
        item->GetBoundingSphere(&sphere);
        const float contact = sphere.radius + m_fReach;
        for (int f = 0; f < 2; ++f) {
            CPlayer* fighter = fighters[f];
            Vec3& p = stood[f];
            if (!(DistanceSq(p, sphere.centre) < contact * contact)) continue;
            p.y = sphere.centre.y;
            Vec3 d = sphere.centre - p;
            const float overlap = (m_fBodyRadius + sphere.radius - plat::Length(d)) * 0.5f;
            if (fighter->GetAction() == ACT_POMMEL) {
                BoundingSphere foot;
                foot.radius = 9.0f * m_fShinRadius;
                if (!WorldPoint(fighter, StrikingFoot(fighter, models[f]), &foot.centre)) continue;
                if (!SpheresOverlap(&foot, &sphere)) continue;
                d.y += kKickLift;
                const Vec3 kick = plat::Normalize(d) * kKickForce;
                item->AddForce(kick, 0);
                item->AddForce(kick, 7);
                if (f == 0) {
                    const Vec3 at = fighter->GetPosition();
                    PlayAt(m_nPommel, at);
                    QueueKickEvent(at);
                }
                continue;
            }
            if (!(overlap > 0.0f)) continue;
            const Vec3 push = plat::Normalize(d) * overlap;
            for (int k = 0; k < CItem::kPointCount; ++k) item->AddForce(push, k);
            const Vec3 now = fighter->GetPosition();
            fighter->SetPosition(now.x - kPushBack * push.x, now.y, now.z - kPushBack * push.z);
        }
    }
}

void CCombatMgr::CollideItems() {
    const CNetworkMgr* net = CNetworkMgr::Get();
    if (!net) return;
    const int slots = CrateSlots();
    for (int i = 0; i < slots; ++i) {
        CItem* outer = SlotItem(net, i);
        // Asked when its turn comes: an item woken earlier in this pass takes part.
        if (!outer || !outer->IsAwake()) continue;
        for (int j = 0; j < slots; ++j) {
            if (j == i) continue;
            if (CItem* inner = SlotItem(net, j)) inner->Collide(outer);
        }
    }
}
