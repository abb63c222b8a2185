// Small scenes rendered offscreen on the real GL path and compared with the
// committed images under golden/ with a tolerance (drivers differ in the last
// bits of rasterisation). KRV_UPDATE_GOLDEN=1 rewrites the images.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/crt/Rand.h"
#include "tests/render/GoldenSupport.h"

namespace {

namespace gfx = plat::gfx;

// One vertex as the floor test passes it: position, normal, two packed colours and one texture
// coordinate pair.
struct LevelVertexData {
    float x, y, z, nx, ny, nz;
    uint32_t diffuse, specular;
    float u, v;
};
// Ten 4-byte fields make 40 bytes. The same size is passed as the stride to DrawPrimitiveUP, so
// any padding would misalign every vertex after the first.
static_assert(sizeof(LevelVertexData) == 40);

using rt::GoldenTest;

// The floor is centred under the red point light at (-27, 5, 15). That light reaches 8 units, so
// the lit circle is smaller than the floor and its edge shows in the image.
TEST_F(GoldenTest, LitTexturedFloorShowsTheRedLightsRange) {
    rt::WriteFile("floor.bmp", rt::MakeBmp24(16, 16, [](int x, int y) {
        return ((x / 4 + y / 4) & 1) ? 0xFFFFFFu : 0x9090A0u;
    }));
    // Slot 0 holds the error texture, so the first loaded image must be index 1.
    int tex = m_renderer->LoadTexture("floor.bmp", nullptr, nullptr, 0);
    ASSERT_EQ(tex, 1);
    m_renderer->BeginFrame(30, 30, 60);
    BattleCamera(Vec3(-27, 14, -2), Vec3(-27, 0, 14));
    gfx::Device* d = m_renderer->GetDevice();
    gfx::Material m;
    m.diffuse = m.ambient = plat::ColorF(1, 1, 1, 1);
    m.specular = m.emissive = plat::ColorF(0, 0, 0, 1);
    d->SetMaterial(m);
    m_renderer->SetTexture(tex);
    // A floor of 24 x 24 one-unit cells around the fire, clockwise from above.
    std::vector<LevelVertexData> v;
    auto vert = [&](float x, float z) {
        // The normal points up, and u = x / 4 and v = z / 4, so the 16-pixel texture repeats every
        // 4 world units.
        v.push_back({x, 0, z, 0, 1, 0, 0xFFCCCCCC, 0xFFCCCCCC, x / 4, z / 4});
    };
    // Cells span x from -39 to -15 and z from 3 to 27. Each cell is two triangles, so 576 cells
    // give 3456 vertices and 1152 triangles.
    for (int i = 0; i < 24; ++i) {
        for (int j = 0; j < 24; ++j) {
            float x = -39.0f + float(i), z = 3.0f + float(j);
            vert(x, z); vert(x, z + 1); vert(x + 1, z + 1);
            vert(x, z); vert(x + 1, z + 1); vert(x + 1, z);
        }
    }
    // The same vertex format value appears in Init's recorded SetFVF line.
    d->SetFVF(0x1D2);
    d->DrawPrimitiveUP(gfx::PrimitiveType::TriangleList, uint32_t(v.size() / 3), v.data(), sizeof(LevelVertexData));
    ExpectMatchesGolden("lit_textured_floor");
    m_renderer->EndFrame();
}

TEST_F(GoldenTest, FireAndBurstParticles) {
    const char* names[] = {"QZ_particle.bmp", "QZ_smoke.bmp", "QZ_water.bmp", "QZ_spark.bmp"};
    for (const char* n : names) {
        // Each particle texture is a radial falloff: brightness is 1 - distance / 8 from the
        // centre (7.5, 7.5). The image centre is bright and the corners, about 10.6 away, are
        // black.
        rt::WriteFile(std::string("Visuals/") + n, rt::MakeBmp24(16, 16, [](int x, int y) {
            float dx = float(x) - 7.5f, dy = float(y) - 7.5f;
            float f = std::fmax(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy) / 8.0f);
            uint32_t c = uint32_t(f * 255);
            return c << 16 | c << 8 | c;
        }));
    }
    // A fixed seed makes the emitters produce the same particles on every run, which a golden
    // image requires.
    plat::SRand(1);
    CParticleManager* particles = CParticleManager::GetInstance();
    particles->Init();
    ASSERT_EQ(particles->GetEmitterCount(), 7);
    // Sixty updates let the emitters fill before the burst and sparks are added; three more
    // updates move those new particles before rendering.
    for (int i = 0; i < 60; ++i) particles->Update();
    particles->SpawnBurst(-25, 4, 15);
    particles->SpawnSparks(-29, 5, 14);
    for (int i = 0; i < 3; ++i) particles->Update();
    m_renderer->BeginFrame(30, 30, 60);
    BattleCamera(Vec3(-27, 6, 5), Vec3(-27, 5, 15));
    particles->Render();
    ExpectMatchesGolden("particles");
    m_renderer->EndFrame();
}

TEST_F(GoldenTest, TextInTheThreeFonts) {
    m_renderer->BeginFrame(0, 0, 0);
    m_renderer->DrawText("Arial 20: The quick brown fox 0123456789", 20, 20, 0xFFFFFFFF, false);
    m_renderer->DrawText("Century Gothic 22 bold: Ready to fight", 20, 60, 0xFF00FF00, true);
    m_renderer->DrawText("Half-transparent red", 20, 100, 0x80FF0000, false);
    m_renderer->DrawText("Edge text runs on unclipped", 900, 740, 0xFFFFFFFF, false);
    // The same rectangle as the profile name line in DrawProfileStats, drawn here directly through
    // a font without clipping.
    gfx::Rect stats{325, 220, 1024, 768};
    m_renderer->GetFont(2)->DrawText("Team Zor 7", -1, stats, gfx::kTextNoClip, 0xFFFFFFFF);
    ExpectMatchesGolden("text");
    m_renderer->EndFrame();
}

TEST_F(GoldenTest, TextStartsAtItsPointAndStaysInItsCell) {
    struct Case {
        bool big;
        int x, y, cell;
    } cases[] = {{false, 100, 200, 20}, {true, 300, 400, 22}, {false, 1010, 750, 20}};
    for (const Case& c : cases) {
        m_renderer->BeginFrame(0, 0, 0);
        m_renderer->DrawText("HIH", c.x, c.y, 0xFFFFFFFF, c.big);
        int w, h;
        std::vector<uint32_t> px;
        m_renderer->GetDevice()->ReadBackBuffer(&w, &h, &px);
        m_renderer->EndFrame();
        // The loop finds the bounding box of every non-black pixel; bottom stays -1 if nothing was
        // drawn.
        int left = w, top = h, bottom = -1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (px[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF) {
                    left = std::min(left, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        ASSERT_GE(bottom, 0) << "nothing drawn at " << c.x;
        // Capitals start a little right of the point and below the cell's
        // top (the ascent holds accents), and end above the cell's bottom.
        EXPECT_GE(left, c.x);
        EXPECT_LE(left, c.x + 4);
        EXPECT_GE(top, c.y + 1);
        // For the first case (y 200, cell 20), the top of the capitals must lie between rows 201
        // and 206.
        EXPECT_LE(top, c.y + c.cell / 3);
        // For the case at y 750, the cell would end at 770, past the 768-row buffer, so the bound
        // becomes 768.
        EXPECT_LT(bottom, std::min(c.y + c.cell, h));
    }
}

TEST_F(GoldenTest, SpritesWithKeySourceRectangleAndOpacity) {
    // The background encodes position: red is x / 4 and green is y / 3. A keyed pixel at (x, y)
    // can therefore be checked exactly.
    rt::WriteFile("Visuals/back.bmp", rt::MakeBmp24(1024, 768, [](int x, int y) {
        return uint32_t(x / 4) << 16 | uint32_t(y / 3) << 8 | 0x40u;
    }));
    // A 64 x 32 image: magenta border rows and a coloured body.
    rt::WriteFile("Visuals/button.bmp", rt::MakeBmp24(64, 32, [](int x, int y) {
        if (y < 4 || y >= 28) return 0xFF00FFu;
        return x < 32 ? 0xFFCC00u : 0x00CCFFu;
    }));
    CBitmapMgr* images = CBitmapMgr::GetInstance();
    int back = images->Load("Visuals/back.bmp");
    int button = images->Load("Visuals/button.bmp");
    m_renderer->BeginFrame(0, 0, 0);
    ASSERT_TRUE(images->Draw(back, 0, 0, 255, nullptr));
    ASSERT_TRUE(images->Draw(button, 100, 50, 255, nullptr));
    RECT part{0, 4, 50, 14};
    ASSERT_TRUE(images->Draw(button, 400, 300, 255, &part));
    ASSERT_TRUE(images->Draw(button, 600, 400, 128, nullptr));
    ExpectMatchesGolden("sprites");

    // The exact pixels: keyed rows show the background, the body is opaque,
    // the source rectangle is 50 x 10.
    int w, h;
    std::vector<uint32_t> px;
    m_renderer->GetDevice()->ReadBackBuffer(&w, &h, &px);
    // The back buffer is 1024 pixels wide; the colour is masked to RGB only.
    auto at = [&](int x, int y) { return px[size_t(y) * 1024 + size_t(x)] & 0xFFFFFF; };
    // (100, 50) is the button's magenta top row, so the background shows through: red 25, green
    // 16, blue 0x40.
    EXPECT_EQ(at(100, 50), (uint32_t(100 / 4) << 16 | uint32_t(50 / 3) << 8 | 0x40u)) << "keyed pixel";
    EXPECT_EQ(at(100, 54), 0xFFCC00u);
    // (163, 77) is button pixel (63, 27): the right half, in the last body row.
    EXPECT_EQ(at(163, 77), 0x00CCFFu);
    EXPECT_EQ(at(400, 300), 0xFFCC00u);
    // (449, 309) is source pixel (49, 13), the bottom-right corner of the 50 x 10 rectangle
    // starting at row 4. Both neighbours fall outside it.
    EXPECT_EQ(at(449, 309), 0x00CCFFu);
    EXPECT_NE(at(450, 309), 0x00CCFFu) << "right of the source rectangle";
    EXPECT_NE(at(449, 310), 0x00CCFFu) << "below the source rectangle";
    uint32_t half = at(600, 404);
    // At (600, 404) the opaque yellow's red 0xFF blends at 128 with the background's red 600 / 4 =
    // 150, giving about (255 + 150) / 2 = 202.
    EXPECT_NEAR(int(half >> 16), (0xFF + 600 / 4) / 2, 2);
    m_renderer->EndFrame();
}

}  // namespace
