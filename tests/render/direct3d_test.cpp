/*
 * Tests the renderer singleton (CDirect3D) against the recording device, which logs each device
 * call as a line of text and can be made to fail chosen calls. The tests cover initialisation and
 * its failure paths, frame begin and end, text, the texture cache with its reserved error slot 0,
 * and profile statistics drawing. Most tests call InitRenderer, which clears the log after Init,
 * so only their own calls show. Failures show a message box and append a line to KRV_Direct3D.log
 * or KRV_Texture.log, which the tests read back.
 */
#include "tests/render/RenderTestSupport.h"
#include "frontend/ProfileIO.h"
#include "platform/gfx/Offscreen.h"

namespace {

using rt::RendererTest;
namespace rec = plat::gfx::recording;

TEST_F(RendererTest, InitCreatesDeviceLightsFontsAndErrorTexture) {
    CDirect3D* r = CDirect3D::GetInstance();
    ASSERT_TRUE(r->Init(nullptr, false, 1024, 768));
    // The exact arguments of each setup call are pinned as logged, so any change to device, light,
    // font or vertex setup shows up here.
    EXPECT_EQ(Lines("CreateSystem"), std::vector<std::string>{"CreateSystem 31"});
    EXPECT_EQ(Lines("CreateDevice"), std::vector<std::string>{"CreateDevice 1024x768 windowed 0"});
    EXPECT_EQ(Lines("SetRenderState Ambient"), std::vector<std::string>{"SetRenderState Ambient 4278848031"});
    EXPECT_EQ(Lines("LightEnable"), (std::vector<std::string>{"LightEnable 0 1", "LightEnable 1 1", "LightEnable 2 1"}));
    EXPECT_EQ(Lines("CreateFont"), (std::vector<std::string>{"CreateFont font:1 20 400 Arial",
                                                            "CreateFont font:2 22 700 Century Gothic",
                                                            "CreateFont font:3 32 700 Arial"}));
    EXPECT_EQ(Lines("SetFVF"), std::vector<std::string>{"SetFVF 0x1D2"});
    // Init creates the log file even on success, but writes to it only on failure.
    EXPECT_TRUE(std::filesystem::exists("KRV_Direct3D.log"));
    EXPECT_TRUE(rt::ReadLines("KRV_Direct3D.log").empty()) << "only failures write";
    // After Init the cache holds just the error texture, in slot 0, under its Visuals path.
    ASSERT_EQ(r->GetTextureCount(), 1);
    EXPECT_STREQ(r->GetTextureEntry(0)->szName, "Visuals/error.bmp");
    const plat::gfx::PresentParameters& p = r->GetPresentParams();
    EXPECT_TRUE(p.enableAutoDepthStencil);
    EXPECT_EQ(p.autoDepthStencilFormat, uint32_t(plat::gfx::kFormatD16));
    EXPECT_FALSE(p.windowed);

    // The red point light sits where the fire burns and reaches 8 units.
    const plat::gfx::Light& red = r->GetLight(1);
    EXPECT_EQ(red.type, plat::gfx::LightType::Point);
    EXPECT_EQ(red.position, Vec3(-27, 5, 15));
    EXPECT_FLOAT_EQ(red.range, 8.0f);

    // The log is cleared first, so an empty log proves that a repeated Init issues no device call
    // at all.
    rec::ClearLog();
    EXPECT_TRUE(r->Init(nullptr, false, 1024, 768));
    EXPECT_TRUE(rec::Log().empty()) << "a second Init must not touch the device";
}

// Each case fails one stage of Init and expects one message box, one log line with the same text,
// and null object and device pointers. The old log is removed and the singleton released between
// cases, so each case starts fresh and the log holds only its own line.
TEST_F(RendererTest, InitFailuresShowTheBoxAndLogTheLine) {
    struct Case {
        const char* failing;
        const char* text;
    } cases[] = {
        {"CreateSystem", "Failed to Create Direct3D Object"},
        {"CreateDevice", "Failed to Create Direct3D Device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        std::remove("KRV_Direct3D.log");
        plat::headless::ClearMessageBoxLog();
        rec::ClearFailures();
        rec::FailCalls(c.failing);
        CDirect3D* r = CDirect3D::GetInstance();
        EXPECT_FALSE(r->Init(nullptr, false, 1024, 768));
        EXPECT_EQ(r->GetDevice(), nullptr);
        EXPECT_EQ(r->GetD3D(), nullptr);
        ASSERT_EQ(plat::headless::MessageBoxLog().size(), 1u);
        EXPECT_EQ(plat::headless::MessageBoxLog()[0].text, c.text);
        EXPECT_EQ(plat::headless::MessageBoxLog()[0].caption, "Direct3D Error");
        EXPECT_EQ(rt::ReadLines("KRV_Direct3D.log"), std::vector<std::string>{c.text});
        // Without a device every drawing call is harmless.
        r->BeginFrame(1, 2, 3);
        r->DrawText("x", 0, 0, 0xFFFFFFFF, false);
        r->EndFrame();
        EXPECT_EQ(r->LoadTexture("Visuals/error.bmp", nullptr, nullptr, 0), 0);
        r->Shutdown();
        CDirect3D::Release();
    }
}

TEST_F(RendererTest, AFailedLightStaysOffAndInitGoesOn) {
    // Only light 1 fails to set. It is then never enabled, the other two still are, and Init still
    // succeeds.
    rec::FailCalls("SetLight 1");
    CDirect3D* r = CDirect3D::GetInstance();
    EXPECT_TRUE(r->Init(nullptr, false, 1024, 768));
    EXPECT_EQ(Lines("LightEnable"), (std::vector<std::string>{"LightEnable 0 1", "LightEnable 2 1"}));
}

// Each channel keeps only its low 8 bits: 300 becomes 0x2C, -1 becomes 0xFF, and 256 becomes 0x00,
// giving the cases' Clear colours.
TEST_F(RendererTest, FrameClearsOnceAndKeepsLowColourBits) {
    CDirect3D* r = InitRenderer();
    struct Case {
        int red, green, blue;
        const char* clear;
    } cases[] = {
        {300, 0, 0, "Clear 3 0xFF2C0000 1 0"},
        {30, 30, 60, "Clear 3 0xFF1E1E3C 1 0"},
        {-1, 256, 255, "Clear 3 0xFFFF00FF 1 0"},
    };
    for (const Case& c : cases) {
        rec::ClearLog();
        r->BeginFrame(c.red, c.green, c.blue);
        // The second BeginFrame inside a scene and the second EndFrame outside one must add no
        // line, so the log shows exactly one Clear, BeginScene, EndScene and Present.
        r->BeginFrame(0, 0, 0);  // already in the scene: nothing
        EXPECT_TRUE(r->IsInScene());
        r->EndFrame();
        r->EndFrame();  // no scene: nothing
        EXPECT_EQ(rec::Log(), (std::vector<std::string>{c.clear, "BeginScene", "EndScene", "Present"}));
    }
}

TEST_F(RendererTest, TextGoesToTheChosenFontUnclipped) {
    CDirect3D* r = InitRenderer();
    // The last argument selects font:2 instead of font:1. Whatever the start point, the text
    // rectangle always extends to the 1024x768 screen size.
    r->DrawText("Ready", 1000, 760, 0xFF00FF00, false);
    r->DrawText("Host", 10, 20, 0xFFFF0000, true);
    EXPECT_EQ(rec::Log(), (std::vector<std::string>{
                              "DrawText font:1 \"Ready\" 1000 760 1024 768 0x100 0xFF00FF00",
                              "DrawText font:2 \"Host\" 10 20 1024 768 0x100 0xFFFF0000",
                          }));
}

TEST_F(RendererTest, ShutdownReleasesEveryTextureAndTheDevice) {
    CDirect3D* r = InitRenderer();
    rt::WriteFile("a.bmp", rt::SolidBmp(2, 2, 0x00FF00));
    rt::WriteFile("b.bmp", rt::SolidBmp(2, 2, 0x0000FF));
    r->LoadTexture("a.bmp", nullptr, nullptr, 0);
    r->LoadTexture("b.bmp", nullptr, nullptr, 0);
    r->Shutdown();
    // Three texture releases cover the two loads plus the error texture. The three fonts created
    // by Init are released as well.
    EXPECT_EQ(Count("ReleaseTexture"), 3);
    EXPECT_EQ(Count("ReleaseDevice"), 1);
    EXPECT_EQ(Count("ReleaseFont"), 3);
    EXPECT_EQ(r->GetDevice(), nullptr);
    EXPECT_EQ(r->GetTextureCount(), 0);
    EXPECT_FALSE(r->IsInitialised());
}

// ---- texture cache ----

TEST_F(RendererTest, LookupIgnoresCaseAndReadsNoFileTwice) {
    // The file is deleted before the second lookup, so a successful second lookup proves a cache
    // hit that read nothing. That hit also leaves the size outputs untouched.
    CDirect3D* r = InitRenderer();
    rt::WriteFile("Visuals/a.bmp", rt::SolidBmp(4, 4, 0x123456));
    int first = r->LoadTexture("Visuals\\a.bmp", nullptr, nullptr, 0);
    EXPECT_EQ(first, 1);
    std::filesystem::remove("Visuals/a.bmp");
    int w = -1, h = -1;
    EXPECT_EQ(r->LoadTexture("VISUALS\\A.BMP", &w, &h, 0), first);
    EXPECT_EQ(w, -1) << "a cache hit reports no size";
    EXPECT_EQ(Count("CreateTexture"), 1);
}

TEST_F(RendererTest, NamesFoundOnlyBelowVisualsKeepTheirOwnName) {
    CDirect3D* r = InitRenderer();
    rt::WriteFile("Visuals/crate.bmp", rt::SolidBmp(3, 5, 0x808080));
    int w = 0, h = 0;
    // The file exists only under Visuals/. It is still found, but its entry keeps the requested
    // name, so a later lookup with different case hits the cache.
    int index = r->LoadTexture("crate.bmp", &w, &h, 0);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 5);
    EXPECT_STREQ(r->GetTextureEntry(index)->szName, "crate.bmp");
    EXPECT_EQ(r->LoadTexture("CRATE.BMP", nullptr, nullptr, 0), index);
}

TEST_F(RendererTest, MissingAndBadFilesGiveTheErrorTextureAndOneLogLineEach) {
    CDirect3D* r = InitRenderer();
    std::vector<uint32_t> pixels(64 * 64, 0xFF336699);
    std::vector<uint8_t> jpeg = plat::gfx::offscreen::EncodeJpeg(64, 64, pixels, 90);
    std::vector<uint8_t> png = plat::gfx::offscreen::EncodePng(64, 64, pixels);
    std::vector<uint8_t> bmp = rt::SolidBmp(64, 64, 0x336699);
    // The header announces a 64x64 24-bit image, but only three pixel bytes follow it.
    std::vector<uint8_t> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 64, 0, 24, 0, 1, 2, 3};
    // Each encoded file is cut to its first half, so decoding fails partway through the data.
    auto half = [](const std::vector<uint8_t>& b) { return std::vector<uint8_t>(b.begin(), b.begin() + std::ptrdiff_t(b.size() / 2)); };
    rt::WriteFile("cut.jpg", half(jpeg));
    rt::WriteFile("cut.png", half(png));
    rt::WriteFile("cut.bmp", half(bmp));
    rt::WriteFile("cut.tga", tga);
    std::string tooLong(120, 'x');
    const char* names[] = {"nothing.bmp", "nothing.bmp", "cut.jpg", "cut.png", "cut.bmp", "cut.tga", tooLong.c_str()};
    // Every failure returns index 0 and leaves the caller's 7 and 9 alone. Failures are not
    // cached: nothing.bmp is looked up twice and logged twice.
    for (const char* n : names) {
        int w = 7, h = 9;
        EXPECT_EQ(r->LoadTexture(n, &w, &h, 0), 0) << n;
        EXPECT_EQ(w, 7);
        EXPECT_EQ(h, 9);
    }
    // A null name also returns 0, but adds no log line: the seven lines expected below match the
    // seven names exactly.
    EXPECT_EQ(r->LoadTexture(nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(rt::ReadLines("KRV_Texture.log"),
              (std::vector<std::string>{"nothing.bmp - Texture not found.", "nothing.bmp - Texture not found.",
                                        "cut.jpg - Texture not found.", "cut.png - Texture not found.",
                                        "cut.bmp - Texture not found.", "cut.tga - Texture not found.",
                                        tooLong + " - Texture not found."}));
    // No failed load takes a slot; only the error texture remains.
    EXPECT_EQ(r->GetTextureCount(), 1);
}

// Without its file the error texture is made in code: index 0 never goes to
// a real image, which would then be drawn wherever a load failed.
TEST_F(RendererTest, WithoutTheErrorImageIndexZeroIsAMadeErrorTexture) {
    std::filesystem::remove("Visuals/error.bmp");
    CDirect3D* r = InitRenderer();
    ASSERT_EQ(r->GetTextureCount(), 1);
    EXPECT_STREQ(r->GetTextureEntry(0)->szName, "Visuals/error.bmp");
    ASSERT_NE(r->GetTexture(0), nullptr);
    // The made texture is 8 pixels wide, and a later real image gets its own slot 1 instead of
    // sharing slot 0.
    EXPECT_EQ(r->GetTexture(0)->Width(), 8);
    rt::WriteFile("menu.bmp", rt::SolidBmp(2, 2, 0x010203));
    EXPECT_EQ(r->LoadTexture("menu.bmp", nullptr, nullptr, 0), 1);
    EXPECT_EQ(r->LoadTexture("missing.bmp", nullptr, nullptr, 0), 0);
    EXPECT_NE(r->GetTexture(0), r->GetTexture(1));
}

// When even the made texture cannot be created, slot 0 stays the error
// texture's: a later image takes a slot of its own.
TEST_F(RendererTest, AnEmptyErrorSlotIsNotHandedToTheNextImage) {
    std::filesystem::remove("Visuals/error.bmp");
    // Only the first CreateTexture fails, and that call is the error texture's. Slot 0 is counted
    // but left null, and menu.bmp still goes to slot 1.
    rec::FailCalls("CreateTexture", 1);
    CDirect3D* r = InitRenderer();
    ASSERT_EQ(r->GetTextureCount(), 1);
    EXPECT_EQ(r->GetTexture(0), nullptr);
    rt::WriteFile("menu.bmp", rt::SolidBmp(2, 2, 0x010203));
    EXPECT_EQ(r->LoadTexture("menu.bmp", nullptr, nullptr, 0), 1);
}

TEST_F(RendererTest, SetTextureSkipsTheBoundIndexAndReleasedSlotsAreReused) {
    CDirect3D* r = InitRenderer();
    for (const char* n : {"t1.bmp", "t2.bmp", "t3.bmp", "t4.bmp"}) rt::WriteFile(n, rt::SolidBmp(2, 2, 0x111111));
    // The three loads fill slots 1 to 3 after the error texture.
    for (const char* n : {"t1.bmp", "t2.bmp", "t3.bmp"}) r->LoadTexture(n, nullptr, nullptr, 0);
    rec::ClearLog();

    EXPECT_TRUE(r->SetTexture(2));
    // Binding the already bound index returns false and issues no device call. ResetCurrentTexture
    // forgets the binding, so the next bind reaches the device again.
    EXPECT_FALSE(r->SetTexture(2));
    EXPECT_EQ(Count("SetTexture 0"), 1);
    r->ResetCurrentTexture();
    EXPECT_TRUE(r->SetTexture(2));
    EXPECT_EQ(Count("SetTexture 0"), 2);
    // Index 4 is past the three loaded slots, so it is rejected, like -1.
    EXPECT_FALSE(r->SetTexture(4));
    EXPECT_FALSE(r->SetTexture(-1));

    // A released slot cannot be bound and leaves the current binding at 2. The next new image, t4,
    // reuses slot 3, so the count stays at 4.
    r->ReleaseTexture(3);
    EXPECT_FALSE(r->SetTexture(3));
    EXPECT_EQ(r->GetCurrentTexture(), 2);
    EXPECT_EQ(r->GetTexture(3), nullptr);
    EXPECT_EQ(r->GetTexture(99), nullptr);
    EXPECT_EQ(r->LoadTexture("t4.bmp", nullptr, nullptr, 0), 3);
    EXPECT_STREQ(r->GetTextureEntry(3)->szName, "t4.bmp");
    EXPECT_EQ(r->GetTextureCount(), 4);

    // Releasing slot 0 is ignored, so the error texture stays available.
    r->ReleaseTexture(0);
    EXPECT_NE(r->GetTexture(0), nullptr);
    EXPECT_TRUE(r->SetTexture(0));
}

TEST_F(RendererTest, SizeOutputsAreTheFileSize) {
    CDirect3D* r = InitRenderer();
    rt::WriteFile("wide.bmp", rt::SolidBmp(640, 480, 0x000000));
    int w = 0, h = 0;
    r->LoadTexture("wide.bmp", &w, &h, 0);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // The reported size and the created texture size both equal the file's 640x480.
    EXPECT_EQ(Lines("CreateTexture"), std::vector<std::string>{"CreateTexture 640x480"});
}

TEST_F(RendererTest, ProfileStatsShowTheNameAndTotalsInTheStatsFont) {
    CDirect3D* r = InitRenderer();
    CProfileIO* profiles = CProfileIO::GetInstance();
    profiles->AddProfile("Tester");
    int index = profiles->GetProfileCount() - 1;
    PlayerProfile* p = profiles->GetProfile(index);
    p->m_nWins1 = 3;
    p->m_nWins2 = 4;
    p->m_nLosses1 = 0;
    p->m_nLosses2 = 2;
    // The name is drawn at y 220, wins 3 + 4 = 7 at y 350, and losses 0 + 2 = 2 at y 475. All
    // three use font:3 at x 325.
    r->DrawProfileStats(index, 0xFFFFFFFF);
    r->DrawProfileStats(index + 5, 0xFFFFFFFF);  // no such profile: nothing
    EXPECT_EQ(plat::gfx::recording::Log(),
              (std::vector<std::string>{"DrawText font:3 \"Tester\" 325 220 1024 768 0x100 0xFFFFFFFF",
                                        "DrawText font:3 \"7\" 325 350 1024 768 0x100 0xFFFFFFFF",
                                        "DrawText font:3 \"2\" 325 475 1024 768 0x100 0xFFFFFFFF"}));
    profiles->Shutdown();
    CProfileIO::Release();
}

// Counters come from the profile file and may stand anywhere in their range:
// the totals are the exact sums, as wide as they get.
TEST_F(RendererTest, ProfileTotalsAreExactAtTheCountersLimits) {
    // The losses take the wins' values in swapped order, so both totals are the same sum and one
    // expected string checks both lines. For example, INT32_MAX + 1 is 2147483648, which does not
    // fit in an int32_t.
    struct Case {
        int32_t first, second;
        const char* total;
    } cases[] = {
        {INT32_MAX, INT32_MAX, "4294967294"},
        {INT32_MAX, 1, "2147483648"},
        {INT32_MIN, INT32_MIN, "-4294967296"},
        {INT32_MAX, INT32_MIN, "-1"},
    };
    CDirect3D* r = InitRenderer();
    CProfileIO* profiles = CProfileIO::GetInstance();
    PlayerProfile* p = profiles->GetProfile(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        p->m_nWins1 = c.first;
        p->m_nWins2 = c.second;
        p->m_nLosses1 = c.second;
        p->m_nLosses2 = c.first;
        plat::gfx::recording::ClearLog();
        r->DrawProfileStats(0, 0xFFFFFFFF);
        const std::vector<std::string> log = plat::gfx::recording::Log();
        ASSERT_EQ(log.size(), 3u);
        const std::string line = std::string("DrawText font:3 \"") + c.total + "\" 325 ";
        EXPECT_EQ(log[1], line + "350 1024 768 0x100 0xFFFFFFFF");
        EXPECT_EQ(log[2], line + "475 1024 768 0x100 0xFFFFFFFF");
    }
    profiles->Shutdown();
    CProfileIO::Release();
}

}  // namespace
