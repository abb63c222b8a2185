/*
 * Moves a camera held as a position plus right, up and look axes, with m_vAngles keeping the
 * pitch, yaw and roll that turned them. Pitch, Yaw and Roll turn the current axes step by step
 * through Turn, while MouseLook rebuilds them from the stored pitch and yaw alone. Step picks one
 * behaviour per mode each frame and returns a left-handed look-at view: keyboard flight, mouse
 * look, tracking fighter 1's head, or orbiting fighter 0's head. Update hands that view to the
 * renderer's device.
 */
#include "render/Camera.h"

#include "app/DInputManager.h"
#include "app/TimeManager.h"
#include "render/Direct3D.h"
#include "render/FighterView.h"
#include "render/Model.h"

namespace {

// Per-second rates that HandleFlyKeys multiplies by the frame delta: at a 0.016 s frame, Fly moves
// 0.32 units and a turn is 0.008 radians.
constexpr float kFlySpeed = 20.0f;  // units per second
constexpr float kTurnSpeed = 0.5f;  // radians per second
// Radians per mouse count in mode 1, so 100 counts turn 0.5 radians.
constexpr float kMouseScale = 0.005f;
// The smallest dot product TurnToward reacts to; smaller offsets leave the camera still.
constexpr float kCombatDeadZone = 0.02f;
// Radians of yaw per orbit frame, not scaled by the frame time.
constexpr float kOrbitStep = 0.01f;
constexpr float kOrbitDistance = 2.5f;
// Just under a right angle, so a clamped look never becomes parallel to the world Y that mode 1
// uses as up.
constexpr float kPitchLimit = plat::kHalfPi - 0.0001f;

void WrapAngle(float* a) {
    if (*a >= plat::kTwoPi) *a -= plat::kTwoPi;
    else if (*a < 0.0f) *a += plat::kTwoPi;
}

}  // namespace

// ResetAxes zeroes the position, so the position is set after it; the yaw and pitch then count
// from angles of zero.
CCamera::CCamera() {
    ResetAxes();
    SetPosition(4.0f, 5.0f, 15.0f);
    ResetAngles();
    Yaw(3.15f);
    Pitch(0.25f);
}

void CCamera::SetPosition(float x, float y, float z) { m_vPosition = {x, y, z}; }

void CCamera::ResetAxes() {
    m_vPosition = g_vZero;
    m_vRight = g_vAxisX;
    m_vUp = g_vAxisY;
    m_vLook = g_vAxisZ;
}

void CCamera::ResetAngles() { m_vAngles = g_vZero; }

void CCamera::NormalizeAxes() {
    m_vRight = plat::Normalize(m_vRight);
    m_vUp = plat::Normalize(m_vUp);
    m_vLook = plat::Normalize(m_vLook);
}

void CCamera::GetMatrix(Mat4* out) const {
    *out = plat::MatIdentity();
    // The rows are right, up, look and position, so this is the camera's own world placement, not
    // a view matrix.
    out->SetRow(0, m_vRight);
    out->SetRow(1, m_vUp);
    out->SetRow(2, m_vLook);
    out->SetRow(3, m_vPosition);
}

void CCamera::GetLookAtPoint(Vec3* out) const { *out = m_vPosition + m_vLook; }
void CCamera::GetAngles(Vec3* out) const { *out = m_vAngles; }

void CCamera::Fly(float d) { m_vPosition += m_vLook * d; }
void CCamera::Strafe(float d) { m_vPosition += m_vRight * d; }

void CCamera::WalkXZ(float d) {
    // A vertical look flattens to nothing: no motion.
    const Vec3 v = plat::Normalize(Vec3(m_vLook.x, 0.0f, m_vLook.z));
    m_vPosition.x += d * v.x;
    m_vPosition.z += d * v.z;
}

// Rotates the axis rows about a world axis by turn radians, while angle advances by a and is
// wrapped; Pitch and Yaw pass turn as -a, and Roll passes it as +a.
void CCamera::Turn(float* angle, float a, const Vec3& axis, float turn, int keep) {
    *angle += a;
    WrapAngle(angle);
    Mat4 m;
    GetMatrix(&m);
    // Clearing the position row keeps the translation out of the rotated axes.
    m.SetRow(3, g_vZero);
    m = m * plat::MatRotationAxis(axis, turn);
    if (keep != 0) m_vRight = m.Row(0);
    if (keep != 1) m_vUp = m.Row(1);
    if (keep != 2) m_vLook = m.Row(2);
    // Renormalising stops repeated small turns from drifting the axes off unit length.
    NormalizeAxes();
}

void CCamera::Pitch(float a) { Turn(&m_vAngles.x, a, g_vAxisX, -a, 0); }
void CCamera::Yaw(float a) { Turn(&m_vAngles.y, a, g_vAxisY, -a, 1); }
void CCamera::Roll(float a) { Turn(&m_vAngles.z, a, g_vAxisZ, a, 2); }

void CCamera::MouseLook(float dPitch, float dYaw) {
    float& pitch = m_vAngles.x;
    pitch += dPitch;
    // Pitch is clamped rather than wrapped, so the rebuilt look stays off the vertical.
    if (pitch >= plat::kHalfPi) pitch = kPitchLimit;
    else if (pitch <= -plat::kHalfPi) pitch = -kPitchLimit;
    m_vAngles.y += dYaw;
    WrapAngle(&m_vAngles.y);
    // Built from the angles alone, so any roll from Roll is dropped here.
    const Mat4 m = plat::MatRotationAxis(g_vAxisX, pitch) * plat::MatRotationAxis(g_vAxisY, m_vAngles.y);
    m_vRight = m.Row(0);
    m_vUp = m.Row(1);
    m_vLook = m.Row(2);
    NormalizeAxes();
}

void CCamera::TurnToward(float rate, const Vec3& target) {
    // The rate is a dead zone: outside it the whole dot product is the step.
    const Vec3 d = plat::Normalize(m_vPosition - target);
    // a and b are the target offset's components along right and up, each in [-1, 1]. With a rate
    // of 0.02, a = 0.1 gives a yaw of -0.1 and a = 0.01 gives none, so the steps shrink as the
    // target centres.
    const float a = plat::Dot(m_vRight, d);
    const float b = plat::Dot(m_vUp, d);
    const float yawStep = (a > rate || a < -rate) ? -a : 0.0f;
    const float pitchStep = (b > rate || b < -rate) ? b : 0.0f;
    MouseLook(pitchStep, yawStep);
}

// Yaws by yawStep, then backs the camera distance away from target along its flattened look.
// Called each frame, the yaw adds up to a circle around the target.
void CCamera::Orbit(const Vec3& target, float yawStep, float distance) {
    m_vPosition = target;
    Yaw(yawStep);
    WalkXZ(-distance);
}

void CCamera::HandleFlyKeys() {
    CDInputManager* in = CDInputManager::Get();
    CTimeManager* clock = CTimeManager::Get();
    if (!in || !clock) return;
    // If both keys of a pair are held, their moves cancel out.
    const float t = static_cast<float>(clock->GetDelta());
    if (in->IsKeyDown(0xC8)) Fly(kFlySpeed * t);
    if (in->IsKeyDown(0xD0)) Fly(-kFlySpeed * t);
    if (in->IsKeyDown(0xCD)) Strafe(kFlySpeed * t);
    if (in->IsKeyDown(0xCB)) Strafe(-kFlySpeed * t);
    if (in->IsKeyDown(0x17)) Pitch(-kTurnSpeed * t);
    if (in->IsKeyDown(0x25)) Pitch(kTurnSpeed * t);
    if (in->IsKeyDown(0x26)) Yaw(-kTurnSpeed * t);
    if (in->IsKeyDown(0x24)) Yaw(kTurnSpeed * t);
    if (in->IsKeyDown(0x18)) Roll(kTurnSpeed * t);
    if (in->IsKeyDown(0x16)) Roll(-kTurnSpeed * t);
}

Vec3 FighterHeadPoint(int fighter) {
    const FighterRef ref = LookupFighter(fighter);
    if (!ref.model || !ref.fighter) return g_vZero;
    Vec3 p = plat::TransformCoord(ref.model->GetHead1Pos(), ref.fighter->GetWorldMatrix());
    p.y -= 0.3f;
    return p;
}

// Only mode 0 keeps the camera's own up axis, so its roll shows; the other modes use world Y as
// up.
bool CCamera::Step(int mode, Mat4* view) {
    switch (mode) {
        case 0:
            HandleFlyKeys();
            *view = plat::MatLookAtLH(m_vPosition, m_vPosition + m_vLook, m_vUp);
            return true;
        case 1: {
            int dx = 0, dy = 0;
            // Without an input manager the deltas stay zero, but MouseLook still rebuilds the axes
            // and drops roll.
            if (CDInputManager* in = CDInputManager::Get()) in->GetMouseDelta(&dx, &dy);
            MouseLook(static_cast<float>(dy) * kMouseScale, static_cast<float>(dx) * kMouseScale);
            *view = plat::MatLookAtLH(m_vPosition, m_vPosition + m_vLook, g_vAxisY);
            return true;
        }
        case 2: {
            const Vec3 target = FighterHeadPoint(1);
            // The view aims straight at the target; TurnToward only eases the stored axes toward
            // it.
            TurnToward(kCombatDeadZone, target);
            *view = plat::MatLookAtLH(m_vPosition, target, g_vAxisY);
            return true;
        }
        case 3: {
            const Vec3 target = FighterHeadPoint(0);
            // Orbit first puts the position at the head point, so the previous position plays no
            // part.
            Orbit(target, kOrbitStep, kOrbitDistance);
            *view = plat::MatLookAtLH(m_vPosition, m_vPosition + m_vLook, g_vAxisY);
            return true;
        }
        default: return false;
    }
}

void CCamera::Update(CDirect3D* renderer, int mode) {
    Mat4 view;
    // An unknown mode leaves the device's previous view transform in place.
    if (!Step(mode, &view)) return;
    // Without a renderer or device the camera still moves; only the view is not applied.
    if (renderer && renderer->GetDevice()) renderer->GetDevice()->SetTransform(plat::gfx::TransformKind::View, view);
}
