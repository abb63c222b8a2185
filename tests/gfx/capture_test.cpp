// The capturing device and the replay: a frame of every kind of work the
// game draws (lit and textured triangles from a buffer, a buffer rewritten
// between two draws, points, indexed draws from memory, sprites, text) is
// replayed by the minimal program into the same pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/gfx/Capture.h"
#include "platform/gfx/Gfx.h"
#include "platform/gfx/Offscreen.h"

namespace {

namespace gfx = plat::gfx;
namespace cap = plat::gfx::capture;

struct LitVertex {
    float x, y, z, nx, ny, nz;
    uint32_t colour;
    float u, v;
};
struct PointVertex {
    float x, y, z;
    uint32_t colour;
};
constexpr uint32_t kLitFvf = gfx::kFvfXyz | gfx::kFvfNormal | gfx::kFvfDiffuse | gfx::kFvfTex1;
constexpr uint32_t kPointFvf = gfx::kFvfXyz | gfx::kFvfDiffuse;

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(gfx::offscreen::Open(1280, 1024, &why)) << why;
        gfx::offscreen::Install();
        cap::Install();
        m_system = gfx::CreateSystem(31);
        ASSERT_NE(m_system, nullptr);
        gfx::PresentParameters p;
        p.backBufferWidth = 320;
        p.backBufferHeight = 240;
        p.deviceWindow = gfx::offscreen::Window();
        ASSERT_EQ(m_system->CreateDevice(p, &m_device), gfx::kOk);
    }
    void TearDown() override {
        if (m_device) m_device->Release();
        if (m_system) m_system->Release();
        cap::Uninstall();
        gfx::offscreen::Uninstall();
    }

    // One frame with every path the replay has: depth, blending, culling,
    // lights, textures, a buffer drawn before and after a rewrite, points,
    // indices from memory, a sprite and text.
    void DrawScene() {
        gfx::Device* d = m_device;
        d->Clear(gfx::kClearTarget | gfx::kClearZBuffer, 0xFF203040, 1.0f, 0);
        d->BeginScene();
        d->SetTransform(gfx::TransformKind::Projection, plat::MatPerspectiveFovLH(0.9f, 4.0f / 3, 0.5f, 100.0f));
        d->SetTransform(gfx::TransformKind::View, plat::MatIdentity());
        gfx::Light light;
        light.type = gfx::LightType::Point;
        light.diffuse = {1, 0.8f, 0.6f, 1};
        light.ambient = {0.1f, 0.1f, 0.1f, 1};
        light.position = {0, 2, 3};
        light.range = 20;
        light.attenuation0 = 1;
        d->SetLight(0, light);
        d->LightEnable(0, true);
        gfx::Material m;
        m.diffuse = m.ambient = {1, 1, 1, 1};
        d->SetMaterial(m);
        d->SetRenderState(gfx::RenderState::Ambient, 0xFF404040);

        d->SetTexture(0, m_checker);
        d->SetFVF(kLitFvf);
        d->SetStreamSource(0, m_quad, 0, sizeof(LitVertex));
        d->SetTransform(gfx::TransformKind::World, plat::MatTranslation(-1.2f, 0, 5));
        d->DrawPrimitive(gfx::PrimitiveType::TriangleList, 0, 2);

        // The same buffer rewritten in the frame: each draw sees its own bytes.
        d->SetTexture(0, nullptr);
        d->SetRenderState(gfx::RenderState::Lighting, 0);
        d->SetFVF(kPointFvf);
        d->SetRenderState(gfx::RenderState::PointSize, gfx::FloatBits(6.0f));
        d->SetTransform(gfx::TransformKind::World, plat::MatIdentity());
        d->SetStreamSource(0, m_points, 0, sizeof(PointVertex));
        for (int pass = 0; pass < 2; ++pass) {
            WritePoints(pass);
            d->DrawPrimitive(gfx::PrimitiveType::PointList, 0, 8);
        }
        // Textured point sprites sized by their distance, as the particles are.
        d->SetTexture(0, m_checker);
        d->SetRenderState(gfx::RenderState::PointSpriteEnable, 1);
        d->SetRenderState(gfx::RenderState::PointScaleEnable, 1);
        d->SetRenderStateF(gfx::RenderState::PointSize, 0.2f);
        d->SetRenderStateF(gfx::RenderState::PointScaleA, 0.0f);
        d->SetRenderStateF(gfx::RenderState::PointScaleB, 0.8f);
        d->SetRenderStateF(gfx::RenderState::PointScaleC, 0.2f);
        WritePoints(2);
        d->DrawPrimitive(gfx::PrimitiveType::PointList, 0, 8);
        d->SetRenderState(gfx::RenderState::PointSpriteEnable, 0);
        d->SetRenderState(gfx::RenderState::PointScaleEnable, 0);
        d->SetTexture(0, nullptr);

        // Additive, unculled, indexed triangles from memory.
        PointVertex tri[4] = {{0.5f, -1, 4, 0xFF00FF00}, {1.5f, -1, 4, 0xFF0000FF},
                              {1.5f, 0.2f, 4, 0xFFFF0000}, {0.5f, 0.2f, 4, 0xFFFFFFFF}};
        uint16_t index[6] = {0, 1, 2, 0, 2, 3};
        d->SetRenderState(gfx::RenderState::AlphaBlendEnable, 1);
        d->SetRenderState(gfx::RenderState::SrcBlend, gfx::kBlendOne);
        d->SetRenderState(gfx::RenderState::DestBlend, gfx::kBlendOne);
        d->SetRenderState(gfx::RenderState::CullMode, gfx::kCullNone);
        d->DrawIndexedPrimitiveUP(gfx::PrimitiveType::TriangleList, 0, 4, 2, index, gfx::IndexFormat::U16, tri,
                                  sizeof(PointVertex));
        d->SetRenderState(gfx::RenderState::AlphaBlendEnable, 0);

        m_sprite->Begin(gfx::kSpriteAlphaBlend);
        gfx::Rect src{4, 4, 12, 12};
        plat::Vec3 at{20, 180, 0};
        m_sprite->Draw(m_checker, &src, nullptr, &at, 0xC0FFFFFF);
        m_sprite->End();
        if (m_font) m_font->DrawText("Kestrival 1:0", -1, gfx::Rect{150, 10, 320, 240}, gfx::kTextNoClip, 0xFFFFFF00);

        // 3D again after the 2D work: its state must be set back.
        d->SetRenderState(gfx::RenderState::Lighting, 1);
        d->SetTexture(0, m_checker);
        d->SetFVF(kLitFvf);
        d->SetStreamSource(0, m_quad, 0, sizeof(LitVertex));
        d->SetTransform(gfx::TransformKind::World, plat::MatTranslation(0.3f, 1.0f, 6));
        d->DrawPrimitive(gfx::PrimitiveType::TriangleList, 0, 2);
        d->EndScene();
    }
    void WritePoints(int pass) {
        void* p = nullptr;
        ASSERT_EQ(m_points->Lock(0, 0, &p, 0), gfx::kOk);
        auto* v = static_cast<PointVertex*>(p);
        const float y[3] = {0.8f, -0.8f, 0.0f};
        const uint32_t colour[3] = {0xFFFF00FFu, 0xFF00FFFFu, 0xFFFFFFFFu};
        for (int i = 0; i < 8; ++i) v[i] = {-1.5f + 0.4f * i, y[pass], 3.0f + 0.5f * i, colour[pass]};
        m_points->Unlock();
    }
    void MakeResources() {
        std::vector<uint32_t> checker(16 * 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) checker[y * 16 + x] = ((x / 4 + y / 4) & 1) ? 0xFFFFFFFF : 0xFF802020;
        ASSERT_EQ(m_device->CreateTexture(16, 16, checker.data(), &m_checker), gfx::kOk);
        LitVertex quad[6] = {
            {-1, -1, 0, 0, 0, -1, 0xFFFFFFFF, 0, 1}, {-1, 1, 0, 0, 0, -1, 0xFFFFFFFF, 0, 0},
            {1, 1, 0, 0, 0, -1, 0xFFFFFFFF, 1, 0},   {-1, -1, 0, 0, 0, -1, 0xFFFFFFFF, 0, 1},
            {1, 1, 0, 0, 0, -1, 0xFFFFFFFF, 1, 0},   {1, -1, 0, 0, 0, -1, 0xFFFFFFFF, 1, 1},
        };
        ASSERT_EQ(m_device->CreateVertexBuffer(sizeof quad, gfx::kUsageWriteOnly, kLitFvf, gfx::Pool::Managed, &m_quad),
                  gfx::kOk);
        void* p = nullptr;
        ASSERT_EQ(m_quad->Lock(0, 0, &p, 0), gfx::kOk);
        std::memcpy(p, quad, sizeof quad);
        m_quad->Unlock();
        ASSERT_EQ(m_device->CreateVertexBuffer(8 * sizeof(PointVertex), gfx::kUsagePoints, kPointFvf,
                                               gfx::Pool::Default, &m_points),
                  gfx::kOk);
        ASSERT_EQ(m_device->CreateSprite(&m_sprite), gfx::kOk);
        if (m_device->CreateFont(18, 700, "Arial", &m_font) != gfx::kOk) m_font = nullptr;
    }
    void ReleaseResources() {
        for (gfx::RefCounted* r : std::initializer_list<gfx::RefCounted*>{m_checker, m_quad, m_points, m_sprite, m_font})
            if (r) r->Release();
        m_checker = nullptr;
        m_quad = m_points = nullptr;
        m_sprite = nullptr;
        m_font = nullptr;
    }

    gfx::System* m_system = nullptr;
    gfx::Device* m_device = nullptr;
    gfx::Texture* m_checker = nullptr;
    gfx::VertexBuffer* m_quad = nullptr;
    gfx::VertexBuffer* m_points = nullptr;
    gfx::Sprite* m_sprite = nullptr;
    gfx::Font* m_font = nullptr;
};

int Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int tolerance) {
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)) > tolerance) {
                ++n;
                break;
            }
    return n;
}

// In an own back buffer (a hidden window) and straight into a shown window
// at its own size, the replay draws what the device drew.
TEST_F(CaptureTest, ReplayDrawsTheCapturedFramesPixels) {
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown window" : "hidden window");
        gfx::offscreen::Show(shown);
        m_device->Present();  // the target is chosen for the next frame
        MakeResources();
        ASSERT_TRUE(cap::Start());
        DrawScene();
        EXPECT_FALSE(cap::Done());
        int w = 0, h = 0;
        std::vector<uint32_t> game;
        m_device->ReadBackBuffer(&w, &h, &game);
        m_device->Present();
        ASSERT_TRUE(cap::Done());
        cap::Frame frame = cap::Take();
        // The resources may go before the replay: it holds its own copies.
        ReleaseResources();

        EXPECT_EQ(frame.width, 320);
        EXPECT_EQ(frame.height, 240);
        EXPECT_EQ(frame.Count(cap::CommandKind::Clear), 1);
        EXPECT_EQ(frame.Count(cap::CommandKind::Draw), 6);
        EXPECT_EQ(frame.Count(cap::CommandKind::Sprite), 1);
        EXPECT_EQ(frame.DrawnPoints(), 24u);
        EXPECT_EQ(frame.DrawnVertices(), 6u + 24u + 6u + 6u);
        // The static quad is one snapshot shared by both its draws; the points
        // buffer, written three times, has one dynamic snapshot per write.
        ASSERT_EQ(frame.buffers.size(), 4u);
        int dynamicCount = 0;
        for (const cap::BufferData& b : frame.buffers) dynamicCount += b.dynamic;
        EXPECT_EQ(dynamicCount, 3);
        EXPECT_EQ(frame.textures.size(), 1u);

        cap::Replay replay;
        std::string why;
        ASSERT_TRUE(replay.Load(frame, gfx::offscreen::Window(), &why)) << why;
        // Twice: the second frame starts from the state the first one left.
        for (int i = 0; i < 2; ++i) {
            replay.DrawFrame();
            int rw = 0, rh = 0;
            std::vector<uint32_t> replayed;
            replay.Read(&rw, &rh, &replayed);
            ASSERT_EQ(rw, w);
            ASSERT_EQ(rh, h);
            EXPECT_EQ(Differing(game, replayed, 2), 0) << "frame " << i;
        }
        // The picture is not trivially empty: a fair share differs from the background.
        int drawn = 0;
        for (uint32_t c : game) drawn += (c & 0xFFFFFF) != 0x203040;
        EXPECT_GT(drawn, int(game.size() / 5));
    }
    gfx::offscreen::Show(false);
}

TEST_F(CaptureTest, CaptureStopsAtPresentAndNeedsADevice) {
    MakeResources();
    // Nothing is written before a start.
    DrawScene();
    m_device->Present();
    EXPECT_FALSE(cap::Done());
    EXPECT_TRUE(cap::Take().commands.empty());

    ASSERT_TRUE(cap::Start());
    m_device->Clear(gfx::kClearTarget, 0xFF000000, 1.0f, 0);
    m_device->Present();
    ASSERT_TRUE(cap::Done());
    DrawScene();  // after the Present: not in the frame
    m_device->Present();
    cap::Frame frame = cap::Take();
    EXPECT_EQ(frame.commands.size(), 1u);
    EXPECT_TRUE(cap::Take().commands.empty());
    ReleaseResources();

    m_device->Release();
    m_device = nullptr;
    EXPECT_FALSE(cap::Start());

    cap::Replay replay;
    std::string why;
    EXPECT_FALSE(replay.Load(cap::Frame{}, nullptr, &why));
    EXPECT_FALSE(why.empty());
    replay.DrawFrame();  // nothing loaded: nothing happens
}

}  // namespace
