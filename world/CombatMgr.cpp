/*
 * Runs one battle frame for the two fighters held in g_pPlayer1, which is this station's and is
 * driven by its input, and g_pPlayer2. Update calls the steps in a fixed order: fatigue recovery,
 * movement, attack start, hit resolution, physics, falling, camera and round end. Attacks are
 * action codes built from mouse grid squares and priced by the shared cost, duration and penalty
 * helpers. Only the host runs the hit tests. Those tests build world-space capsules and spheres
 * from the models' bone getters, walked through kBodyParts. On a client, RecoilFromClash and
 * StunFromEvent apply the host's results to the local fighter.
 */
#include "world/CombatMgr.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "app/DInputManager.h"
#include "app/GameMain.h"
#include "app/ModuleMgr.h"
#include "app/Sound3D.h"
#include "app/TimeManager.h"
#include "frontend/Hud.h"
#include "frontend/ProfileIO.h"
#include "net/NetClasses.h"
#include "net/NetworkMgr.h"
#include "platform/crt/Rand.h"
#include "platform/os/Os.h"
#include "platform/os/ScanCodes.h"
#include "render/CameraManager.h"
#include "render/Direct3D.h"
#include "render/Model.h"
#include "render/ParticleManager.h"
#include "world/Collision.h"
#include "world/Item.h"
#include "world/LevelRecords.h"
#include "world/CombatShared.h"
#include "world/Player.h"

namespace {

using namespace combat_detail;

// The pommel's fatigue cost.
constexpr float kPommelFatigue = 0.5f;
// Recoil after blade contact: both swinging, or the swinger and the thruster.
constexpr float kRecoilBothSwing = 0.3f;
// The host's ResolveHostHits and the client's RecoilFromClash choose among these in the same way,
// so both stations give a fighter the same recoil time.
constexpr float kRecoilSwinger = 0.8f;
constexpr float kRecoilThruster = 0.1f;

// WorldPoint uses this to turn away a bone point with a NaN or infinite coordinate before any hit
// test uses it.
bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// One shape of a body part: a capsule between two bones, or (second bone
// null) a sphere at the first.
using BoneGetter = Vec3 (CModel::*)() const;
// radius is an index into the radii array that HitsPart builds from the member radii, not a
// length, so changing a member radius changes every shape that uses that index.
struct PartShape {
    BoneGetter from, to;
    int radius;  // 0 limb, 1 shin, 2 head, 3 torso
};
// code is what TestBodyHit returns and what ResolveHostHits passes to DamagePart. Only the first
// count entries of shapes are tested; the unused second entry of a one-shape part stays empty.
struct BodyPart {
    int code;
    PartShape shapes[2];
    int count;
};
// The order in which the parts are tested: arms, legs, head, torso.
const BodyPart kBodyParts[] = {
    {4, {{&CModel::GetRightWristPos, &CModel::GetRightElbowPos, 0}, {&CModel::GetRightElbowPos, &CModel::GetRightArmPos, 0}}, 2},
    {3, {{&CModel::GetLeftWristPos, &CModel::GetLeftElbowPos, 0}, {&CModel::GetLeftElbowPos, &CModel::GetLeftArmPos, 0}}, 2},
    {5, {{&CModel::GetLeftFootPos, &CModel::GetLeftKneePos, 1}, {&CModel::GetLeftKneePos, &CModel::GetLeftLegPos, 0}}, 2},
    {6, {{&CModel::GetRightFootPos, &CModel::GetRightKneePos, 1}, {&CModel::GetRightKneePos, &CModel::GetRightLegPos, 0}}, 2},
    {2, {{&CModel::GetHead1Pos, nullptr, 2}, {}}, 1},
    {1, {{&CModel::GetHipsPos, &CModel::GetBack4Pos, 3}, {}}, 1},
};

}  // namespace

// Every sound handle starts at -1, so PlayAt gets -1 unless LoadSounds has run.
CCombatMgr::CCombatMgr() {
    for (int32_t& i : m_nSwing) i = -1;
    for (int32_t& i : m_nBladeOnBlade) i = -1;
    for (int32_t& i : m_nRippingCloth) i = -1;
    InstallFighterLookup();
}

// Clears the lookup that the constructor installed.
CCombatMgr::~CCombatMgr() { SetFighterLookup(nullptr); }

void CCombatMgr::LoadSounds() {
    static const wchar_t* const kSwing[kSwingSounds] = {
        L"sounds\\Swing_4A.wav", L"sounds\\Swing_5A.wav", L"sounds\\Swing_6A.wav", L"sounds\\Swing_7A.wav",
        L"sounds\\Swing_8A.wav", L"sounds\\Swing_9A.wav", L"sounds\\Swing_10A.wav"};
    static const wchar_t* const kBlade[kBladeSounds] = {
        L"sounds\\BladeOnBlade_1A.wav", L"sounds\\BladeOnBlade_2A.wav", L"sounds\\BladeOnBlade_3A.wav",
        L"sounds\\BladeOnBlade_4A.wav", L"sounds\\BladeOnBlade_5A.wav", L"sounds\\BladeOnBlade_6A.wav",
        L"sounds\\BladeOnBlade_7A.wav", L"sounds\\BladeOnBlade_8A.wav", L"sounds\\BladeOnBlade_9A.wav",
        L"sounds\\BladeOnBlade_10A.wav"};
    static const wchar_t* const kCloth[kClothSounds] = {
        L"sounds\\RippingCloth_1A.wav", L"sounds\\RippingCloth_2A.wav", L"sounds\\RippingCloth_3A.wav"};
    CSound3D* bank = CSound3D::Get();
    // With no sound bank, every handle is set to -1 and every later load is skipped.
    auto load = [bank](const wchar_t* path) { return bank ? bank->LoadSound(path) : -1; };
    for (int i = 0; i < kSwingSounds; ++i) m_nSwing[i] = load(kSwing[i]);
    for (int i = 0; i < kBladeSounds; ++i) m_nBladeOnBlade[i] = load(kBlade[i]);
    for (int i = 0; i < kClothSounds; ++i) m_nRippingCloth[i] = load(kCloth[i]);
    m_nPommel = load(L"sounds\\Pommel_1A.wav");
}

// The listener is moved to the local fighter before each play. With no local fighter it sits on
// the sound itself.
void CCombatMgr::PlayAt(int index, const Vec3& at) const {
    CSound3D* bank = CSound3D::Get();
    if (!bank) return;
    const Vec3 listener = g_pPlayer1 ? g_pPlayer1->GetPosition() : at;
    bank->SetSoundPosition(index, at.x, at.y, at.z);
    bank->SetListenerPosition(listener.x, listener.y, listener.z);
    bank->Play(index);
}

void CCombatMgr::PlayFamily(const int32_t* family, int size, const Vec3& at) const {
    // Relies on a family's handles being consecutive from family[0]. With size 7, the handle
    // played is family[0] plus a value from 0 to 6.
    PlayAt(family[0] + plat::Rand() % size, at);
}

// ---------------------------------------------------------------------------
// The step

void CCombatMgr::Update() {
    if (!g_pPlayer1 || !g_pPlayer2) return;
    // Marked before this frame's first move, so UpdateFalling can measure and sub-step the whole
    // frame's move from here.
    m_vStepStart = g_pPlayer1->GetPosition();
    m_bStepStarted = true;
    // Recovery is 0.1 per second: a 0.02 s frame gives back 0.002.
    g_pPlayer1->RecoverFatigue(FrameSeconds() * 0.1f);
    if (NetRole() == NS_HOST) KeepOtherFatigue();
    HandleMovementInput();
    HandleAttackInput();
    // Hits are resolved after this frame's moves and attack starts and before physics and falling,
    // so the fighters are separated and kept on the floor after any hit has moved them.
    ResolveHits();
    UpdatePhysics();
    UpdateFalling();
    g_pPlayer1->UpdateCameraTarget();
    CheckRoundEnd();
}

void CCombatMgr::CheckRoundEnd() {
    if (!g_pPlayer1 || !g_pPlayer2) return;
    CProfileIO* profiles = CProfileIO::Get();
    const CGameMain* game = CGameMain::Get();
    // With no profile store or game, the rounds below are simply not counted.
    PlayerProfile* profile = profiles && game ? profiles->GetProfile(game->GetProfileIndex()) : nullptr;
    // Only character types 1 and 2 have counters. Any other type still ends the round but counts
    // nothing.
    const int character = g_pPlayer1->GetType();
    if (g_pPlayer1->GetHead() <= 0.0f || g_pPlayer1->GetBody() <= 0.0f) {
        g_pPlayer1->SetState(FS_DEAD);
        if (profile && character == 1) CountRound(profile->m_nLosses1);
        if (profile && character == 2) CountRound(profile->m_nLosses2);
    }
    // On a client the other fighter's death can arrive in its state a frame
    // before its health: the win counts either way.
    if (g_pPlayer2->GetHead() <= 0.0f || g_pPlayer2->GetBody() <= 0.0f || g_pPlayer2->GetState() == FS_DEAD) {
        g_pPlayer2->SetState(FS_DEAD);
        if (profile && character == 1) CountRound(profile->m_nWins1);
        if (profile && character == 2) CountRound(profile->m_nWins2);
    }
    // If both fighters died in the same frame, this counts both a loss and a win.
    if (g_pPlayer1->GetState() != FS_DEAD && g_pPlayer2->GetState() != FS_DEAD) return;
    // The display's first push carries the death in the fighter's state; the
    // health of this frame goes with it, not a frame later, so that a client
    // ends the round from the same values (a fighter dying here too counts
    // there as here).
    if (CNetworkMgr* net = CNetworkMgr::Get()) net->WriteHealth();
    // The result is kept at once: the player may leave the game without
    // passing the profile menu, which otherwise is the only place that saves.
    if (profile) profiles->Save(CProfileIO::kFileName);

    if (CCameraManager* cameras = CCameraManager::Get()) cameras->SetMode(3);
    // The fighters stand in their last poses while the victory camera circles.
    // The pause waits on the clock that the module manager's update moves;
    // without that manager or its clock it would never end. A quit, a close
    // request or a lost display ends it at once: the main loop takes them.
    CTimeManager* clock = g_pModuleMgr ? g_pModuleMgr->m_pTimeManager : nullptr;
    // With no clock the pause is skipped and the battle ends at once.
    if (clock) {
        const double t0 = clock->GetTime();
        // The loop updates and renders frames itself for kRoundEndSeconds (12 s) of clock time, so
        // the caller's frame does not return until the pause ends.
        while (clock->GetTime() - t0 < kRoundEndSeconds && !plat::QuitPending()) {
            g_pModuleMgr->Update();
            if (CHud* hud = CHud::Get()) hud->RenderPlayer();
            if (CCameraManager* cameras = CCameraManager::Get()) cameras->Update(CDirect3D::Get());
            if (CGameMain* g = CGameMain::Get()) g->RenderBattle();
        }
    }
    if (CGameMain* g = CGameMain::Get()) g->SetState(GS_BATTLE_SHUTDOWN);
}

void CCombatMgr::KeepOtherFatigue() {
    CPlayer* other = g_pPlayer2;
    const float dt = FrameSeconds();
    other->RecoverFatigue(dt * 0.1f);
    const int action = other->GetAction();
    // The cost is charged only when NoteReportedAction returns true for the reported action code.
    if (other->NoteReportedAction(action)) other->SpendFatigue(GetAttackCost(action));
    // Movement codes 1 to 4 walk in the stance, 6 to 9 run outside it; an
    // action holds the code it started with, and moves nothing.
    const int move = other->GetMovement();
    // For example, move 2 costs 0.05 per second and move 7 costs 0.15. Codes 0 and 5 cost nothing.
    if (action == ACT_NONE && move > 0 && move % 5 != 0) other->SpendFatigue((move < 5 ? 0.05f : 0.15f) * dt);
}

// ---------------------------------------------------------------------------
// Movement

void CCombatMgr::HandleMovementInput() {
    CPlayer* me = g_pPlayer1;
    if (!me) return;
    float dt = FrameSeconds();
    // A stunned fighter is pushed backwards, at full speed under a pommel strike and at half speed
    // otherwise.
    if (me->GetAction() == ACT_HITSTUN) {
        const bool pommelled = g_pPlayer2 && g_pPlayer2->GetAction() == ACT_POMMEL;
        me->MoveForward(false, pommelled ? dt : dt * 0.5f);
    }
    if (me->GetAction() != ACT_NONE) return;
    const float cost = (me->IsWalking() ? 0.05f : 0.15f) * dt;
    // When the reserve cannot pay, the move runs at a tenth of its speed, but the full cost
    // computed above is still charged.
    if (me->GetFatigue() < cost) dt *= 0.1f;
    if (!plat::HasKeyboardFocus()) {
        // Keys cannot reach a window without the focus: the fighter stands,
        // and says so, or the other station would go on charging its last
        // movement's fatigue.
        me->SetMovement(0);
        return;
    }
    me->UpdateStance();
    const CDInputManager* input = CDInputManager::Get();
    auto down = [input](int key) { return input && input->IsKeyDown(key); };
    const bool w = down(plat::scan::W), s = down(plat::scan::S), a = down(plat::scan::A), d = down(plat::scan::D);
    // Both keys held: each axis moves at half of dt, so a diagonal covers no more ground per axis
    // than a single key.
    if (w || s) {
        if (d || a) {
            dt *= 0.5f;
            me->MoveForward(w, dt);
            me->Strafe(d, dt);
        } else {
            me->MoveForward(w, dt);
        }
        // A diagonal reports the forward or back code. A strafe reports 4 for D and 3 for A.
        me->SetMovement(w ? 1 : 2);
        me->SpendFatigue(cost);
    } else if (d || a) {
        me->Strafe(d, dt);
        me->SetMovement(d ? 4 : 3);
        me->SpendFatigue(cost);
    } else {
        me->SetMovement(0);
    }
    me->AlignToCamera();
}

// ---------------------------------------------------------------------------
// Attacks

int CCombatMgr::GridSquareAt(int x, int y) {
    // Example: (100, 600) gives column 1 and row 2, so square 7, mirrored to 9. (500, 300) gives
    // 5, which stays 5.
    const int column = x <= 320 ? 1 : (x < 704 ? 2 : 3);
    const int row = y <= 224 ? 0 : (y < 544 ? 1 : 2);
    const int square = column + 3 * row;
    // Mirrored left for right: 1 and 3, 4 and 6, 7 and 9 change places.
    switch (square) {
        case 1: case 4: case 7: return square + 2;
        case 3: case 6: case 9: return square - 2;
        default: return square;
    }
}

int CCombatMgr::GetGridSquare() const {
    int x = 0, y = 0;
    // With no input manager the point is (0, 0), which gives square 1, mirrored to 3.
    if (const CDInputManager* input = CDInputManager::Get()) input->GetMousePos(&x, &y);
    return GridSquareAt(x, y);
}

// A thrust costs half of a swing of the same level. Any level outside 1 to 3 costs nothing.
float CCombatMgr::GetFatigueCost(bool swing, int level) {
    switch (level) {
        case 1: return swing ? 0.05f : 0.025f;
        case 2: return swing ? 0.1f : 0.05f;
        case 3: return swing ? 0.2f : 0.1f;
        default: return 0.0f;
    }
}

// The fixed attacks use fixed levels: a swing costs 0.1, a thrust 0.05 and a pommel 0.2. A stance
// code below 100 (left button) is priced as a swing, and 100 or more (right button) as a thrust.
float CCombatMgr::GetAttackCost(int code) {
    switch (code) {
        case ACT_SWING: return GetFatigueCost(true, 2);
        case ACT_THRUST: return GetFatigueCost(false, 2);
        case ACT_POMMEL: return GetFatigueCost(true, 3);
        default: break;
    }
    const int level = CPlayer::GetAttackLevel(code);
    return level ? GetFatigueCost(code < 100, level) : 0.0f;
}

float CCombatMgr::GetAttackDuration(int level, float legFactor) {
    // Level 1 with leg factor 1 lasts 0.8 s. Level 3 with leg factor 3 lasts 1.2 - 0.1 = 1.1 s.
    return static_cast<float>(level + 3) * 0.2f - (legFactor - 1.0f) * 0.05f;
}

float CCombatMgr::GetFatiguePenalty(int level, float fatigue) {
    // The penalty grows as the fatigue value falls. At 1 it is 0. At 0.5 with level 1 it is 0.5 *
    // 3 * 0.33 = 0.495 s.
    return (1.0f - fatigue) * static_cast<float>(4 - level) * 0.33f;
}

void CCombatMgr::PlaySwing() const {
    const Vec3 at = g_pPlayer1->GetPosition();
    PlayFamily(m_nSwing, kSwingSounds, at);
    QueueEvent(EVT_SWING, at);
}

// An out-of-stance attack: the cost and penalty of a stance attack of the
// given level, a fixed base duration.
void CCombatMgr::StartAttack(int code, int level, float baseDuration) {
    // The cost is paid before the penalty is read, so the penalty uses the fatigue that remains
    // after paying.
    PlaySwing();
    g_pPlayer1->SetAction(code);
    g_pPlayer1->SpendFatigue(GetAttackCost(code));
    g_pPlayer1->SetActionTime(baseDuration + GetFatiguePenalty(level, g_pPlayer1->GetFatigue()));
}

void CCombatMgr::HandleAttackInput() {
    CPlayer* me = g_pPlayer1;
    if (!me || !plat::HasKeyboardFocus()) return;
    const CDInputManager* input = CDInputManager::Get();
    if (!input) return;
    // In stance, a press only records its square, even during an action. The attack starts on the
    // matching release, once the fighter is free.
    if (me->IsWalking()) {
        // A button is taken only while the other is not held, so one stroke is drawn at a time.
        if (input->IsMouseButtonPressed(0) && !m_bRightHeld) {
            m_bLeftHeld = 1;
            m_nPressSquare = GetGridSquare();
        } else if (input->IsMouseButtonPressed(1) && !m_bLeftHeld) {
            m_bRightHeld = 1;
            m_nPressSquare = GetGridSquare();
        }
        if (me->GetAction() != ACT_NONE) return;
        bool left;
        if (m_bLeftHeld && input->IsMouseButtonReleased(0)) left = true;
        else if (m_bRightHeld && input->IsMouseButtonReleased(1)) left = false;
        else return;
        PlaySwing();
        (left ? m_bLeftHeld : m_bRightHeld) = 0;
        m_nReleaseSquare = GetGridSquare();
        // Press square 1 and release square 9 give code 19 with the left button and 119 with the
        // right.
        const int code = 10 * m_nPressSquare + m_nReleaseSquare + (left ? 0 : 100);
        me->SetAction(code);
        const int level = CPlayer::GetAttackLevel(code);
        me->SpendFatigue(GetAttackCost(code));
        me->SetActionTime(GetAttackDuration(level, me->GetLegFactor()) + GetFatiguePenalty(level, me->GetFatigue()));
        return;
    }
    if (me->GetAction() != ACT_NONE) return;
    // Out of stance, a swing or thrust starts on the button's release and a pommel strike on the
    // Control key's press.
    if (input->IsMouseButtonReleased(0)) StartAttack(ACT_SWING, 2, 1.0f);
    else if (input->IsMouseButtonReleased(1)) StartAttack(ACT_THRUST, 2, 0.5f);
    else if (input->IsKeyPressed(plat::scan::LControl)) StartAttack(ACT_POMMEL, 3, 1.0f);
}

// ---------------------------------------------------------------------------
// Hits

bool CCombatMgr::WorldPoint(const CPlayer* fighter, const Vec3& local, Vec3* out) {
    *out = plat::TransformCoord(local, fighter->World());
    // The message is printed only while m_bBadBones is unset, so the log stays short during a run
    // of bad points.
    const bool finite = Finite(*out);
    if (!finite && !m_bBadBones) {
        std::fprintf(stderr, "combat: a fighter's model gives a bone point that is not finite; its hit tests are skipped\n");
        m_bBadBones = true;
    }
    return finite;
}

// Both sword end points must be finite. Otherwise the caller skips its test.
bool CCombatMgr::SwordOf(const CPlayer* fighter, const CModel* model, float radius, Capsule* out) {
    Vec3 a, b;
    model->GetSwordSegment(&a, &b);
    out->radius = radius;
    return WorldPoint(fighter, a, &out->start) && WorldPoint(fighter, b, &out->end);
}

// A null second bone makes the shape a sphere. One non-finite point ends the whole part with
// false, and its remaining shapes go untested.
bool CCombatMgr::HitsPart(const CPlayer* victim, const CModel* model, int partIndex, const Capsule& sword,
                          Vec3* contact) {
    const float radii[] = {m_fLimbRadius, m_fShinRadius, m_fHeadRadius, m_fTorsoRadius};
    const BodyPart& part = kBodyParts[partIndex];
    for (int i = 0; i < part.count; ++i) {
        const PartShape& shape = part.shapes[i];
        if (!shape.to) {
            BoundingSphere head;
            head.radius = radii[shape.radius];
            if (!WorldPoint(victim, (model->*shape.from)(), &head.centre)) return false;
            if (SegmentVsSphere(contact, &sword, &head)) return true;
            continue;
        }
        Capsule limb;
        limb.radius = radii[shape.radius];
        if (!WorldPoint(victim, (model->*shape.from)(), &limb.start) ||
            !WorldPoint(victim, (model->*shape.to)(), &limb.end))
            return false;
        if (CapsulesOverlap(contact, &limb, &sword)) return true;
    }
    return false;
}

bool CCombatMgr::TestBladeOnBlade(Vec3* contact) {
    CPlayer* p1 = g_pPlayer1;
    CPlayer* p2 = g_pPlayer2;
    if (!p1 || !p2 || !g_pModel1 || !g_pModel2) return false;
    // The pairs that can clash are a swing against a swing or a thrust, and a thrust of p1 against
    // a swing of p2. Two thrusts never clash.
    const bool armed = p1->IsSwinging() ? (p2->IsSwinging() || p2->IsThrusting())
                                        : (p2->IsSwinging() && p1->IsThrusting());
    if (!armed) return false;
    // Each blade reaches m_fReach, so fighters farther apart than two reaches (4 at the default)
    // cannot touch blades.
    const float reach = 2.0f * m_fReach;
    if (DistanceSq(p1->GetPosition(), p2->GetPosition()) > reach * reach) return false;
    Capsule s1, s2;
    // A thrusting blade is tested at double radius.
    if (!SwordOf(p1, g_pModel1, p1->IsThrusting() ? 2.0f * m_fSwordRadius : m_fSwordRadius, &s1) ||
        !SwordOf(p2, g_pModel2, p2->IsThrusting() ? 2.0f * m_fSwordRadius : m_fSwordRadius, &s2))
        return false;
    return CapsulesOverlap(contact, &s1, &s2);
}

int CCombatMgr::TestBodyHit(Vec3* contact, int* struck) {
    CPlayer* p1 = g_pPlayer1;
    CPlayer* p2 = g_pPlayer2;
    if (!p1 || !p2 || !g_pModel1 || !g_pModel2) return 0;
    const bool swing1 = p1->IsSwinging(), swing2 = p2->IsSwinging();
    if (!swing1 && !swing2) return 0;
    // No body hits are taken while either fighter is still stunned, so one hit cannot strike again
    // every frame.
    if (p1->InHitStun() || p2->InHitStun()) return 0;
    const float gate = m_fReach + m_fBodyRadius;
    if (DistanceSq(p1->GetPosition(), p2->GetPosition()) > gate * gate) return 0;
    Capsule sword1, sword2;
    if (swing1 && !SwordOf(p1, g_pModel1, m_fSwordRadius, &sword1)) return 0;
    if (swing2 && !SwordOf(p2, g_pModel2, m_fSwordRadius, &sword2)) return 0;
    // Parts are tested in kBodyParts order, with p1 as the victim first. When both blades land in
    // one frame, only the first part found counts, and for the same part p1 is the one struck.
    for (int i = 0; i < static_cast<int>(std::size(kBodyParts)); ++i) {
        if (swing2 && HitsPart(p1, g_pModel1, i, sword2, contact)) {
            *struck = 0;
            return kBodyParts[i].code;
        }
        if (swing1 && HitsPart(p2, g_pModel2, i, sword1, contact)) {
            *struck = 1;
            return kBodyParts[i].code;
        }
    }
    return 0;
}

bool CCombatMgr::TestPommelHit(int* struck) {
    CPlayer* p1 = g_pPlayer1;
    CPlayer* p2 = g_pPlayer2;
    if (!p1 || !p2 || !g_pModel1 || !g_pModel2) return false;
    const bool pommel1 = p1->GetAction() == ACT_POMMEL, pommel2 = p2->GetAction() == ACT_POMMEL;
    if (!pommel1 && !pommel2) return false;
    if (p1->InHitStun() || p2->InHitStun()) return false;
    // A pommel strike can land only within two body radii: a sphere of twice the shin radius at
    // the striking foot against the victim's body sphere.
    const float gate = 2.0f * m_fBodyRadius;
    if (DistanceSq(p1->GetPosition(), p2->GetPosition()) > gate * gate) return false;
    auto lands = [this](const CPlayer* striker, const CModel* model, const CPlayer* victim) {
        BoundingSphere foot, body;
        foot.radius = 2.0f * m_fShinRadius;
        if (!WorldPoint(striker, StrikingFoot(striker, model), &foot.centre)) return false;
        body.centre = victim->GetBodyPoint();
        body.radius = m_fBodyRadius;
        return SpheresOverlap(&foot, &body);
    };
    if (pommel2 && lands(p2, g_pModel2, p1)) {
        *struck = 0;
        return true;
    }
    if (pommel1 && lands(p1, g_pModel1, p2)) {
        *struck = 1;
        return true;
    }
    return false;
}

// Example: level 2, arm factor 1, struck body factor 10 and attacker fatigue 1 give 4 * 1 * (10 *
// 0.05) * 1 = 2.
float CCombatMgr::ComputeDamage(const CPlayer* attacker, const CPlayer* struck) const {
    const int level = CPlayer::GetAttackLevel(attacker->GetAction());
    const float s = static_cast<float>(level * level);
    const float w = attacker->GetArmFactor() * s;
    const float t = (20.0f - struck->GetBodyFactor()) * 0.05f * w;
    return attacker->GetFatigue() * t;
}

void CCombatMgr::Recoil(CPlayer* fighter, CModel* model, int index, float seconds) {
    fighter->ForceAction(ACT_RECOIL, seconds);
    // The attack's animation holds the top channel until it ends: start the
    // recoil's (of a higher priority) at once so that the clash shows.
    if (model) model->PlayAnimation(index, ACT_RECOIL, seconds);
}

void CCombatMgr::RecoilFromClash() {
    CPlayer* own = g_pPlayer1;
    const CPlayer* other = g_pPlayer2;
    if (!own || !other) return;
    const bool swing1 = own->IsSwinging(), swing2 = other->IsSwinging();
    // The local fighter recoils only if it is still swinging or thrusting.
    if (!swing1 && !own->IsThrusting()) return;  // the clash already ended this attack
    Recoil(own, g_pModel1, 0, swing1 && swing2 ? kRecoilBothSwing : (swing1 ? kRecoilSwinger : kRecoilThruster));
}

void CCombatMgr::StunFromHit(float seconds) {
    CPlayer* own = g_pPlayer1;
    if (!own) return;
    // As on the host: an attacking fighter's attack runs on, only its time changes.
    own->SetAction(ACT_HITSTUN);
    own->SetActionTime(seconds);
}

bool CCombatMgr::StunFromEvent(int type, const Vec3& at) {
    CPlayer* own = g_pPlayer1;
    const CPlayer* other = g_pPlayer2;
    if (!own || !other || (type != EVT_BODY_HIT && type != EVT_POMMEL_HIT)) return false;
    // Across the ground only: the struck part may be high or low.
    const auto flat = [&at](const CPlayer* p) {
        const Vec3 d = at - p->GetPosition();
        return d.x * d.x + d.z * d.z;
    };
    // Compared across the ground only, so the nearer fighter is chosen. A tie does not stun.
    if (!(flat(own) < flat(other))) return false;
    // A pommel event must also lie within one body radius of this fighter's body point.
    if (type == EVT_POMMEL_HIT && !(DistanceSq(at, own->GetBodyPoint()) < m_fBodyRadius * m_fBodyRadius)) return false;
    StunFromHit(type == EVT_POMMEL_HIT ? kPommelStun : kBodyHitStun);
    return true;
}

void CCombatMgr::ResolveHits() {
    // Separation and the countdown of the other fighter's stun run on every station. The tests
    // below run only on the host.
    SeparatePlayers();
    if (g_pPlayer2) g_pPlayer2->RunDownStun(FrameSeconds());
    if (NetRole() != NS_HOST) return;
    ResolveHostHits();
}

void CCombatMgr::ResolveHostHits() {
    CPlayer* p1 = g_pPlayer1;
    CPlayer* p2 = g_pPlayer2;
    if (!p1 || !p2) return;
    Vec3 contact;
    if (TestBladeOnBlade(&contact)) {
        PlayFamily(m_nBladeOnBlade, kBladeSounds, contact);
        if (CParticleManager* particles = CParticleManager::Get()) particles->SpawnSparks(contact.x, contact.y, contact.z);
        QueueEvent(EVT_BLADE_ON_BLADE, contact);
        // One clash interrupts both attacks: in recoil neither fighter is
        // armed, so the touching blades are not found again next frame.
        const bool swing1 = p1->IsSwinging(), swing2 = p2->IsSwinging();
        const int level1 = CPlayer::GetAttackLevel(p1->GetAction());
        const int level2 = CPlayer::GetAttackLevel(p2->GetAction());
        const float t1 = swing1 && swing2 ? kRecoilBothSwing : (swing1 ? kRecoilSwinger : kRecoilThruster);
        const float t2 = swing1 && swing2 ? kRecoilBothSwing : (swing2 ? kRecoilSwinger : kRecoilThruster);
        const int attack2 = p2->GetAction();
        Recoil(p1, g_pModel1, 0, t1);
        Recoil(p2, g_pModel2, 1, t2);
        p2->EndReportedAttack(attack2);
        // A swing that meets a thrust costs the swinger its level's swing cost a second time. Two
        // swings pay nothing extra.
        if (swing1 && !swing2) p1->SpendFatigue(GetFatigueCost(true, level1));
        if (swing2 && !swing1) p2->SpendFatigue(GetFatigueCost(true, level2));
        // A clash frame tests neither body nor pommel hits.
        return;
    }
    int struck = 0;
    if (const int part = TestBodyHit(&contact, &struck)) {
        if (CParticleManager* particles = CParticleManager::Get()) particles->SpawnBurst(contact.x, contact.y, contact.z);
        PlayFamily(m_nRippingCloth, kClothSounds, contact);
        CPlayer* victim = struck == 0 ? p1 : p2;
        CPlayer* attacker = struck == 0 ? p2 : p1;
        QueueBodyHitEvent(contact, victim == p2);
        const float damage = ComputeDamage(attacker, victim);
        // HoldStun is called only when p2 actually entered hit-stun. The time is set whether or
        // not it did.
        if (victim->SetAction(ACT_HITSTUN) && victim == p2) p2->HoldStun(kBodyHitStun);
        victim->SetActionTime(kBodyHitStun);
        victim->DamagePart(part, damage);
    }
    // The pommel strike is still tested after a body hit in the same frame. It reuses struck for
    // its own victim.
    if (TestPommelHit(&struck)) {
        CPlayer* victim = struck == 0 ? p1 : p2;
        PlayAt(m_nPommel, p2->GetPosition());
        QueueEvent(EVT_POMMEL_HIT, victim->GetBodyPoint());
        if (victim->SetAction(ACT_HITSTUN) && victim == p2) p2->HoldStun(kPommelStun);
        victim->SetActionTime(kPommelStun);
        victim->SpendFatigue(kPommelFatigue);
    }
}
