// The battle HUD through the recording device: which image is drawn where,
// with which alpha and source rows, for the figure, the fatigue bar, the
// overlays and the banners; and the developer key L.
#include <filesystem>
#include <sstream>

#include "frontend/Hud.h"
#include "platform/gfx/Recording.h"
#include "render/Bitmap.h"
#include "render/Direct3D.h"
#include "tests/combat/CombatTestSupport.h"

namespace {

using namespace ct;

// One sprite draw read back from the recording log: the file the texture was loaded from, the
// position truncated to whole pixels, the alpha taken from the colour's top byte, and the source
// rectangle kept as the logged text.
struct Drawn {
    std::string file;
    int x = 0, y = 0;
    int alpha = 0;
    std::string source;
};

class Hud : public CombatTest {
protected:
    void SetUp() override {
        CombatTest::SetUp();
        // These tests need the sample images, so without the red outline file they are skipped
        // instead of failing.
        if (!std::filesystem::exists(std::string(KRV_RUN_DIR) + "/Visuals/Sarn.Red.tga"))
            GTEST_SKIP() << "no sample content";
        // The link named Visuals in the working directory lets the HUD's relative image paths
        // reach the sample content.
        std::filesystem::create_directory_symlink(std::string(KRV_RUN_DIR) + "/Visuals", "Visuals");
        // The recording device goes in before the renderer starts, so that each sprite draw lands
        // in the log that Draws reads.
        plat::gfx::recording::Install();
        ASSERT_TRUE(CDirect3D::GetInstance()->Init(nullptr, false, 1024, 768));
        CBitmapMgr::GetInstance();
        m_hud = CHud::GetInstance();
    }
    // Each singleton is released only if it exists, in the reverse order of SetUp, because a
    // skipped SetUp returns before creating them; the recording device is removed with the
    // renderer since both are set up together.
    void TearDown() override {
        if (CHud::Exists()) {
            CHud::GetInstance()->FreeImages();
            CHud::Release();
        }
        if (CBitmapMgr::Exists()) {
            CBitmapMgr::GetInstance()->ReleaseAll();
            CBitmapMgr::Release();
        }
        if (CDirect3D::Exists()) {
            CDirect3D::GetInstance()->Shutdown();
            CDirect3D::Release();
            plat::gfx::recording::Uninstall();
        }
        CombatTest::TearDown();
    }
    // What one call drew, in order.
    std::vector<Drawn> Draws(void (CHud::*render)()) {
        // The log is cleared first so that only the draws of this one call are parsed.
        plat::gfx::recording::ClearLog();
        (m_hud->*render)();
        std::vector<Drawn> out;
        const CDirect3D* r = CDirect3D::GetInstance();
        for (const std::string& line : plat::gfx::recording::Log()) {
            // rfind with position 0 is a prefix test: only lines starting with "SpriteDraw "
            // count, and all other log lines are skipped.
            if (line.rfind("SpriteDraw ", 0) != 0) continue;
            Drawn d;
            // The texture id follows " tex:" (5 characters), and atoi stops at the first character
            // that is not a digit.
            const int tex = std::atoi(line.c_str() + line.find(" tex:") + 5);
            // The renderer's texture table is scanned to map the id back to the name it was loaded
            // under; if no entry matches, file stays empty and Find will not return this draw.
            for (int i = 0; i < r->GetTextureCount(); ++i) {
                const TextureEntry* e = r->GetTextureEntry(i);
                if (e && e->pTexture && e->pTexture->Id() == tex) d.file = e->szName;
            }
            // The source text is everything between " src " and " pos ", and the 5 skips the
            // marker itself.
            const size_t src = line.find(" src ") + 5, pos = line.find(" pos ");
            d.source = line.substr(src, pos - src);
            std::istringstream in(line.substr(pos + 5));
            std::string word, colour;
            double x = 0, y = 0;
            in >> x >> y >> word >> colour;
            d.x = int(x);
            d.y = int(y);
            // The alpha is the top byte of the hex colour, so 0xAF000000 >> 24 gives 175.
            d.alpha = int(std::stoul(colour, nullptr, 16) >> 24);
            out.push_back(d);
        }
        return out;
    }
    static const Drawn* Find(const std::vector<Drawn>& draws, const std::string& file) {
        for (const Drawn& d : draws)
            if (d.file == file) return &d;
        return nullptr;
    }
    CHud* m_hud = nullptr;
};

// The expected alphas work out to five per point of health. Yellow is capped at 255, so 50 gives
// 250 and 51 gives 255. Blue counts only the points above 50, so 51 gives 5, 100 gives 250, and
// 75.9 counts as 75 for 125. At 50 or below, blue is not drawn at all.
TEST_F(Hud, PartsFadeWithTheirHealth) {
    // Health: head 0, body 100, right arm 51, left arm 50, right leg 75.9, left leg 30.
    p1.SetHealth(0.0f, 100.0f, 51.0f, 50.0f, 75.9f, 30.0f, 1.0f, 1.0f);
    m_hud->LoadImages();
    const std::vector<Drawn> d = Draws(&CHud::RenderPlayer);
    const Drawn* red = Find(d, "Visuals\\Sarn.Red.tga");
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->alpha, 175);
    // The parts are checked as offsets from the red outline, so the test does not depend on where
    // the figure sits on screen.
    const int x0 = red->x, y0 = red->y;
    struct Case {
        const char* file;
        int dx, dy;
        int alpha;  // -1: not drawn
    } cases[] = {
        {"Visuals\\Sarn.Yellow.torso.tga", 51, 43, 255},   {"Visuals\\Sarn.Blue.torso.tga", 51, 43, 250},
        {"Visuals\\Sarn.Yellow.RightArm.tga", 0, 46, 255}, {"Visuals\\Sarn.Blue.RightArm.tga", 0, 46, 5},
        {"Visuals\\Sarn.Yellow.LeftArm.tga", 90, 45, 250}, {"Visuals\\Sarn.Blue.LeftArm.tga", 0, 0, -1},
        {"Visuals\\Sarn.Yellow.Head.tga", 59, 5, 0},       {"Visuals\\Sarn.Blue.Head.tga", 0, 0, -1},
        {"Visuals\\Sarn.Yellow.RightLeg.tga", 49, 109, 255}, {"Visuals\\Sarn.Blue.RightLeg.tga", 49, 109, 125},
        {"Visuals\\Sarn.Yellow.LeftLeg.tga", 72, 110, 150},  {"Visuals\\Sarn.Blue.LeftLeg.tga", 0, 0, -1},
    };
    for (const Case& c : cases) {
        const Drawn* p = Find(d, c.file);
        if (c.alpha < 0) {
            EXPECT_EQ(p, nullptr) << c.file;
            continue;
        }
        ASSERT_NE(p, nullptr) << c.file;
        EXPECT_EQ(p->x - x0, c.dx) << c.file;
        EXPECT_EQ(p->y - y0, c.dy) << c.file;
        EXPECT_EQ(p->alpha, c.alpha) << c.file;
    }
}

TEST_F(Hud, TheFatigueBarLosesItsTopAndTheOutlineMarksTheCeiling) {
    // The expected values follow t1 = 260 − 200 × fatigue for the bar's top source row (0.5 gives
    // 160) and t2 = 268 − 200 × maxFatigue for the outline (0.9 gives 88). Values beyond 0 and 1
    // clamp, as the ±1e30 rows show.
    struct Case {
        float fatigue, maxFatigue;
        int t1, t2;
    } cases[] = {{1.0f, 1.0f, 60, 68},     {0.0f, 1.0f, 260, 68},      {0.5f, 0.5f, 160, 168},
                 {0.75f, 0.9f, 110, 88},   {1e30f, 1e30f, 60, 68},     {-1e30f, -1e30f, 260, 268},
                 {5.0f, -0.5f, 60, 268}};
    m_hud->LoadImages();
    for (const Case& c : cases) {
        p1.SetHealth(100, 100, 100, 100, 100, 100, c.fatigue, c.maxFatigue);
        const std::vector<Drawn> d = Draws(&CHud::RenderPlayer);
        const Drawn* red = Find(d, "Visuals\\Sarn.Red.tga");
        const Drawn* bar = Find(d, "Visuals\\ColorBar.tga");
        const Drawn* bottom = Find(d, "Visuals\\Outline.Bottom.tga");
        const Drawn* top = Find(d, "Visuals\\Outline.Top.tga");
        ASSERT_TRUE(red && bar && bottom && top);
        // The bar is drawn cropped from row t1, so subtracting t1 gives where its row 0 would sit;
        // the outline offsets are measured from that same origin.
        const int barY = bar->y - c.t1;
        EXPECT_EQ(bar->alpha, 175);
        // This keeps the source text up to its second space, which is the first two words: the
        // rectangle's left edge 0 and its top row.
        EXPECT_EQ(bar->source.substr(0, bar->source.find(' ', bar->source.find(' ') + 1)), "0 " + std::to_string(c.t1));
        EXPECT_EQ(bottom->y, barY + c.t2) << c.maxFatigue;
        // Searching from index 2 skips the "0 " at the start, so the cut falls at the second
        // space.
        EXPECT_EQ(bottom->source.substr(0, bottom->source.find(' ', 2)), "0 " + std::to_string(c.t2));
        // The top outline sits 10 pixels above the bottom one and is drawn whole, with no source
        // rectangle.
        EXPECT_EQ(top->y, barY + c.t2 - 10);
        EXPECT_EQ(top->source, "null");
        EXPECT_EQ(bottom->alpha, 255);
        // Left of the figure, on the bottom edge's margin.
        EXPECT_EQ(bar->x, bottom->x);
        EXPECT_LT(bar->x, red->x);
    }
}

// The grid shows only in camera mode 2 and the controls only in mode 0. The banners show only in
// mode 3, where this station's fall means a loss even when both fighters fall. Everything shown is
// drawn at alpha 128.
TEST_F(Hud, OverlaysAndBanners) {
    struct Case {
        const char* name;
        bool grid, controls;
        int cameraMode;
        int8_t state1, state2;
        std::vector<std::string> shown, hidden;
    } cases[] = {
        {"grid in the combat camera", true, false, 2, 0, 0, {"Visuals\\combatgrid.tga"}, {"Visuals\\QZ_Controls.bmp"}},
        {"grid flag in free look", true, false, 1, 0, 0, {}, {"Visuals\\combatgrid.tga"}},
        {"controls in free flight", false, true, 0, 0, 0, {"Visuals\\QZ_Controls.bmp"}, {"Visuals\\combatgrid.tga"}},
        {"the other falls", false, false, 3, 0, FS_DEAD, {"Visuals\\YouWin.tga"}, {"Visuals\\YouLose.tga"}},
        {"this station falls", false, false, 3, FS_DEAD, 0, {"Visuals\\YouLose.tga"}, {"Visuals\\YouWin.tga"}},
        {"both fall", false, false, 3, FS_DEAD, FS_DEAD, {"Visuals\\YouLose.tga"}, {"Visuals\\YouWin.tga"}},
        {"nobody falls", false, false, 2, 0, 0, {}, {"Visuals\\YouLose.tga", "Visuals\\YouWin.tga"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_hud->LoadImages();
        // Each case expects both flags to be off again after LoadImages, even though the previous
        // case set them.
        EXPECT_FALSE(m_hud->GetShowGrid() || m_hud->GetShowControls());
        m_hud->SetShowGrid(c.grid);
        m_hud->SetShowControls(c.controls);
        CCameraManager::GetInstance()->SetMode(c.cameraMode);
        p1.SetState(c.state1);
        p2.SetState(c.state2);
        const std::vector<Drawn> d = Draws(&CHud::RenderPlayer);
        for (const std::string& f : c.shown) {
            const Drawn* p = Find(d, f);
            ASSERT_NE(p, nullptr) << f;
            EXPECT_EQ(p->alpha, 128);
            // The banners are the files with "You" in the name; they are centred at (376, 334),
            // while the overlays start at the origin.
            const bool banner = f.find("You") != std::string::npos;
            EXPECT_EQ(p->x, banner ? 376 : 0);
            EXPECT_EQ(p->y, banner ? 334 : 0);
        }
        for (const std::string& f : c.hidden) EXPECT_EQ(Find(d, f), nullptr) << f;
    }
}

// The opponent's figure uses the images of its own character type, even when both fighters share
// it. A type without an image set draws nothing at all.
TEST_F(Hud, TheOpponentFigureSitsLeftAndSharesImagesWithTheSameCharacter) {
    struct Case {
        int type1, type2;
        const char* red;  // the opponent's outline, or null for none
    } cases[] = {{1, 2, "Visuals\\Kelv.Red.tga"}, {2, 2, "Visuals\\Kelv.Red.tga"}, {1, 3, nullptr}};
    for (const Case& c : cases) {
        p1.Init(c.type1, plat::MatIdentity());
        p2.Init(c.type2, plat::MatTranslation(0, 0, 5));
        // Sixty damage leaves a head health of 40, which means a yellow alpha of 40 × 5 = 200 and
        // no blue.
        p2.DamageHead(60);
        m_hud->LoadImages();
        const std::vector<Drawn> d = Draws(&CHud::RenderOpponent);
        if (!c.red) {
            EXPECT_TRUE(d.empty()) << c.type2;
            continue;
        }
        const Drawn* red = Find(d, c.red);
        ASSERT_NE(red, nullptr);
        EXPECT_EQ(red->x, 10);
        const Drawn* head = Find(d, "Visuals\\Kelv.Yellow.Head.tga");
        ASSERT_NE(head, nullptr);
        EXPECT_EQ(head->x, 10 + 60);
        EXPECT_EQ(head->alpha, 200);
        // The count is one red outline, six yellow parts, and blue for the five parts still above
        // 50.
        EXPECT_EQ(d.size(), 1u + 6u + 5u);  // only the head has no blue left
    }
}

// Type 3 has no image set, so none of the figure's images are drawn, but the fatigue bar still is.
TEST_F(Hud, AFighterWithoutABodyPartSetGetsNoFigure) {
    p1.Init(3, plat::MatIdentity());
    m_hud->LoadImages();
    const std::vector<Drawn> d = Draws(&CHud::RenderPlayer);
    for (const Drawn& x : d) EXPECT_EQ(x.file.find("Sarn"), std::string::npos) << x.file;
    EXPECT_NE(Find(d, "Visuals\\ColorBar.tga"), nullptr);
}

// While L is held, each RenderPlayer call costs 1 head health and 0.005 maximum fatigue, so three
// calls give 97 and 0.985; once L is released, nothing more is taken.
TEST_F(Hud, HoldingLCostsHeadHealthOncePerCall) {
    m_hud->LoadImages();
    hl::SetAsyncKey(plat::kVkL, true);
    for (int i = 0; i < 3; ++i) Draws(&CHud::RenderPlayer);
    EXPECT_FLOAT_EQ(p1.GetHead(), 97.0f);
    EXPECT_FLOAT_EQ(p1.GetMaxFatigue(), 1.0f - 3 * 0.005f);
    hl::SetAsyncKey(plat::kVkL, false);
    Draws(&CHud::RenderPlayer);
    EXPECT_FLOAT_EQ(p1.GetHead(), 97.0f);
}

}  // namespace
