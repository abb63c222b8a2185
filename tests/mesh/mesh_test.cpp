// Mesh building from .x objects: polygon fans, vertex splitting, materials
// and subsets, skin weights over split vertices, software skinning against
// hand-computed values, and the static loader's flattening.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "platform/mesh/Mesh.h"
#include "tests/mesh/XFixtures.h"

using fixtures::Enc;
using namespace plat;

namespace {

// A quad (normal -z, material 1) and a triangle (normal +z, material 0)
// sharing positions 1 and 2, so those two positions split into two vertices.
const char* kSkinned = R"(
Material Red {
  1.0; 0.0; 0.0; 0.5;;  8.0;  0.5; 0.5; 0.5;;  0.1; 0.2; 0.3;;
  TextureFilename { "red.png"; }
}
Mesh Body {
  5;
  0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 1.0; 1.0; 0.0;, 0.0; 1.0; 0.0;, 2.0; 0.0; 0.0;;
  2;
  4; 0, 1, 2, 3;, 3; 1, 4, 2;;
  MeshNormals { 2; 0.0; 0.0; -1.0;, 0.0; 0.0; 1.0;; 2; 4; 0, 0, 0, 0;, 3; 1, 1, 1;; }
  MeshTextureCoords { 5; 0.0; 0.0;, 1.0; 0.0;, 1.0; 1.0;, 0.0; 1.0;, 0.5; 0.5;; }
  MeshMaterialList {
    2; 2; 1, 0;;
    Material { 1.0; 1.0; 1.0; 1.0;; 0.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;; }
    { Red }
  }
  XSkinMeshHeader { 2; 2; 2; }
  SkinWeights {
    "boneA"; 3; 0, 1, 4; 1.0, 0.5, 1.0;;
    1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0;;
  }
  SkinWeights {
    "boneB"; 1; 1; 0.5;;
    1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, -1.0, 0.0, 0.0, 1.0;;
  }
}
)";

// Returns the first top-level Mesh object, or nullptr when there is none; callers dereference the
// result, so every body they parse must contain a top-level mesh.
const XObject* FindMesh(const XFile& f) {
    for (const XObject* o : f.TopLevel())
        if (o->Type() == XTemplate::Mesh) return o;
    return nullptr;
}

// Compares components one by one within 1e-5, and labels any failure with `what`.
void ExpectVec(const Vec3& a, const Vec3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

// Finds the output vertex with this position and normal.
int VertexAt(const XMesh& m, const Vec3& p, const Vec3& n) {
    // A linear scan whose 1e-10 bound on the squared distance only matches the exact values the
    // file gave. It returns -1 when no vertex matches, which callers turn into an ASSERT_GE
    // failure.
    for (uint32_t v = 0; v < m.NumVertices(); ++v)
        if (LengthSq(m.Position(v) - p) < 1e-10f && LengthSq(m.Normal(v) - n) < 1e-10f) return static_cast<int>(v);
    return -1;
}

// Runs each test over all four encodings, so the text and binary readers must build the same mesh
// from the same body.
class SkinnedMesh : public ::testing::TestWithParam<Enc> {};

TEST_P(SkinnedMesh, BuildsVerticesSubsetsMaterialsAndSkin) {
    const auto bytes = fixtures::Encode(kSkinned, GetParam());
    XFile f;
    ASSERT_TRUE(f.Parse(bytes.data(), bytes.size())) << f.Error();
    LoadedMesh lm;
    std::string err;
    ASSERT_TRUE(LoadSkinMeshFromObject(f, *FindMesh(f), &lm, &err)) << err;
    const XMesh& m = *lm.mesh;

    // A position, a normal and one texture pair take 12 + 12 + 8 bytes, which gives the stride of
    // 32.
    EXPECT_EQ(m.GetFVF(), kFvfXyz | kFvfNormal | kFvfTex1);
    EXPECT_EQ(m.Layout().stride, 32u);
    // Five positions plus one extra copy each of positions 1 and 2, because the two faces give
    // them different normals.
    EXPECT_EQ(m.NumVertices(), 7u);  // 4 for the quad, 3 for the triangle
    // Fanning the four-corner face gives two triangles, and the triangle adds a third.
    EXPECT_EQ(m.NumFaces(), 3u);     // the quad is a fan of two

    // Subsets are contiguous and ordered by attribute.
    ASSERT_EQ(m.Subsets().size(), 2u);
    // The material list gives the quad material 1 and the triangle material 0. Faces are therefore
    // regrouped with the triangle first: subset 0 covers face 0, and subset 1 starts at face 1
    // with the quad's two triangles.
    EXPECT_EQ(m.Subsets()[0].attribId, 0u);
    EXPECT_EQ(m.Subsets()[0].faceCount, 1u);
    EXPECT_EQ(m.Subsets()[1].attribId, 1u);
    EXPECT_EQ(m.Subsets()[1].faceStart, 1u);
    EXPECT_EQ(m.Subsets()[1].faceCount, 2u);

    // Materials in list order; the referenced one with its texture.
    ASSERT_EQ(lm.materials.size(), 2u);
    // Material 0 is the inline white one without a texture. Material 1 is the reference to Red,
    // carrying Red's diffuse alpha of 0.5, power of 8 and emissive blue of 0.3.
    EXPECT_TRUE(lm.materials[0].textureFilename.empty());
    EXPECT_EQ(lm.materials[1].textureFilename, "red.png");
    EXPECT_FLOAT_EQ(lm.materials[1].mat.diffuse.r, 1.0f);
    EXPECT_FLOAT_EQ(lm.materials[1].mat.diffuse.a, 0.5f);
    EXPECT_FLOAT_EQ(lm.materials[1].mat.power, 8.0f);
    EXPECT_FLOAT_EQ(lm.materials[1].mat.emissive.b, 0.3f);

    // The triangle's corner at position 1 is its own vertex, with its uv.
    const int q1 = VertexAt(m, {1, 0, 0}, {0, 0, -1});
    const int t1 = VertexAt(m, {1, 0, 0}, {0, 0, 1});
    ASSERT_GE(q1, 0);
    ASSERT_GE(t1, 0);
    EXPECT_NE(q1, t1);
    // Each copy takes the texture coordinates of its position: position 1 has u of 1.0 and
    // position 4 has u of 0.5.
    EXPECT_FLOAT_EQ(m.TexCoord(t1).x, 1.0f);
    const int t4 = VertexAt(m, {2, 0, 0}, {0, 0, 1});
    EXPECT_FLOAT_EQ(m.TexCoord(t4).x, 0.5f);

    // Triangle list of the fan: (0 1 2) (0 2 3) for the quad.
    const auto& idx = m.Indices();
    // The quad is found by its attribute, since subsets are reordered; faceStart * 3 is the index
    // of its first corner.
    const XMesh::Subset* quad = m.FindSubset(1);
    ASSERT_NE(quad, nullptr);
    const uint32_t s = quad->faceStart * 3;
    // Fanning corners 0 1 2 3 gives (0 1 2) and (0 2 3), so idx[s + 5] is the last corner of the
    // second triangle, at position 3.
    ExpectVec(m.Position(idx[s + 0]), {0, 0, 0}, "fan 0");
    ExpectVec(m.Position(idx[s + 1]), {1, 0, 0}, "fan 1");
    ExpectVec(m.Position(idx[s + 2]), {1, 1, 0}, "fan 2");
    ExpectVec(m.Position(idx[s + 5]), {0, 1, 0}, "fan 5");

    // Skin: bones in file order; a weight on a split position reaches both copies.
    ASSERT_NE(lm.skin, nullptr);
    ASSERT_EQ(lm.skin->GetNumBones(), 2u);
    EXPECT_STREQ(lm.skin->GetBoneName(0), "boneA");
    EXPECT_STREQ(lm.skin->GetBoneName(1), "boneB");
    // An index past the bone count gives nullptr rather than a name.
    EXPECT_EQ(lm.skin->GetBoneName(2), nullptr);
    // _41 is boneB's thirteenth offset value, -1.0.
    EXPECT_FLOAT_EQ(lm.skin->GetBoneOffsetMatrix(1)._41, -1.0f);
    EXPECT_EQ(lm.skin->GetBone(0).vertices.size(), 4u);
    EXPECT_EQ(lm.skin->GetBone(1).vertices.size(), 2u);

    // Adjacency: the two fan triangles share an edge.
    ASSERT_EQ(lm.adjacency.size(), 9u);
}

INSTANTIATE_TEST_SUITE_P(All, SkinnedMesh,
                         ::testing::Values(Enc::Text, Enc::Binary, Enc::CompressedText, Enc::CompressedBinary),
                         [](const auto& info) { return std::string(fixtures::EncName(info.param)); });

TEST(Skinning, WeightedSumsOfBoneTransforms) {
    const auto bytes = fixtures::Encode(kSkinned, Enc::Text);
    XFile f;
    ASSERT_TRUE(f.Parse(bytes.data(), bytes.size()));
    LoadedMesh lm;
    ASSERT_TRUE(LoadSkinMeshFromObject(f, *FindMesh(f), &lm));
    const XMesh& src = *lm.mesh;
    // The clone shares the layout while src stays in the bind pose, so every expected value can be
    // traced from src's positions.
    auto dst = src.Clone();

    // A lifts by one unit; B turns a quarter about z (x goes to y).
    const Mat4 bones[2] = {MatTranslation(0, 1, 0), MatRotationZ(kHalfPi)};
    // Writing through the lock must raise the destination's version.
    const uint64_t before = dst->Version();
    // Locking is a non-const member, hence the const_cast; the read-only flag keeps src as it was.
    const uint8_t* in = const_cast<XMesh&>(src).LockVertexBuffer(XMesh::kLockReadOnly);
    uint8_t* out = dst->LockVertexBuffer(0);
    lm.skin->UpdateSkinnedMesh(bones, in, out);
    const_cast<XMesh&>(src).UnlockVertexBuffer();
    dst->UnlockVertexBuffer();
    EXPECT_GT(dst->Version(), before);

    struct Case {
        Vec3 p, n;      // bind pose
        Vec3 wantP, wantN;
    } cases[] = {
        {{0, 0, 0}, {0, 0, -1}, {0, 1, 0}, {0, 0, -1}},        // A alone
        {{1, 0, 0}, {0, 0, -1}, {0.5f, 1, 0}, {0, 0, -1}},     // half A, half B
        {{1, 0, 0}, {0, 0, 1}, {0.5f, 1, 0}, {0, 0, 1}},       // the split copy too
        {{2, 0, 0}, {0, 0, 1}, {2, 1, 0}, {0, 0, 1}},          // A alone
        {{1, 1, 0}, {0, 0, -1}, {1, 1, 0}, {0, 0, -1}},        // no bone: unchanged
    };
    // Position 2, (1,1,0), has no weights and must come out unchanged. Position 4 under A alone
    // moves from (2,0,0) to (2,1,0). Rotating about z leaves the z normals as they are.
    for (const auto& c : cases) {
        const int v = VertexAt(src, c.p, c.n);
        ASSERT_GE(v, 0);
        ExpectVec(dst->Position(v), c.wantP, "position");
        ExpectVec(dst->Normal(v), c.wantN, "normal");
        // Elements the skinning does not transform, such as texture coordinates, are copied from
        // the input.
        EXPECT_FLOAT_EQ(dst->TexCoord(v).x, src.TexCoord(v).x);  // other elements copied
    }
    // The normal goes through the 3x3 part only: B turns a normal along x.
    SkinInfo one(1, kFvfNormal);
    // Vertex index 5 lies past the single vertex, so only index 0 is kept.
    one.AddBone({"b", MatIdentity(), {0, 5 /* past the end: dropped */}, {1.0f, 1.0f}});
    EXPECT_EQ(one.GetBone(0).vertices.size(), 1u);
    XMesh tiny(kFvfNormal, 1, 0);
    tiny.SetPosition(0, {1, 0, 0});
    tiny.SetNormal(0, {1, 0, 0});
    XMesh moved(kFvfNormal, 1, 0);
    // The rotation applies first and then the shift. (1,0,0) turns to (0,1,0) and shifts to
    // (5,1,0), while the normal takes only the turn.
    const Mat4 turnAndShift = MatRotationZ(kHalfPi) * MatTranslation(5, 0, 0);
    one.UpdateSkinnedMesh(&turnAndShift, tiny.Vertices(), moved.MutableVertices());
    ExpectVec(moved.Position(0), {5, 1, 0}, "turned and shifted");
    ExpectVec(moved.Normal(0), {0, 1, 0}, "normal turned, not shifted");
}

// Every odd body is loaded from both text and binary. A failure must leave lm.mesh null, and a
// success must give every face a valid material.
TEST(MeshLoader, DefinedResultsForOddMeshes) {
    struct Case {
        const char* what;
        const char* body;
        bool ok;
        uint32_t faces, materials;
    } cases[] = {
        {"no material list: one white material", "Mesh M { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;; }", true, 1, 1},
        {"degenerate faces are dropped", "Mesh M { 3; 0;0;0;, 1;0;0;, 0;1;0;; 2; 2; 0,1;, 3; 0,1,2;; }", true, 1, 1},
        {"short material index list repeats the last",
         "Mesh M { 4; 0;0;0;, 1;0;0;, 0;1;0;, 1;1;0;; 2; 3; 0,1,2;, 3; 1,3,2;; "
         "MeshMaterialList { 2; 1; 1;; Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } } }",
         true, 2, 2},
        {"material index past the list falls back to 0",
         "Mesh M { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;; MeshMaterialList { 1; 1; 7;; Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } } }",
         true, 1, 1},
        {"normals not matching the faces are ignored",
         "Mesh M { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;; MeshNormals { 1; 0;0;1;; 2; 3; 0,0,0;, 3; 0,0,0;; } }", true, 1, 1},
        {"face index past the vertices", "Mesh M { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,9;; }", false, 0, 0},
        {"absurd vertex count", "Mesh M { 4000000000; 0;0;0;; 0;; }", false, 0, 0},
        {"absurd face count", "Mesh M { 3; 0;0;0;, 1;0;0;, 0;1;0;; 4000000000; 3; 0,1,2;; }", false, 0, 0},
        {"absurd corner count", "Mesh M { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 4000000000; 0,1,2;; }", false, 0, 0},
        {"absurd weight count",
         "Mesh M { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;; SkinWeights { \"b\"; 4000000000; 0; 1.0;; } }", false, 0, 0},
        {"weights without their matrix",
         "Mesh M { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;; SkinWeights { \"b\"; 1; 0; 1.0;; } }", false, 0, 0},
    };
    for (const auto& c : cases) {
        for (Enc e : {Enc::Text, Enc::Binary}) {
            const auto bytes = fixtures::Encode(c.body, e);
            XFile f;
            // Parsing must succeed in every case, so any failure comes from the mesh loader.
            ASSERT_TRUE(f.Parse(bytes.data(), bytes.size())) << c.what << ": " << f.Error();
            LoadedMesh lm;
            std::string err;
            EXPECT_EQ(LoadSkinMeshFromObject(f, *f.TopLevel()[0], &lm, &err), c.ok) << c.what;
            if (!c.ok) {
                EXPECT_EQ(lm.mesh, nullptr) << c.what;
                continue;
            }
            EXPECT_EQ(lm.mesh->NumFaces(), c.faces) << c.what;
            EXPECT_EQ(lm.materials.size(), c.materials) << c.what;
            // This also holds in the fallback cases, where indices were repeated or replaced.
            for (uint32_t a : lm.mesh->Attributes()) EXPECT_LT(a, lm.materials.size()) << c.what;
        }
    }
}

// A child of a kind seen before replaces the earlier one only when it reads
// whole (normals: and matches the faces corner for corner); one cut short
// leaves the earlier one as it was. Nothing of a dropped child is read later.
TEST(MeshLoader, RepeatedChildrenKeepTheLastWholeOne) {
    // The quad (positions 0..3) and the triangle (1, 4, 2).
    const std::string head =
        "Mesh M { 5; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;, 2;0;0;; 2; 4; 0,1,2,3;, 3; 1,4,2;;\n";
    // The quad's corners all use normal 0, pointing down, and the triangle's corners use normal 1,
    // pointing up.
    const std::string normals = "MeshNormals { 2; 0;0;-1;, 0;0;1;; 2; 4; 0,0,0,0;, 3; 1,1,1;; }\n";
    const std::string uvs = "MeshTextureCoords { 5; 0;0;, 1;0;, 1;1;, 0;1;, 0.5;0.5;; }\n";
    // One colour, for position 4, with channel values 1, 0, 0 and 1; the whole-list case expects
    // 0xFFFF0000u for it.
    const std::string colours = "MeshVertexColors { 1; 4; 1;0;0;1;; }\n";
    // A single material shared by both faces, so the triangle's texture shows which material list
    // was kept.
    const std::string red =
        "MeshMaterialList { 1; 2; 0, 0;; Material { 1;0;0;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { \"red.png\"; } } }\n";
    struct Seen {
        uint32_t fvf;
        Vec3 quadNormal, triNormal;
        float u4;  // texture u at position 4
        Argb colour4;
        size_t materials;
        std::string triTexture;
    };
    // The expected format gains one element for each child that is accepted.
    const uint32_t plain = kFvfXyz, withNormals = kFvfXyz | kFvfNormal;
    const Vec3 none{}, down{0, 0, -1}, up{0, 0, 1};
    struct Case {
        const char* what;
        std::string children;
        Seen want;
    } cases[] = {
        {"one list of each", normals + uvs + colours + red,
         {withNormals | kFvfTex1 | kFvfDiffuse, down, up, 0.5f, 0xFFFF0000u, 1, "red.png"}},
        {"second normal list, whole, fewer normals and faces: ignored",
         normals + "MeshNormals { 1; 1;0;0;; 1; 3; 0,0,0;; }", {withNormals, down, up, 0, 0, 1, ""}},
        {"second normal list, whole, more normals, matching: replaces",
         normals + "MeshNormals { 3; 0;1;0;, 1;0;0;, 0;-1;0;; 2; 4; 2,2,2,2;, 3; 0,0,0;; }",
         {withNormals, {0, -1, 0}, {0, 1, 0}, 0, 0, 1, ""}},
        {"second normal list failing half-way: ignored",
         normals + "MeshNormals { 2; 1;0;0;, 0;1;0;; 2; 4; 1,1,1,1;, 3; 0,0,7;; }", {withNormals, down, up, 0, 0, 1, ""}},
        {"second normal list with other corner counts: ignored",
         normals + "MeshNormals { 2; 1;0;0;, 0;1;0;; 2; 3; 1,1,1;, 4; 0,0,0,0;; }", {withNormals, down, up, 0, 0, 1, ""}},
        {"broken normal list, then a whole one",
         "MeshNormals { 1; 1;0;0;; 2; 4; 0,0,0,0;, 3; 0,0,5;; }" + normals, {withNormals, down, up, 0, 0, 1, ""}},
        {"only a broken normal list", "MeshNormals { 1; 1;0;0;; 2; 4; 0,0,0,0;, 3; 0,0,5;; }",
         {plain, none, none, 0, 0, 1, ""}},
        {"second texture coordinates failing half-way: ignored",
         uvs + "MeshTextureCoords { 5; 0;0;, \"x\"; 0;, 1;1;, 0;1;, 0.25;0.25;; }", {plain | kFvfTex1, none, none, 0.5f, 0, 1, ""}},
        {"second texture coordinates, whole: replace",
         uvs + "MeshTextureCoords { 5; 0;0;, 0;0;, 0;0;, 0;0;, 0.75;0.75;; }", {plain | kFvfTex1, none, none, 0.75f, 0, 1, ""}},
        {"second vertex colours failing half-way: ignored",
         colours + "MeshVertexColors { 2; 0; 0;1;0;1;, 4; \"x\"; 0;1;1;; }", {plain | kFvfDiffuse, none, none, 0, 0xFFFF0000u, 1, ""}},
        {"second material list, whole: its indices name its own materials",
         red + "MeshMaterialList { 1; 2; 0, 0;; Material { 0;1;0;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { \"green.png\"; } } }",
         {plain, none, none, 0, 0, 1, "green.png"}},
        {"second material list failing half-way: ignored",
         red + "MeshMaterialList { 1; 2; 0, \"x\";; Material { 0;1;0;1;; 0; 0;0;0;; 0;0;0;; } }",
         {plain, none, none, 0, 0, 1, "red.png"}},
    };
    // In "replaces", the second list gives the quad's corners normal 2, (0,-1,0), and the
    // triangle's corners normal 0, (0,1,0). In "ignored", the whole second list has one face where
    // the mesh has two, so the first list stays.
    for (const auto& c : cases) {
        for (Enc e : {Enc::Text, Enc::Binary}) {
            const std::string what = std::string(c.what) + " (" + fixtures::EncName(e) + ")";
            // The closing brace ends Mesh M after the children of each case.
            const auto bytes = fixtures::Encode(head + c.children + "}", e);
            XFile f;
            ASSERT_TRUE(f.Parse(bytes.data(), bytes.size())) << what << ": " << f.Error();
            LoadedMesh lm;
            std::string err;
            ASSERT_TRUE(LoadSkinMeshFromObject(f, *f.TopLevel()[0], &lm, &err)) << what << ": " << err;
            const XMesh& m = *lm.mesh;
            EXPECT_EQ(m.GetFVF(), c.want.fvf) << what;
            EXPECT_EQ(m.NumFaces(), 3u) << what;
            // Positions 0 and 4 are each on one face only: one vertex each.
            int v0 = -1, v4 = -1;
            for (uint32_t v = 0; v < m.NumVertices(); ++v) {
                if (LengthSq(m.Position(v)) < 1e-10f) v0 = static_cast<int>(v);
                if (LengthSq(m.Position(v) - Vec3{2, 0, 0}) < 1e-10f) v4 = static_cast<int>(v);
            }
            ASSERT_GE(v0, 0) << what;
            ASSERT_GE(v4, 0) << what;
            ExpectVec(m.Normal(v0), c.want.quadNormal, what.c_str());
            ExpectVec(m.Normal(v4), c.want.triNormal, what.c_str());
            EXPECT_FLOAT_EQ(m.TexCoord(v4).x, c.want.u4) << what;
            Argb colour = 0;
            // The colour is read straight from the vertex bytes at the diffuse offset. Without a
            // diffuse element it stays 0, matching the expected 0.
            if (m.Layout().diffuse >= 0)
                std::memcpy(&colour, m.Vertices() + v4 * m.Layout().stride + m.Layout().diffuse, 4);
            EXPECT_EQ(colour, c.want.colour4) << what;
            EXPECT_EQ(lm.materials.size(), c.want.materials) << what;
            // Every face holding v4 is the triangle; its attribute must name the material with the
            // expected texture, and "?" marks an attribute outside the list.
            for (uint32_t t = 0; t < m.NumFaces(); ++t)
                for (int k = 0; k < 3; ++k)
                    if (m.Indices()[t * 3 + k] == static_cast<uint32_t>(v4)) {
                        const uint32_t a = m.Attributes()[t];
                        EXPECT_EQ(a < lm.materials.size() ? lm.materials[a].textureFilename : "?", c.want.triTexture)
                            << what;
                    }
        }
    }
}

// Frames and meshes are merged into one static mesh, with the frame transforms applied and the
// materials appended in the order the meshes appear.
TEST(StaticLoader, FlattensFramesAndMeshes) {
    const char* body = R"(
Frame Outer {
  FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 10,0,0,1;; }
  Frame Inner {
    FrameTransformMatrix { 0,1,0,0, -1,0,0,0, 0,0,1,0, 0,0,0,1;; }
    Mesh A {
      3; 1;0;0;, 0;1;0;, 0;0;1;; 1; 3; 0,1,2;;
      MeshNormals { 1; 1;0;0;; 1; 3; 0,0,0;; }
      MeshMaterialList { 1; 1; 0;; Material { 1;0;0;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { "a.png"; } } }
    }
  }
}
Mesh B {
  3; 0;0;5;, 1;0;5;, 0;1;5;; 1; 3; 0,1,2;;
  MeshMaterialList { 1; 1; 0;; Material { 0;1;0;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { "b.png"; } } }
}
)";
    const auto bytes = fixtures::Encode(body, Enc::Text);
    XFile f;
    ASSERT_TRUE(f.Parse(bytes.data(), bytes.size())) << f.Error();
    LoadedMesh lm;
    std::string err;
    ASSERT_TRUE(LoadMeshFromXFile(f, &lm, &err)) << err;
    const XMesh& m = *lm.mesh;
    EXPECT_EQ(m.NumVertices(), 6u);
    EXPECT_EQ(m.NumFaces(), 2u);
    EXPECT_EQ(lm.skin, nullptr);
    ASSERT_EQ(lm.materials.size(), 2u);
    EXPECT_EQ(lm.materials[0].textureFilename, "a.png");
    EXPECT_EQ(lm.materials[1].textureFilename, "b.png");
    // A: turned a quarter (x -> y) by Inner, then moved by Outer; its normal turned too.
    ExpectVec(m.Position(0), {10, 1, 0}, "A's first vertex");
    ExpectVec(m.Normal(0), {0, 1, 0}, "A's normal");
    // B is at the top level: untouched, and its faces use the second material.
    ExpectVec(m.Position(3), {0, 0, 5}, "B's first vertex");
    // A's faces use material 0 and B's use material 1, so the merged mesh keeps two subsets.
    ASSERT_EQ(m.Subsets().size(), 2u);
    EXPECT_EQ(m.Subsets()[1].attribId, 1u);

    // References that fan out to the same frames again and again end the
    // load instead of multiplying it.
    std::string fan;
    // Each frame references the next one twice, so following every reference from F0 would reach
    // F40's mesh 2^40 times; the load must fail instead.
    for (int i = 0; i < 40; ++i)
        fan += "Frame F" + std::to_string(i) + " { { F" + std::to_string(i + 1) + " } { F" + std::to_string(i + 1) + " } }\n";
    fan += "Frame F40 { Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;; } }\n";
    const auto fanBytes = fixtures::Encode(fan, Enc::Text);
    XFile fanFile;
    ASSERT_TRUE(fanFile.Parse(fanBytes.data(), fanBytes.size()));
    EXPECT_FALSE(LoadMeshFromXFile(fanFile, &lm, &err));

    // A file without any mesh fails, and so does a path that cannot be opened.
    XFile empty;
    const auto none = fixtures::Encode("Frame A { }", Enc::Text);
    ASSERT_TRUE(empty.Parse(none.data(), none.size()));
    EXPECT_FALSE(LoadMeshFromXFile(empty, &lm, &err));
    EXPECT_FALSE(LoadMeshFromFile("no/such/mesh.x", &lm, &err));
}

}  // namespace

namespace {

// The vertex format is one definition for meshes and the device: element
// offsets in flag order, the specular colour taking its four bytes.
TEST(VertexFormat, OffsetsAndStridesOfTheGamesLayouts) {
    // An offset of -1 means the layout has no such element. For the 40-byte layout, the position
    // and normal fill bytes 0 to 23, the two colours take 24 and 28, and the texture pair takes 32
    // to 39.
    struct Case {
        uint32_t fvf;
        uint32_t stride;
        int normal, diffuse, specular, texcoord;
    } cases[] = {
        {0x1D2, 40, 12, 24, 28, 32},  // level vertices
        {0x112, 32, 12, -1, -1, 24},  // mesh vertices
        {0x042, 16, -1, 12, -1, -1},  // point vertices
        {0x0C2, 20, -1, 12, 16, -1},
        {0x002, 12, -1, -1, -1, -1},
    };
    for (const Case& c : cases) {
        const VertexLayout l = VertexLayout::FromFvf(c.fvf);
        EXPECT_EQ(l.stride, c.stride) << std::hex << c.fvf;
        // The mesh layout and the device's stride function must agree on every format.
        EXPECT_EQ(gfx::FvfStride(c.fvf), c.stride) << std::hex << c.fvf;
        EXPECT_EQ(l.normal, c.normal) << std::hex << c.fvf;
        EXPECT_EQ(l.diffuse, c.diffuse) << std::hex << c.fvf;
        EXPECT_EQ(l.specular, c.specular) << std::hex << c.fvf;
        EXPECT_EQ(l.texcoord, c.texcoord) << std::hex << c.fvf;

        // A mesh of the layout keeps its elements where the device reads them.
        XMesh m(c.fvf, 2, 0);
        EXPECT_EQ(m.Layout().stride, c.stride) << std::hex << c.fvf;
        m.SetTexCoord(1, {0.25f, 0.75f});
        m.SetDiffuse(1, 0xFF102030);
        const uint8_t* v1 = m.Vertices() + c.stride;
        if (c.texcoord >= 0) {
            float uv[2];
            std::memcpy(uv, v1 + c.texcoord, 8);
            EXPECT_EQ(uv[0], 0.25f) << std::hex << c.fvf;
            EXPECT_EQ(uv[1], 0.75f) << std::hex << c.fvf;
        }
        if (c.diffuse >= 0) {
            uint32_t colour;
            std::memcpy(&colour, v1 + c.diffuse, 4);
            EXPECT_EQ(colour, 0xFF102030u) << std::hex << c.fvf;
        }
    }
    // The stride function returns 0 for a format with an unknown bit and for one without a
    // position.
    EXPECT_EQ(gfx::FvfStride(0x1D2 | 0x200), 0u) << "an unknown bit";
    EXPECT_EQ(gfx::FvfStride(0x010), 0u) << "no position";
}

}  // namespace
