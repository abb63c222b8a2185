// The two fighters: skinned meshes on a 22-frame skeleton, their textures,
// part lists, key tracks, and the animation database shared by every model.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "content/src/Content.h"
#include "content/src/Geometry.h"
#include "content/src/Raster.h"

namespace content {
namespace {

using plat::Cross;
using plat::Dot;
using plat::Length;
using plat::Normalize;
using plat::Quat;

// Bone indices 0..21; they index kBoneName and kParent, and kBoneCount is 22.
enum Bone {
    kRoot, kHips, kBack1, kBack2, kBack3, kBack4, kNeck, kHead, kRArm, kRElbow, kRWrist, kSword1, kSword3,
    kLArm, kLElbow, kLWrist, kRLeg, kRKnee, kRFoot, kLLeg, kLKnee, kLFoot, kBoneCount
};
const char* const kBoneName[kBoneCount] = {
    "root", "hips", "back1", "back2", "back3", "back4", "neck", "head1", "rightArm", "rightElbow", "rightWrist",
    "sword1", "sword3", "leftArm", "leftElbow", "leftWrist", "rightLeg", "rightKnee", "rightFoot", "leftLeg",
    "leftKnee", "leftFoot"};
// Every parent index is lower than its child's, so a pass in index order always reaches a parent
// before its children. The root has parent −1.
const int kParent[kBoneCount] = {-1, kRoot, kHips, kBack1, kBack2, kBack3, kBack4, kNeck, kBack4, kRArm, kRElbow,
                                 kRWrist, kSword1, kBack4, kLArm, kLElbow, kHips, kRLeg, kRKnee, kHips, kLLeg, kLKnee};
// Bones whose tracks the animations carry, with their half (1 upper body and sword, 0 hips and legs).
const std::pair<Bone, uint8_t> kAnimated[] = {
    {kHips, 0}, {kBack1, 1}, {kBack2, 1}, {kBack3, 1}, {kBack4, 1}, {kNeck, 1}, {kHead, 1},
    {kRArm, 1}, {kRElbow, 1}, {kRWrist, 1}, {kLArm, 1}, {kLElbow, 1}, {kLWrist, 1},
    {kRLeg, 0}, {kRKnee, 0}, {kRFoot, 0}, {kLLeg, 0}, {kLKnee, 0}, {kLFoot, 0}};

// One fighter's proportions, timings and colours; BindPositions, Atlas, FighterMesh and the
// animations all read from it.
struct Build {
    const char* name;       // file stem: qz.<name>.x
    float h;                // height scale
    float shoulder, hip;    // half widths of the joints
    float limb, chest;      // limb thickness scale, chest half width
    float blade;            // sword1 to sword3 (half the blade segment)
    bool kickRight;         // the foot of the pommel strike
    int walkTicks, runTicks;
    Rgba tunic, trim, trousers, boots, skin, hair, leather, steel;
    bool helmet;
};

// Sarn: height scale 1, blade 0.5, kicks with the right foot, walk cycle 2200 ticks and run cycle
// 2000.
const Build kSarn{"sarn", 1.0f, 0.19f, 0.095f, 0.95f, 0.17f, 0.5f, true, 2200, 2000,
                  Hex(0x2f6b8f), Hex(0xd8b45a), Hex(0x3a3a44), Hex(0x4a3526), Hex(0xd9a47e), Hex(0x3b2414),
                  Hex(0x6b4a2e), Hex(0xc8ccd4), false};
const Build kKelv{"kelv", 1.05f, 0.245f, 0.12f, 1.2f, 0.23f, 0.55f, false, 2800, 2500,
                  Hex(0x8f2f28), Hex(0x2b2b2b), Hex(0x5a4a36), Hex(0x2e241c), Hex(0xb98462), Hex(0x1e1e1e),
                  Hex(0x4e3a28), Hex(0x9aa0a8), true};

// Bind joint positions in model space, with y up and the right side at +x. Heights scale with h,
// while the joint half widths come straight from the build. For Sarn, the right wrist is (0.25,
// 0.87, 0.02), sword1 is (0.25, 0.82, 0.05) and sword3 is 0.5 further along z.
std::array<Vec3, kBoneCount> BindPositions(const Build& b) {
    std::array<Vec3, kBoneCount> p{};
    const float h = b.h;
    p[kRoot] = {0, 0, 0};
    p[kHips] = {0, 0.98f * h, 0};
    p[kBack1] = {0, 1.08f * h, 0};
    p[kBack2] = {0, 1.19f * h, 0};
    p[kBack3] = {0, 1.30f * h, 0};
    p[kBack4] = {0, 1.42f * h, 0};
    p[kNeck] = {0, 1.50f * h, 0};
    p[kHead] = {0, 1.67f * h, 0.02f};
    for (int side = 0; side < 2; ++side) {
        const float s = side == 0 ? 1.0f : -1.0f;
        const int arm = side == 0 ? kRArm : kLArm, elbow = side == 0 ? kRElbow : kLElbow;
        const int wrist = side == 0 ? kRWrist : kLWrist;
        p[arm] = {s * b.shoulder, 1.42f * h, 0};
        p[elbow] = {s * (b.shoulder + 0.04f), 1.13f * h, -0.01f};
        p[wrist] = {s * (b.shoulder + 0.06f), 0.87f * h, 0.02f};
        const int leg = side == 0 ? kRLeg : kLLeg, knee = side == 0 ? kRKnee : kLKnee;
        const int foot = side == 0 ? kRFoot : kLFoot;
        p[leg] = {s * b.hip, 0.93f * h, 0};
        p[knee] = {s * (b.hip + 0.01f), 0.51f * h, 0.02f};
        p[foot] = {s * (b.hip + 0.02f), 0.09f * h, -0.02f};
    }
    p[kSword1] = p[kRWrist] + Vec3(0, -0.05f, 0.03f);
    p[kSword3] = p[kSword1] + Vec3(0, 0, b.blade);
    return p;
}

// Each frame's offset is relative to its parent, so summing the offsets down the chain gives back
// BindPositions. The root's offset is its absolute position.
std::vector<XFrame> Frames(const Build& b) {
    const auto p = BindPositions(b);
    std::vector<XFrame> f(kBoneCount);
    for (int i = 0; i < kBoneCount; ++i) {
        f[size_t(i)].name = kBoneName[i];
        f[size_t(i)].parent = kParent[i];
        f[size_t(i)].offset = kParent[i] < 0 ? p[size_t(i)] : p[size_t(i)] - p[size_t(kParent[i])];
    }
    return f;
}

// ---------------------------------------------------------------------------
// Texture atlas (256 x 256): regions in pixels.

struct Region {
    int x, y, w, h;
    // Pulls each edge in by inset pixels before dividing by the 256 atlas size. For kSkinR with
    // the default inset of 3, this gives u and v from 3/256 to 61/256.
    UvRect Uv(float inset = 3) const {
        return {(float(x) + inset) / 256, (float(y) + inset) / 256, (float(x + w) - inset) / 256,
                (float(y + h) - inset) / 256};
    }
};
const Region kSkinR{0, 0, 64, 64}, kFaceR{64, 0, 64, 64}, kHairR{128, 0, 64, 64}, kGoldR{192, 0, 64, 64};
const Region kTunicR{0, 64, 128, 128}, kTrousersR{128, 64, 64, 64}, kBootsR{192, 64, 64, 64};
const Region kLeatherR{128, 128, 64, 64}, kSteelR{192, 128, 64, 64}, kPlateR{0, 192, 128, 64};
const Region kBeltR{128, 192, 128, 64};

// Each region is first filled with its grained colour. The stripes, bands, face features and
// fuller are then drawn over those fills, so they must come after them.
Image Atlas(const Build& b) {
    Image img(256, 256);
    auto fill = [&](const Region& r, const Rgba& c, uint32_t seed, float grain) {
        Image part(r.w, r.h, c);
        part.Grain(seed, grain, 2);
        img.Paste(part, r.x, r.y);
    };
    fill(kSkinR, b.skin, 11, 0.04f);
    fill(kHairR, b.hair, 12, 0.25f);
    fill(kGoldR, b.trim, 13, 0.1f);
    fill(kTrousersR, b.trousers, 14, 0.12f);
    fill(kBootsR, b.boots, 15, 0.15f);
    fill(kLeatherR, b.leather, 16, 0.15f);
    fill(kSteelR, b.steel, 17, 0.06f);
    fill(kPlateR, Scale(b.steel, 0.8f), 18, 0.08f);
    fill(kBeltR, b.leather, 19, 0.1f);
    // Tunic: cloth with a trim band at the hem and the collar and a sash.
    fill(kTunicR, b.tunic, 20, 0.1f);
    // Every fourth pixel row of the tunic region gets a one-pixel stripe at 90% brightness.
    for (int y = 0; y < kTunicR.h; y += 4) img.FillRect(0, float(64 + y), 128, float(64 + y + 1), Scale(b.tunic, 0.9f));
    // The two trim bands fall at atlas rows 70..80 and 172..184.
    img.FillRect(0, 64 + 6, 128, 64 + 16, b.trim);
    img.FillRect(0, 64 + 108, 128, 64 + 120, b.trim);
    // Face: the head's front is the middle of its region (u = 0.5).
    fill(kFaceR, b.skin, 21, 0.04f);
    // fx = 96 is the horizontal centre of kFaceR (64 + 32), so the features sit at u = 0.5 of the
    // head's region.
    const float fx = 96, fy = 30;
    img.Disc(fx - 7, fy - 1, 3.2f, Hex(0xf4f4f0));
    img.Disc(fx + 7, fy - 1, 3.2f, Hex(0xf4f4f0));
    img.Disc(fx - 7, fy - 1, 1.8f, Hex(0x2a3040));
    img.Disc(fx + 7, fy - 1, 1.8f, Hex(0x2a3040));
    img.Line(fx - 11, fy - 6, fx - 3, fy - 5, 1.6f, b.hair);
    img.Line(fx + 3, fy - 5, fx + 11, fy - 6, 1.6f, b.hair);
    img.Line(fx, fy, fx - 1, fy + 8, 1.4f, Scale(b.skin, 0.75f));
    img.Line(fx - 5, fy + 13, fx + 5, fy + 13, 1.6f, Hex(0x7a3a30));
    // With a helmet, the top 12 rows of the face region are painted in the hair colour; scaling by
    // 1.0 leaves that colour unchanged.
    if (b.helmet) img.FillRect(64, 0, 128, 12, Scale(b.hair, 1.0f));
    // Steel: a bright fuller line down the blade.
    img.FillRect(222, 128, 226, 192, Hex(0xeef2f8));
    return img;
}

// ---------------------------------------------------------------------------
// Skinned mesh

void Weights(Vertex& v, int a, int b, float wa) {
    // Clamps wa to 0..1 and rounds it to six decimals. The second weight is 1 − wa, so the pair
    // sums to 1. When wa reaches 1 or b is negative, the vertex gets bone a alone with weight 1
    // and bone[1] = −1. For example, wa = 0.75 gives a 0.75 and b 0.25.
    wa = std::round(std::clamp(wa, 0.0f, 1.0f) * 1e6f) / 1e6f;
    v.bone[0] = a, v.weight[0] = wa;
    if (wa < 1.0f && b >= 0) v.bone[1] = b, v.weight[1] = 1.0f - wa;
    else v.bone[1] = -1, v.weight[1] = 0, v.weight[0] = 1.0f;
}

SkinFn Rigid(int bone) {
    return [bone](Vertex& v) { Weights(v, bone, -1, 1); };
}

// A limb segment from joint a (bone) to joint b: blends into the parent bone near a.
SkinFn Segment(int bone, int parent, Vec3 a, Vec3 b) {
    // t is the vertex's projection onto a→b, as a fraction of the segment length. Up to t = 0.2,
    // the own bone's weight rises from 0.5 to 1; t = 0.1 gives 0.75 own and 0.25 parent, and t < 0
    // counts as 0. Beyond that the vertex is rigid. The 1e-6 floor keeps a zero-length segment
    // from dividing by zero.
    return [=](Vertex& v) {
        const Vec3 d = b - a;
        const float t = Dot(v.p - a, d) / std::max(Dot(d, d), 1e-6f);
        if (t < 0.2f) Weights(v, bone, parent, 0.5f + 0.5f * std::max(t, 0.0f) / 0.2f);
        else Weights(v, bone, -1, 1);
    };
}

// The torso: weights follow the spine joints by height.
SkinFn Spine(const std::array<Vec3, kBoneCount>& p) {
    // A vertex more than 0.04 below back1 is rigid to the hips, and one at or above back4 is rigid
    // to back4. In between, the weight blends linearly between the two chain joints that bracket
    // its height. For Sarn, y = 1.05 lies between hips (0.98) and back1 (1.08), giving t = 0.7:
    // hips 0.3, back1 0.7.
    return [p](Vertex& v) {
        const int chain[] = {kHips, kBack1, kBack2, kBack3, kBack4};
        const float y = v.p.y;
        if (y <= p[kBack1].y - 0.04f) return Weights(v, kHips, -1, 1);
        if (y >= p[kBack4].y) return Weights(v, kBack4, -1, 1);
        for (int i = 1; i < 5; ++i) {
            const float y0 = p[size_t(chain[i - 1])].y, y1 = p[size_t(chain[i])].y;
            if (y <= y1) {
                const float t = std::clamp((y - y0) / (y1 - y0), 0.0f, 1.0f);
                return Weights(v, chain[i - 1], chain[i], 1.0f - t);
            }
        }
        Weights(v, kBack4, -1, 1);
    };
}

// Each piece is built with the SkinFn that sets the bone weights of its own vertices, so the skin
// follows the bones named here.
Mesh FighterMesh(const Build& b) {
    const auto p = BindPositions(b);
    const float h = b.h, L = b.limb;
    Mesh m;
    // Torso and pelvis.
    // Hips, a narrower waist, the chest, then the shoulders.
    const auto torso = [](float u) {
        const float k[5] = {1.0f, 0.86f, 1.0f, 1.1f, 0.92f};
        const float x = std::clamp(u, 0.0f, 1.0f) * 4;
        const int i = std::min(int(x), 3);
        return k[i] + (k[i + 1] - k[i]) * (x - float(i));
    };
    // The torso uses Spine(p), so it bends with the hips and the four back bones.
    m.Tube({0, 0.84f * h, 0}, {0, 1.47f * h, 0}, b.hip + 0.06f * L, b.chest, 0.62f, {1, 0, 0}, 20, 12, 0,
           kTunicR.Uv(), Spine(p), true, true, 0.0f, torso);
    // Belt buckle and collar.
    m.Box({-0.035f, 0.955f * h, 0.0f}, {0.035f, 1.005f * h, (b.hip + 0.08f * L) * 0.66f + 0.012f}, 0, kGoldR.Uv(), 0,
          false, 1e9f, 0x3F, Spine(p));
    m.Tube({0, 1.455f * h, 0}, {0, 1.5f * h, 0}, 0.085f * L, 0.07f * L, 0.8f, {1, 0, 0}, 14, 1, 0, kGoldR.Uv(),
           Rigid(kBack4), false, false);
    m.Tube({0, 0.95f * h, 0}, {0, 1.01f * h, 0}, b.hip + 0.075f * L, b.hip + 0.08f * L, 0.66f, {1, 0, 0}, 20, 1, 0,
           kBeltR.Uv(), Spine(p), false, false);
    // Neck and head.
    m.Tube(p[kNeck] - Vec3(0, 0.04f, 0), p[kHead] - Vec3(0, 0.06f, 0), 0.05f * L, 0.045f * L, 1, {1, 0, 0}, 10, 2, 0,
           kSkinR.Uv(), Segment(kNeck, kBack4, p[kNeck], p[kHead]));
    // The head samples the face region with an inset of only 1 pixel and follows the head bone
    // rigidly.
    m.Ellipsoid(p[kHead], {0.095f * std::max(1.0f, L * 0.95f), 0.118f * h, 0.108f}, 18, 12, 0, kFaceR.Uv(1),
                Rigid(kHead));
    // A helmeted build gets a plate dome and a gold strip at the front instead of the hair cap.
    if (b.helmet) {
        m.Ellipsoid(p[kHead] + Vec3(0, 0.035f, -0.01f), {0.112f, 0.1f, 0.122f}, 18, 8, 0, kPlateR.Uv(), Rigid(kHead));
        m.Box(p[kHead] + Vec3(-0.012f, -0.02f, 0.1f), p[kHead] + Vec3(0.012f, 0.11f, 0.13f), 0, kGoldR.Uv(), 0, false,
              1e9f, 0x3F, Rigid(kHead));
    } else {
        m.Ellipsoid(p[kHead] + Vec3(0, 0.03f, -0.018f), {0.103f, 0.108f, 0.116f}, 18, 8, 0, kHairR.Uv(), Rigid(kHead));
    }
    // Arms, hands, legs, feet.
    for (int side = 0; side < 2; ++side) {
        const float s = side == 0 ? 1.0f : -1.0f;
        const int arm = side == 0 ? kRArm : kLArm, elbow = side == 0 ? kRElbow : kLElbow;
        const int wrist = side == 0 ? kRWrist : kLWrist;
        // The shoulder cap's Segment starts 0.08 above the shoulder joint, so its blend toward
        // back4 is measured from that raised point.
        m.Ellipsoid(p[size_t(arm)] + Vec3(-s * 0.01f, 0.0f, 0), Vec3(0.075f, 0.07f, 0.075f) * L, 12, 8, 0, kTunicR.Uv(),
                    Segment(arm, kBack4, p[size_t(arm)] + Vec3(0, 0.08f, 0), p[size_t(elbow)]));
        m.Tube(p[size_t(arm)], p[size_t(elbow)], 0.055f * L, 0.045f * L, 1, {0, 0, 1}, 12, 4, 0, kTunicR.Uv(),
               Segment(arm, kBack4, p[size_t(arm)], p[size_t(elbow)]));
        m.Tube(p[size_t(elbow)], p[size_t(wrist)], 0.046f * L, 0.036f * L, 1, {0, 0, 1}, 12, 4, 0, kLeatherR.Uv(),
               Segment(elbow, arm, p[size_t(elbow)], p[size_t(wrist)]));
        m.Ellipsoid(p[size_t(wrist)] + Vec3(0, -0.045f, 0.01f), Vec3(0.042f, 0.052f, 0.046f) * std::sqrt(L), 10, 6, 0,
                    kLeatherR.Uv(), Rigid(wrist));
        if (b.helmet)  // Kelv's pauldrons
            m.Ellipsoid(p[size_t(arm)] + Vec3(s * 0.02f, 0.035f, 0), {0.1f, 0.06f, 0.1f}, 12, 6, 0, kPlateR.Uv(),
                        Rigid(arm));
        const int leg = side == 0 ? kRLeg : kLLeg, knee = side == 0 ? kRKnee : kLKnee;
        const int foot = side == 0 ? kRFoot : kLFoot;
        m.Tube(p[size_t(leg)], p[size_t(knee)], 0.085f * L, 0.06f * L, 1, {0, 0, 1}, 14, 5, 0, kTrousersR.Uv(),
               Segment(leg, kHips, p[size_t(leg)], p[size_t(knee)]), true, true, 0.06f);
        m.Tube(p[size_t(knee)], p[size_t(foot)], 0.064f * L, 0.05f * L, 1, {0, 0, 1}, 14, 5, 0, kBootsR.Uv(),
               Segment(knee, leg, p[size_t(knee)], p[size_t(foot)]));
        // The foot box rises from the ground (y = 0) to 0.03 above the foot joint. It reaches 0.07
        // behind the joint and 0.19 in front of it.
        const Vec3 f = p[size_t(foot)];
        m.Box(Vec3(f.x - 0.052f * L, 0.0f, f.z - 0.07f), Vec3(f.x + 0.052f * L, f.y + 0.03f, f.z + 0.19f), 0,
              kBootsR.Uv(), 0, false, 1e9f, 0x3F, Rigid(foot));
    }
    // Sword in the right hand: grip, guard, blade along +z from sword1 to twice sword3, pommel.
    const Vec3 s1 = p[kSword1];
    // The sword3 bone sits at blade, while the blade geometry runs to twice that; for Sarn, that
    // is 1.0 from sword1.
    const float tip = 2.0f * b.blade;
    // Every sword piece is rigid to sword1, so sword3 carries no vertex weights.
    m.Tube(s1 + Vec3(0, 0, -0.1f), s1 + Vec3(0, 0, 0.06f), 0.017f, 0.017f, 1, {0, 1, 0}, 8, 2, 0, kLeatherR.Uv(),
           Rigid(kSword1));
    m.Ellipsoid(s1 + Vec3(0, 0, -0.11f), {0.026f, 0.026f, 0.026f}, 8, 6, 0, kGoldR.Uv(), Rigid(kSword1));
    m.Box(s1 + Vec3(-0.016f, -0.1f, 0.06f), s1 + Vec3(0.016f, 0.1f, 0.09f), 0, kGoldR.Uv(), 0, false, 1e9f, 0x3F,
          Rigid(kSword1));
    m.Tube(s1 + Vec3(0, 0, 0.09f), s1 + Vec3(0, 0, tip), 0.042f, 0.008f, 0.22f, {0, 1, 0}, 8, 6, 0, kSteelR.Uv(),
           Rigid(kSword1), false, true);
    return m;
}

// ---------------------------------------------------------------------------
// Poses and inverse kinematics

Vec3 Rot(const Vec3& v, const Quat& q) { return plat::TransformNormal(v, plat::MatRotationQuat(q)); }

// Multiplies the roll (z), pitch (x) and yaw (y) rotations in that order, then converts the result
// to a normalized quaternion.
Quat Euler(float yaw, float pitch, float roll) {
    return plat::QuatNormalize(plat::QuatFromMatrix(
        plat::MatMultiply(plat::MatMultiply(plat::MatRotationZ(roll), plat::MatRotationX(pitch)), plat::MatRotationY(yaw))));
}

// The rotation taking the frame (fromDir, fromSide) onto (toDir, toSide).
Quat Aim(Vec3 fromDir, Vec3 fromSide, Vec3 toDir, Vec3 toSide) {
    // Builds an orthonormal frame from a direction and a side. The side is made perpendicular to
    // the direction. If the side is almost parallel to it, world y is used instead, or world z
    // when the direction itself is near vertical.
    auto basis = [](Vec3 d, Vec3 s, Vec3 e[3]) {
        e[0] = Normalize(d);
        Vec3 side = s - e[0] * Dot(s, e[0]);
        if (Length(side) < 1e-4f) side = std::fabs(e[0].y) < 0.9f ? Vec3(0, 1, 0) : Vec3(0, 0, 1), side = side - e[0] * Dot(side, e[0]);
        e[1] = Normalize(side);
        e[2] = Cross(e[0], e[1]);
    };
    Vec3 a[3], b[3];
    basis(fromDir, fromSide, a);
    basis(toDir, toSide, b);
    Mat4 m = plat::MatIdentity();
    float* r = &m._11;
    // Sets the 3 × 3 block of m to the sum over k of a[k] ⊗ b[k]. For row vectors this sends each
    // from-basis vector a[k] onto b[k], since a[k]·a[l] is 1 only when k = l. The translation row
    // stays identity.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const float ai[3] = {a[0].x, a[1].x, a[2].x}, aj[3] = {a[0].y, a[1].y, a[2].y}, ak[3] = {a[0].z, a[1].z, a[2].z};
            const float* col = i == 0 ? ai : (i == 1 ? aj : ak);  // component i of each from-basis vector
            float sum = 0;
            for (int k = 0; k < 3; ++k) {
                const float bj = j == 0 ? b[k].x : (j == 1 ? b[k].y : b[k].z);
                sum += col[k] * bj;
            }
            r[i * 4 + j] = sum;
        }
    return plat::QuatNormalize(plat::QuatFromMatrix(m));
}

// The targets a pose asks for, in model space: body angles plus hand and foot positions, which
// Solve reaches by inverse kinematics.
struct Pose {
    Vec3 hipOffset;
    float hipYaw = 0, hipPitch = 0, hipRoll = 0;
    float spineYaw = 0, spinePitch = 0, spineRoll = 0;
    float headYaw = 0, headPitch = 0;
    Vec3 rHand, swordDir{0, 0, 1}, swordUp{0, 1, 0};
    Vec3 lHand;
    Vec3 rFoot, lFoot;
    float rFootPitch = 0, lFootPitch = 0;
};

// local holds each bone's rotation relative to its parent, localPos its offset from the parent,
// and world its joint position.
struct Solved {
    std::array<Quat, kBoneCount> local;
    std::array<Vec3, kBoneCount> localPos;
    std::array<Vec3, kBoneCount> world;
};

// Two-bone chain: elbow position for shoulder s, target t, lengths and a bend hint.
Vec3 Elbow(const Vec3& s, Vec3& t, float l1, float l2, const Vec3& pole) {
    Vec3 d = t - s;
    float dist = std::clamp(Length(d), std::fabs(l1 - l2) + 1e-3f, (l1 + l2) * 0.999f);
    const Vec3 dir = Length(d) > 1e-5f ? Normalize(d) : Vec3(0, -1, 0);
    t = s + dir * dist;
    const float a = (l1 * l1 - l2 * l2 + dist * dist) / (2 * dist);
    const float hgt = std::sqrt(std::max(l1 * l1 - a * a, 0.0f));
    Vec3 pp = pole - dir * Dot(pole, dir);
    pp = Length(pp) > 1e-5f ? Normalize(pp) : Vec3(0, 0, 1);
    return s + dir * a + pp * hgt;
}

// Q holds each bone's accumulated rotation. chain reads Q and world of the parent, so every bone
// must be solved after its parent, in the order below.
Solved Solve(const Build& b, const Pose& pose) {
    const auto bind = BindPositions(b);
    Solved out;
    std::array<Quat, kBoneCount> Q;
    for (int i = 0; i < kBoneCount; ++i) {
        out.local[size_t(i)] = plat::QuatIdentity();
        out.localPos[size_t(i)] = kParent[i] < 0 ? bind[size_t(i)] : bind[size_t(i)] - bind[size_t(kParent[i])];
        Q[size_t(i)] = plat::QuatIdentity();
    }
    // hipOffset shifts the hips relative to the root; no other bone's offset ever changes.
    out.localPos[kHips] += pose.hipOffset;
    auto chain = [&](int bone, const Quat& local) {
        const int par = kParent[bone];
        out.local[size_t(bone)] = local;
        Q[size_t(bone)] = plat::QuatMultiply(local, Q[size_t(par)]);
        out.world[size_t(bone)] = out.world[size_t(par)] + Rot(out.localPos[size_t(bone)], Q[size_t(par)]);
    };
    // Removes the parent's accumulated rotation from the wanted world rotation, turning it into a
    // local rotation.
    auto worldRot = [&](int bone, const Quat& world) {
        chain(bone, plat::QuatNormalize(plat::QuatMultiply(world, plat::QuatInverse(Q[size_t(kParent[bone])]))));
    };
    out.world[kRoot] = bind[kRoot];
    chain(kHips, Euler(pose.hipYaw, pose.hipPitch, pose.hipRoll));
    // The spine's bend is split evenly over the four back bones.
    for (int bb : {kBack1, kBack2, kBack3, kBack4})
        chain(bb, Euler(pose.spineYaw / 4, pose.spinePitch / 4, pose.spineRoll / 4));
    // The neck takes 40% and the head 60% of the head turn, so together they add up to the full
    // yaw and pitch.
    chain(kNeck, Euler(pose.headYaw * 0.4f, pose.headPitch * 0.4f, 0));
    chain(kHead, Euler(pose.headYaw * 0.6f, pose.headPitch * 0.6f, 0));
    auto limb = [&](int root, int mid, int end, Vec3 target, Vec3 pole) {
        const float l1 = Length(bind[size_t(mid)] - bind[size_t(root)]), l2 = Length(bind[size_t(end)] - bind[size_t(mid)]);
        // An identity chain call places the joint and sets Q before Elbow reads the joint's
        // position. worldRot then overwrites the root's rotation, and mid is solved afterwards so
        // it reads the root's new Q.
        chain(root, plat::QuatIdentity());  // places the joint
        const Vec3 s = out.world[size_t(root)];
        const Vec3 e = Elbow(s, target, l1, l2, pole);
        const Vec3 bindU = bind[size_t(mid)] - bind[size_t(root)], bindF = bind[size_t(end)] - bind[size_t(mid)];
        // Both frames use the pole as their side, so the limb bends in the plane the pole picks.
        worldRot(root, Aim(bindU, pole, e - s, pole));
        // target has already been clamped by Elbow, so the lower segment aims at a reachable
        // point.
        worldRot(mid, Aim(bindF, pole, target - e, pole));
    };
    const float yawS = std::sin(pose.hipYaw), yawC = std::cos(pose.hipYaw);
    const Vec3 fwd(yawS, 0, yawC);
    limb(kRArm, kRElbow, kRWrist, pose.rHand, Vec3(0.35f, -1.0f, -0.35f));
    // Turns the wrist so that the bind blade direction (+z) and up (+y) land on swordDir and
    // swordUp.
    worldRot(kRWrist, Aim({0, 0, 1}, {0, 1, 0}, pose.swordDir, pose.swordUp));
    chain(kSword1, plat::QuatIdentity());
    chain(kSword3, plat::QuatIdentity());
    limb(kLArm, kLElbow, kLWrist, pose.lHand, Vec3(-0.35f, -1.0f, -0.35f));
    chain(kLWrist, plat::QuatIdentity());
    // Knees bend toward the hips' facing direction, pushed slightly outward on each side.
    limb(kRLeg, kRKnee, kRFoot, pose.rFoot, fwd + Vec3(0.1f, 0, 0));
    worldRot(kRFoot, Euler(pose.hipYaw, -pose.rFootPitch, 0));
    limb(kLLeg, kLKnee, kLFoot, pose.lFoot, fwd + Vec3(-0.1f, 0, 0));
    worldRot(kLFoot, Euler(pose.hipYaw, -pose.lFootPitch, 0));
    return out;
}

// ---------------------------------------------------------------------------
// The animations

struct Anim {
    int index;
    int length;                   // ticks
    int keys;                     // keys over the length (the last equals the length)
    std::function<Pose(float)> f; // pose at phase u in [0, 1]
};

// Smoothstep on [0, 1]; for example, 0.25 maps to 0.15625 and 0.5 to 0.5.
float Smooth(float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}
Vec3 LerpV(const Vec3& a, const Vec3& b, float t) { return a + (b - a) * t; }

// Holds a reference to the build; the Anim functions capture Moves by reference, so it must
// outlive them.
struct Moves {
    const Build& b;
    std::array<Vec3, kBoneCount> bind;
    explicit Moves(const Build& build) : b(build), bind(BindPositions(build)) {}

    float H() const { return b.h; }
    // Widens the bind foot's x by 30% and moves it forward along z.
    Vec3 FootHome(bool right, float forward = 0) const {
        const Vec3 f = bind[right ? kRFoot : kLFoot];
        return {f.x * 1.3f, f.y, f.z + forward};
    }
    // The combat stance: right foot forward, sword up and forward.
    Pose Guard() const {
        // Lowers the hips by 6% of the height, turns the hips and counter-turns the spine, and
        // places the sword hand and guard hand in front of the chest.
        Pose p;
        p.hipOffset = {0, -0.06f * H(), 0};
        p.hipYaw = 0.2f;
        p.spineYaw = -0.15f;
        p.spinePitch = 0.06f;
        p.rHand = {0.17f, 1.08f * H(), 0.34f};
        p.swordDir = Normalize(Vec3(-0.15f, 0.75f, 0.65f));
        p.swordUp = {0, 0.2f, -1};
        p.lHand = {-0.16f, 1.1f * H(), 0.26f};
        p.rFoot = FootHome(true, 0.2f);
        p.lFoot = FootHome(false, -0.2f);
        p.rFootPitch = 0, p.lFootPitch = 0;
        return p;
    }
    // Outside the stance: upright, sword lowered at the side.
    Pose Relaxed() const {
        Pose p;
        p.rHand = {b.shoulder + 0.1f, 0.92f * H(), 0.12f};
        p.swordDir = Normalize(Vec3(0.15f, -0.45f, 1.0f));
        p.swordUp = {0, 1, 0};
        p.lHand = {-b.shoulder - 0.08f, 0.9f * H(), 0.04f};
        p.rFoot = FootHome(true, 0.02f);
        p.lFoot = FootHome(false, -0.02f);
        return p;
    }
    // Breathing and head turn each complete one full cycle per loop, so u = 0 and u = 1 give the
    // same pose.
    Pose Idle(bool stance, float u) const {
        Pose p = stance ? Guard() : Relaxed();
        const float breath = std::sin(u * plat::kTwoPi);
        p.hipOffset.y += 0.008f * breath;
        p.spinePitch += 0.025f * breath;
        p.rHand.y += 0.01f * breath;
        p.lHand.y += 0.012f * breath;
        p.headYaw = 0.05f * std::sin(u * plat::kTwoPi * 1.0f + 1.0f);
        return p;
    }
    // Gait: dir is the step direction in model space (x right, z forward).
    Pose Gait(bool stance, Vec3 dir, float u) const {
        Pose p = stance ? Guard() : Relaxed();
        // Long strides: the game moves fighters fast (Sarn runs at 14 units a second).
        // Side steps are shorter: legs do not open that far.
        const float stride = (stance ? 0.5f : 0.9f) * (std::fabs(dir.x) > 0.5f ? 0.6f : 1.0f);
        const float lift = stance ? 0.1f : 0.22f;
        const float w = u * plat::kTwoPi;
        auto foot = [&](Vec3 home, float phase) {
            const float c = std::cos(w + phase), s = std::sin(w + phase);
            // A foot swings half a stride each way along dir and rises only while sin < 0, peaking
            // at lift. The two feet run half a cycle apart.
            return home + dir * (0.5f * stride * c) + Vec3(0, lift * std::max(0.0f, -s), 0);
        };
        const Vec3 rHome = stance ? FootHome(true, 0.12f) : FootHome(true);
        const Vec3 lHome = stance ? FootHome(false, -0.12f) : FootHome(false);
        p.rFoot = foot(rHome, 0);
        p.lFoot = foot(lHome, plat::kPi);
        p.rFootPitch = 0.25f * std::max(0.0f, -std::sin(w));
        p.lFootPitch = 0.25f * std::max(0.0f, -std::sin(w + plat::kPi));
        // The hips bob twice per cycle, once for each step.
        p.hipOffset.y += (stance ? -0.02f : -0.03f) + 0.025f * std::cos(2 * w);
        p.hipOffset += Vec3(0.02f * std::cos(w), 0, 0);
        const float lean = (stance ? 0.05f : 0.16f) * dir.z;
        p.hipPitch = lean;
        p.spinePitch += lean * 0.5f;
        if (!stance) {
            // Arms swing against the legs.
            const float swing = 0.16f * std::cos(w) * (std::fabs(dir.z) > 0.5f ? 1.0f : 0.4f);
            p.rHand += Vec3(0, 0.04f * std::fabs(std::cos(w)), -swing);
            p.lHand += Vec3(0, 0.04f * std::fabs(std::cos(w)), swing);
            p.spineYaw = 0.12f * std::cos(w) * dir.z;
        } else {
            p.rHand.y += 0.015f * std::cos(2 * w);
            p.lHand.y += 0.015f * std::cos(2 * w);
        }
        return p;
    }
    // Centre of grid square s (1 to 9) as the player sees it from behind:
    // square 1 top right, 3 top left, 9 bottom left.
    Vec3 Square(int s, float z) const {
        // Square 1 gives (0.75, 2.0 × h) and square 9 gives (−0.75, 0.8 × h); z is chosen by the
        // caller.
        const int col = (s - 1) % 3, row = (s - 1) / 3;
        return {(1.0f - float(col)) * 0.75f, (2.0f - 0.6f * float(row)) * H(), z};
    }
    // Places hand and sword so that the blade points at tip t: the hand on the
    // line from the shoulder to the tip, the blade continuing it.
    void Hold(Pose& p, const Vec3& tip, const Vec3& motion) const {
        // The hand sits on the shoulder-to-tip line, one blade reach short of the tip, clamped to
        // 30–85% of the arm's length. For Sarn, the arm is about 0.557, so the range is about
        // 0.167..0.473. A tip 1.3 away puts the hand at 0.25.
        const float reach = 2.0f * b.blade + 0.05f;
        const Vec3 shoulder = bind[kRArm];
        const float arm = Length(bind[kRElbow] - bind[kRArm]) + Length(bind[kRWrist] - bind[kRElbow]);
        const Vec3 dir = Normalize(tip - shoulder);
        const float handDist = std::clamp(Length(tip - shoulder) - reach, 0.3f * arm, 0.85f * arm);
        const Vec3 hand = shoulder + dir * handDist;
        p.rHand = hand;
        p.swordDir = Normalize(tip - hand);
        // The tip's motion direction becomes the blade's up; when there is no motion, world y is
        // used.
        p.swordUp = Length(motion) > 1e-4f ? motion : Vec3(0, 1, 0);
        // The left hand moves halfway toward a point just beside and behind the sword hand.
        p.lHand = LerpV(p.lHand, hand + Vec3(-0.12f, -0.05f, -0.05f), 0.5f);
    }
    // A stroke of the tip through key points; the body turns with it.
    Pose Stroke(float u, bool thrust, int a, int bsq) const {
        Pose p = Guard();
        // The tip position in the guard pose, one full reach along the sword from the guard hand.
        const Vec3 guardTip = p.rHand + p.swordDir * (2.0f * b.blade + 0.05f);
        // A thrust runs from z 0.55 out to 1.95; a swing runs from 0.35 to 1.0.
        Vec3 from = Square(a, thrust ? 0.55f : 0.35f), to = Square(bsq, thrust ? 1.95f : 1.0f);
        if (!thrust) {
            // Wind up beyond the start square, finish past the end square.
            const Vec3 mid = (from + to) * 0.5f;
            // A swing's start is pushed 35% further away from the midpoint. A swing that starts
            // and ends on the same square instead runs from 0.35 above it to 0.25 below it.
            from = from + (from - mid) * 0.35f + Vec3(0, 0.1f, -0.1f);
            if (a == bsq) from = Square(a, 0.2f) + Vec3(0, 0.35f, 0), to = Square(bsq, 1.35f) + Vec3(0, -0.25f, 0);
        }
        auto tipAt = [&](float t) {
            // From 0 to 0.3 the tip leaves the guard, from 0.3 to 0.62 it strokes, and from 0.62
            // to 1 it returns. So u = 0 and u = 1 both place it at the guard tip.
            if (t < 0.3f) return LerpV(guardTip, from, Smooth(t / 0.3f));
            if (t < 0.62f) {
                const float k = Smooth((t - 0.3f) / 0.32f);
                Vec3 q = LerpV(from, to, k);
                if (!thrust) q.z += 0.45f * std::sin(k * plat::kPi);  // arc out in front
                return q;
            }
            return LerpV(to, guardTip, Smooth((t - 0.62f) / 0.38f));
        };
        // Samples 0.02 ahead and 0.02 behind give the tip's direction of motion.
        const Vec3 tip = tipAt(u), ahead = tipAt(std::min(u + 0.02f, 1.0f)), behind = tipAt(std::max(u - 0.02f, 0.0f));
        Hold(p, tip, ahead - behind);
        // The strike factor is 0 before u = 0.25 and after u = 0.7, and peaks at u = 0.475.
        const float strike = std::sin(std::clamp((u - 0.25f) / 0.45f, 0.0f, 1.0f) * plat::kPi);
        p.spineYaw = -0.15f + 0.45f * std::clamp(tip.x, -1.0f, 1.0f) * (thrust ? 0.5f : 1.0f);
        p.spinePitch += 0.15f * strike;
        p.hipOffset.y -= 0.03f * strike;
        p.headPitch = 0.1f * strike;
        return p;
    }
    // Lower body under a stance attack: a step in with the leading foot.
    Pose Lunge(float u, float depth) const {
        Pose p = Guard();
        // k peaks at u = 0.4 and stays 0 from u = 0.8 on.
        const float k = std::sin(std::clamp(u / 0.8f, 0.0f, 1.0f) * plat::kPi);
        p.rFoot = LerpV(FootHome(true, 0.2f), FootHome(true, 0.2f + depth), k);
        // The front foot makes a small hop over the first 0.4 of the move.
        p.rFoot.y += 0.06f * std::sin(std::clamp(u / 0.4f, 0.0f, 1.0f) * plat::kPi);
        p.hipOffset += Vec3(0, -0.05f * k, depth * 0.4f * k);
        p.hipPitch = 0.08f * k;
        return p;
    }
    Pose Kick(float u) const {
        Pose p = Relaxed();
        const bool right = b.kickRight;
        // up rises over u 0..0.4 and falls over 0.62..1.
        const float up = Smooth(u / 0.4f) * (1.0f - Smooth((u - 0.62f) / 0.38f));
        Vec3& kick = right ? p.rFoot : p.lFoot;
        Vec3& stand = right ? p.lFoot : p.rFoot;
        const Vec3 home = kick;
        const Vec3 chamber = home + Vec3(0, 0.45f * H(), 0.25f);
        const Vec3 strike(right ? 0.1f : -0.1f, 0.92f * H(), 0.92f);
        // The leg extends over u 0.22..0.42 and retracts over 0.55..0.75.
        const float out = Smooth((u - 0.22f) / 0.2f) * (1.0f - Smooth((u - 0.55f) / 0.2f));
        kick = LerpV(LerpV(home, chamber, up), strike, out);
        stand = LerpV(stand, Vec3(stand.x * 0.5f, stand.y, stand.z - 0.05f), up);
        (right ? p.rFootPitch : p.lFootPitch) = -0.6f * out;
        p.hipPitch = -0.28f * up;
        p.spinePitch = 0.12f * up;
        p.hipOffset = Vec3(0, -0.04f * up, -0.08f * up);
        p.hipYaw = (right ? -0.15f : 0.15f) * up;
        // Arms out for balance, sword held back.
        p.rHand += Vec3(0.12f, 0.18f, -0.12f) * up;
        p.lHand += Vec3(-0.15f, 0.22f, 0.05f) * up;
        p.swordDir = Normalize(LerpV(p.swordDir, Vec3(0.3f, 0.4f, -0.6f), up));
        return p;
    }
    Pose Recoil(float u) const {
        Pose p = Guard();
        // k rises over u 0..0.25 and falls over 0.45..1.
        const float k = Smooth(u / 0.25f) * (1.0f - Smooth((u - 0.45f) / 0.55f));
        const Vec3 tip = LerpV(p.rHand + p.swordDir, Vec3(0.5f, 2.3f * H(), -0.3f), k);
        Hold(p, LerpV(p.rHand + p.swordDir * (2.0f * b.blade), tip, k), Vec3(0, 1, 0));
        p.spinePitch -= 0.25f * k;
        p.headPitch = -0.2f * k;
        p.hipOffset += Vec3(0, -0.03f * k, -0.12f * k);
        p.lFoot = LerpV(p.lFoot, p.lFoot + Vec3(0, 0, -0.2f), k);
        return p;
    }
    Pose Stagger(float u) const {
        Pose p = Relaxed();
        const float k = Smooth(u / 0.2f) * (1.0f - Smooth((u - 0.6f) / 0.4f));
        // Two wobble cycles over the move, scaled by k so the wobble fades out with the stagger.
        const float wob = std::sin(u * plat::kTwoPi * 2.0f) * 0.08f * k;
        p.spinePitch = 0.55f * k;
        p.headPitch = 0.3f * k;
        p.spineRoll = wob;
        p.hipPitch = 0.15f * k;
        p.hipOffset = Vec3(0, -0.12f * k, -0.1f * k);
        p.rHand = LerpV(p.rHand, Vec3(0.22f, 0.75f * H(), 0.25f), k);
        p.lHand = LerpV(p.lHand, Vec3(-0.05f, 1.05f * H(), 0.15f), k);
        p.swordDir = Normalize(LerpV(p.swordDir, Vec3(0.2f, -0.9f, 0.3f), k));
        p.rFoot = LerpV(p.rFoot, p.rFoot + Vec3(0.05f, 0, -0.15f), k);
        p.lFoot = LerpV(p.lFoot, p.lFoot + Vec3(-0.05f, 0, 0.1f), k);
        return p;
    }
};

// The indices are 100 and 105 for the idles, 101–104 for walks, 106–109 for runs, 8 and 9 for
// stops, 1, 2, 3, 6, 7, 10 and 20 for single moves, 11–99 for swings and 111–199 for thrusts.
// Since to runs 1..9, no swing or thrust index is a multiple of 10, so no index repeats. The list
// holds 181 animations.
std::vector<Anim> Animations(const Moves& mv) {
    const Build& b = mv.b;
    std::vector<Anim> a;
    const int timed = 1000;
    // Open-ended: idles (played at half rate) and gaits; the last key equals the first.
    a.push_back({100, 5000, 16, [&mv](float u) { return mv.Idle(true, u); }});
    a.push_back({105, 5000, 16, [&mv](float u) { return mv.Idle(false, u); }});
    const Vec3 dirs[4] = {{0, 0, 1}, {0, 0, -1}, {-1, 0, 0}, {1, 0, 0}};
    for (int d = 0; d < 4; ++d) {
        // The direction order is forward (+z), backward (−z), left (−x) and right (+x), matching
        // the walk_ and run_ names in AnimationDatabase.
        a.push_back({101 + d, b.walkTicks, 16, [&mv, dir = dirs[d]](float u) { return mv.Gait(true, dir, u); }});
        a.push_back({106 + d, b.runTicks, 16, [&mv, dir = dirs[d]](float u) { return mv.Gait(false, dir, u); }});
    }
    // Stop animations: settle into the stance or the relaxed stand.
    a.push_back({9, timed, 8, [&mv](float u) {
        Pose p = mv.Guard();
        p.hipOffset.y -= 0.03f * std::sin(u * plat::kPi);
        return p;
    }});
    a.push_back({8, timed, 8, [&mv](float u) {
        Pose p = mv.Relaxed();
        p.hipOffset.y -= 0.04f * std::sin(u * plat::kPi);
        p.hipPitch = -0.06f * std::sin(u * plat::kPi);
        return p;
    }});
    a.push_back({1, timed, 24, [&mv](float u) { return mv.Stroke(u, false, 4, 6); }});
    a.push_back({2, timed, 24, [&mv](float u) { return mv.Stroke(u, true, 5, 5); }});
    a.push_back({3, timed, 24, [&mv](float u) { return mv.Kick(u); }});
    a.push_back({6, timed, 16, [&mv](float u) { return mv.Recoil(u); }});
    a.push_back({7, timed, 20, [&mv](float u) { return mv.Stagger(u); }});
    a.push_back({10, timed, 16, [&mv](float u) { return mv.Lunge(u, 0.25f); }});
    a.push_back({20, timed, 16, [&mv](float u) { return mv.Lunge(u, 0.4f); }});
    for (int from = 1; from <= 9; ++from)
        for (int to = 1; to <= 9; ++to) {
            a.push_back({10 * from + to, timed, 24, [&mv, from, to](float u) { return mv.Stroke(u, false, from, to); }});
            a.push_back({100 + 10 * from + to, timed, 24,
                         [&mv, from, to](float u) { return mv.Stroke(u, true, from, to); }});
        }
    return a;
}

// Binary key tracks: per animation one track per animated bone; rotations
// are stored inverted, positions carry the bone's offset (and the hips' motion).
std::vector<uint8_t> KeyTracks(const Build& b) {
    const Moves mv(b);
    ByteWriter w;
    for (const Anim& an : Animations(mv)) {
        std::vector<Solved> poses;
        std::vector<float> times;
        // keys + 1 samples run from u = 0 to u = 1 at time u × length; for example, key 4 of an
        // idle falls at tick 1250. For every index of 100 or more, which covers the idles, gaits
        // and the thrusts from 111 up, the last key is sampled at phase 0 so the loop closes
        // exactly.
        for (int k = 0; k <= an.keys; ++k) {
            const float u = float(k) / float(an.keys);
            times.push_back(u * float(an.length));
            poses.push_back(Solve(b, an.f(k == an.keys && an.index >= 100 ? 0.0f : u)));
        }
        // Each animation is written as index, length and track count (19), then one track per
        // animated bone. A track holds the name's length and bytes, the half byte, position keys,
        // a scale count of zero, and rotation keys.
        w.I32(an.index);
        w.I32(an.length);
        w.I32(int32_t(std::size(kAnimated)));
        for (const auto& [bone, half] : kAnimated) {
            const std::string name = kBoneName[bone];
            w.I32(int32_t(name.size()));
            w.Text(name);
            w.U8(half);
            // Only the hips change position, so they get one position key per pose. Every other
            // bone gets a single key at time 0 holding its offset.
            if (bone == kHips) {
                w.I32(int32_t(poses.size()));
                for (size_t k = 0; k < poses.size(); ++k) {
                    const Vec3 v = poses[k].localPos[bone];
                    w.F32(times[k]), w.F32(v.x), w.F32(v.y), w.F32(v.z);
                }
            } else {
                const Vec3 v = poses[0].localPos[bone];
                w.I32(1);
                w.F32(0), w.F32(v.x), w.F32(v.y), w.F32(v.z);
            }
            w.I32(0);  // no scale keys
            w.I32(int32_t(poses.size()));
            Quat prev = plat::QuatIdentity();
            for (size_t k = 0; k < poses.size(); ++k) {
                Quat q = plat::QuatInverse(poses[k].local[bone]);
                // Flipping q so that each key has a non-negative dot product with the one before
                // keeps interpolation between neighbouring keys on the short path.
                if (plat::QuatDot(q, prev) < 0) q = {-q.x, -q.y, -q.z, -q.w};  // stay on one hemisphere
                prev = q;
                w.F32(times[k]), w.F32(q.x), w.F32(q.y), w.F32(q.z), w.F32(q.w);
            }
        }
    }
    return std::move(w.Data());
}

// Each section heading is followed by "index name" lines and the file ends with END. stop_run is
// index 8, which settles into the relaxed stand, and stop_walk is index 9, which settles into the
// guard.
std::string AnimationDatabase() {
    std::string s = "// Kestrival animation database: the section gives each animation its two priorities\n199\n";
    auto entry = [&](int i, const std::string& name) { s += std::to_string(i) + " " + name + "\n"; };
    s += "IDLE\n";
    entry(100, "stand_guard");
    entry(105, "stand_relaxed");
    s += "MOVEMENT\n";
    const char* dirs[4] = {"forward", "backward", "left", "right"};
    for (int d = 0; d < 4; ++d) entry(101 + d, std::string("walk_") + dirs[d]);
    for (int d = 0; d < 4; ++d) entry(106 + d, std::string("run_") + dirs[d]);
    s += "ACTION\n";
    entry(8, "stop_run");
    entry(9, "stop_walk");
    s += "ATTACK\n";
    entry(1, "swing");
    entry(2, "thrust");
    for (int from = 1; from <= 9; ++from)
        for (int to = 1; to <= 9; ++to) {
            entry(10 * from + to, "swing_" + std::to_string(from) + "_" + std::to_string(to));
            entry(100 + 10 * from + to, "thrust_" + std::to_string(from) + "_" + std::to_string(to));
        }
    s += "BODY\n";
    entry(10, "lunge_swing");
    entry(20, "lunge_thrust");
    s += "HURT\n";
    entry(6, "recoil");
    entry(7, "hit_stun");
    s += "BLEND\n";
    entry(3, "pommel_kick");
    s += "END\n";
    return s;
}

}  // namespace

// For each build, writes its .x model, .tga atlas, .bml part list and .ml2 key tracks under
// Visuals; the animation database is written once, after both builds.
void GenerateFighters(Output& out) {
    for (const Build* b : {&kSarn, &kKelv}) {
        const std::string stem = std::string("qz.") + b->name;
        XMaterial mat;
        mat.texture = stem + ".tga";
        // All four files share the stem qz.<name>, so the part list's entry and the material's
        // texture name match the files written.
        mat.emissive = {0.12f, 0.12f, 0.12f};  // never lost in the dark corners of the warehouse
        out.Write("Visuals/" + stem + ".x", WriteX(Frames(*b), FighterMesh(*b), {mat}, std::string(b->name) + "Body"));
        out.Write("Visuals/" + stem + ".tga", EncodeTga(Atlas(*b), false));
        out.Write("Visuals/" + stem + ".bml", "// part list of " + std::string(b->name) + ": directory, parts, END\nVisuals\n" + stem + ".x\nEND\n");
        out.Write("Visuals/" + stem + ".ml2", KeyTracks(*b));
    }
    out.Write("Visuals/qz.anim.adb", AnimationDatabase());
}

}  // namespace content
