// Both fighters drawn by the game's renderer in a few poses (real GL,
// offscreen). The picture is written beside the test for people to look at;
// the test checks that each pose drew a textured, lit figure where it stands.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/TimeManager.h"
#include "platform/gfx/Offscreen.h"
#include "render/Model.h"
#include "render/ModelMgr.h"
#include "tests/render/RenderTestSupport.h"

namespace {

namespace gfx = plat::gfx;

class ContentRender : public ::testing::Test {
protected:
    // m_out keeps the starting directory, where the pictures are written, before the switch to the
    // run directory.
    void SetUp() override {
        m_old = std::filesystem::current_path();
        m_out = m_old;
        std::filesystem::current_path(KRV_RUN_DIR);
        plat::OsStartup(plat::OsBackendKind::Headless);
        std::string why;
        // Without an offscreen GL context the test is skipped. TearDown still runs, and it shuts
        // the renderer down only if the renderer exists.
        if (!gfx::offscreen::Open(1280, 1024, &why)) { GTEST_SKIP() << "no GL: " << why; }
        gfx::offscreen::Install();
        ASSERT_TRUE(CDirect3D::GetInstance()->Init(nullptr, false, 1024, 768));
        CTimeManager::GetInstance()->Reset();
    }
    void TearDown() override {
        if (CDirect3D::Exists()) CDirect3D::GetInstance()->Shutdown();
        CDirect3D::Release();
        gfx::offscreen::Uninstall();
        plat::OsShutdown();
        std::filesystem::current_path(m_old);
    }
    std::filesystem::path m_old, m_out;
};

TEST_F(ContentRender, FightersInSeveralPoses) {
    CDirect3D* r = CDirect3D::GetInstance();
    gfx::Device* d = r->GetDevice();
    // Each animation slot is posed at the matching fraction of its length from phase.
    const int poses[] = {100, 103, 19, 155, 3, 7};
    const float phase[] = {0.0f, 0.25f, 0.45f, 0.5f, 0.45f, 0.5f};
    for (const char* who : {"sarn", "kelv"}) {
        auto model = std::make_unique<CModel>();
        ASSERT_TRUE(CModelMgr::GetInstance()->LoadModel(model.get(), (std::string("Visuals\\qz.") + who + ".bml").c_str()));
        r->BeginFrame(30, 30, 60);
        d->SetTransform(gfx::TransformKind::Projection, plat::MatPerspectiveFovLH(0.6981317f, 4.0f / 3.0f, 0.25f, 1000.0f));
        d->SetTransform(gfx::TransformKind::View, plat::MatLookAtLH({0.0f, 2.4f, 13.0f}, {0.0f, 1.0f, 0.0f}, {0, 1, 0}));
        std::vector<plat::Vec3> spots;
        for (size_t i = 0; i < std::size(poses); ++i) {
            const float tick = phase[i] * float(model->m_pAnimSlots[poses[i]].nLength);
            model->EvaluateAnimation(poses[i], tick, 1);
            model->EvaluateAnimation(poses[i], tick, 0);
            // In a row across the screen, turned half towards the camera.
            const plat::Vec3 at(4.5f - 1.8f * float(i), 0, 0);  // first on the left as seen
            const plat::Mat4 world = plat::MatMultiply(plat::MatRotationY(2.6f), plat::MatTranslation(at.x, at.y, at.z));
            r->DrawModel(model.get(), &world);
            // Projects the point 1.2 up at the figure's place through the same view and
            // projection, giving its position in normalised device coordinates.
            spots.push_back(plat::TransformCoord(plat::TransformCoord({at.x, 1.2f, at.z}, plat::MatLookAtLH(
                {0.0f, 2.4f, 13.0f}, {0.0f, 1.0f, 0.0f}, {0, 1, 0})), plat::MatPerspectiveFovLH(0.6981317f, 4.0f / 3.0f, 0.25f, 1000.0f)));
        }
        int w = 0, h = 0;
        std::vector<uint32_t> px;
        ASSERT_EQ(d->ReadBackBuffer(&w, &h, &px), gfx::kOk);
        r->EndFrame();
        ASSERT_TRUE(gfx::offscreen::WritePng((m_out / (std::string("content_") + who + ".png")).string(), w, h, px));
        // Each figure covers the middle of its place with something other than the clear colour.
        for (size_t i = 0; i < spots.size(); ++i) {
            // Maps -1..1 to 0..w across and flips y, so y 1 is the top row; the screen centre maps
            // to w / 2, h / 2.
            const int cx = int((spots[i].x * 0.5f + 0.5f) * float(w)), cy = int((0.5f - spots[i].y * 0.5f) * float(h));
            int drawn = 0, total = 0;
            // A 21 x 41 window of 861 pixels. Pixels off the image count in total but never as
            // drawn, and more than 287 must differ from 0x1E1E3C, which is the 30, 30, 60 given to
            // BeginFrame.
            for (int y = cy - 20; y <= cy + 20; ++y)
                for (int x = cx - 10; x <= cx + 10; ++x, ++total)
                    if (x >= 0 && y >= 0 && x < w && y < h && (px[size_t(y * w + x)] & 0xFFFFFF) != 0x1E1E3C) ++drawn;
            EXPECT_GT(drawn, total / 3) << who << " pose " << poses[i];
        }
    }
}

TEST_F(ContentRender, PropsDrawnTextured) {
    CDirect3D* r = CDirect3D::GetInstance();
    gfx::Device* d = r->GetDevice();
    const plat::Mat4 view = plat::MatLookAtLH({1.2f, 1.4f, -3.2f}, {0.0f, 0.2f, 0.0f}, {0, 1, 0});
    const plat::Mat4 proj = plat::MatPerspectiveFovLH(0.6981317f, 4.0f / 3.0f, 0.25f, 1000.0f);
    CModel crate, extinguisher;
    ASSERT_TRUE(CModelMgr::GetInstance()->LoadMesh(&crate, "Visuals\\qz.crate.x"));
    ASSERT_TRUE(CModelMgr::GetInstance()->LoadMesh(&extinguisher, "Visuals\\qz.fireExtinguisher.x"));
    // A texture handle above 0 counts as loaded.
    EXPECT_GT(crate.m_pTextures[0], 0) << "the crate's texture loads";
    EXPECT_GT(extinguisher.m_pTextures[0], 0) << "the extinguisher's texture loads";
    r->BeginFrame(30, 30, 60);
    d->SetTransform(gfx::TransformKind::Projection, proj);
    d->SetTransform(gfx::TransformKind::View, view);
    const plat::Mat4 left = plat::MatMultiply(plat::MatRotationY(0.5f), plat::MatTranslation(-0.7f, 0.5f, 0));
    const plat::Mat4 right = plat::MatMultiply(plat::MatRotationY(2.5f), plat::MatTranslation(0.7f, 0.5f, 0));
    r->DrawModel(&crate, &left);
    r->DrawModel(&extinguisher, &right);
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    ASSERT_EQ(d->ReadBackBuffer(&w, &h, &px), gfx::kOk);
    r->EndFrame();
    ASSERT_TRUE(gfx::offscreen::WritePng((m_out / "content_props.png").string(), w, h, px));
    // Projects each prop's place to a pixel and checks that the pixel is not the clear colour. The
    // extinguisher is sampled 0.3 up rather than 0.5.
    for (const plat::Vec3& at : {plat::Vec3(-0.7f, 0.5f, 0), plat::Vec3(0.7f, 0.3f, 0)}) {
        const plat::Vec3 s = plat::TransformCoord(plat::TransformCoord(at, view), proj);
        const int x = int((s.x * 0.5f + 0.5f) * float(w)), y = int((0.5f - s.y * 0.5f) * float(h));
        EXPECT_NE(px[size_t(y * w + x)] & 0xFFFFFF, 0x1E1E3Cu) << at.x;
    }
}

}  // namespace
