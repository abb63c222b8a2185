// A free camera: a position, three axes and the pitch, yaw and roll that
// turned them; and the per-frame step of each camera mode.
#pragma once

#include "app/Globals.h"

class CDirect3D;

class CCamera {
public:
    CCamera();

    void SetPosition(float x, float y, float z);
    void ResetAxes();
    void ResetAngles();
    void NormalizeAxes();
    void GetMatrix(Mat4* out) const;
    void GetLookAtPoint(Vec3* out) const;
    void GetAngles(Vec3* out) const;

    void Fly(float d);
    void Strafe(float d);
    void WalkXZ(float d);
    void Pitch(float a);
    void Yaw(float a);
    void Roll(float a);
    void MouseLook(float dPitch, float dYaw);
    void TurnToward(float rate, const Vec3& target);
    void Orbit(const Vec3& target, float yawStep, float distance);
    void HandleFlyKeys();

    // Moves the camera for the mode and sets the renderer's view transform.
    void Update(CDirect3D* renderer, int mode);
    // The moving part of Update: false for a mode outside 0 to 3 (no view).
    bool Step(int mode, Mat4* view);

    Vec3 m_vPosition;
    Vec3 m_vRight;
    Vec3 m_vUp;
    Vec3 m_vLook;
    Vec3 m_vAngles;  // pitch, yaw, roll

private:
    // One turn about a world axis; the axis of row `keep` stays as it was.
    void Turn(float* angle, float a, const Vec3& axis, float turn, int keep);
};

// The head point of a fighter in world space (0.3 below its head1 bone), the
// origin when it has no model.
Vec3 FighterHeadPoint(int fighter);
