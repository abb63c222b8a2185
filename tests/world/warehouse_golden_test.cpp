// The sample warehouse drawn by the game's renderer on the real GL path from
// two camera positions, compared with committed images (KRV_UPDATE_GOLDEN=1
// rewrites them).
#include <filesystem>

#include "tests/render/GoldenSupport.h"
#include "world/LevelManager.h"

namespace {

class WarehouseGolden : public rt::GoldenTest {
protected:
    void SetUp() override {
        GoldenTest::SetUp();
        // The level's textures beside the test's own error image.
        for (const auto& e : std::filesystem::directory_iterator(std::string(KRV_RUN_DIR) + "/Visuals")) {
            const std::string name = e.path().filename().string();
            if (e.path().extension() == ".jpg" || e.path().extension() == ".rtg")
                std::filesystem::create_symlink(e.path(), "Visuals/" + name);
        }
        m_level = CLevelManager::GetInstance();
        m_level->LoadLevel("Visuals\\collisionwarehouse.rtg");
        m_level->LoadLevel("Visuals\\warehouse.rtg");
        ASSERT_NE(m_renderer->GetCollisionGrid(), nullptr);
        ASSERT_NE(m_renderer->GetLevelVertexBuffer(), nullptr);
    }
    void TearDown() override {
        m_renderer->ReleaseLevel();
        CLevelManager::GetInstance()->Shutdown();
        CLevelManager::Release();
        GoldenTest::TearDown();
    }
    void Draw(Vec3 eye, Vec3 at, const char* golden) {
        m_renderer->BeginFrame(30, 30, 60);
        BattleCamera(eye, at);
        m_renderer->RenderLevel();
        ExpectMatchesGolden(golden);
        m_renderer->EndFrame();
        EXPECT_FALSE(std::filesystem::exists(CLevelManager::kLogFile));
    }
    CLevelManager* m_level = nullptr;
};

TEST_F(WarehouseGolden, FromTheDoorsTowardsTheFireBarrel) {
    Draw(Vec3(-19, 6, 3), Vec3(-27, 3.5f, 15), "warehouse_fire");
}

TEST_F(WarehouseGolden, FromTheRacksTowardsThePlatform) {
    Draw(Vec3(-10, 5, 26), Vec3(30, 1, -24), "warehouse_platform");
}

}  // namespace
