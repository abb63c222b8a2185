// Images decode with the game's decoders at the sizes the screens and the HUD
// lay out, buttons sit on the hot spots, and text positions are clear.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "platform/gfx/Image.h"
#include "tests/content/ContentFiles.h"

namespace content_test {
namespace {

using plat::gfx::Image;

// Resolves the game path with RunPath, reads the file and decodes it into img. Both failures are
// non-fatal expectations that name the game path, so the test goes on and the caller gets img as
// the decoder left it; size or pixel checks on it then fail as well.
Image Decode(const std::string& gamePath) {
    Image img;
    const std::string path = RunPath(gamePath);
    EXPECT_FALSE(path.empty()) << gamePath;
    const auto bytes = ReadBytes(path);
    std::string error;
    EXPECT_TRUE(plat::gfx::DecodeImage(bytes.data(), bytes.size(), &img, &error)) << gamePath << ": " << error;
    return img;
}

// One pixel as four channels, each scaled to 0..1.
struct Px {
    float r, g, b, a;
    // Weighted luminance. The weights sum to 1, so white gives 1.0 and black gives 0.
    float Lum() const { return 0.3f * r + 0.59f * g + 0.11f * b; }
};
// Reads pixel (x, y) from the row-major pixels, width entries per row, with no bounds check, so
// callers must keep x in [0, width) and y in [0, height). Each 32-bit value holds alpha in the top
// byte, then red, green and blue; 0x80FF0000 gives r 1, g 0, b 0 and a about 0.5.
Px At(const Image& img, int x, int y) {
    const uint32_t p = img.pixels[size_t(y) * size_t(img.width) + size_t(x)];
    return {float((p >> 16) & 255) / 255, float((p >> 8) & 255) / 255, float(p & 255) / 255, float(p >> 24) / 255};
}
// Warm yellow: red above 0.39 and well above blue, and green above blue. (0.8, 0.6, 0.2) passes;
// white and greys fail because their blue equals their red.
bool Gold(const Px& p) { return p.r > 0.39f && p.r > p.b + 0.2f && p.g > p.b + 0.1f; }
// The colour key, allowing each channel to sit up to about 12 of 255 away from full magenta.
bool Magenta(const Px& p) { return p.r > 0.95f && p.g < 0.05f && p.b > 0.95f; }

// Each listed image must decode to exactly the width and height given beside it.
TEST(ContentImages, DecodeAtTheSizesTheyAreDrawnWith) {
    struct Case {
        const char* path;
        int w, h;
    };
    const Case cases[] = {
        {"Visuals\\QZ_KestrivalSPLASH.jpg", 1024, 768}, {"Visuals\\QZ_Temp_Menu.jpg", 1024, 768},
        {"Visuals\\Lobby.Outline.jpg", 1024, 768},       {"Visuals\\ERROR_Screen.jpg", 1024, 768},
        {"Visuals\\QZ_Profile_Menu.jpg", 1024, 768},     {"Visuals\\QZ_Credits.jpg", 1024, 768},
        {"Visuals\\QZ_BattleInit.jpg", 1024, 768},       {"Visuals\\QZ_BattleShutdown.jpg", 1024, 768},
        {"visuals\\Host.Pressed.jpg", 215, 140},         {"visuals\\Host.MouseOver.jpg", 215, 140},
        {"visuals\\Join.Pressed.jpg", 215, 140},         {"visuals\\Join.MouseOver.jpg", 215, 140},
        {"visuals\\Return.MouseOver.jpg", 215, 140},     {"visuals\\Sarn.On.jpg", 188, 198},
        {"visuals\\Sarn.MouseOver.jpg", 188, 198},       {"visuals\\Sarn.Pressed.jpg", 188, 198},
        {"visuals\\Kelv.On.jpg", 188, 198},              {"visuals\\Kelv.MouseOver.jpg", 188, 198},
        {"visuals\\Kelv.Pressed.jpg", 188, 198},         {"visuals\\Play.On.jpg", 460, 115},
        {"visuals\\Play.MouseOver.jpg", 460, 115},       {"Visuals\\cursor.bmp", 32, 32},
        {"Visuals\\combatgrid.tga", 1024, 768},          {"Visuals\\QZ_Controls.bmp", 1024, 768},
        {"Visuals\\YouWin.tga", 272, 100},               {"Visuals\\YouLose.tga", 272, 100},
        {"Visuals\\QZ_particle.bmp", 64, 64},            {"Visuals\\QZ_smoke.bmp", 64, 64},
        {"Visuals\\QZ_water.bmp", 64, 64},               {"Visuals\\QZ_spark.bmp", 64, 64},
        {"Visuals/error.bmp", 64, 64}};
    // Each case is checked on its own, with its path in the message, so one wrong size does not
    // hide the rest.
    for (const Case& c : cases) {
        const Image img = Decode(c.path);
        EXPECT_EQ(img.width, c.w) << c.path;
        EXPECT_EQ(img.height, c.h) << c.path;
    }
}

TEST(ContentImages, FatigueBarFitsItsRowsAndTheOutlineMatchesIt) {
    const Image bar = Decode("Visuals\\ColorBar.tga"), bottom = Decode("Visuals\\Outline.Bottom.tga");
    const Image top = Decode("Visuals\\Outline.Top.tga");
    // Row 260 must exist so the filled range fits and the sample at row 259 can be read.
    EXPECT_GE(bar.height, 261);
    // Both outline images share the bar's width; only the bottom one must also share its height.
    EXPECT_EQ(bottom.width, bar.width);
    EXPECT_EQ(bottom.height, bar.height);
    EXPECT_EQ(top.width, bar.width);
    // Rows 60 (fresh) to 260 (spent) are filled: green at the top, red at the bottom.
    const Px fresh = At(bar, bar.width / 2, 61), spent = At(bar, bar.width / 2, 259);
    // Only the fresh end is checked for full cover; at both ends the colour is judged by which
    // channel dominates.
    EXPECT_GT(fresh.a, 0.99f);
    EXPECT_GT(fresh.g, fresh.r);
    EXPECT_GT(spent.r, spent.g);
}

TEST(ContentImages, BodyPartsLieInsideTheirFigure) {
    struct Part {
        const char* name;
        // Each pair is the x, y offset of the part image inside the fighter's Red image, with one
        // pair per fighter and colour.
        int kelvYellow[2], kelvBlue[2], sarnYellow[2], sarnBlue[2];
    };
    const Part parts[] = {{"torso", {43, 36}, {43, 35}, {51, 43}, {51, 43}},
                          {"RightArm", {0, 51}, {0, 51}, {0, 46}, {0, 46}},
                          {"LeftArm", {98, 50}, {98, 50}, {90, 45}, {90, 45}},
                          {"Head", {60, 0}, {61, 0}, {59, 5}, {59, 5}},
                          {"RightLeg", {37, 128}, {37, 128}, {49, 109}, {49, 109}},
                          {"LeftLeg", {73, 128}, {73, 128}, {72, 110}, {75, 110}}};
    for (const char* who : {"Kelv", "Sarn"}) {
        // The Red image of the same fighter is the frame that every part must fit inside.
        const Image red = Decode(std::string("Visuals\\") + who + ".Red.tga");
        const bool kelv = std::string(who) == "Kelv";
        for (const Part& p : parts)
            for (const char* colour : {"Yellow", "Blue"}) {
                const bool blue = std::string(colour) == "Blue";
                // Picks, from the four pairs in the row, the offset pair for this fighter and
                // colour.
                const int* off = kelv ? (blue ? p.kelvBlue : p.kelvYellow) : (blue ? p.sarnBlue : p.sarnYellow);
                const Image img = Decode(std::string("Visuals\\") + who + "." + colour + "." + p.name + ".tga");
                // Placed at its offset, the part must not run past the Red image. For example,
                // Kelv's Yellow LeftArm at x 98 may be at most red.width - 98 wide.
                EXPECT_LE(off[0] + img.width, red.width) << who << " " << colour << " " << p.name;
                EXPECT_LE(off[1] + img.height, red.height) << who << " " << colour << " " << p.name;
                // Some of it is drawn, and its centre is covered.
                EXPECT_GT(At(img, img.width / 2, img.height / 2).a, 0.99f) << who << " " << colour << " " << p.name;
            }
    }
}

// One screen as the game draws it: a background, images drawn over it at
// their positions, and the hot spots its clicks are tested against.
struct Overlay {
    // Path of the image that is drawn with its top-left corner at x, y of the background.
    const char* image;
    int x, y;
};
struct HotSpot {
    // A rectangle covering columns x to x + w - 1 and rows y to y + h - 1.
    int x, y, w, h;
    bool labelled;  // carries a label or sign that must keep clear of the edges
};
struct Screen {
    const char* name;
    const char* background;
    // Blended in list order, so later overlays cover earlier ones.
    std::vector<Overlay> overlays;
    std::vector<HotSpot> spots;
};

// The overlays blended onto the background by their alpha.
Image Compose(const Screen& s) {
    // Each overlay pixel is mixed into the decoded background per channel as src * a + dst * (255
    // - a). Alpha 255 therefore replaces the background and alpha 0 leaves it unchanged.
    Image out = Decode(s.background);
    for (const Overlay& o : s.overlays) {
        const Image img = Decode(o.image);
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                const int tx = o.x + x, ty = o.y + y;
                // Overlay pixels that hang past the background are dropped rather than written out
                // of range.
                if (tx < 0 || ty < 0 || tx >= out.width || ty >= out.height) continue;
                const uint32_t src = img.pixels[size_t(y) * size_t(img.width) + size_t(x)];
                uint32_t& dst = out.pixels[size_t(ty) * size_t(out.width) + size_t(tx)];
                const uint32_t a = src >> 24;
                // The composed pixel is always opaque, whatever the alpha of either input.
                uint32_t mixed = 0xFF000000u;
                // Shifts 0, 8 and 16 are blue, green and red in the layout that At reads.
                for (int shift : {0, 8, 16}) {
                    // Adding 127 before dividing by 255 rounds to nearest: src 200, a 128 and dst
                    // 100 give (25600 + 12700 + 127) / 255 = 150.
                    const uint32_t c = ((src >> shift & 255) * a + (dst >> shift & 255) * (255 - a) + 127) / 255;
                    mixed |= c << shift;
                }
                dst = mixed;
            }
    }
    return out;
}

// A bright gold pixel. The luminance floor leaves out darker gold such as (0.4, 0.25, 0.05), whose
// luminance is about 0.27.
bool IsFrame(const Px& p) { return Gold(p) && p.Lum() > 0.3f; }

// Every screen that shows buttons, each with the images the game draws on it.
std::vector<Screen> Screens() {
    // A fresh list is built on each call. The lobby hot spots match the button image sizes from
    // the first test (215 x 140, 188 x 198 and 460 x 115). The two character portraits are marked
    // unlabelled, so only their frame is checked. The plain lobby has hot spots but no overlays,
    // so its frames must come from the background alone.
    return {
        {"main menu", "Visuals\\QZ_Temp_Menu.jpg", {},
         {{508, 335, 195, 120, true}, {614, 496, 150, 55, true}, {755, 570, 140, 56, true}, {880, 654, 96, 72, true}}},
        {"profile menu", "Visuals\\QZ_Profile_Menu.jpg", {},
         {{64, 260, 212, 55, true}, {64, 390, 220, 55, true}, {64, 515, 290, 55, true}, {64, 645, 68, 55, true}}},
        {"lobby", "Visuals\\Lobby.Outline.jpg", {},
         {{60, 360, 215, 140, true}, {60, 44, 215, 140, true}, {60, 205, 215, 140, true}}},
        {"lobby, hovering and chosen", "Visuals\\Lobby.Outline.jpg",
         {{"visuals\\Host.MouseOver.jpg", 60, 44}, {"visuals\\Join.MouseOver.jpg", 60, 205},
          {"visuals\\Return.MouseOver.jpg", 60, 360}, {"visuals\\Sarn.Pressed.jpg", 60, 528},
          {"visuals\\Kelv.MouseOver.jpg", 275, 528}, {"visuals\\Play.MouseOver.jpg", 495, 568}},
         {{60, 44, 215, 140, true}, {60, 205, 215, 140, true}, {60, 360, 215, 140, true}, {60, 528, 188, 198, false},
          {275, 528, 188, 198, false}, {495, 568, 460, 115, true}}},
        {"lobby, pressed", "Visuals\\Lobby.Outline.jpg",
         {{"visuals\\Host.Pressed.jpg", 60, 44}, {"visuals\\Sarn.On.jpg", 60, 528}, {"visuals\\Kelv.Pressed.jpg", 275, 528},
          {"visuals\\Play.On.jpg", 495, 568}},
         {{60, 44, 215, 140, true}, {60, 528, 188, 198, false}, {275, 528, 188, 198, false},
          {495, 568, 460, 115, true}}},
        {"credits", "Visuals\\QZ_Credits.jpg", {{"Visuals\\Credits.Return.tga", 485, 477}},
         {{493, 470, 75, 30, true}}},
        // The exit screen shows the credits background and no button at all.
        {"exit", "Visuals\\QZ_Credits.jpg", {}, {}},
    };
}

TEST(ContentImages, EveryDrawnButtonLiesOnItsHotSpotWithItsLabelInside) {
    constexpr int kLabelMargin = 10;  // pixels between a side edge and the label, the frame included
    for (const Screen& screen : Screens()) {
        SCOPED_TRACE(screen.name);
        // The background with every overlay blended on it; all the frame and label checks below
        // read this image.
        const Image img = Compose(screen);
        // True if (x, y) lies in any hot spot of this screen, so a pixel covered by a neighbouring
        // button also counts as inside.
        auto inside = [&](int x, int y) {
            for (const HotSpot& s : screen.spots)
                if (x >= s.x && x < s.x + s.w && y >= s.y && y < s.y + s.h) return true;
            return false;
        };
        // Every pixel that an overlay draws lies on a hot spot: a click on any
        // part of a drawn button is taken.
        for (const Overlay& o : screen.overlays) {
            const Image over = Decode(o.image);
            int outside = 0;
            for (int y = 0; y < over.height; ++y)
                for (int x = 0; x < over.width; ++x)
                    if (At(over, x, y).a > 0.5f && !inside(o.x + x, o.y + y)) ++outside;
            EXPECT_EQ(outside, 0) << o.image << ": pixels drawn off its hot spot";
        }
        for (const HotSpot& s : screen.spots) {
            SCOPED_TRACE(testing::Message() << "hot spot " << s.x << "," << s.y << " " << s.w << "x" << s.h);
            // Where the button is drawn, its frame runs along the inside of its
            // edges, and there is no frame just beyond them.
            const int bottom = s.y + s.h - 2, top = s.y + 1, midY = s.y + s.h / 2, midX = s.x + s.w / 2;
            const bool clippedTop = screen.name == std::string("credits");  // the image starts 7 rows down
            // The credits spot starts at y 470 but its image starts at 477, so the side samples
            // move 4 rows down and the top sample is skipped. With h 30, midY 485 becomes 489.
            EXPECT_TRUE(IsFrame(At(img, s.x + 1, midY + (clippedTop ? 4 : 0))));
            EXPECT_TRUE(IsFrame(At(img, s.x + s.w - 2, midY + (clippedTop ? 4 : 0))));
            EXPECT_TRUE(IsFrame(At(img, midX, bottom)));
            if (!clippedTop) { EXPECT_TRUE(IsFrame(At(img, midX, top))); }
            // Probes 8 pixels beyond each edge along the midlines. A probe that falls off the
            // image, or inside another hot spot such as a stacked lobby button, is skipped.
            for (const auto& [x, y] : {std::pair{s.x - 8, midY}, std::pair{s.x + s.w + 8, midY},
                                       std::pair{midX, s.y - 8}, std::pair{midX, s.y + s.h + 8}}) {
                if (x < 0 || y < 0 || x >= img.width || y >= img.height || inside(x, y)) continue;
                EXPECT_FALSE(IsFrame(At(img, x, y))) << "frame beyond the hot spot at " << x << "," << y;
            }
            if (!s.labelled) continue;
            // The label's light pixels, looked for inside the frame in the
            // button's middle rows, away from the rounded corners.
            int x0 = s.x + s.w, x1 = -1;
            // x0 starts past the right edge and x1 at -1, so if no pixel is light, x1 stays below
            // x0. The scan covers the middle third of the rows and stops 4 columns in from each
            // side; the main menu's 508, 335, 195 x 120 spot scans rows 375 to 414 and columns 512
            // to 698.
            for (int y = s.y + s.h / 3; y < s.y + s.h - s.h / 3; ++y)
                for (int x = s.x + 4; x < s.x + s.w - 4; ++x)
                    if (At(img, x, y).Lum() > 0.5f) x0 = std::min(x0, x), x1 = std::max(x1, x);
            // A fatal assertion here returns from the whole test, so after a missing label no
            // later hot spot or screen is checked.
            ASSERT_GE(x1, x0) << "no label";
            EXPECT_GE(x0 - s.x, kLabelMargin) << "the label reaches the left edge";
            // s.x + s.w - 1 is the spot's last column, so the gap is counted the same way as on
            // the left.
            EXPECT_GE(s.x + s.w - 1 - x1, kLabelMargin) << "the label reaches the right edge";
        }
        // Nothing that looks like a button frame stands where no button is:
        // the ring around the credits return button's place stays clear.
        if (screen.spots.empty()) {
            int frame = 0;
            // Columns 475 to 589 and rows 460 to 519 cover the credits spot 493, 470, 75 x 30 plus
            // a ring 10 to 22 pixels wide around it. This runs only for screens without hot spots,
            // here the exit screen.
            for (int y = 460; y < 520; ++y)
                for (int x = 475; x < 590; ++x) frame += IsFrame(At(img, x, y));
            EXPECT_EQ(frame, 0) << "an empty button frame on a screen without the button";
        }
    }
}

TEST(ContentImages, TextPositionsFallOnClearAreas) {
    struct Area {
        const char* image;
        int x, y, w, h;
        bool lightForBlackText;
    };
    // Each rectangle must be nearly uniform in luminance. For white or coloured text its brightest
    // pixel must be below 0.45; for black text its darkest pixel must be above 0.6.
    const Area areas[] = {
        {"Visuals\\QZ_Profile_Menu.jpg", 520, 250, 360, 144, false},   // name and counters, white
        {"Visuals\\QZ_BattleShutdown.jpg", 325, 220, 360, 34, false},  // profile stats, white, 32 px
        {"Visuals\\QZ_BattleShutdown.jpg", 325, 350, 360, 34, false},
        {"Visuals\\QZ_BattleShutdown.jpg", 325, 475, 360, 34, false},
        {"Visuals\\Lobby.Outline.jpg", 510, 530, 450, 24, false},      // ready texts, red or green
        {"Visuals\\Lobby.Outline.jpg", 510, 690, 450, 24, false},
        {"Visuals\\Lobby.Outline.jpg", 540, 95, 450, 302, true},       // chat history, black
        {"Visuals\\Lobby.Outline.jpg", 540, 465, 450, 24, true},       // chat input, black
    };
    for (const Area& a : areas) {
        const Image img = Decode(a.image);
        // lo and hi start at opposite ends of the 0..1 luminance range, so the first pixel sets
        // both.
        double sum = 0, sumSq = 0, lo = 1, hi = 0;
        int n = 0;
        for (int y = a.y; y < a.y + a.h; ++y)
            for (int x = a.x; x < a.x + a.w; ++x) {
                const double l = At(img, x, y).Lum();
                sum += l, sumSq += l * l, lo = std::min(lo, l), hi = std::max(hi, l), ++n;
            }
        // Variance is the mean of squares minus the squared mean, clamped at 0 because rounding
        // can push a flat area slightly negative. An area all at 0.2 gives 0.04 - 0.04, so sd is
        // near 0. n is never 0 because every area has a positive size.
        const double mean = sum / n, sd = std::sqrt(std::max(0.0, sumSq / n - mean * mean));
        EXPECT_LT(sd, 0.05) << a.image << " " << a.x << "," << a.y << ": something is drawn there";
        if (a.lightForBlackText) { EXPECT_GT(lo, 0.6) << a.image << " " << a.x << "," << a.y; }
        else EXPECT_LT(hi, 0.45) << a.image << " " << a.x << "," << a.y;
    }
}

TEST(ContentImages, WindowIconIsASquareTileWithClearCorners) {
    // A 64 x 64 image with see-through corners, an opaque centre, and gold two pixels in from the
    // left edge at half height.
    const Image icon = Decode("Visuals\\Kestrival.Icon.png");
    ASSERT_EQ(icon.width, 64);
    ASSERT_EQ(icon.height, 64);
    EXPECT_LT(At(icon, 0, 0).a, 0.01f);  // rounded corners let the desktop through
    EXPECT_LT(At(icon, 63, 63).a, 0.01f);
    EXPECT_GT(At(icon, 32, 32).a, 0.99f);
    EXPECT_TRUE(Gold(At(icon, 2, 32)));  // the tile's frame
}

TEST(ContentImages, KeyedImagesAreMagentaWhereTransparent) {
    // The two BMP images are checked for the magenta key colour; the TGA grid is checked by its
    // alpha instead.
    const Image cursor = Decode("Visuals\\cursor.bmp");
    EXPECT_TRUE(Magenta(At(cursor, 31, 31)));
    EXPECT_TRUE(Magenta(At(cursor, 20, 2)));
    EXPECT_FALSE(Magenta(At(cursor, 2, 6)));  // the pointer starts at the top-left corner
    const Image controls = Decode("Visuals\\QZ_Controls.bmp");
    EXPECT_TRUE(Magenta(At(controls, 5, 5)));
    EXPECT_FALSE(Magenta(At(controls, 512, 384)));
    const Image grid = Decode("Visuals\\combatgrid.tga");
    // A point between the lines is fully transparent. Columns 320 and 704 and rows 224 and 544
    // must be opaque at three points along each.
    EXPECT_LT(At(grid, 100, 400).a, 0.01f);
    for (int y : {10, 300, 700}) EXPECT_GT(At(grid, 320, y).a, 0.99f) << y;
    for (int y : {10, 300, 700}) EXPECT_GT(At(grid, 704, y).a, 0.99f) << y;
    for (int x : {10, 500, 1000}) EXPECT_GT(At(grid, x, 224).a, 0.99f) << x;
    for (int x : {10, 500, 1000}) EXPECT_GT(At(grid, x, 544).a, 0.99f) << x;
}

TEST(ContentImages, ParticleTexturesAreBrightInTheMiddleAndBlackAtTheEdge) {
    for (const char* p : {"Visuals\\QZ_particle.bmp", "Visuals\\QZ_smoke.bmp", "Visuals\\QZ_water.bmp",
                          "Visuals\\QZ_spark.bmp"}) {
        const Image img = Decode(p);
        // Sampled at the centre of the 64 x 64 image and at its top-left corner.
        EXPECT_GT(At(img, 32, 32).Lum(), 0.2f) << p;
        EXPECT_LT(At(img, 0, 0).Lum(), 0.02f) << p;
    }
}

}  // namespace
}  // namespace content_test
