// Fighter loading: the frame tree the .x walk builds, bone binding, combined
// matrices and skinning, part lists, and prop meshes.
#include <gtest/gtest.h>

#include <string>

#include "render/Model.h"
#include "render/ModelMgr.h"
#include "tests/model/ModelTestUtil.h"

using testutil::ExpectVec;
using testutil::ScratchDir;
using testutil::WriteFile;

namespace {

// The tree exercises each rule the checks below rely on: A turns and shifts HEAD1, "hips" under B
// and "HIPS" under Second differ only in case, one frame has no name, and "{ Shared }" refers to a
// top-level frame instead of declaring one.
const char* kTree = R"(xof 0302txt 0032
Frame Root {
  FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,1,0,1;; }
  Frame A {
    FrameTransformMatrix { 0,1,0,0, -1,0,0,0, 0,0,1,0, 2,0,0,1;; }
    Frame HEAD1 { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,3,1;; } }
  }
  Frame B { Frame hips { } }
  Frame { }
  { Shared }
}
Frame Second { Frame HIPS { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,7,1;; } } }
Frame Shared { Frame InsideShared { } }
)";

// Walks the whole sibling chain from f and recurses into each child list, so the count covers
// every frame under f with exactly that name, compared case-sensitively.
int CountNamed(FrameRecord* f, const char* name) {
    int n = 0;
    for (; f; f = f->pFrameSibling) {
        if (std::strcmp(f->Name, name) == 0) ++n;
        n += CountNamed(f->pFrameFirstChild, name);
    }
    return n;
}

// Lists only one sibling level, in chain order, without descending into children.
std::vector<std::string> Names(FrameRecord* f) {
    std::vector<std::string> out;
    for (; f; f = f->pFrameSibling) out.push_back(f->Name);
    return out;
}

// The ScratchDir member is built before SetUp runs and destroyed after the test body ends, so it
// spans the whole test.
class ModelFiles : public ::testing::Test {
protected:
    void SetUp() override { testutil::StartClock(); }
    ScratchDir dir;
};

TEST_F(ModelFiles, FrameTreeOrderBindingAndMatrices) {
    WriteFile("tree.x", kTree);
    CModel model;
    ASSERT_TRUE(CModelMgr::GetInstance()->LoadXFile(&model, "tree.x", nullptr));

    // Sibling lists run against the file order.
    EXPECT_EQ(Names(model.m_pFrameRoot), (std::vector<std::string>{"Shared", "Second", "Root"}));
    // In the file, Root's children come in the order A, B, the unnamed frame, then the reference.
    // The list reverses that order, and the reference adds no entry.
    FrameRecord* root = model.FindFrame("Root");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Names(root->pFrameFirstChild), (std::vector<std::string>{"Nameless", "B", "A"}));
    // The unnamed frame gets the name "Nameless" and ends up at the head of Root's child list.
    EXPECT_EQ(model.FindFrame("Nameless"), root->pFrameFirstChild);

    // The reference created nothing under Root.
    EXPECT_EQ(CountNamed(model.m_pFrameRoot, "InsideShared"), 1);
    EXPECT_EQ(model.FindFrame("InsideShared"), model.FindFrame("Shared")->pFrameFirstChild);

    // FindFrame matches exactly; bones ignore case and the later frame wins.
    EXPECT_EQ(model.FindFrame("head1"), nullptr);
    ASSERT_NE(model.FindFrame("HEAD1"), nullptr);
    // Bone slot 0 is HEAD1, and slot 8 is the hips bone. "hips" (under B) and "HIPS" (under
    // Second) both match that bone when case is ignored, and HIPS comes later in the file, so HIPS
    // takes the slot.
    EXPECT_EQ(model.m_pBones[0], model.FindFrame("HEAD1"));
    EXPECT_EQ(model.m_pBones[8], model.FindFrame("HIPS"));
    EXPECT_NE(model.FindFrame("hips"), model.FindFrame("HIPS"));
    // A null name finds nothing and is not dereferenced.
    EXPECT_EQ(model.FindFrame(nullptr), nullptr);

    // Combined: HEAD1 (0,0,3) through A (quarter turn, +2 x) and Root (+1 y).
    model.UpdateFrameMatrices();
    // With row vectors, (0,0,3) times A's rotation stays (0,0,3), A adds (2,0,0) to give (2,0,3),
    // and Root adds (0,1,0) to give (2,1,3).
    ExpectVec(model.GetHead1Pos(), {2, 1, 3}, "head1");
    // Second has no FrameTransformMatrix, so it passes HIPS's own (0,0,7) through unchanged.
    ExpectVec(model.GetHipsPos(), {0, 0, 7}, "hips reads HIPS");
    const Mat4& a = model.FindFrame("A")->matCombined;
    // Row 0 of A's rotation is (0,1,0). Adding A's (2,0,0) gives (2,1,0), and Root's (0,1,0) then
    // gives (2,2,0).
    ExpectVec(plat::TransformCoord({1, 0, 0}, a), {2, 2, 0}, "A turns x to y");

    // Unbound bones stand at the origin; the sword has no length then.
    ExpectVec(model.GetLeftFootPos(), {0, 0, 0}, "unbound");
    Vec3 s, e;
    // Neither sword bone is in this file, so both ends of the segment stay at the origin.
    model.GetSwordSegment(&s, &e);
    ExpectVec(s, {0, 0, 0}, "sword start");
    ExpectVec(e, {0, 0, 0}, "sword end");
}

TEST_F(ModelFiles, ReferenceCyclesAndFanOutEndTheWalk) {
    // Loop refers to itself. The load must end with false, and the frame must still exist exactly
    // once.
    WriteFile("cycle.x", "xof 0302txt 0032\nFrame Loop { { Loop } }\n");
    CModel model;
    EXPECT_FALSE(CModelMgr::GetInstance()->LoadXFile(&model, "cycle.x", nullptr));
    EXPECT_EQ(CountNamed(model.m_pFrameRoot, "Loop"), 1);

    // Each frame F_i refers to F_i+1 twice. If every reference were expanded, the deepest frames
    // would be reached on the order of 2^59 times, so the expected false shows that the walk stops
    // instead.
    std::string fan = "xof 0302txt 0032\n";
    for (int i = 0; i < 60; ++i)
        fan += "Frame F" + std::to_string(i) + " { { F" + std::to_string(i + 1) + " } { F" + std::to_string(i + 1) + " } }\n";
    WriteFile("fan.x", fan);
    CModel fanned;
    EXPECT_FALSE(CModelMgr::GetInstance()->LoadXFile(&fanned, "fan.x", nullptr));
}

// sword1 is bound despite its lower case, so bone names are matched case-insensitively here too.
// sword1 sits at (0,1,0) and SWORD3 at (0,1.5,0). The segment starts at sword1 and ends at sword1
// + 2 × (0,0.5,0) = (0,2,0).
TEST_F(ModelFiles, SwordSegmentRunsToTwiceTheBoneDistance) {
    WriteFile("sword.x", R"(xof 0302txt 0032
Frame sword1 { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,1,0,1;; }
  Frame SWORD3 { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0.5,0,1;; } } }
)");
    CModel model;
    ASSERT_TRUE(CModelMgr::GetInstance()->LoadXFile(&model, "sword.x", nullptr));
    model.UpdateFrameMatrices();
    Vec3 s, e;
    model.GetSwordSegment(&s, &e);
    ExpectVec(s, {0, 1, 0}, "start");
    ExpectVec(e, {0, 2, 0}, "end");
}

// Two bones with frames and one without; a vertex for each.
const char* kSkinnedPart = R"(xof 0302txt 0032
Frame bone1 {
  FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 1,0,0,1;; }
  Frame bone2 { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,2,1;; } }
}
Mesh Skin {
  3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;;
  MeshMaterialList { 2; 1; 1;;
    Material { 0.2;0.4;0.6;1;; 5; 0;0;0;; 0;0;0;; }
    Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { "skin.png"; } } }
  SkinWeights { "bone1"; 1; 0; 1.0;; 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }
  SkinWeights { "bone2"; 1; 1; 1.0;; 1,0,0,0, 0,1,0,0, 0,0,1,0, -1,0,-2,1;; }
  SkinWeights { "ghost"; 1; 2; 1.0;; 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,5,0,1;; }
}
)";

TEST_F(ModelFiles, SkinnedPartBindsBonesAndSkins) {
    WriteFile("part.x", kSkinnedPart);
    CModel model;
    // LoadSkinnedPart reads the mesh, its materials and its skin weights, and binds each
    // SkinWeights name to a frame in the same file.
    ASSERT_TRUE(CModelMgr::GetInstance()->LoadSkinnedPart(&model, "part.x"));

    MeshContainer* c = model.m_pMeshContainers;
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->pSkinInfo, nullptr);
    ASSERT_NE(model.m_pSkinnedMesh, nullptr);
    // The skinned result mesh has the same vertex layout as the source mesh it is computed from.
    EXPECT_EQ(model.m_pSkinnedMesh->GetFVF(), c->MeshData.pMesh->GetFVF());

    // Materials: ambient takes the diffuse colour. Without a renderer every
    // texture is the error texture 0.
    ASSERT_EQ(c->NumMaterials, 2u);
    // Material 0's diffuse colour is (0.2,0.4,0.6), so its ambient green is 0.4; its power of 5 is
    // kept as read.
    EXPECT_FLOAT_EQ(c->pD3DMaterials[0].ambient.g, 0.4f);
    EXPECT_FLOAT_EQ(c->pD3DMaterials[0].power, 5.0f);
    EXPECT_EQ(model.m_pTextures[0], 0);
    EXPECT_EQ(model.m_pTextures[1], 0);

    // Bone tables: the ghost bone has no frame.
    EXPECT_EQ(model.m_ppBoneCombined[0], &model.FindFrame("bone1")->matCombined);
    EXPECT_EQ(model.m_ppBoneCombined[1], &model.FindFrame("bone2")->matCombined);
    EXPECT_EQ(model.m_ppBoneCombined[2], nullptr);
    // The bone matrix array starts on a 16-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(model.m_pBoneMatrices) % 16, 0u);

    // No UpdateFrameMatrices call comes first, yet the checks below expect combined poses, so
    // UpdateSkinning must bring the frame matrices up to date itself.
    model.UpdateSkinning();
    const plat::XMesh& out = *model.m_pSkinnedMesh;
    ExpectVec(out.Position(0), {1, 0, 0}, "bone1 moves +1 x");
    // Vertex 2 is (0,1,0); the ghost's offset adds (0,5,0), and with no frame nothing follows,
    // which gives (0,6,0).
    ExpectVec(out.Position(1), {1, 0, 0}, "bone2: offset back, then frame (1,0,2)");
    ExpectVec(out.Position(2), {0, 6, 0}, "ghost: offset alone");

    // Posing a bone moves its vertices on the next skinning.
    model.FindFrame("bone1")->TransformationMatrix = plat::MatTranslation(0, 0, 10);
    model.UpdateSkinning();
    ExpectVec(out.Position(0), {0, 0, 10}, "posed bone1");
    ExpectVec(out.Position(1), {0, 0, 10}, "bone2 follows its parent: (1,0,0) - (1,0,2) + (0,0,12)");
}

// A part whose file fails after its skinned mesh was read must not leave
// that mesh at the head: skinning would write its vertex count into the
// earlier part's smaller result mesh.
TEST_F(ModelFiles, SkinningAfterAFailedSecondPartUsesTheFirstPart) {
    // The first part is the three-vertex skinned triangle. The second holds a six-vertex skinned
    // mesh and then a truncated mesh, so its file fails after its skinned mesh has been read.
    WriteFile("Visuals/qz.skin.x", kSkinnedPart);
    WriteFile("Visuals/qz.late.x", R"(xof 0302txt 0032
Mesh Big {
  6; 0;0;0;, 1;0;0;, 0;1;0;, 1;1;0;, 2;0;0;, 2;1;0;; 2; 3; 0,1,2;, 3; 3,4,5;;
  SkinWeights { "bone1"; 6; 0,1,2,3,4,5; 1,1,1,1,1,1;; 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }
  SkinWeights { "bone2"; 1; 0; 1.0;; 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }
}
Mesh Bad { 3; 0;0;0;; }
)");
    // A part list names a directory, then the part files inside it, and ends with END.
    WriteFile("Visuals/qz.list.bml", "Visuals qz.skin.x qz.late.x END");
    CModel model;
    EXPECT_FALSE(CModelMgr::GetInstance()->LoadModel(&model, "Visuals\\qz.list.bml"));
    ASSERT_NE(model.m_pMeshContainers, nullptr);
    ASSERT_NE(model.m_pMeshContainers->MeshData.pMesh, nullptr);
    // Only the first part's container is left, and it has no successor.
    EXPECT_EQ(model.m_pMeshContainers->MeshData.pMesh->NumVertices(), 3u) << "the failed part's mesh is dropped";
    EXPECT_EQ(model.m_pMeshContainers->pNext, nullptr);
    ASSERT_NE(model.m_pSkinnedMesh, nullptr);
    model.UpdateSkinning();
    // Vertex 0 moves with bone1 to (1,0,0), as in the single-part test.
    ExpectVec(model.m_pSkinnedMesh->Position(0), {1, 0, 0}, "the first part still skins");
}

// Skinning writes only into a result mesh of the head mesh's own size and
// layout, whatever put another mesh at the head.
TEST_F(ModelFiles, SkinningSkipsAResultMeshOfAnotherSize) {
    WriteFile("part.x", kSkinnedPart);
    CModel model;
    ASSERT_TRUE(CModelMgr::GetInstance()->LoadSkinnedPart(&model, "part.x"));
    // The result mesh is swapped for one whose size and layout differ from the head mesh's.
    delete model.m_pSkinnedMesh;
    model.m_pSkinnedMesh = new plat::XMesh(plat::gfx::kFvfXyz, 2, 0);
    model.UpdateSkinning();
    // Vertex 1 keeps its initial position, so skinning wrote nothing into the mismatched mesh.
    ExpectVec(model.m_pSkinnedMesh->Position(1), {0, 0, 0}, "left alone");
}

TEST_F(ModelFiles, SkinWithoutBonesIsStatic) {
    WriteFile("static.x", R"(xof 0302txt 0032
Mesh M { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;; XSkinMeshHeader { 0; 0; 0; } }
)");
    CModel model;
    ASSERT_TRUE(CModelMgr::GetInstance()->LoadSkinnedPart(&model, "static.x"));
    ASSERT_NE(model.m_pMeshContainers, nullptr);
    EXPECT_EQ(model.m_pMeshContainers->pSkinInfo, nullptr);
    EXPECT_EQ(model.m_pSkinnedMesh, nullptr);
    EXPECT_EQ(model.m_ppBoneCombined, nullptr);
    // Skinning a static model changes nothing.
    const uint64_t v = model.m_pMeshContainers->MeshData.pMesh->Version();
    model.UpdateSkinning();
    EXPECT_EQ(model.m_pMeshContainers->MeshData.pMesh->Version(), v);
}

TEST_F(ModelFiles, PartListGrammar) {
    WriteFile("Visuals/qz.a.x", "xof 0302txt 0032\nFrame bone1 { }\nMesh A { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;; }\n");
    WriteFile("Extra/qz.b.x", "xof 0302txt 0032\nMesh B { 4; 0;0;0;, 1;0;0;, 0;1;0;, 1;1;0;; 1; 4; 0,1,3,2;; }\n");
    WriteFile("Visuals/qz.frames.x", "xof 0302txt 0032\nFrame OnlyFrames { }\n");
    WriteFile("Visuals/qz.bad.x", "xof 0302txt 0032\nMesh Bad { 3; 0;0;0;; }\n");
    // The track file sits beside the list as qz.list.ml2; a successful load reads it into
    // animation slot 3 as one track for bone1.
    testutil::Bytes tracks;
    testutil::PutRecord(tracks, 3, 100, {{"bone1", 1, {{0, 1, 2, 3, 0}}, {}, {}}});

    // In every case below, tracksRead equals ok, so the tracks are read only when the whole list
    // loads.
    struct Case {
        const char* list;  // null: no part-list file at all
        bool ok;
        int containers;
        uint32_t headVertices;
        bool tracksRead;
    } cases[] = {
        {"Visuals qz.a.x END", true, 1, 3, true},
        {"Visuals qz.a.x Extra qz.b.x END", true, 2, 4, true},
        {"Visuals Extra END", false, 0, 0, false},  // END taken as a part of Extra
        {"Visuals END", true, 0, 0, true},
        {"Visuals // comment\n qz.a.x END trailing garbage", true, 1, 3, true},
        {"Visuals qz.a.x end", false, 1, 3, false},  // lower-case end is a directory
        {"Visuals qz.a.x", false, 1, 3, false},      // no END
        {"", false, 0, 0, false},
        {nullptr, false, 0, 0, false},
        {"Visuals qz.missing.x qz.a.x END", false, 0, 0, false},
        {"Visuals qz.a.x qz.frames.x END", false, 1, 3, false},  // a part without a mesh
        {"Visuals qz.bad.x END", false, 0, 0, false},
    };
    // The list file is removed each round so that the null case really has none, and the track
    // file is rewritten every time.
    for (const auto& c : cases) {
        std::filesystem::remove("Visuals/qz.list.bml");
        if (c.list) WriteFile("Visuals/qz.list.bml", c.list);
        WriteFile("Visuals/qz.list.ml2", tracks.b);
        CModel model;
        EXPECT_EQ(CModelMgr::GetInstance()->LoadModel(&model, "Visuals\\qz.list.bml"), c.ok) << c.list;
        int n = 0;
        // Parts are put at the head of the list, so with two parts the head is qz.b.x's
        // four-vertex mesh. A failing part ends the load, and the parts loaded before it stay, as
        // the "end" and no-END cases show.
        for (MeshContainer* m = model.m_pMeshContainers; m; m = m->pNext) ++n;
        EXPECT_EQ(n, c.containers) << c.list;
        if (n) { EXPECT_EQ(model.m_pMeshContainers->MeshData.pMesh->NumVertices(), c.headVertices) << c.list; }
        EXPECT_EQ(model.m_pAnimSlots[3].nTracks, c.tracksRead ? 1 : 0) << c.list;
        // The track is bound to the bone1 frame from qz.a.x, the only file in these lists that
        // defines that frame.
        if (c.tracksRead && n) { EXPECT_EQ(model.m_pAnimSlots[3].pTracks[0].pFrame, model.FindFrame("bone1")) << c.list; }
    }
    // With no model to fill, LoadModel fails.
    EXPECT_FALSE(CModelMgr::GetInstance()->LoadModel(nullptr, "Visuals\\qz.list.bml"));
}

TEST_F(ModelFiles, PropMeshIsOneStaticContainer) {
    WriteFile("Visuals/qz.crate.x", R"(xof 0302txt 0032
Frame Box { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0.5,0,1;; }
  Mesh Cube { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;;
    MeshMaterialList { 1; 1; 0;; Material { 0.5;0.5;0.5;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { "crate.png"; } } } } }
)");
    CModel model;
    // LoadMesh keeps neither a frame tree nor skinning; the mesh is baked into one static
    // container.
    ASSERT_TRUE(CModelMgr::GetInstance()->LoadMesh(&model, "Visuals\\qz.crate.x"));
    MeshContainer* c = model.m_pMeshContainers;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->pNext, nullptr);
    EXPECT_EQ(c->pSkinInfo, nullptr);
    EXPECT_EQ(model.m_pFrameRoot, nullptr);
    EXPECT_EQ(model.m_pSkinnedMesh, nullptr);
    EXPECT_EQ(c->NumMaterials, 1u);
    EXPECT_EQ(model.m_pTextures[0], 0);
    // Box's (0,0.5,0) is baked into the vertices, so vertex 0 at the origin is stored at
    // (0,0.5,0).
    ExpectVec(c->MeshData.pMesh->Position(0), {0, 0.5f, 0}, "frame transform applied");

    CModel failed;
    // A missing file makes LoadMesh fail, but the container created for it stays, without a mesh.
    EXPECT_FALSE(CModelMgr::GetInstance()->LoadMesh(&failed, "Visuals\\qz.none.x"));
    ASSERT_NE(failed.m_pMeshContainers, nullptr);  // the empty container stays
    EXPECT_EQ(failed.m_pMeshContainers->MeshData.pMesh, nullptr);
    EXPECT_FALSE(CModelMgr::GetInstance()->LoadMesh(nullptr, "x"));
    // A null model or a null path also fails.
    EXPECT_FALSE(CModelMgr::GetInstance()->LoadMesh(&failed, nullptr));
}

}  // namespace
