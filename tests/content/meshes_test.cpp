// The .x files read back well formed, and the animations pose the bones the
// way the combat code reads them.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "ContentFiles.h"

namespace content_test {
namespace {

using plat::Vec3;

const char* const kBones[] = {"head1", "leftWrist", "rightWrist", "leftElbow", "rightElbow", "leftArm",
                              "rightArm", "back4", "hips", "leftLeg", "rightLeg", "leftKnee",
                              "rightKnee", "leftFoot", "rightFoot", "sword1", "sword3"};

void ExpectWellFormedMesh(const XFile& x, const std::string& what) {
    EXPECT_FALSE(x.positions.empty()) << what;
    EXPECT_EQ(x.normals.size(), x.positions.size()) << what;
    EXPECT_EQ(x.uvs.size(), x.positions.size()) << what;
    EXPECT_EQ(x.faceMaterial.size(), x.faces.size()) << what;
    EXPECT_EQ(int(x.textures.size()), x.materials) << what;
    for (const auto& f : x.faces)
        for (int i : f) ASSERT_TRUE(i >= 0 && size_t(i) < x.positions.size()) << what;
    for (int m : x.faceMaterial) EXPECT_TRUE(m >= 0 && m < x.materials) << what;
    for (const std::string& t : x.textures) {
        EXPECT_FALSE(t.empty()) << what << ": every material has a texture";
        EXPECT_FALSE(RunPath("visuals\\" + t).empty()) << t;
    }
}

TEST(ContentMeshes, FightersCarryEveryBoneAndWeightsSummingToOne) {
    for (const char* who : {"sarn", "kelv"}) {
        XFile x;
        std::string err;
        ASSERT_TRUE(ReadX(std::string("Visuals\\qz.") + who + ".x", &x, &err)) << who << ": " << err;
        ExpectWellFormedMesh(x, who);
        for (const char* bone : kBones) {
            int found = 0;
            for (const XFrame& f : x.frames) found += f.name == bone;
            EXPECT_EQ(found, 1) << who << " " << bone;
        }
        std::vector<float> sum(x.positions.size(), 0.0f);
        for (const auto& s : x.skins) {
            bool named = false;
            for (const XFrame& f : x.frames) named |= f.name == s.bone;
            EXPECT_TRUE(named) << s.bone;
            ASSERT_EQ(s.vertices.size(), s.weights.size());
            for (size_t i = 0; i < s.vertices.size(); ++i) {
                ASSERT_LT(size_t(s.vertices[i]), sum.size());
                sum[size_t(s.vertices[i])] += s.weights[i];
            }
        }
        for (size_t i = 0; i < sum.size(); ++i) ASSERT_NEAR(sum[i], 1.0f, 1e-4f) << who << " vertex " << i;
    }
}

TEST(ContentMeshes, PropsAreCentredAndSizedAsTheirItemsAndFaceOutward) {
    struct Case {
        const char* path;
        Vec3 half;
    };
    for (const Case& c : {Case{"Visuals\\qz.crate.x", {0.5f, 0.5f, 0.5f}},
                          Case{"Visuals\\qz.fireExtinguisher.x", {0.25f, 0.5f, 0.25f}}}) {
        XFile x;
        std::string err;
        ASSERT_TRUE(ReadX(c.path, &x, &err)) << c.path << ": " << err;
        ExpectWellFormedMesh(x, c.path);
        EXPECT_TRUE(x.frames.empty());
        Vec3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
        for (const Vec3& p : x.positions) {
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
        EXPECT_NEAR(hi.y, c.half.y, 1e-3f) << c.path;
        EXPECT_NEAR(lo.y, -c.half.y, 1e-3f) << c.path;
        EXPECT_LE(hi.x, c.half.x + 1e-3f) << c.path;
        EXPECT_GE(lo.x, -c.half.x - 1e-3f) << c.path;
        EXPECT_LE(hi.z, c.half.z + 1e-3f) << c.path;
        EXPECT_GE(lo.z, -c.half.z - 1e-3f) << c.path;
        // Clockwise from outside: each face's winding agrees with its vertex normals.
        for (const auto& f : x.faces) {
            const Vec3 n = plat::Cross(x.positions[size_t(f[1])] - x.positions[size_t(f[0])],
                                       x.positions[size_t(f[2])] - x.positions[size_t(f[0])]);
            const Vec3 vn = x.normals[size_t(f[0])] + x.normals[size_t(f[1])] + x.normals[size_t(f[2])];
            EXPECT_GT(plat::Dot(n, vn), 0) << c.path;
        }
    }
}

Vec3 At(const std::map<std::string, plat::Mat4>& pose, const char* bone) {
    const plat::Mat4& m = pose.at(bone);
    return {m._41, m._42, m._43};
}

struct Loaded {
    XFile x;
    std::map<int, Slot> slots;
};

Loaded Load(const char* who) {
    Loaded l;
    std::string err;
    EXPECT_TRUE(ReadX(std::string("Visuals\\qz.") + who + ".x", &l.x, &err)) << err;
    EXPECT_TRUE(ReadKeyTracks(std::string("Visuals\\qz.") + who + ".ml2", &l.slots));
    return l;
}

// Blade tip as the hit test sees it: sword1 + 2 (sword3 - sword1).
Vec3 Tip(const std::map<std::string, plat::Mat4>& pose) {
    const Vec3 s1 = At(pose, "sword1"), s3 = At(pose, "sword3");
    return s1 + (s3 - s1) * 2.0f;
}

TEST(ContentAnimations, StrokesCrossTheScreenRegionsOfTheirSquares) {
    // Seen from behind the fighter (facing +z): square 1 is top right (+x, high),
    // 3 top left, 9 bottom left. The blade passes the start square early in the
    // stroke and the end square late in it.
    for (const char* who : {"sarn", "kelv"}) {
        Loaded l = Load(who);
        for (int code = 11; code <= 199; ++code) {
            const int pair = code > 110 ? code - 100 : code;
            if (code > 99 && code < 111) continue;
            const int a = pair / 10, b = pair % 10;
            if (a < 1 || a > 9 || b < 1 || b > 9 || a == b) continue;
            const Slot& s = l.slots[code];
            const Vec3 start = Tip(Pose(l.x, s, 0.3f * float(s.length)));
            const Vec3 end = Tip(Pose(l.x, s, 0.62f * float(s.length)));
            const int colA = (a - 1) % 3, colB = (b - 1) % 3, rowA = (a - 1) / 3, rowB = (b - 1) / 3;
            if (colA != colB) EXPECT_EQ(start.x > end.x, colA < colB) << who << " " << code;
            if (rowA != rowB) EXPECT_EQ(start.y > end.y, rowA < rowB) << who << " " << code;
            EXPECT_GT(end.z, 0.3f) << who << " " << code << ": the blade ends in front";
        }
    }
}

TEST(ContentAnimations, PommelStrikeKicksWithTheFootTheHitTestReads) {
    struct Case {
        const char* who;
        const char* kick;
        const char* stand;
    };
    for (const Case& c : {Case{"sarn", "rightFoot", "leftFoot"}, Case{"kelv", "leftFoot", "rightFoot"}}) {
        Loaded l = Load(c.who);
        const Slot& s = l.slots[3];
        float best = 1e9f;
        for (float u = 0.3f; u <= 0.6f; u += 0.02f) {
            const auto pose = Pose(l.x, s, u * float(s.length));
            // Distance from the foot to the body sphere of a fighter 1.5 units ahead.
            const Vec3 foot = At(pose, c.kick);
            best = std::min(best, plat::Length(foot - Vec3(0, 0.9f, 1.5f)));
            EXPECT_LT(At(pose, c.stand).y, 0.25f) << c.who << ": the other foot stays down";
        }
        EXPECT_LT(best, 1.0f + 0.2f) << c.who;
    }
}

TEST(ContentAnimations, BonesStayTogetherInEveryPose) {
    // Tracks keep each bone's offset: no limb stretches or flies off.
    for (const char* who : {"sarn", "kelv"}) {
        Loaded l = Load(who);
        const auto rest = Pose(l.x, Slot{}, 0);
        for (const auto& [index, slot] : l.slots)
            for (float u : {0.0f, 0.37f, 0.8f}) {
                const auto pose = Pose(l.x, slot, u * float(slot.length));
                for (const XFrame& f : l.x.frames) {
                    if (f.parent < 0) continue;
                    const char* parent = l.x.frames[size_t(f.parent)].name.c_str();
                    const float restLen = plat::Length(At(rest, f.name.c_str()) - At(rest, parent));
                    const float len = plat::Length(At(pose, f.name.c_str()) - At(pose, parent));
                    if (f.name == "hips") continue;  // the hips move with the body
                    EXPECT_NEAR(len, restLen, 1e-3f) << who << " " << index << " " << f.name;
                }
                EXPECT_GT(At(pose, "head1").y, 1.0f) << who << " " << index;
            }
    }
}

}  // namespace
}  // namespace content_test
