// Scenes rendered offscreen on the real GL path and compared with the
// committed images under tests/render/golden/ with a tolerance (drivers differ
// in the last bits of rasterisation). KRV_UPDATE_GOLDEN=1 rewrites the images.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gfx/Offscreen.h"
#include "tests/render/RenderTestSupport.h"

namespace rt {

class GoldenTest : public rt::RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        std::string why;
        ASSERT_TRUE(plat::gfx::offscreen::Open(1280, 1024, &why)) << why;
        plat::gfx::offscreen::Install();
        rt::WriteFile("Visuals/error.bmp", rt::MakeBmp24(8, 8, [](int x, int y) {
            return ((x ^ y) & 1) ? 0xFF00FFu : 0x000000u;
        }));
        m_renderer = CDirect3D::GetInstance();
        ASSERT_TRUE(m_renderer->Init(nullptr, false, 1024, 768));
        ASSERT_NE(m_renderer->GetDevice(), nullptr);
    }

    void BattleCamera(Vec3 eye, Vec3 at) {
        plat::gfx::Device* d = m_renderer->GetDevice();
        d->SetTransform(plat::gfx::TransformKind::Projection, plat::MatPerspectiveFovLH(0.6981317f, 1.5f, 0.25f, 10000.0f));
        d->SetTransform(plat::gfx::TransformKind::View, plat::MatLookAtLH(eye, at, Vec3(0, 1, 0)));
        d->SetTransform(plat::gfx::TransformKind::World, plat::MatIdentity());
    }

    // Reads the back buffer (before EndFrame presents it) and compares.
    void ExpectMatchesGolden(const std::string& name) {
        int w = 0, h = 0;
        std::vector<uint32_t> pixels;
        ASSERT_EQ(m_renderer->GetDevice()->ReadBackBuffer(&w, &h, &pixels), plat::gfx::kOk);
        std::string golden = std::string(KRV_SOURCE_DIR) + "/tests/render/golden/" + name + ".png";
        const char* update = std::getenv("KRV_UPDATE_GOLDEN");
        if (update && *update == '1') {
            ASSERT_TRUE(plat::gfx::offscreen::WritePng(golden, w, h, pixels));
            return;
        }
        int gw = 0, gh = 0;
        std::vector<uint32_t> expected;
        ASSERT_TRUE(plat::gfx::offscreen::ReadPng(golden, &gw, &gh, &expected)) << "missing " << golden;
        ASSERT_EQ(gw, w);
        ASSERT_EQ(gh, h);
        int differing = 0;
        for (size_t i = 0; i < pixels.size(); ++i) {
            for (int shift : {16, 8, 0}) {
                int a = int((pixels[i] >> shift) & 0xFF), b = int((expected[i] >> shift) & 0xFF);
                if (std::abs(a - b) > 8) {
                    ++differing;
                    break;
                }
            }
        }
        // Eight levels per channel cover rounding between software rasterisers;
        // a fraction of a percent covers edge pixels that rasterise differently.
        bool same = differing <= int(pixels.size() / 500);
        if (!same) {
            std::string actual = std::string(KRV_BINARY_DIR) + "/" + name + ".actual.png";
            plat::gfx::offscreen::WritePng(actual, w, h, pixels);
            ADD_FAILURE() << name << ": " << differing << " pixels differ; see " << actual;
        }
    }

    CDirect3D* m_renderer = nullptr;
};

}  // namespace rt
