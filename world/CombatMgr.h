// The fight: one combat step per battle frame moves this station's fighter
// from the player's input, starts its attacks, resolves hits on the host,
// keeps the fighter out of walls and on the floor, places the camera at its
// eyes and ends the round when a fighter dies.
#pragma once

#include <cstdint>

#include "app/Globals.h"
#include "app/Singleton.h"

class CPlayer;
class CModel;
struct Capsule;

class CCombatMgr : public TSingleton<CCombatMgr, false> {
public:
    static constexpr const char* kSourceFile = "CombatMgr.cpp";
    static constexpr int kSwingSounds = 7;
    static constexpr int kBladeSounds = 10;
    static constexpr int kClothSounds = 3;
    // Seconds the victory camera circles before the battle ends.
    static constexpr double kRoundEndSeconds = 12.0;
    // Hit-stun of a body hit and of a pommel strike.
    static constexpr float kBodyHitStun = 1.0f;
    static constexpr float kPommelStun = 1.2f;

    // Loads the 21 combat sounds in their fixed order; a failed load keeps -1.
    void LoadSounds();
    int GetSwingSound() const { return m_nSwing[0]; }

    // One combat step.
    void Update();
    void CheckRoundEnd();

    // Movement and stance of the local fighter.
    void HandleMovementInput();

    // Attacks of the local fighter.
    void HandleAttackInput();
    int GetGridSquare() const;
    static int GridSquareAt(int x, int y);
    static float GetFatigueCost(bool swing, int level);
    // What starting the attack of this action code costs (0 for any other code).
    static float GetAttackCost(int code);
    static float GetAttackDuration(int level, float legFactor);
    static float GetFatiguePenalty(int level, float fatigue);

    // Hit resolution: separation on every station, then the host's tests.
    void ResolveHits();
    // The host's part: blade, body and pommel tests with their effects.
    void ResolveHostHits();
    bool TestBladeOnBlade(Vec3* contact);
    int TestBodyHit(Vec3* contact, int* struck);
    bool TestPommelHit(int* struck);
    float ComputeDamage(const CPlayer* attacker, const CPlayer* struck) const;
    // A clash the host found, on the client: the host cannot set this
    // station's fighter's action, so the event ends its attack here.
    void RecoilFromClash();
    // On the host: the client's fighter's fatigue is kept here (the health
    // push sets it there), so the recovery and the costs that fighter's own
    // step pays on the client are paid here too, from the state it reports.
    void KeepOtherFatigue();
    // A hit the host found on this client's fighter: the hit-stun the host
    // could not give it, for the hit's time.
    void StunFromHit(float seconds);
    // A body-hit or pommel event from the host, on the client: the stun when
    // the hit's point lies at this station's fighter. A body hit's point is on
    // the struck part, a pommel strike's is the struck fighter's body point (a
    // kicked crate's centre lies farther from any fighter). Whether it stunned.
    bool StunFromEvent(int type, const Vec3& at);

    // The host's fighters against crates and crates against each other.
    void UpdatePhysics();
    void CollidePlayersWithItems();
    void CollideItems();

    // The local fighter against the other fighter and the level.
    void SeparatePlayers();
    // Walls, the fall and the floor for the whole frame. After Update has
    // marked where the frame began, a long frame or a long move is taken in
    // short sub-steps so that nothing carries the fighter through the level.
    void UpdateFalling();
    void CollideWithWalls();
    void CollideWithFloor();

    // The stance attack being drawn (carried over from battle to battle).
    int GetPressSquare() const { return m_nPressSquare; }
    int GetReleaseSquare() const { return m_nReleaseSquare; }
    bool IsLeftHeld() const { return m_bLeftHeld != 0; }
    bool IsRightHeld() const { return m_bRightHeld != 0; }

    float GetBodyRadius() const { return m_fBodyRadius; }
    float GetReach() const { return m_fReach; }
    float GetShinRadius() const { return m_fShinRadius; }
    int GetPommelSound() const { return m_nPommel; }
    int GetBladeSound() const { return m_nBladeOnBlade[0]; }
    int GetClothSound() const { return m_nRippingCloth[0]; }

private:
    friend class TSingleton<CCombatMgr, false>;
    CCombatMgr();
    ~CCombatMgr();

    // A family's variant at a point, the listener at the local fighter's feet.
    void PlayAt(int index, const Vec3& at) const;
    void PlayFamily(const int32_t* family, int size, const Vec3& at) const;
    // The swing sound and event of an attack start.
    void PlaySwing() const;
    void StartAttack(int code, int level, float baseDuration);
    // Both attackers taken out of their attacks by blade contact.
    void Recoil(CPlayer* fighter, CModel* model, int index, float seconds);
    // A model-space bone point of a fighter in the world; false when not finite.
    bool WorldPoint(const CPlayer* fighter, const Vec3& local, Vec3* out);
    bool SwordOf(const CPlayer* fighter, const CModel* model, float radius, Capsule* out);
    bool HitsPart(const CPlayer* victim, const CModel* model, int partIndex, const Capsule& sword,
                  Vec3* contact);

    int32_t m_nPressSquare = 0;
    int32_t m_nReleaseSquare = 0;
    uint8_t m_bLeftHeld = 0;
    uint8_t m_bRightHeld = 0;
    float m_fBodyRadius = 1.0f;
    float m_fReach = 2.0f;
    float m_fHeadRadius = 0.1f;
    float m_fTorsoRadius = 0.15f;
    float m_fLimbRadius = 0.05f;
    float m_fShinRadius = 0.1f;
    float m_fSwordRadius = 0.045f;
    int32_t m_nSwing[kSwingSounds];
    int32_t m_nBladeOnBlade[kBladeSounds];
    int32_t m_nRippingCloth[kClothSounds];
    int32_t m_nPommel = -1;
    // A model handed a bone point that is not finite; logged once per run of them.
    bool m_bBadBones = false;
    // Where the local fighter stood when this frame's combat step began.
    Vec3 m_vStepStart;
    bool m_bStepStarted = false;
    // How many sub-steps this step's move so far is taken in: 1 for a short
    // frame's, or when no step has marked its start.
    int StepMoveSubSteps() const;
};
