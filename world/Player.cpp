/*
 * Implements one fighter. Init takes stats from a table by character type and resets health,
 * fatigue and codes. Health, position and matrix setters pass through AcceptFinite, which refuses
 * values that are not finite and logs only when refusals begin or end. Movement steps along the
 * flattened rows of the world matrix. Stance and facing follow the camera manager, and only in
 * camera modes 1 and 2. FighterView adapters read g_pPlayer1 and g_pPlayer2 through their
 * addresses, so the animation playback always sees whatever the globals hold; InstallFighterLookup
 * hands BattleFighter to it.
 */
#include "world/Player.h"

#include <cmath>
#include <cstdio>

#include "app/DInputManager.h"
#include "app/GameMain.h"
#include "render/CameraManager.h"
#include "render/FighterView.h"
#include "render/Model.h"

CPlayer* g_pPlayer1 = nullptr;
CPlayer* g_pPlayer2 = nullptr;

namespace {

struct Stats {
    int32_t strength, speed, toughness;
};
// Indexed by type - 1 as strength, speed, toughness; type 2 gets strength 6, speed 4, toughness 8.
constexpr Stats kStats[] = {{6, 7, 5}, {6, 4, 8}, {10, 10, 10}};

constexpr int kKeySpace = 0x39;
// Beyond this distance between the mid points the stance drops on its own.
constexpr float kStanceLeaveDistance = 20.0f;
// Closer than this the opponent only has to be in the forward half-space.
constexpr float kStanceNearDistance = 3.0f;
// Minimum dot product of the unit facing and the unit direction to the opponent for the stance to
// be taken at range.
constexpr float kStanceCone = 0.9f;

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Clamps at zero: 30 health and 45 damage give 0, not -15.
float Floored(float health, float damage) {
    const float h = health - damage;
    return h < 0.0f ? 0.0f : h;
}

// The facing or side row without its height, as a unit vector (zero stays zero).
Vec3 FlatRow(const Mat4& m, int row) {
    // The height is dropped before normalizing, so a tilted matrix does not shorten the horizontal
    // step.
    Vec3 v = m.Row(row);
    v.y = 0.0f;
    return plat::Normalize(v);
}

CCameraManager* Cameras() { return CCameraManager::Get(); }
// Without a camera manager the mode reads 0, which every stance and camera method below treats as
// doing nothing.
int CameraMode() { return Cameras() ? Cameras()->GetMode() : 0; }
void SetCameraMode(int mode) {
    if (Cameras()) Cameras()->SetMode(mode);
}

// What the animation playback and the camera read of a fighter.
class FighterView : public IFighterView {
public:
    // Holds the global's address and dereferences it unchecked; only BattleFighter's null test
    // keeps calls away from an absent fighter.
    explicit FighterView(CPlayer** player) : m_ppPlayer(player) {}
    int GetAction() override { return (*m_ppPlayer)->GetAction(); }
    float GetActionTime() override { return (*m_ppPlayer)->GetActionTime(); }
    int GetMovement() override { return (*m_ppPlayer)->GetMovement(); }
    void SetAction(int action) override { (*m_ppPlayer)->SetAction(action); }
    Vec3 GetPosition() override { return (*m_ppPlayer)->GetPosition(); }
    Mat4 GetWorldMatrix() override { return (*m_ppPlayer)->World(); }

private:
    CPlayer** m_ppPlayer;
};

FighterView g_View1(&g_pPlayer1);
FighterView g_View2(&g_pPlayer2);

// Any index other than 0 or 1, or a fighter not yet created, gets an empty FighterRef.
FighterRef BattleFighter(int index) {
    if (index == 0 && g_pPlayer1) return {&g_View1, g_pModel1};
    if (index == 1 && g_pPlayer2) return {&g_View2, g_pModel2};
    return {};
}

}  // namespace

void InstallFighterLookup() { SetFighterLookup(BattleFighter); }

void CPlayer::Init(int32_t type, Mat4 world) {
    m_nType = type;
    m_matWorld = world;
    const Stats& s = (type >= 1 && type <= 3) ? kStats[type - 1] : kStats[0];
    m_nStrength = s.strength;
    m_nSpeed = s.speed;
    m_nToughness = s.toughness;
    m_fFatigue = m_fMaxFatigue = 1.0f;
    // Parts start at 100, where the factor getters' scaling makes each factor equal the bare stat.
    m_fHead = m_fBody = m_fLArm = m_fRArm = m_fLLeg = m_fRLeg = 100.0f;
    m_nState = 0;
    m_bWalking = 0;
    m_nAction = 0;
    // Code 5 is running with no direction, since m_bWalking is 0 (see SetMovement).
    m_nMovement = 5;
    m_fActionTime = 0.0f;
    m_fHeldStun = 0.0f;
    m_nReportedAction = 0;
    m_nEndedAttack = 0;
}

bool CPlayer::AcceptFinite(bool finite, const char* what) {
    // m_bRefusing is shared by health, position and matrix, so a refused position followed by an
    // accepted health set ends the run and logs both.
    if (!finite && !m_bRefusing) {
        std::fprintf(stderr, "fighter %d: a %s that is not a finite number is refused\n", m_nType, what);
        m_bRefusing = true;
    } else if (finite && m_bRefusing) {
        std::fprintf(stderr, "fighter %d: finite values are taken again\n", m_nType);
        m_bRefusing = false;
    }
    return finite;
}

void CPlayer::SetHealth(float head, float body, float rArm, float lArm, float rLeg, float lLeg, float fatigue,
                        float maxFatigue) {
    const float v[] = {head, body, rArm, lArm, rLeg, lLeg, fatigue, maxFatigue};
    bool finite = true;
    // One value that is not finite refuses all eight.
    for (float f : v) finite = finite && std::isfinite(f);
    if (!AcceptFinite(finite, "health")) return;
    m_fHead = head;
    m_fBody = body;
    m_fRArm = rArm;
    m_fLArm = lArm;
    m_fRLeg = rLeg;
    m_fLLeg = lLeg;
    m_fFatigue = fatigue;
    m_fMaxFatigue = maxFatigue;
}

bool CPlayer::SetAction(int32_t code) {
    // A running action can only be cleared with 0: while a swing runs, SetAction(2) returns false.
    // The code is cut to its low byte, so 257 is stored as 1.
    if (m_nAction != 0 && code != 0) return false;
    m_nAction = static_cast<uint8_t>(code);
    return true;
}

void CPlayer::ForceAction(int32_t code, float seconds) {
    // The action is set before the time because SetActionTime stores only while an action runs;
    // ForceAction(0, t) leaves the time as it was.
    m_nAction = static_cast<uint8_t>(code);
    SetActionTime(seconds);
}

void CPlayer::SetActionTime(float seconds) {
    if (m_nAction != 0) m_fActionTime = seconds;
}

void CPlayer::SetMovement(int direction) {
    if (direction < 0 || direction > 4) direction = 0;
    // Walking gives 0 to 4, running 5 to 9; running forward is 6.
    m_nMovement = static_cast<int8_t>(m_bWalking ? direction : 5 + direction);
}

// Stance codes 11 to 99 count as swings; the same codes plus 100 (111 to 199) count as thrusts.
bool CPlayer::IsSwinging() const { return m_nAction == ACT_SWING || (m_nAction >= 11 && m_nAction <= 99); }

bool CPlayer::IsThrusting() const { return m_nAction == ACT_THRUST || (m_nAction >= 111 && m_nAction <= 199); }

int CPlayer::GetAttackLevel(int32_t code) {
    if (code >= 111 && code <= 199) code -= 100;
    if (code < 11 || code > 99) return 0;
    // Each digit is a square 1 to 9 of a 3x3 grid, column (n-1)%3 and row (n-1)/3. Code 19 gives
    // squares (0,0) and (2,2), level 3. Code 12 gives level 2. Code 155 becomes 55, the same
    // square, level 1. A 0 digit, as in 10, gives 0.
    const int a = code / 10, b = code % 10;
    if (a < 1 || b < 1) return 0;
    const int dc = std::abs((a - 1) % 3 - (b - 1) % 3);
    const int dr = std::abs((a - 1) / 3 - (b - 1) / 3);
    return 1 + (dc > dr ? dc : dr);
}

void CPlayer::RecoverFatigue(float amount) {
    m_fFatigue += amount;
    if (m_fFatigue > m_fMaxFatigue) m_fFatigue = m_fMaxFatigue;
}

void CPlayer::SpendFatigue(float amount) {
    m_fFatigue -= amount;
    // Fatigue stays strictly above zero.
    if (m_fFatigue < 0.0001f) m_fFatigue = 0.0001f;
}

// Speed 7 with both legs at 100 gives 7; with one leg at 0 it gives 3.5.
float CPlayer::GetLegFactor() const { return static_cast<float>(m_nSpeed) * ((m_fLLeg + m_fRLeg) * 0.005f); }
float CPlayer::GetArmFactor() const { return static_cast<float>(m_nStrength) * ((m_fLArm + m_fRArm) * 0.005f); }
float CPlayer::GetBodyFactor() const { return static_cast<float>(m_nToughness) * (m_fBody * 0.01f); }

Vec3 CPlayer::GetBodyPoint() const { return GetPosition() + Vec3(0.0f, 0.9f, 0.0f); }
Vec3 CPlayer::GetMidPoint() const { return GetPosition() + Vec3(0.0f, 1.0f, 0.0f); }
Vec3 CPlayer::GetHeadPoint() const { return GetPosition() + Vec3(0.0f, 2.0f, 0.0f); }

void CPlayer::SetPosition(float x, float y, float z) {
    if (!AcceptFinite(std::isfinite(x) && std::isfinite(y) && std::isfinite(z), "position")) return;
    CEntity::SetPosition(x, y, z);
}

void CPlayer::SetMatrix(const Mat4& world) {
    bool finite = true;
    for (int i = 0; i < 16; ++i) finite = finite && std::isfinite((&world._11)[i]);
    if (!AcceptFinite(finite, "world matrix")) return;
    CEntity::SetMatrix(world);
}

void CPlayer::DamageBody(float damage) { m_fBody = Floored(m_fBody, damage); }
void CPlayer::DamageLArm(float damage) { m_fLArm = Floored(m_fLArm, damage); }
void CPlayer::DamageRArm(float damage) { m_fRArm = Floored(m_fRArm, damage); }
void CPlayer::DamageLLeg(float damage) { m_fLLeg = Floored(m_fLLeg, damage); }
void CPlayer::DamageRLeg(float damage) { m_fRLeg = Floored(m_fRLeg, damage); }
void CPlayer::DamageHead(float damage) {
    m_fHead = Floored(m_fHead, damage);
    // Head 100 gives maximum fatigue 1.0, head 0 gives 0.5. Current fatigue is not lowered here;
    // RecoverFatigue clamps it on its next call.
    m_fMaxFatigue = 1.0f - (100.0f - m_fHead) * 0.005f;
}

void CPlayer::DamagePart(int part, float damage) {
    switch (part) {
        case 1: DamageBody(damage); break;
        case 2: DamageHead(damage); break;
        case 3: DamageLArm(damage); break;
        case 4: DamageRArm(damage); break;
        case 5: DamageLLeg(damage); break;
        case 6: DamageRLeg(damage); break;
        default: break;
    }
}

void CPlayer::MoveForward(bool forward, float amount) {
    const Vec3 dir = FlatRow(m_matWorld, 2);
    const float speed = m_bWalking ? (forward ? 16.0f : 8.0f) : (forward ? 20.0f : 14.0f);
    // Running forward for 0.1 s with leg factor 7: 20 * 0.1 * 7 * 0.1 = 1.4 units. Height is kept,
    // and a result that is not finite is refused by SetPosition.
    const float step = speed * amount * GetLegFactor() * 0.1f;
    const float sign = forward ? 1.0f : -1.0f;
    SetPosition(m_matWorld._41 + sign * dir.x * step, m_matWorld._42, m_matWorld._43 + sign * dir.z * step);
}

void CPlayer::Strafe(bool right, float amount) {
    const Vec3 dir = FlatRow(m_matWorld, 0);
    const float speed = m_bWalking ? 12.0f : 15.0f;
    const float step = speed * amount * GetLegFactor() * 0.1f;
    const float sign = right ? 1.0f : -1.0f;
    SetPosition(m_matWorld._41 + sign * dir.x * step, m_matWorld._42, m_matWorld._43 + sign * dir.z * step);
}

// The opponent is always g_pPlayer2. Past 20 units the stance drops on every call, key or not.
// Otherwise space toggles it, but walking is entered only with the opponent in front.
void CPlayer::UpdateStance() {
    const int mode = CameraMode();
    if (mode != 1 && mode != 2) return;
    if (!g_pPlayer2) return;
    const Vec3 v = g_pPlayer2->GetMidPoint() - GetMidPoint();
    const float d = plat::Length(v);
    if (d > kStanceLeaveDistance) {
        m_bWalking = 0;
        SetCameraMode(1);
        return;
    }
    const CDInputManager* input = CDInputManager::Get();
    if (!input || !input->IsKeyPressed(kKeySpace)) return;
    if (m_bWalking) {
        m_bWalking = 0;
        SetCameraMode(1);
        return;
    }
    // The facing row is left unnormalized in the near test, where only the sign of the dot product
    // matters.
    const Vec3 f = m_matWorld.Row(2);
    const bool inFront = d < kStanceNearDistance ? plat::Dot(f, v) >= 0.0f
                                                 : plat::Dot(plat::Normalize(f), plat::Normalize(v)) >= kStanceCone;
    if (inFront) {
        m_bWalking = 1;
        SetCameraMode(2);
    }
}

void CPlayer::AlignToCamera() {
    const int mode = CameraMode();
    // The facing is not turned while an action runs.
    if (m_nAction != 0 || (mode != 1 && mode != 2)) return;
    Vec3 angles;
    Cameras()->GetCamera().GetAngles(&angles);
    if (!std::isfinite(angles.y)) return;
    // The position is saved before ResetMatrix and written back after the yaw rotation through
    // CEntity::SetPosition, so the fighter keeps its place and takes only the camera's y angle.
    const Vec3 p = GetPosition();
    ResetMatrix();
    m_matWorld = plat::MatMultiply(m_matWorld, plat::MatRotationY(angles.y));
    CEntity::SetPosition(p.x, p.y, p.z);
}

void CPlayer::UpdateCameraTarget() {
    const int mode = CameraMode();
    if ((mode != 1 && mode != 2) || !g_pModel1) return;
    // The eye is g_pModel1's head bone, moved 0.25 along z, in this fighter's world space. An eye
    // that is not finite leaves the camera where it was.
    const Vec3 eye = plat::TransformCoord(g_pModel1->GetHead1Pos() + Vec3(0.0f, 0.0f, 0.25f), m_matWorld);
    if (!Finite(eye)) return;
    Cameras()->GetCamera().SetPosition(eye.x, eye.y, eye.z);
}
