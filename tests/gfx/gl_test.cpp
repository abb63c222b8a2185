// The OpenGL device against hand-worked expectations: winding and culling,
// the clip-space depth mapping, lighting with range and spot cones, point
// sprites scaled by distance, and the back buffer presented with its aspect.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/gfx/Gfx.h"
#include "platform/gfx/Offscreen.h"

namespace {

namespace gfx = plat::gfx;
using plat::Mat4;
using plat::Vec3;

// One vertex of the position-plus-colour layout selected by kFvfXyz | kFvfDiffuse. The colour is
// packed as 0xAARRGGBB, so 0xFFFF0000 reads back from the buffer as red 0xFF0000.
struct ColourVertex {
    float x, y, z;
    uint32_t colour;
};
// Position and normal only, for kFvfXyz | kFvfNormal. With no vertex colour, the lit result
// depends only on the material, the global ambient and the light.
struct NormalVertex {
    float x, y, z, nx, ny, nz;
};
// Position, packed colour and one (u, v) pair, in the order that kFvfXyz | kFvfDiffuse | kFvfTex1
// lays them out.
struct TexVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

// Each test gets a fresh device drawing into a 1024 x 768 back buffer inside a 1280 x 1024
// offscreen window, cleared to opaque black with depth 1. Pixel reads are cached in m_pixels: At
// fetches the whole back buffer once. Refresh must be called after each draw that is checked, or
// At returns the picture from before it.
class GlDeviceTest : public ::testing::Test {
protected:
    // The offscreen window is opened and installed before the system is created. A failed ASSERT
    // here ends SetUp, gtest then skips the test body, and the message carries the reason from
    // Open.
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(gfx::offscreen::Open(1280, 1024, &why)) << why;
        gfx::offscreen::Install();
        m_system = gfx::CreateSystem(31);
        ASSERT_NE(m_system, nullptr);
        gfx::PresentParameters p;
        p.backBufferWidth = 1024;
        p.backBufferHeight = 768;
        ASSERT_EQ(m_system->CreateDevice(p, &m_device), gfx::kOk);
        // Depth 1.0 puts every pixel at the far end of the range, so any surface drawn with a
        // depth below 1 passes its first depth test.
        m_device->Clear(gfx::kClearTarget | gfx::kClearZBuffer, 0xFF000000, 1.0f, 0);
    }
    // Both pointers are checked because a test may release the device itself and set m_device to
    // null, as ReleasingTheDeviceLetsGoOfBoundResources does.
    void TearDown() override {
        if (m_device) m_device->Release();
        if (m_system) m_system->Release();
        gfx::offscreen::Uninstall();
    }
    // The returned width and height are ignored. The indexing assumes rows of 1024 pixels, and the
    // mask drops alpha so that expectations are written as 0xRRGGBB.
    uint32_t At(int x, int y) {
        if (m_pixels.empty()) {
            int w, h;
            m_device->ReadBackBuffer(&w, &h, &m_pixels);
        }
        return m_pixels[size_t(y) * 1024 + size_t(x)] & 0xFFFFFF;
    }
    void Refresh() { m_pixels.clear(); }
    // Clip-space pixel centre of back-buffer pixel (x, y).
    static float ClipX(int x) { return (x + 0.5f) / 512.0f - 1.0f; }
    // Screen y grows downwards while clip y grows upwards, hence the flip: row 0 maps to 1 - 0.5 /
    // 384, about 0.9987, and row 383 to about 0.0013.
    static float ClipY(int y) { return 1.0f - (y + 0.5f) / 384.0f; }

    gfx::System* m_system = nullptr;
    gfx::Device* m_device = nullptr;
    std::vector<uint32_t> m_pixels;
};

// Pixel (256, 420) is clip (-0.5, -0.094), inside the left triangle, whose edges cross that height
// at x -0.74 and -0.26. Pixel (768, 420) is the mirror point inside the right triangle.
TEST_F(GlDeviceTest, CullModeRemovesTheNamedWindingAsTheViewerSeesIt) {
    // Left triangle clockwise on screen, right one counter-clockwise.
    ColourVertex tris[] = {
        {-0.9f, -0.5f, 0.5f, 0xFFFF0000}, {-0.5f, 0.5f, 0.5f, 0xFFFF0000}, {-0.1f, -0.5f, 0.5f, 0xFFFF0000},
        {0.1f, -0.5f, 0.5f, 0xFF00FF00},  {0.9f, -0.5f, 0.5f, 0xFF00FF00}, {0.5f, 0.5f, 0.5f, 0xFF00FF00},
    };
    // Each cull mode names the winding it removes, so kCullCcw leaves only the clockwise triangle
    // and kCullNone leaves both.
    struct Case {
        uint32_t cull;
        bool clockwiseShown, counterShown;
    } cases[] = {{gfx::kCullCcw, true, false}, {gfx::kCullCw, false, true}, {gfx::kCullNone, true, true}};
    for (const Case& c : cases) {
        // Cleared on each case so that a triangle left from the previous mode cannot satisfy the
        // next case's check.
        m_device->Clear(gfx::kClearTarget | gfx::kClearZBuffer, 0xFF000000, 1.0f, 0);
        m_device->SetRenderState(gfx::RenderState::Lighting, 0);
        m_device->SetRenderState(gfx::RenderState::CullMode, c.cull);
        m_device->SetFVF(gfx::kFvfXyz | gfx::kFvfDiffuse);
        m_device->DrawPrimitiveUP(gfx::PrimitiveType::TriangleList, 2, tris, sizeof(ColourVertex));
        Refresh();
        EXPECT_EQ(At(256, 420) == 0xFF0000, c.clockwiseShown) << "cull " << c.cull;
        EXPECT_EQ(At(768, 420) == 0x00FF00, c.counterShown) << "cull " << c.cull;
    }
}

TEST_F(GlDeviceTest, ClipDepthRunsFromZeroToW) {
    m_device->SetRenderState(gfx::RenderState::Lighting, 0);
    m_device->SetFVF(gfx::kFvfXyz | gfx::kFvfDiffuse);
    struct Case {
        float z;
        bool shown;
    } cases[] = {{-0.2f, false}, {0.0f, true}, {0.3f, true}, {0.999f, true}, {1.2f, false}};
    for (const Case& c : cases) {
        m_device->Clear(gfx::kClearTarget | gfx::kClearZBuffer, 0xFF000000, 1.0f, 0);
        ColourVertex quad[] = {{-0.5f, -0.5f, c.z, 0xFFFFFFFF}, {-0.5f, 0.5f, c.z, 0xFFFFFFFF},
                               {0.5f, -0.5f, c.z, 0xFFFFFFFF},  {0.5f, 0.5f, c.z, 0xFFFFFFFF}};
        m_device->DrawPrimitiveUP(gfx::PrimitiveType::TriangleStrip, 2, quad, sizeof(ColourVertex));
        Refresh();
        EXPECT_EQ(At(512, 384) == 0xFFFFFF, c.shown) << "z " << c.z;
    }
    // The nearer surface wins whatever the order, and an equal depth passes.
    struct Order {
        float first, second;
        uint32_t seen;
    } orders[] = {{0.6f, 0.4f, 0x0000FF}, {0.4f, 0.6f, 0xFF0000}, {0.5f, 0.5f, 0x0000FF}};
    for (const Order& o : orders) {
        m_device->Clear(gfx::kClearTarget | gfx::kClearZBuffer, 0xFF000000, 1.0f, 0);
        ColourVertex a[] = {{-0.5f, -0.5f, o.first, 0xFFFF0000}, {-0.5f, 0.5f, o.first, 0xFFFF0000},
                            {0.5f, -0.5f, o.first, 0xFFFF0000},  {0.5f, 0.5f, o.first, 0xFFFF0000}};
        ColourVertex b[] = {{-0.5f, -0.5f, o.second, 0xFF0000FF}, {-0.5f, 0.5f, o.second, 0xFF0000FF},
                            {0.5f, -0.5f, o.second, 0xFF0000FF},  {0.5f, 0.5f, o.second, 0xFF0000FF}};
        m_device->DrawPrimitiveUP(gfx::PrimitiveType::TriangleStrip, 2, a, sizeof(ColourVertex));
        m_device->DrawPrimitiveUP(gfx::PrimitiveType::TriangleStrip, 2, b, sizeof(ColourVertex));
        Refresh();
        EXPECT_EQ(At(512, 384), o.seen) << o.first << " then " << o.second;
    }
}

// Lit points: each point carries exactly its vertex's lit colour.
TEST_F(GlDeviceTest, LightingFollowsRangeAttenuationAndSpotCones) {
    // One light and one vertex per case. The expected value is the 0xRRGGBB the single lit point
    // must show, checked per channel within 2.
    struct Case {
        const char* name;
        gfx::Light light;
        Vec3 vertex;       // world = clip space here
        uint32_t expected;  // 0xRRGGBB
    };
    // Builds a point light with diffuse (0.2, 0.1, 0.05) and ambient 0.1 red. The attenuation 1 /
    // (a0 + a1 d + a2 d^2) scales both the diffuse and the light's own ambient, as the in-range
    // case's +0.2 red shows.
    auto point = [](Vec3 pos, float range, float a0, float a1, float a2) {
        gfx::Light l;
        l.type = gfx::LightType::Point;
        l.diffuse = plat::ColorF(0.2f, 0.1f, 0.05f, 1);
        l.ambient = plat::ColorF(0.1f, 0.0f, 0.0f, 1);
        l.position = pos;
        l.range = range;
        l.attenuation0 = a0;
        l.attenuation1 = a1;
        l.attenuation2 = a2;
        return l;
    };
    // Keeps the point light's colours with range 100 and constant attenuation 1, so distance does
    // not dim it. The outside case at (0.3, 0, 0.5) lies atan(0.6), about 0.54, off the axis, past
    // 0.5, so it keeps only the global floor: the light's ambient is cut too. The inside case is
    // about 0.20 off the axis.
    auto spot = [&](Vec3 pos) {
        gfx::Light l = point(pos, 100, 1, 0, 0);
        l.type = gfx::LightType::Spot;
        l.direction = Vec3(0, 0, 3);  // normalised by the device
        l.theta = 0.5f;
        l.phi = 1.0f;
        return l;
    };
    // Normal (0, 0, -1) faces the light in front of the points. Global
    // ambient (10, 10, 31) and material ambient 1: every lit colour has that
    // floor; material diffuse 1.
    std::vector<Case> cases = {
        // distance 2.5, attenuation 1 / 0.5 = 2: diffuse (0.4, 0.2, 0.1), ambient +0.2 red:
        // (0.039 + 0.2 + 0.4, 0.039 + 0.2, 0.122 + 0.1).
        {"in range", point(Vec3(0, 0, -2), 10, 0.5f, 0, 0), Vec3(0, 0, 0.5f), 0xA33D39},
        {"just out of range", point(Vec3(0, 0, -2), 2.4f, 0.5f, 0, 0), Vec3(0, 0, 0.5f), 0x0A0A1F},
        // a0 + a1 d + a2 d^2 = 0 + 0.4 * 2.5 + 0 = 1: (0.039 + 0.1 + 0.2, 0.039 + 0.1, 0.122 + 0.05).
        {"linear attenuation", point(Vec3(0, 0, -2), 10, 0, 0.4f, 0), Vec3(0, 0, 0.5f), 0x56242C},
        // Light straight above the point's plane: N.L = 0, ambient only.
        {"grazing", point(Vec3(0.5f, 0, 0.5f), 10, 1, 0, 0), Vec3(0, 0, 0.5f), 0x230A1F},
        // Spot at the origin pointing +z, half angles 0.25 (full) and 0.5 (cut).
        {"spot inside", spot(Vec3(0, 0, 0)), Vec3(0.1f, 0, 0.5f), 0},
        {"spot outside", spot(Vec3(0, 0, 0)), Vec3(0.3f, 0, 0.5f), 0x0A0A1F},
    };
    // Hand-worked values of the spot case: N.L = 0.5 / 0.5099 = 0.9806,
    // diffuse (0.196, 0.098, 0.049) + ambient 0.1 red + floor.
    cases[4].expected = (uint32_t(std::lround((10 / 255.0 + 0.1 + 0.2 * 0.98058) * 255)) << 16) |
                        (uint32_t(std::lround((10 / 255.0 + 0.1 * 0.98058) * 255)) << 8) |
                        uint32_t(std::lround((31 / 255.0 + 0.05 * 0.98058) * 255));
    // A white material for both diffuse and ambient passes the light's colours and the global
    // ambient unchanged into the lit colour.
    gfx::Material m;
    m.diffuse = plat::ColorF(1, 1, 1, 1);
    m.ambient = plat::ColorF(1, 1, 1, 1);
    for (const Case& c : cases) {
        m_device->Clear(gfx::kClearTarget | gfx::kClearZBuffer, 0xFF000000, 1.0f, 0);
        // Set again on every iteration, after Clear, so each case starts with the same ambient,
        // material, light and point size.
        m_device->SetRenderState(gfx::RenderState::Ambient, 0xFF0A0A1F);
        m_device->SetMaterial(m);
        ASSERT_EQ(m_device->SetLight(0, c.light), gfx::kOk) << c.name;
        m_device->LightEnable(0, true);
        m_device->SetRenderStateF(gfx::RenderState::PointSize, 8.0f);
        m_device->SetFVF(gfx::kFvfXyz | gfx::kFvfNormal);
        // Normal (0, 0, -1) points towards negative z, where the point lights sit at (0, 0, -2).
        NormalVertex v = {c.vertex.x, c.vertex.y, c.vertex.z, 0, 0, -1};
        m_device->DrawPrimitiveUP(gfx::PrimitiveType::PointList, 1, &v, sizeof v);
        Refresh();
        // Clip space to pixel: for (0.1, 0, 0.5) this gives (563, 384), and an 8-pixel point drawn
        // around that covers the sampled pixel.
        int px = int((c.vertex.x + 1) * 512), py = int((1 - c.vertex.y) * 384);
        uint32_t got = At(px, py);
        // Channels are compared one by one (red at shift 16, green at 8, blue at 0), so a rounding
        // difference of up to 2 in each channel passes.
        for (int shift : {16, 8, 0}) {
            EXPECT_NEAR(int((got >> shift) & 0xFF), int((c.expected >> shift) & 0xFF), 2)
                << c.name << std::hex << " got " << got << " expected " << c.expected;
        }
    }
}

// With scale terms A = 0, B = 0 and C = 1, the size in pixels is 768 * PointSize / d, where d is
// the eye-space distance. For example, 768 * 0.05 / 1 = 38.4, drawn 38 wide. A size of 0.5 at
// distance 2 would be 192, and the expected width caps it at 64.
TEST_F(GlDeviceTest, PointSpritesScaleWithDistanceAndKeepTheTextureUpright) {
    // A texture red on top, green below.
    std::vector<uint32_t> texels = {0xFFFF0000, 0xFFFF0000, 0xFF00FF00, 0xFF00FF00};
    gfx::Texture* tex = nullptr;
    ASSERT_EQ(m_device->CreateTexture(2, 2, texels.data(), &tex), gfx::kOk);
    m_device->SetRenderState(gfx::RenderState::Lighting, 0);
    m_device->SetRenderState(gfx::RenderState::PointSpriteEnable, 1);
    m_device->SetRenderState(gfx::RenderState::PointScaleEnable, 1);
    m_device->SetRenderStateF(gfx::RenderState::PointScaleA, 0.0f);
    m_device->SetRenderStateF(gfx::RenderState::PointScaleB, 0.0f);
    m_device->SetRenderStateF(gfx::RenderState::PointScaleC, 1.0f);
    m_device->SetTexture(0, tex);
    // The field of view of 1.0 gives the tanHalf of tan(0.5) used below, and the aspect 4/3
    // matches the 1024 x 768 back buffer.
    m_device->SetTransform(gfx::TransformKind::Projection, plat::MatPerspectiveFovLH(1.0f, 4.0f / 3.0f, 0.1f, 100));
    m_device->SetFVF(gfx::kFvfXyz | gfx::kFvfDiffuse);
    // The size follows the eye-space distance, not the depth: off the axis a
    // sprite at the same depth is smaller.
    struct Case {
        float size, x, y, z;
        int expectedWidth;  // 768 * size / |(x, y, z)|, at most 64
    } cases[] = {
        {0.05f, 0, 0, 1.0f, 38},
        {0.05f, 0, 0, 2.0f, 19},
        {0.5f, 0, 0, 2.0f, 64},
        {0.05f, 0.5f, 0, 1.0f, 34},      // at the side: 38 / 1.118
        {0.05f, 0.6f, 0.45f, 1.0f, 30},  // towards a corner: 38 / 1.25
    };
    const float tanHalf = std::tan(0.5f);
    for (const Case& c : cases) {
        m_device->Clear(gfx::kClearTarget | gfx::kClearZBuffer, 0xFF000000, 1.0f, 0);
        m_device->SetRenderStateF(gfx::RenderState::PointSize, c.size);
        ColourVertex v = {c.x, c.y, c.z, 0xFFFFFFFF};
        m_device->DrawPrimitiveUP(gfx::PrimitiveType::PointList, 1, &v, sizeof v);
        Refresh();
        // Projects the vertex to its pixel: x / (z * tan(0.5) * 4/3) is clip x. For example, (0.5,
        // 0, 1) gives 0.5 / 0.7284 = 0.686 and cx = 863. For y = 0, cy is 384.
        const int cx = int((c.x / (c.z * tanHalf * 4.0f / 3.0f) + 1) * 512);
        const int cy = int((1 - c.y / (c.z * tanHalf)) * 384);
        int width = 0;
        // Counts every non-black pixel of the row two above the centre. This measures the sprite's
        // width only because the buffer was cleared to black and a single sprite was drawn.
        for (int x = 0; x < 1024; ++x) width += At(x, cy - 2) != 0 ? 1 : 0;
        EXPECT_NEAR(width, c.expectedWidth, 2) << c.size << " at " << c.x << ", " << c.y << ", " << c.z;
        // A quarter of the width from the centre lies inside the sprite's top and bottom halves.
        // For width 38, the pixel nine rows above must be red and the one nine rows below green.
        int half = c.expectedWidth / 4;
        EXPECT_EQ(At(cx, cy - half), 0xFF0000u) << "top of the sprite";
        EXPECT_EQ(At(cx, cy + half), 0x00FF00u) << "bottom of the sprite";
    }
    m_device->SetTexture(0, nullptr);
    tex->Release();
}

TEST_F(GlDeviceTest, VertexBuffersDrawWhatWasWrittenAtUnlock) {
    gfx::VertexBuffer* vb = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(3 * sizeof(ColourVertex), gfx::kUsageWriteOnly,
                                           gfx::kFvfXyz | gfx::kFvfDiffuse, gfx::Pool::Managed, &vb),
              gfx::kOk);
    void* data = nullptr;
    // The three-vertex copy below relies on this lock, at offset 0 and size 0, exposing the whole
    // buffer. The next Lock must fail while this one is open.
    ASSERT_EQ(vb->Lock(0, 0, &data, 0), gfx::kOk);
    EXPECT_NE(vb->Lock(0, 0, &data, 0), gfx::kOk) << "no second lock";
    ColourVertex tri[] = {{-1, -1, 0.5f, 0xFF0000FF}, {0, 1, 0.5f, 0xFF0000FF}, {1, -1, 0.5f, 0xFF0000FF}};
    std::memcpy(data, tri, sizeof tri);
    ASSERT_EQ(vb->Unlock(), gfx::kOk);
    m_device->SetRenderState(gfx::RenderState::Lighting, 0);
    m_device->SetStreamSource(0, vb, 0, sizeof(ColourVertex));
    m_device->SetFVF(gfx::kFvfXyz | gfx::kFvfDiffuse);
    EXPECT_EQ(m_device->DrawPrimitive(gfx::PrimitiveType::TriangleList, 0, 1), gfx::kOk);
    // Two triangles need six vertices, more than the three in the buffer, so this draw must be
    // refused.
    EXPECT_NE(m_device->DrawPrimitive(gfx::PrimitiveType::TriangleList, 0, 2), gfx::kOk) << "beyond the buffer";
    // Clip (0, -0.30), inside the triangle. m_pixels is still empty in this test, so the back
    // buffer is read now, after both draws, and must still show the blue from the first.
    EXPECT_EQ(At(512, 500), 0x0000FFu);
    m_device->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();
}

// Two triangles over four shared vertices fill the whole viewport. (10, 10) lies in the first
// triangle (0, 1, 2), upper left, and (1000, 760) in the second (0, 2, 3), lower right, so all six
// indices of each width must be read.
TEST_F(GlDeviceTest, IndexedDrawsUseTheCallersMemory) {
    ColourVertex verts[] = {{-1, -1, 0.5f, 0xFFFFFF00}, {-1, 1, 0.5f, 0xFFFFFF00}, {1, 1, 0.5f, 0xFFFFFF00},
                            {1, -1, 0.5f, 0xFFFFFF00}};
    uint16_t idx16[] = {0, 1, 2, 0, 2, 3};
    uint32_t idx32[] = {0, 1, 2, 0, 2, 3};
    m_device->SetRenderState(gfx::RenderState::Lighting, 0);
    m_device->SetFVF(gfx::kFvfXyz | gfx::kFvfDiffuse);
    for (bool wide : {false, true}) {
        // Only the target is cleared: the second pass draws at the depth 0.5 the first pass left,
        // which the depth test passes as equal.
        m_device->Clear(gfx::kClearTarget, 0xFF000000, 1.0f, 0);
        // Minimum index 0, four vertices, two triangles. The index pointer is cast to const void*
        // so both arms of the conditional share a type.
        m_device->DrawIndexedPrimitiveUP(gfx::PrimitiveType::TriangleList, 0, 4, 2,
                                         wide ? static_cast<const void*>(idx32) : idx16,
                                         wide ? gfx::IndexFormat::U32 : gfx::IndexFormat::U16, verts,
                                         sizeof(ColourVertex));
        Refresh();
        EXPECT_EQ(At(10, 10), 0xFFFF00u);
        EXPECT_EQ(At(1000, 760), 0xFFFF00u);
    }
}

// A texture or vertex buffer released while bound stays alive until the
// device lets go of it: the draw still uses it.
TEST_F(GlDeviceTest, BoundResourcesOutliveTheirReleaseUntilUnbound) {
    std::vector<uint32_t> texels(4, 0xFF00FF00);
    gfx::Texture* tex = nullptr;
    ASSERT_EQ(m_device->CreateTexture(2, 2, texels.data(), &tex), gfx::kOk);
    gfx::VertexBuffer* vb = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(3 * sizeof(TexVertex), gfx::kUsageWriteOnly,
                                           gfx::kFvfXyz | gfx::kFvfDiffuse | gfx::kFvfTex1, gfx::Pool::Managed, &vb),
              gfx::kOk);
    void* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &data, 0), gfx::kOk);
    TexVertex tri[] = {{-1, -1, 0.5f, 0xFFFFFFFF, 0, 0}, {0, 1, 0.5f, 0xFFFFFFFF, 0, 0},
                       {1, -1, 0.5f, 0xFFFFFFFF, 0, 0}};
    std::memcpy(data, tri, sizeof tri);
    ASSERT_EQ(vb->Unlock(), gfx::kOk);
    m_device->SetRenderState(gfx::RenderState::Lighting, 0);
    m_device->SetFVF(gfx::kFvfXyz | gfx::kFvfDiffuse | gfx::kFvfTex1);
    m_device->SetTexture(0, tex);
    m_device->SetStreamSource(0, vb, 0, sizeof(TexVertex));
    // The test's references go right after binding, so only the bindings keep the texture and
    // buffer alive for the draw below, which must still show the green texels.
    tex->Release();
    vb->Release();
    EXPECT_EQ(m_device->DrawPrimitive(gfx::PrimitiveType::TriangleList, 0, 1), gfx::kOk);
    EXPECT_EQ(At(512, 500), 0x00FF00u);
    // Unbinding lets them go; the device draws on without them.
    m_device->SetTexture(0, nullptr);
    m_device->SetStreamSource(0, nullptr, 0, 0);
    // With the stream unbound, the device has no vertices to draw from, so the same draw must now
    // fail.
    EXPECT_NE(m_device->DrawPrimitive(gfx::PrimitiveType::TriangleList, 0, 1), gfx::kOk);
}

// Resources still bound when the device goes are let go with it, and one
// the caller still holds works on after the device is released.
TEST_F(GlDeviceTest, ReleasingTheDeviceLetsGoOfBoundResources) {
    std::vector<uint32_t> texels(4, 0xFF0000FF);
    gfx::Texture* bound = nullptr;
    gfx::Texture* held = nullptr;
    ASSERT_EQ(m_device->CreateTexture(2, 2, texels.data(), &bound), gfx::kOk);
    ASSERT_EQ(m_device->CreateTexture(2, 2, texels.data(), &held), gfx::kOk);
    m_device->SetTexture(0, bound);
    // Released while bound, the texture's only remaining hold is the device's, which must go with
    // the device.
    bound->Release();
    m_device->Release();
    // Set to null so TearDown does not release the device a second time.
    m_device = nullptr;
    // The held texture must still answer after its device is gone.
    EXPECT_EQ(held->Width(), 2);
    held->Release();  // LeakSanitizer and ASan see the rest
}

// The level's vertices (position, normal, diffuse, specular, one texture
// pair; 40 bytes) draw with the texture coordinates after the specular colour.
TEST_F(GlDeviceTest, LevelVerticesReadTheirTextureCoordinatesPastTheSpecular) {
    struct LevelVertex {
        float x, y, z, nx, ny, nz;
        uint32_t diffuse, specular;
        float u, v;
    };
    static_assert(sizeof(LevelVertex) == 40);
    // Left texel red, right texel blue; the vertices all sample the right one.
    std::vector<uint32_t> texels = {0xFFFF0000, 0xFF0000FF};
    gfx::Texture* tex = nullptr;
    ASSERT_EQ(m_device->CreateTexture(2, 1, texels.data(), &tex), gfx::kOk);
    LevelVertex tri[] = {{-1, -1, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0xFF000000, 0.75f, 0.5f},
                         {0, 1, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0xFF000000, 0.75f, 0.5f},
                         {1, -1, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0xFF000000, 0.75f, 0.5f}};
    m_device->SetRenderState(gfx::RenderState::Lighting, 0);
    m_device->SetTexture(0, tex);
    ASSERT_EQ(m_device->SetFVF(0x1D2), gfx::kOk);
    m_device->DrawPrimitiveUP(gfx::PrimitiveType::TriangleList, 1, tri, sizeof(LevelVertex));
    EXPECT_EQ(At(512, 500), 0x0000FFu);
    m_device->SetTexture(0, nullptr);
    tex->Release();
}

// 1280 / 1024 * 768 = 960 rows of picture in the 1024-row window, leaving (1024 - 960) / 2 = 32
// black rows above and below; the lower bar starts at row 992.
TEST_F(GlDeviceTest, PresentKeepsTheAspectWithBlackBars) {
    gfx::offscreen::Show(true);
    m_device->Clear(gfx::kClearTarget, 0xFF3366CC, 1.0f, 0);
    int w = 0, h = 0;
    std::vector<uint32_t> window;
    // ReadWindow returns the window at its own size, not the back buffer's.
    ASSERT_EQ(m_device->ReadWindow(&w, &h, &window), gfx::kOk);
    ASSERT_EQ(w, 1280);
    ASSERT_EQ(h, 1024);
    // 1280 wide at 4:3 is 960 high: 32 rows of black above and below.
    auto at = [&](int x, int y) { return window[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF; };
    EXPECT_EQ(at(640, 10), 0u);
    EXPECT_EQ(at(640, 31), 0u);
    EXPECT_EQ(at(640, 33), 0x3366CCu);
    EXPECT_EQ(at(0, 512), 0x3366CCu);
    EXPECT_EQ(at(1279, 990), 0x3366CCu);
    EXPECT_EQ(at(640, 1000), 0u);
    EXPECT_EQ(m_device->Present(), gfx::kOk);
    gfx::offscreen::Show(false);
}

}  // namespace

// A shown window gets the frame drawn at its own size from the next frame
// on: the same picture in the rectangle that keeps the aspect, black bars,
// and the back buffer still read at its own size.
TEST_F(GlDeviceTest, ShownWindowGetsTheFrameAtItsOwnSizeWithTheSamePicture) {
    gfx::offscreen::Show(true);
    ASSERT_EQ(m_device->Present(), gfx::kOk);
    m_device->Clear(gfx::kClearTarget | gfx::kClearZBuffer, 0xFF3366CC, 1.0f, 0);
    // The left half of the back buffer red.
    const uint32_t red = 0xFFFF0000;
    // Two triangles covering clip x from -1 to 0 at full height, the left 512 columns of the back
    // buffer. Culling is off, so their winding does not matter.
    ColourVertex half[] = {{-1, -1, 0.5f, red}, {-1, 1, 0.5f, red}, {0, 1, 0.5f, red},
                           {-1, -1, 0.5f, red}, {0, 1, 0.5f, red},  {0, -1, 0.5f, red}};
    m_device->SetRenderState(gfx::RenderState::Lighting, 0);
    m_device->SetRenderState(gfx::RenderState::CullMode, gfx::kCullNone);
    ASSERT_EQ(m_device->SetFVF(gfx::kFvfXyz | gfx::kFvfDiffuse), gfx::kOk);
    m_device->DrawPrimitiveUP(gfx::PrimitiveType::TriangleList, 2, half, sizeof(ColourVertex));

    int w = 0, h = 0;
    std::vector<uint32_t> window;
    ASSERT_EQ(m_device->ReadWindow(&w, &h, &window), gfx::kOk);
    ASSERT_EQ(w, 1280);
    ASSERT_EQ(h, 1024);
    auto at = [&](int x, int y) { return window[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF; };
    struct Spot {
        int x, y;
        uint32_t colour;
    } shown[] = {{640, 10, 0}, {640, 1000, 0}, {10, 40, 0xFF0000}, {630, 512, 0xFF0000},
                 {650, 512, 0x3366CC}, {1270, 980, 0x3366CC}};
    // The scale is 1.25, so back-buffer column 512, the edge of the red, lands at window column
    // 640: column 630 is red and column 650 the clear colour. (10, 40) is red just below the upper
    // bar, and (1270, 980) blue just above the lower one.
    for (const Spot& s : shown) EXPECT_EQ(at(s.x, s.y), s.colour) << s.x << ", " << s.y;

    // Filling m_pixels directly lets At below use it without another read. The back buffer keeps
    // its 1024 x 768 size even though the window was drawn at 1280 x 1024.
    ASSERT_EQ(m_device->ReadBackBuffer(&w, &h, &m_pixels), gfx::kOk);
    ASSERT_EQ(w, 1024);
    ASSERT_EQ(h, 768);
    // Columns 505 and 518 sit on either side of the red edge at column 512.
    const Spot back[] = {{0, 0, 0xFF0000}, {505, 384, 0xFF0000}, {518, 384, 0x3366CC}, {1023, 767, 0x3366CC}};
    for (const Spot& s : back) EXPECT_EQ(At(s.x, s.y), s.colour) << s.x << ", " << s.y;
    EXPECT_EQ(m_device->Present(), gfx::kOk);
    gfx::offscreen::Show(false);
}
