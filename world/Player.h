// One fighter of a battle: its character's stats, fatigue, six body-part
// healths, state, stance, running action and movement code. Exactly two exist
// while a battle runs: g_pPlayer1 (this station's) and g_pPlayer2 (the other
// station's); their models are g_pModel1 and g_pModel2.
#pragma once

#include <cstdint>

#include "world/Entity.h"

class CModel;

enum FighterAction : int {
    ACT_NONE = 0,
    ACT_SWING = 1,
    ACT_THRUST = 2,
    ACT_POMMEL = 3,
    ACT_RECOIL = 6,
    ACT_HITSTUN = 7,
};

enum FighterState : int8_t { FS_NORMAL = 0, FS_FALLING = 1, FS_DEAD = 2 };

class CPlayer : public CEntity {
public:
    CPlayer() = default;
    ~CPlayer() override = default;

    // Character 1 Sarn, 2 Kelv, 3 the unused strong one; any other type gets
    // Sarn's stats so that no fighter fights with zero strength and speed.
    void Init(int32_t type, Mat4 world);

    int32_t GetType() const { return m_nType; }
    int32_t GetStrength() const { return m_nStrength; }
    int32_t GetSpeed() const { return m_nSpeed; }
    int32_t GetToughness() const { return m_nToughness; }

    float GetFatigue() const { return m_fFatigue; }
    float GetMaxFatigue() const { return m_fMaxFatigue; }
    float GetHead() const { return m_fHead; }
    float GetBody() const { return m_fBody; }
    float GetLArm() const { return m_fLArm; }
    float GetRArm() const { return m_fRArm; }
    float GetLLeg() const { return m_fLLeg; }
    float GetRLeg() const { return m_fRLeg; }
    // The other station's values. A set holding a value that is not finite is
    // refused whole (logged when refusals begin and when they end).
    void SetHealth(float head, float body, float rArm, float lArm, float rLeg, float lLeg, float fatigue,
                   float maxFatigue);

    int8_t GetState() const { return m_nState; }
    void SetState(int8_t state) { m_nState = state; }

    uint8_t GetAction() const { return m_nAction; }
    // Takes the code (its low byte) only while no action runs or when it is 0.
    bool SetAction(int32_t code);
    // Interrupts whatever runs: blade contact forces the recoil on attackers.
    void ForceAction(int32_t code, float seconds);
    float GetActionTime() const { return m_fActionTime; }
    // Stored only while an action runs.
    void SetActionTime(float seconds);
    // On the host, the hit-stun it gave the other station's fighter: the
    // exchange of fighter states writes that fighter's action every frame,
    // so the stun that keeps a hit from repeating is held apart for its time.
    void HoldStun(float seconds) { m_fHeldStun = seconds; }
    void RunDownStun(float seconds) { m_fHeldStun = m_fHeldStun > seconds ? m_fHeldStun - seconds : 0.0f; }
    bool InHitStun() const { return m_nAction == ACT_HITSTUN || m_fHeldStun > 0.0f; }
    // On the host, for the other station's fighter: whether the action it
    // reports is another than the one it reported before (then noted).
    bool NoteReportedAction(int32_t code) {
        if (code == m_nReportedAction) return false;
        m_nReportedAction = code;
        return true;
    }

    // On the host, for the other station's fighter: the attack a clash ended
    // here. That station goes on reporting it until the clash reaches it, by
    // when the recoil here may be over; a report of it then is not a new
    // attack. Any other report ends the wait.
    void EndReportedAttack(int32_t code) { m_nEndedAttack = code; }
    bool TakesReportedAction(int32_t code) {
        if (m_nEndedAttack != ACT_NONE && code == m_nEndedAttack) return false;
        m_nEndedAttack = ACT_NONE;
        return true;
    }

    int8_t GetMovement() const { return m_nMovement; }
    // Direction 0 none, 1 forward, 2 backward, 3 left, 4 right (others count as 0).
    void SetMovement(int direction);
    void SetMovementState(int8_t code) { m_nMovement = code; }

    bool IsWalking() const { return m_bWalking != 0; }
    void SetWalking(bool walking) { m_bWalking = walking ? 1 : 0; }
    bool IsSwinging() const;
    bool IsThrusting() const;
    // 1 + the Chebyshev distance of the two grid squares of a stance code; 0
    // for every other code.
    static int GetAttackLevel(int32_t code);

    void RecoverFatigue(float amount);
    void SpendFatigue(float amount);

    float GetLegFactor() const;
    float GetArmFactor() const;
    float GetBodyFactor() const;

    Vec3 GetBodyPoint() const;
    Vec3 GetMidPoint() const;
    Vec3 GetHeadPoint() const;

    // Positions and matrices that are not finite are refused (and logged when
    // refusals begin and when they end); the fighter stays where it was.
    void SetPosition(float x, float y, float z);
    void SetPosition(const Vec3& p) { SetPosition(p.x, p.y, p.z); }
    void SetMatrix(const Mat4& world);
    const Mat4& World() const { return m_matWorld; }

    // Damage to one part; health never goes below 0. Head damage lowers the
    // maximum fatigue.
    void DamageBody(float damage);
    void DamageHead(float damage);
    void DamageLArm(float damage);
    void DamageRArm(float damage);
    void DamageLLeg(float damage);
    void DamageRLeg(float damage);
    // By part code: 1 body, 2 head, 3 left arm, 4 right arm, 5 left leg, 6 right leg.
    void DamagePart(int part, float damage);

    // Movement along the facing (forward or back) or the side axis, for amount
    // seconds at the speed of the stance and the legs.
    void MoveForward(bool forward, float amount);
    void Strafe(bool right, float amount);
    void UpdateStance();
    void AlignToCamera();
    // The camera's eye at this fighter's head (g_pModel1's head bone).
    void UpdateCameraTarget();

private:
    // Logs a refused value once when refusals begin.
    bool AcceptFinite(bool finite, const char* what);

    int32_t m_nStrength = 0;
    int32_t m_nSpeed = 0;
    int32_t m_nToughness = 0;
    float m_fFatigue = 0.0f;
    float m_fMaxFatigue = 0.0f;
    float m_fHead = 0.0f;
    float m_fBody = 0.0f;
    float m_fLArm = 0.0f;
    float m_fRArm = 0.0f;
    float m_fLLeg = 0.0f;
    float m_fRLeg = 0.0f;
    int8_t m_nState = 0;
    uint8_t m_bWalking = 0;
    uint8_t m_nAction = 0;
    int8_t m_nMovement = 0;
    float m_fActionTime = 0.0f;
    float m_fHeldStun = 0.0f;
    int32_t m_nReportedAction = 0;
    int32_t m_nEndedAttack = 0;
    bool m_bRefusing = false;
};

extern CPlayer* g_pPlayer1;
extern CPlayer* g_pPlayer2;

// Pairs the two fighters with their models for the animation playback and
// the camera (index 0 this station's, 1 the other's).
void InstallFighterLookup();
