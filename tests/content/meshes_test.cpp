// The fighters and props load through the game's own model manager, and the
// animations pose the bones the way the combat code reads them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "render/Model.h"
#include "render/ModelMgr.h"
#include "tests/content/ContentFiles.h"
#include "tests/model/ModelTestUtil.h"

namespace content_test {
namespace {

using plat::Vec3;
using testutil::FakeFighter;
using testutil::FighterScope;

// The game reads its files relative to the working directory: the run directory.
class ContentModels : public ::testing::Test {
protected:
    // Saves the current directory, switches to KRV_RUN_DIR so the manager's relative paths
    // resolve, and starts the test clock that the animation tests set.
    void SetUp() override {
        m_old = std::filesystem::current_path();
        std::filesystem::current_path(KRV_RUN_DIR);
        testutil::StartClock();
    }
    // Restores the saved directory, so tests outside this fixture see the directory they started
    // in.
    void TearDown() override { std::filesystem::current_path(m_old); }

    // Loads Visuals\qz.<who>.bml into a new model. A failed load is only a non-fatal expectation,
    // so the model is returned anyway and later checks on it fail in turn.
    std::unique_ptr<CModel> Fighter(const char* who) {
        auto m = std::make_unique<CModel>();
        EXPECT_TRUE(CModelMgr::GetInstance()->LoadModel(m.get(), (std::string("Visuals\\qz.") + who + ".bml").c_str()))
            << who;
        return m;
    }

private:
    std::filesystem::path m_old;
};

TEST_F(ContentModels, FightersLoadWithEveryBoneBoundAndWeightsSummingToOne) {
    for (const char* who : {"sarn", "kelv"}) {
        auto m = Fighter(who);
        // Bone slots 0 to 16 must each be bound.
        for (int b = 0; b < 17; ++b) EXPECT_NE(m->m_pBones[b], nullptr) << who << " bone " << b;
        ASSERT_NE(m->m_pMeshContainers, nullptr);
        const MeshContainer& c = *m->m_pMeshContainers;
        ASSERT_NE(c.pSkinInfo, nullptr) << who;
        ASSERT_NE(m->m_pSkinnedMesh, nullptr) << who;
        const plat::XMesh& mesh = *c.MeshData.pMesh;
        // One running weight total per mesh vertex.
        std::vector<float> sum(mesh.NumVertices(), 0.0f);
        for (uint32_t i = 0; i < c.pSkinInfo->GetNumBones(); ++i) {
            EXPECT_NE(m->m_ppBoneCombined[i], nullptr) << who << " " << c.pSkinInfo->GetBoneName(i);
            const auto& bone = c.pSkinInfo->GetBone(i);
            // vertices and weights are parallel lists; each weight is added to the total of the
            // vertex it names.
            for (size_t k = 0; k < bone.vertices.size(); ++k) sum[bone.vertices[k]] += bone.weights[k];
        }
        // Weights must total 1 within 1e-4. The fatal assertion stops at the first vertex that
        // does not, which ends the test.
        for (size_t v = 0; v < sum.size(); ++v) ASSERT_NEAR(sum[v], 1.0f, 1e-4f) << who << " vertex " << v;
        ASSERT_NE(c.pMaterialBuffer, nullptr);
        for (const plat::MeshMaterial& mat : *c.pMaterialBuffer) {
            EXPECT_FALSE(mat.textureFilename.empty()) << who;
            // Each texture name must resolve under visuals in the run directory.
            EXPECT_FALSE(RunPath("visuals\\" + mat.textureFilename).empty()) << mat.textureFilename;
        }
        // Every requested animation has tracks, each bound to a frame of the model.
        ASSERT_EQ(m->m_nAnimCount, 200);
        for (int i : RequestedAnimations()) {
            const AnimSlot& s = m->m_pAnimSlots[i];
            EXPECT_GT(s.nTracks, 0) << who << " slot " << i;
            for (int t = 0; t < s.nTracks; ++t) EXPECT_NE(s.pTracks[t].pFrame, nullptr) << who << " " << s.pTracks[t].szName;
        }
    }
}

TEST_F(ContentModels, PropsAreStaticCentredAndSizedAsTheirItemsAndFaceOutward) {
    struct Case {
        const char* path;
        Vec3 half;
    };
    // Half extents: the crate spans 1 unit on each axis, and the extinguisher spans 0.5 across and
    // 1 in height.
    for (const Case& c : {Case{"Visuals\\qz.crate.x", {0.5f, 0.5f, 0.5f}},
                          Case{"Visuals\\qz.fireExtinguisher.x", {0.25f, 0.5f, 0.25f}}}) {
        CModel m;
        ASSERT_TRUE(CModelMgr::GetInstance()->LoadMesh(&m, c.path)) << c.path;
        ASSERT_NE(m.m_pMeshContainers, nullptr);
        EXPECT_EQ(m.m_pMeshContainers->pSkinInfo, nullptr) << c.path;
        const plat::XMesh& mesh = *m.m_pMeshContainers->MeshData.pMesh;
        // The bounds start beyond any real position, so the first vertex sets both.
        Vec3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
        for (uint32_t v = 0; v < mesh.NumVertices(); ++v) {
            const Vec3 p = mesh.Position(v);
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
        // Height must be exactly ±half.y about the origin. Along x and z the mesh may fall short
        // of its half extents but must not exceed them.
        EXPECT_NEAR(hi.y, c.half.y, 1e-3f) << c.path;
        EXPECT_NEAR(lo.y, -c.half.y, 1e-3f) << c.path;
        EXPECT_LE(std::max(hi.x, -lo.x), c.half.x + 1e-3f) << c.path;
        EXPECT_LE(std::max(hi.z, -lo.z), c.half.z + 1e-3f) << c.path;
        // Clockwise from outside (drawn with counter-clockwise culling): each
        // face's winding agrees with its vertex normals.
        const auto& idx = mesh.Indices();
        // A triangle list with three indices per face; a trailing incomplete group is ignored.
        for (size_t f = 0; f + 2 < idx.size(); f += 3) {
            const Vec3 a = mesh.Position(idx[f]), b = mesh.Position(idx[f + 1]), d = mesh.Position(idx[f + 2]);
            const Vec3 vn = mesh.Normal(idx[f]) + mesh.Normal(idx[f + 1]) + mesh.Normal(idx[f + 2]);
            // The face normal from the cross product must point the same way as the sum of the
            // face's three vertex normals.
            EXPECT_GT(plat::Dot(plat::Cross(b - a, d - a), vn), 0) << c.path;
        }
        for (uint32_t i = 0; i < m.m_pMeshContainers->NumMaterials; ++i)
            EXPECT_FALSE(RunPath("visuals\\" + (*m.m_pMeshContainers->pMaterialBuffer)[i].textureFilename).empty());
    }
}

TEST_F(ContentModels, PropTexturesStandUprightAndUnmirroredSeenFromOutside) {
    // Per triangle, the directions in which u and v grow on the surface. Seen
    // from outside (looking against the normal, y up, left-handed), u must
    // grow to the right and v downwards; on faces that look up or down, where
    // "down" is a matter of choice, the image must at least not be mirrored.
    const Vec3 up(0, 1, 0);
    for (const char* path : {"Visuals\\qz.crate.x", "Visuals\\qz.fireExtinguisher.x"}) {
        CModel m;
        ASSERT_TRUE(CModelMgr::GetInstance()->LoadMesh(&m, path)) << path;
        const plat::XMesh& mesh = *m.m_pMeshContainers->MeshData.pMesh;
        const auto& idx = mesh.Indices();
        int checked = 0;
        for (size_t f = 0; f + 2 < idx.size(); f += 3) {
            // The edges satisfy e1 = du1 * U + dv1 * V and e2 = du2 * U + dv2 * V, where U and V
            // are the surface directions per unit of u and v. Solving this 2 x 2 system gives
            // alongU and alongV below.
            const Vec3 p0 = mesh.Position(idx[f]), e1 = mesh.Position(idx[f + 1]) - p0, e2 = mesh.Position(idx[f + 2]) - p0;
            const plat::Vec2 t0 = mesh.TexCoord(idx[f]), t1 = mesh.TexCoord(idx[f + 1]), t2 = mesh.TexCoord(idx[f + 2]);
            const float du1 = t1.x - t0.x, dv1 = t1.y - t0.y, du2 = t2.x - t0.x, dv2 = t2.y - t0.y;
            const float det = du1 * dv2 - du2 * dv1;
            if (std::fabs(det) < 1e-9f) continue;  // one texel stretched over the triangle
            // Cramer's rule on the edges: substituting e1 and e2 back in yields det * U and det *
            // V, so dividing by det leaves the two directions.
            const Vec3 alongU = (e1 * dv2 - e2 * dv1) / det, alongV = (e2 * du1 - e1 * du2) / det;
            const Vec3 n = plat::Normalize(mesh.Normal(idx[f]) + mesh.Normal(idx[f + 1]) + mesh.Normal(idx[f + 2]));
            const std::string at = std::string(path) + " triangle " + std::to_string(f / 3);
            // U cross V pointing along the normal means the texture keeps its handedness on the
            // surface.
            EXPECT_GT(plat::Dot(plat::Cross(alongU, alongV), n), 0) << at << ": mirrored";
            // Only faces whose normal lies within about 44 degrees of horizontal get the direction
            // checks. On those, cross(n, up) is the rightward direction seen from outside.
            if (std::fabs(n.y) < 0.7f) {
                EXPECT_GT(plat::Dot(alongU, plat::Cross(n, up)), 0) << at << ": u runs right to left";
                EXPECT_LT(plat::Dot(alongV, up), 0) << at << ": v runs upwards";
            }
            ++checked;
        }
        // A mesh whose every triangle has degenerate texture coordinates fails here instead of
        // passing unchecked.
        EXPECT_GT(checked, 0) << path;
    }
}

Vec3 Tip(const CModel& m) {
    // Only the end point of the sword segment is used.
    Vec3 start, end;
    m.GetSwordSegment(&start, &end);
    return end;
}

TEST_F(ContentModels, StrokesCrossTheScreenRegionsOfTheirSquares) {
    // Seen from behind the fighter (facing +z): square 1 is top right (+x, high),
    // 3 top left, 9 bottom left. The blade passes the start square early in the
    // stroke and the end square late in it.
    for (const char* who : {"sarn", "kelv"}) {
        auto m = Fighter(who);
        for (int code : RequestedAnimations()) {
            // Skips codes below 11, codes 100 to 110, and code 20.
            if (code < 11 || (code > 99 && code < 111) || code == 20) continue;
            // Codes above 110 are read by their last two digits: 157 becomes 57, which means start
            // square 5 and end square 7.
            const int pair = code > 110 ? code - 100 : code;
            const int a = pair / 10, b = pair % 10;
            // A stroke that starts and ends on the same square has no direction to check.
            if (a == b) continue;
            FakeFighter f;
            // Binds the fake fighter to this model for the duration of one code.
            FighterScope scope(&f, m.get());
            f.action = code;
            f.actionTime = 1.0f;
            // Each code runs on its own stretch of clock, 10 s apart, so one stroke's timing
            // cannot carry into the next.
            const double t0 = 10.0 * code;
            testutil::SetClock(t0);
            // The first update at t0 starts the stroke. The tip is read 0.3 s and 0.62 s in, and
            // by 1.5 s the one-second action must be over.
            m->UpdateAnimation(0);
            testutil::SetClock(t0 + 0.3);
            m->UpdateAnimation(0);
            const Vec3 start = Tip(*m);
            testutil::SetClock(t0 + 0.62);
            m->UpdateAnimation(0);
            const Vec3 end = Tip(*m);
            testutil::SetClock(t0 + 1.5);
            m->UpdateAnimation(0);
            EXPECT_EQ(f.action, 0) << who << " " << code << ": the stroke ends the action";
            // Squares 1 to 9 run row by row, with column 0 at +x. For 57 the column goes from 1 to
            // 0 and the row from 1 to 2, so the tip must move towards +x and downwards.
            const int colA = (a - 1) % 3, colB = (b - 1) % 3, rowA = (a - 1) / 3, rowB = (b - 1) / 3;
            if (colA != colB) { EXPECT_EQ(start.x > end.x, colA < colB) << who << " " << code; }
            if (rowA != rowB) { EXPECT_EQ(start.y > end.y, rowA < rowB) << who << " " << code; }
            EXPECT_GT(end.z, 0.3f) << who << " " << code << ": the blade ends in front";
        }
    }
}

TEST_F(ContentModels, PommelStrikeKicksWithTheFootTheHitTestReads) {
    struct Case {
        const char* who;
        bool right;
    };
    // Sarn kicks with the right foot and Kelv with the left.
    for (const Case& c : {Case{"sarn", true}, Case{"kelv", false}}) {
        auto m = Fighter(c.who);
        FakeFighter f;
        FighterScope scope(&f, m.get());
        f.action = 3;
        f.actionTime = 1.0f;
        testutil::SetClock(100.0);
        m->UpdateAnimation(0);
        float best = 1e9f;
        // Action 3 is sampled every 0.02 s from 0.3 s to 0.6 s in, and the kicking foot's closest
        // approach is kept.
        for (double u = 0.3; u <= 0.6; u += 0.02) {
            testutil::SetClock(100.0 + u);
            m->UpdateAnimation(0);
            const Vec3 kick = c.right ? m->GetRightFootPos() : m->GetLeftFootPos();
            const Vec3 stand = c.right ? m->GetLeftFootPos() : m->GetRightFootPos();
            // The foot sphere (0.2) against the body sphere (1.0) of a fighter 1.5 ahead.
            best = std::min(best, plat::Length(kick - Vec3(0, 0.9f, 1.5f)));
            EXPECT_LT(stand.y, 0.25f) << c.who << ": the other foot stays down";
        }
        // 1.2 is the sum of the two sphere radii, so the closest sample must bring the spheres
        // into contact.
        EXPECT_LT(best, 1.2f) << c.who;
    }
}

TEST_F(ContentModels, BonesStayTogetherInEveryPose) {
    // Tracks keep each bone's offset from its parent: no limb stretches or flies off.
    for (const char* who : {"sarn", "kelv"}) {
        auto m = Fighter(who);
        // Builds the combined matrices of the starting pose, from which the reference bone lengths
        // are taken.
        m->UpdateFrameMatrices();
        struct Link {
            FrameRecord* child;
            FrameRecord* parent;
            float length;
        };
        std::vector<Link> links;
        // Walks siblings in a loop and children by recursion, recording each frame's distance from
        // its parent via the translation row of the combined matrices. The root and frames named
        // hips are left out, so their offsets may change.
        std::function<void(FrameRecord*, FrameRecord*)> walk = [&](FrameRecord* f, FrameRecord* parent) {
            for (; f; f = f->pFrameSibling) {
                if (parent && std::string(f->Name) != "hips") {
                    const Mat4 &a = f->matCombined, &b = parent->matCombined;
                    links.push_back({f, parent, plat::Length(Vec3(a._41 - b._41, a._42 - b._42, a._43 - b._43))});
                }
                walk(f->pFrameFirstChild, f);
            }
        };
        walk(m->m_pFrameRoot, nullptr);
        for (int i : RequestedAnimations())
            for (float u : {0.0f, 0.37f, 0.8f}) {
                // Each requested animation is posed at 0, 37 and 80 per cent of its slot length.
                const float tick = u * float(m->m_pAnimSlots[i].nLength);
                m->EvaluateAnimation(i, tick, 1);
                m->EvaluateAnimation(i, tick, 0);
                for (const Link& l : links) {
                    const Mat4 &a = l.child->matCombined, &b = l.parent->matCombined;
                    const float len = plat::Length(Vec3(a._41 - b._41, a._42 - b._42, a._43 - b._43));
                    EXPECT_NEAR(len, l.length, 1e-3f) << who << " " << i << " " << l.child->Name;
                }
                // The head must stay above a height of 1.0 in every pose.
                EXPECT_GT(m->GetHead1Pos().y, 1.0f) << who << " " << i;
            }
    }
}

}  // namespace
}  // namespace content_test
