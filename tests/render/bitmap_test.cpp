/*
 * Drives the image cache (CBitmapMgr) on top of the recording device and checks the calls it
 * makes. The fixture initialises the renderer and writes a 200x100 menu.bmp. Each test then loads,
 * draws or releases through the cache and reads the device log, or posted messages, to see the
 * effect. Handles index the renderer's texture table, where slot 0 holds the error texture.
 */
#include "tests/render/RenderTestSupport.h"

namespace {

using rt::RendererTest;
namespace rec = plat::gfx::recording;

class BitmapTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        InitRenderer();
        rt::WriteFile("Visuals/menu.bmp", rt::SolidBmp(200, 100, 0x336699));
        m_images = CBitmapMgr::GetInstance();
    }
    CBitmapMgr* m_images = nullptr;
};

TEST_F(BitmapTest, DrawPlacesTheImageWithItsOpacityAndSourceRectangle) {
    int h = m_images->Load("Visuals/menu.bmp");
    // The first real image gets handle 1, because slot 0 already holds the error texture.
    ASSERT_EQ(h, 1);
    EXPECT_EQ(Lines("CreateTexture"), std::vector<std::string>{"CreateTexture 200x100"});
    RECT part{0, 0, 50, 10};
    struct Case {
        int x, y, alpha;
        const RECT* source;
        const char* draw;
    } cases[] = {
        {100, 50, 128, nullptr, "src null pos 100 50 colour 0x80FFFFFF"},
        {0, 0, 255, nullptr, "src null pos 0 0 colour 0xFFFFFFFF"},
        {0, 0, 256, nullptr, "src null pos 0 0 colour 0x00FFFFFF"},
        {7, 9, 255, &part, "src 0 0 50 10 pos 7 9 colour 0xFFFFFFFF"},
    };
    for (const Case& c : cases) {
        rec::ClearLog();
        EXPECT_TRUE(m_images->Draw(h, c.x, c.y, c.alpha, c.source));
        // Every successful draw is exactly three device calls, begin, draw and end, all on the
        // same sprite.
        ASSERT_EQ(rec::Log().size(), 3u);
        EXPECT_EQ(rec::Log()[0], "SpriteBegin sprite:1 0x10");
        EXPECT_NE(rec::Log()[1].find(c.draw), std::string::npos) << rec::Log()[1];
        EXPECT_EQ(rec::Log()[2], "SpriteEnd sprite:1");
    }
}

// A second load with a different case returns the same handle and raises the record count to 2. A
// single ReleaseImage then drops both records and releases two sprites.
TEST_F(BitmapTest, RepeatedLoadsShareTheHandleAndReleaseTogether) {
    int w = -1, hgt = -1;
    m_images->GetSize(1, &w, &hgt);
    EXPECT_EQ(w, -1) << "an unknown handle leaves the outputs alone";

    int h1 = m_images->Load("Visuals/menu.bmp");
    int h2 = m_images->Load("VISUALS/MENU.BMP");
    EXPECT_EQ(h1, h2);
    EXPECT_EQ(m_images->GetRecordCount(), 2);
    m_images->GetSize(h1, &w, &hgt);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(hgt, 100);

    m_images->ReleaseImage(h1);
    EXPECT_EQ(m_images->GetRecordCount(), 0);
    EXPECT_EQ(Count("ReleaseSprite"), 2);
    // After the release the texture slot is empty, so drawing the old handle fails instead of
    // touching a freed texture.
    EXPECT_EQ(CDirect3D::GetInstance()->GetTexture(h1), nullptr);
    EXPECT_FALSE(m_images->Draw(h1, 0, 0, 255, nullptr));
    m_images->ReleaseImage(h1);  // nothing left: nothing happens
}

// A missing file yields handle 0 with a 0x0 size. Drawing handle 0 still works through the error
// texture, and ReleaseAll leaves that texture in place.
TEST_F(BitmapTest, AMissingFileDrawsTheErrorTextureAndKeepsItAlive) {
    int h = m_images->Load("Visuals/nothere.jpg");
    EXPECT_EQ(h, 0);
    int w = -1, hgt = -1;
    m_images->GetSize(h, &w, &hgt);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(hgt, 0);
    EXPECT_TRUE(m_images->Draw(0, 5, 5, 255, nullptr));
    m_images->ReleaseAll();
    EXPECT_NE(CDirect3D::GetInstance()->GetTexture(0), nullptr);
}

TEST_F(BitmapTest, AFailedSpriteDrawPostsQuit) {
    int h = m_images->Load("Visuals/menu.bmp");
    // Only the next SpriteDraw fails. Draw reports false and posts a quit message, and the
    // following draw goes through normally.
    rec::FailCalls("SpriteDraw", 1);
    EXPECT_FALSE(m_images->Draw(h, 0, 0, 255, nullptr));
    plat::Message m;
    ASSERT_TRUE(plat::PeekAppMessage(&m));
    EXPECT_EQ(m.message, uint32_t(plat::kMsgQuit));
    // The sprite is usable again afterwards.
    EXPECT_TRUE(m_images->Draw(h, 0, 0, 255, nullptr));
}

TEST_F(BitmapTest, AMissingSpriteIsNeverUsed) {
    // With sprite creation failed, Draw refuses before any SpriteBegin is issued.
    rec::FailCalls("CreateSprite", 1);
    int h = m_images->Load("Visuals/menu.bmp");
    EXPECT_FALSE(m_images->Draw(h, 0, 0, 255, nullptr));
    EXPECT_EQ(Count("SpriteBegin"), 0);
    m_images->ReleaseAll();
}

TEST_F(BitmapTest, MagentaBecomesTransparent) {
    // The recording device does not keep pixels; the key is checked through
    // the decoder and key path the cache uses.
    rt::WriteFile("key.bmp", rt::MakeBmp24(2, 1, [](int x, int) { return x == 0 ? 0xFF00FFu : 0xFF00FEu; }));
    plat::gfx::Image img;
    std::ifstream in("key.bmp", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(plat::gfx::DecodeImage(bytes.data(), bytes.size(), &img, nullptr));
    plat::gfx::ApplyColourKey(&img, 0xFFFF00FF);
    // Only the exact key colour is cleared to all zeros. 0xFF00FE, one step away, stays opaque.
    EXPECT_EQ(img.pixels, (std::vector<uint32_t>{0x00000000u, 0xFFFF00FEu}));
}

}  // namespace
