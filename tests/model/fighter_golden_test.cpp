// The sample content drawn offscreen through the game's own path: both
// fighters (part list, skinning, DrawModel) in their bind pose, standing
// guard and in the middle of a swing, and the two props; compared with
// committed images.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "render/Model.h"
#include "render/ModelMgr.h"
#include "tests/model/ModelTestUtil.h"
#include "tests/render/GoldenSupport.h"

namespace {

class FighterGolden : public rt::GoldenTest {
protected:
    void SetUp() override {
        const std::filesystem::path run = std::string(KRV_RUN_DIR) + "/Visuals";
        if (!std::filesystem::exists(run / "qz.sarn.bml")) { GTEST_SKIP() << "no sample content in " << run; }
        GoldenTest::SetUp();
        std::filesystem::copy(run, "Visuals", std::filesystem::copy_options::skip_existing | std::filesystem::copy_options::recursive);
        testutil::StartClock();
    }

    // The fighter under the first spot light, seen from its front left.
    void Draw(CModel& model, const std::string& golden) {
        const Vec3 at(25, 0, -15);
        m_renderer->BeginFrame(30, 30, 60);
        BattleCamera(at + Vec3(-1.6f, 1.5f, 3.2f), at + Vec3(0, 0.95f, 0));
        const Mat4 world = plat::MatTranslation(at.x, at.y, at.z);
        m_renderer->DrawModel(&model, &world);
        ExpectMatchesGolden(golden);
        m_renderer->EndFrame();
    }
};

TEST_F(FighterGolden, BothFightersInThreePoses) {
    for (const char* name : {"sarn", "kelv"}) {
        CModel model;
        const std::string list = std::string("Visuals\\qz.") + name + ".bml";
        ASSERT_TRUE(CModelMgr::GetInstance()->LoadModel(&model, list.c_str())) << name;
        ASSERT_NE(model.m_pSkinnedMesh, nullptr) << name;
        model.UpdateSkinning();
        Draw(model, std::string("fighter_") + name + "_bind");

        // Standing guard, a third of a second in.
        testutil::SetClock(1.0);
        model.PlayAnimation(0, 100, 0);
        testutil::SetClock(1.33);
        model.UpdateAnimation(0);
        Draw(model, std::string("fighter_") + name + "_guard");

        // Half-way through a swing of one second.
        testutil::SetClock(2.0);
        model.PlayAnimation(0, 15, 1.0f);
        testutil::SetClock(2.5);
        model.UpdateAnimation(0);
        Draw(model, std::string("fighter_") + name + "_swing");
    }
}

TEST_F(FighterGolden, PropMeshes) {
    CModel crate, extinguisher;
    ASSERT_TRUE(CModelMgr::GetInstance()->LoadMesh(&crate, "Visuals\\qz.crate.x"));
    ASSERT_TRUE(CModelMgr::GetInstance()->LoadMesh(&extinguisher, "Visuals\\qz.fireExtinguisher.x"));
    const Vec3 at(25, 0, -15);
    m_renderer->BeginFrame(30, 30, 60);
    BattleCamera(at + Vec3(-1.5f, 2.0f, 3.5f), at + Vec3(0, 0.5f, 0));
    const Mat4 left = plat::MatTranslation(at.x - 0.7f, 0.5f, at.z);
    const Mat4 right = plat::MatTranslation(at.x + 0.7f, 0.5f, at.z);
    m_renderer->DrawModel(&crate, &left);
    m_renderer->DrawModel(&extinguisher, &right);
    ExpectMatchesGolden("props");
    m_renderer->EndFrame();
}

}  // namespace
