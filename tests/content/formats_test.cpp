// The generated text and binary formats read back as the game's loaders read them.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>

#include "tests/content/ContentFiles.h"

namespace content_test {
namespace {

using plat::Vec3;

// An empty RunPath means the spelling does not resolve to a file in the run directory.
TEST(ContentPaths, EveryPathTheGameOpensExists) {
    for (const std::string& p : GamePaths()) EXPECT_FALSE(RunPath(p).empty()) << p;
}

// Only paths containing ".mp3" are checked. Each must end in exactly lower-case ".mp3" and be
// under 100 characters long.
TEST(ContentPaths, MusicPathsEndInLowerCaseMp3AndFitTheirBuffer) {
    for (const std::string& p : GamePaths())
        if (p.find(".mp3") != std::string::npos) {
            EXPECT_EQ(p.substr(p.size() - 4), ".mp3");
            EXPECT_LT(p.size(), 100u);
        }
}

// ---------------------------------------------------------------------------
// Levels

bool Near(float a, float b, float eps = 1e-3f) { return std::fabs(a - b) < eps; }

// The highest upward-facing triangle under (x, z) no higher than maxY; -1e9 when none.
float FloorUnder(const Level& lv, float x, float z, float maxY) {
    float best = -1e9f;
    for (const LevelTri& t : lv.tris) {
        // Triangles whose normal has y below 0.7 are too steep to count as floor.
        if (t.Normal().y < 0.7f) continue;
        const Vec3 &a = t.p[0], &b = t.p[1], &c = t.p[2];
        // d is twice the signed area of the triangle projected onto xz. A near-zero d means the
        // triangle is edge-on from above and covers no point.
        const float d = (b.z - c.z) * (a.x - c.x) + (c.x - b.x) * (a.z - c.z);
        if (std::fabs(d) < 1e-9f) continue;
        // These are the barycentric weights of (x, z), e.g. at corner a, l0 = 1 and l1 = l2 = 0.
        // The small negative tolerance keeps points on shared edges inside.
        const float l0 = ((b.z - c.z) * (x - c.x) + (c.x - b.x) * (z - c.z)) / d;
        const float l1 = ((c.z - a.z) * (x - c.x) + (a.x - c.x) * (z - c.z)) / d;
        const float l2 = 1 - l0 - l1;
        if (l0 < -1e-4f || l1 < -1e-4f || l2 < -1e-4f) continue;
        // Height comes from the same weights. Only heights at or below maxY compete, so a higher
        // surface overhead is ignored.
        const float y = l0 * a.y + l1 * b.y + l2 * c.y;
        if (y <= maxY) best = std::max(best, y);
    }
    return best;
}

// For both files, every object's material must be a valid index, and every texture must exist
// under visuals\\.
TEST(ContentLevel, BothFilesReadWithTheirDeclaredCountsAndValidIndices) {
    for (const char* path : {"Visuals\\collisionwarehouse.rtg", "Visuals\\warehouse.rtg"}) {
        const Level lv = ReadLevel(path);
        EXPECT_GT(lv.objects, 0) << path;
        EXPECT_EQ(int(lv.objectMaterial.size()), lv.objects) << path;
        EXPECT_EQ(int(lv.textures.size()), lv.materials) << path;
        EXPECT_TRUE(lv.indicesInRange) << path;
        EXPECT_FALSE(lv.tris.empty()) << path;
        for (int m : lv.objectMaterial) EXPECT_TRUE(m >= 0 && m < lv.materials) << path;
        for (const std::string& t : lv.textures) {
            // The texture cache tries the name, then "visuals\" + name.
            EXPECT_FALSE(t.empty()) << path;
            EXPECT_FALSE(RunPath("visuals\\" + t).empty()) << t;
        }
    }
}

// Every collision vertex must lie strictly inside x in (-55, 55) and z in (-40, 40).
TEST(ContentLevel, CollisionGeometryLiesInsideTheGrid) {
    const Level lv = ReadLevel("Visuals\\collisionwarehouse.rtg");
    for (const LevelTri& t : lv.tris)
        for (const Vec3& p : t.p) {
            EXPECT_GT(p.x, -55.0f);
            EXPECT_LT(p.x, 55.0f);
            EXPECT_GT(p.z, -40.0f);
            EXPECT_LT(p.z, 40.0f);
        }
}

TEST(ContentLevel, SpawnPointsStandOnTheFloorAndTheFireBarrelIsUnderTheFire) {
    const Level lv = ReadLevel("Visuals\\collisionwarehouse.rtg");
    struct Case {
        Vec3 p;
        float floorY;
    };
    // The first three probes match the spawn list in the item test. The last probes from 5.5 for a
    // floor at 5.
    const Case cases[] = {{{20, 0, 1.1f}, 0}, {{-10, 0, -5}, 0}, {{-5, 0, -5}, 0}, {{-27, 5.5f, 15}, 5}};
    for (const Case& c : cases) {
        // Found by a segment from 0.9 above to 0.2 below the feet, as the floor test does.
        const float y = FloorUnder(lv, c.p.x, c.p.z, c.p.y + 0.9f);
        EXPECT_TRUE(Near(y, c.floorY)) << c.p.x << "," << c.p.z << " floor at " << y;
    }
    // The platform is a step the floor test climbs from the ramp.
    EXPECT_TRUE(Near(FloorUnder(lv, 35, -25, 1.4f), 0.5f));
    // At x=26 the highest floor under 1.0 must be at 0.25, checked with a looser tolerance of
    // 0.01.
    EXPECT_TRUE(Near(FloorUnder(lv, 26, -25, 1.0f), 0.25f, 0.01f));
}

TEST(ContentLevel, WallsPushIntoTheRoomAndFloorsFaceUp) {
    // Room walls: their collision normals point to the inside; the floor's up.
    for (const char* path : {"Visuals\\collisionwarehouse.rtg", "Visuals\\warehouse.rtg"}) {
        const Level lv = ReadLevel(path);
        int walls = 0, floors = 0;
        for (const LevelTri& t : lv.tris) {
            const Vec3 n = t.Normal();
            // A side wall shares x beyond ±49.9 or z beyond ±34.9 at all three corners. Its normal
            // must point back toward the origin, e.g. a wall at x=50 needs n.x < 0.
            const bool allX = Near(t.p[0].x, t.p[1].x) && Near(t.p[1].x, t.p[2].x);
            const bool allZ = Near(t.p[0].z, t.p[1].z) && Near(t.p[1].z, t.p[2].z);
            const bool allY0 = Near(t.p[0].y, 0) && Near(t.p[1].y, 0) && Near(t.p[2].y, 0);
            // Area is half the cross-product length. The 1.0 threshold keeps only large y=0
            // triangles.
            const float area = plat::Length(plat::Cross(t.p[1] - t.p[0], t.p[2] - t.p[0])) / 2;
            if (allX && std::fabs(t.p[0].x) > 49.9f) {
                EXPECT_LT(n.x * t.p[0].x, 0) << path;
                ++walls;
            }
            if (allZ && std::fabs(t.p[0].z) > 34.9f) {
                EXPECT_LT(n.z * t.p[0].z, 0) << path;
                ++walls;
            }
            if (allY0 && area > 1.0f) {  // floor cells, not the undersides of drums standing on it
                EXPECT_GT(n.y, 0.99f) << path;
                ++floors;
            }
        }
        EXPECT_GT(walls, 0) << path;
        EXPECT_GT(floors, 0) << path;
    }
}

// ---------------------------------------------------------------------------
// Item list

TEST(ContentItems, FiveCratesThenSixExtinguishersOnTheFloorBetweenTheSpawns) {
    // The file is read as whitespace-separated words: two header words, then the item count.
    std::ifstream f(RunPath("Visuals\\items.qz"));
    ASSERT_TRUE(f);
    std::string l1, l2;
    int count = 0;
    ASSERT_TRUE(f >> l1 >> l2 >> count);
    ASSERT_EQ(count, 11);
    const Vec3 spawns[] = {{20, 0, 1.1f}, {-10, 0, -5}, {-5, 0, -5}};
    for (int i = 0; i < count; ++i) {
        std::string a, b, c, d, e, g, h;
        int type = 0;
        float yaw = 0, pitch = 0, x = 0, y = 0, z = 0;
        // Each item has 13 fields. The label words in a..h are not checked, and yaw is read but
        // not compared.
        ASSERT_TRUE(f >> a >> b >> c >> type >> d >> yaw >> e >> pitch >> g >> x >> y >> z >> h) << "item " << i;
        EXPECT_EQ(type, i < 5 ? 5 : 8) << i;
        EXPECT_FLOAT_EQ(y, 0.5f) << i;
        EXPECT_FLOAT_EQ(pitch, 0.0f) << i;
        EXPECT_TRUE(x > -20 && x < 25 && z > -15 && z < 15) << i;
        // Each item must be more than 1.5 from every spawn in the xz plane.
        for (const Vec3& s : spawns) EXPECT_GT(std::hypot(x - s.x, z - s.z), 1.5f) << i;
    }
    std::string rest;
    // Reading one more word must fail, so nothing may follow the eleventh item.
    EXPECT_FALSE(f >> rest) << "trailing word " << rest;
}

// ---------------------------------------------------------------------------
// Part lists and the animation database

TEST(ContentPartLists, NameOnePartThatExistsThenEnd) {
    // Each part list is exactly a directory, a part name starting with 'q', and END. The directory
    // and name joined by a backslash must exist.
    for (const char* who : {"sarn", "kelv"}) {
        const auto t = Tokens(std::string("Visuals\\qz.") + who + ".bml");
        ASSERT_EQ(t.size(), 3u) << who;
        EXPECT_EQ(t[0], "Visuals");
        EXPECT_EQ(t[1][0], 'q');
        EXPECT_EQ(t[2], "END");
        EXPECT_FALSE(RunPath(t[0] + "\\" + t[1]).empty()) << t[1];
    }
}

// Priorities (top, bottom) each requested animation needs to play as intended.
std::pair<int, int> ExpectedPriorities(int i) {
    if (i == 100 || i == 105) return {0, 0};         // standing: open-ended, never interrupts the stop animations
    if (i > 100 && i < 110) return {1, 2};          // gaits
    if (i == 8 || i == 9) return {2, 1};             // timed stops of a quarter second
    if (i == 10 || i == 20) return {-1, 3};          // the legs under a stance attack, never the arms
    if (i == 6 || i == 7) return {4, 4};             // hurt: whole body
    if (i == 3) return {5, 5};                       // the kick takes the legs from any gait
    // All remaining indices land here, namely 1, 2, 11..99 and 111..199. For example, 123 is not a
    // gait and expects (3, -1).
    return {3, -1};                                  // strokes: upper body
}

TEST(ContentAnimations, EveryRequestedIndexIsNamedInTheRightSection) {
    const auto db = ReadAnimDb("Visuals\\qz.anim.adb");
    // A table of 200 entries means the file's first token was 199.
    ASSERT_EQ(db.size(), 200u);
    for (int i : RequestedAnimations()) {
        ASSERT_LT(size_t(i), db.size());
        EXPECT_FALSE(db[size_t(i)].name.empty()) << i;
        EXPECT_LT(db[size_t(i)].name.size(), 64u) << i;
        const auto want = ExpectedPriorities(i);
        EXPECT_EQ(db[size_t(i)].top, want.first) << i;
        EXPECT_EQ(db[size_t(i)].bottom, want.second) << i;
    }
}

const char* const kFighters[] = {"sarn", "kelv"};

// Bones named hips or containing Leg, Knee or Foot are lower body. Every other bone is upper body,
// and its tracks must carry half 1.
bool UpperBody(const std::string& bone) {
    return bone != "hips" && bone.find("Leg") == std::string::npos && bone.find("Knee") == std::string::npos &&
           bone.find("Foot") == std::string::npos;
}

TEST(ContentKeyTracks, EveryRequestedSlotHasWellFormedTracks) {
    for (const char* name : kFighters) {
        std::map<int, Slot> slots;
        ASSERT_TRUE(ReadKeyTracks(std::string("Visuals\\qz.") + name + ".ml2", &slots)) << name;
        for (int i : RequestedAnimations()) {
            ASSERT_TRUE(slots.count(i)) << name << " slot " << i;
            const Slot& s = slots[i];
            EXPECT_GT(s.length, 0) << i;
            EXPECT_FALSE(s.tracks.empty()) << i;
            for (const Track& t : s.tracks) {
                EXPECT_EQ(t.half, UpperBody(t.bone) ? 1 : 0) << t.bone;
                for (const auto* list : {&t.pos, &t.scale, &t.rot})
                    for (size_t k = 1; k < list->size(); ++k) EXPECT_GE((*list)[k].t, (*list)[k - 1].t) << t.bone;
                for (const Key& k : t.rot)
                    EXPECT_NEAR(k.v[0] * k.v[0] + k.v[1] * k.v[1] + k.v[2] * k.v[2] + k.v[3] * k.v[3], 1.0f, 1e-3f);
                ASSERT_FALSE(t.rot.empty());
                // The last rotation key must land exactly on the slot length.
                EXPECT_FLOAT_EQ(t.rot.back().t, float(s.length)) << i;
            }
        }
    }
}

TEST(ContentKeyTracks, OpenEndedAnimationsLoopWithoutAJump) {
    for (const char* name : kFighters) {
        std::map<int, Slot> slots;
        ASSERT_TRUE(ReadKeyTracks(std::string("Visuals\\qz.") + name + ".ml2", &slots));
        for (int i = 100; i <= 109; ++i)
            for (const Track& t : slots[i].tracks) {
                // Rotations are compared by absolute component, since q and -q give the same
                // rotation. Positions must match within 1e-4 from first key to last.
                for (int c = 0; c < 4; ++c) EXPECT_NEAR(std::fabs(t.rot.front().v[c]), std::fabs(t.rot.back().v[c]), 1e-4f);
                for (int c = 0; c < 3; ++c) EXPECT_NEAR(t.pos.front().v[c], t.pos.back().v[c], 1e-4f);
            }
    }
}

}  // namespace
}  // namespace content_test
