// Drawing a model on the recording device: only the head container, its
// first material for every subset, one texture per subset.
#include <gtest/gtest.h>

#include "render/Camera.h"
#include "render/Model.h"
#include "render/ModelMgr.h"
#include "tests/render/RenderTestSupport.h"

namespace {

std::string Tri(int a) {
    return std::to_string(a) + ";0;0;, " + std::to_string(a) + ";1;0;, " + std::to_string(a + 1) + ";0;0;, ";
}

// A part of n one-triangle subsets; material i names texture ti.bmp, the
// last one no texture.
std::string Part(int subsets, bool skinned) {
    std::string verts, faces, attrs, mats;
    for (int i = 0; i < subsets; ++i) {
        verts += Tri(i);
        faces += "3; " + std::to_string(3 * i) + "," + std::to_string(3 * i + 1) + "," + std::to_string(3 * i + 2) +
                 (i + 1 < subsets ? ";, " : ";;");
        attrs += std::to_string(i) + (i + 1 < subsets ? ", " : ";;");
        mats += "Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; ";
        if (i + 1 < subsets) mats += "TextureFilename { \"t" + std::to_string(i) + ".bmp\"; } ";
        mats += "} ";
    }
    verts.resize(verts.size() - 2);
    verts += ";";
    std::string x = "xof 0302txt 0032\nFrame root { }\nMesh M { " + std::to_string(3 * subsets) + "; " + verts +
                    " " + std::to_string(subsets) + "; " + faces + " MeshMaterialList { " + std::to_string(subsets) +
                    "; " + std::to_string(subsets) + "; " + attrs + " " + mats + "} ";
    if (skinned) x += "SkinWeights { \"root\"; 1; 0; 1.0;; 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; } ";
    return x + "}\n";
}

class DrawModel : public rt::RendererTest {};

TEST_F(DrawModel, HeadContainerOnlyWithMaterialZeroAndATexturePerSubset) {
    CDirect3D* r = InitRenderer();
    for (int i = 0; i < 3; ++i) {
        // Appended rather than "t" + a temporary, which GCC 12 wrongly takes
        // for an overlapping copy (-Wrestrict) in optimised builds.
        std::string name = "t";
        name += std::to_string(i);
        rt::WriteFile(name + ".bmp", rt::SolidBmp(4, 4, 0x102030 * (i + 1)));
    }
    const std::string a = Part(1, true), b = Part(2, false), c = Part(4, true);
    rt::WriteFile("a.x", std::vector<uint8_t>(a.begin(), a.end()));
    rt::WriteFile("b.x", std::vector<uint8_t>(b.begin(), b.end()));
    rt::WriteFile("c.x", std::vector<uint8_t>(c.begin(), c.end()));
    CModel model;
    for (const char* part : {"a.x", "b.x", "c.x"}) ASSERT_TRUE(CModelMgr::GetInstance()->LoadSkinnedPart(&model, part));

    // Texture indices from the cache: distinct for distinct names, 0 for none.
    EXPECT_GT(model.m_pTextures[0], 0);
    EXPECT_GT(model.m_pTextures[2], model.m_pTextures[1]);
    EXPECT_EQ(model.m_pTextures[3], 0);

    plat::gfx::recording::ClearLog();
    r->ResetCurrentTexture();
    const Mat4 world = plat::MatTranslation(1, 2, 3);
    r->DrawModel(&model, &world);
    EXPECT_EQ(Count("SetTransform World"), 1);
    EXPECT_EQ(Count("SetMaterial"), 1);
    EXPECT_EQ(Count("DrawIndexedPrimitiveUP"), 4);  // the head's four subsets, not a's or b's
    for (const std::string& l : Lines("DrawIndexedPrimitiveUP")) EXPECT_NE(l.find(" 1 U32"), std::string::npos) << l;
    EXPECT_EQ(Count("SetTexture 0"), 4);
    // The material comes before any subset is drawn.
    const auto& log = plat::gfx::recording::Log();
    size_t mat = 0, firstDraw = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].rfind("SetMaterial", 0) == 0) mat = i;
        if (!firstDraw && log[i].rfind("DrawIndexedPrimitiveUP", 0) == 0) firstDraw = i;
    }
    EXPECT_LT(mat, firstDraw);
}

TEST_F(DrawModel, NothingToDraw) {
    CDirect3D* r = InitRenderer();
    CModel empty;
    CModel failed;
    EXPECT_FALSE(CModelMgr::GetInstance()->LoadMesh(&failed, "missing.x"));  // leaves an empty container
    plat::gfx::recording::ClearLog();
    r->DrawMesh(nullptr);
    r->DrawMesh(&empty);
    r->DrawMesh(&failed);
    EXPECT_EQ(Count("SetMaterial"), 0);
    EXPECT_EQ(Count("DrawIndexedPrimitiveUP"), 0);
}

}  // namespace

namespace {

class CameraView : public rt::RendererTest {};

TEST_F(CameraView, EachModeSetsTheViewOnTheRenderersDevice) {
    CDirect3D* r = InitRenderer();
    CCamera cam;
    for (int mode : {1, 2, 3}) {
        plat::gfx::recording::ClearLog();
        cam.Update(r, mode);
        EXPECT_EQ(Count("SetTransform View"), 1) << "mode " << mode;
    }
    // A mode outside 0 to 3 leaves the view as it was.
    plat::gfx::recording::ClearLog();
    cam.Update(r, 4);
    EXPECT_EQ(Count("SetTransform View"), 0);
    cam.Update(nullptr, 1);  // no renderer: the camera still moves, nothing is set
}

}  // namespace
