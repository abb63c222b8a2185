// Images decode with the game's decoders at the sizes the screens and the HUD
// lay out, buttons sit on the hot spots, and text positions are clear.
#include <gtest/gtest.h>

#include <cmath>

#include "ContentFiles.h"
#include "platform/gfx/Image.h"

namespace content_test {
namespace {

using plat::gfx::Image;

Image Decode(const std::string& gamePath) {
    Image img;
    const std::string path = RunPath(gamePath);
    EXPECT_FALSE(path.empty()) << gamePath;
    const auto bytes = ReadBytes(path);
    std::string error;
    EXPECT_TRUE(plat::gfx::DecodeImage(bytes.data(), bytes.size(), &img, &error)) << gamePath << ": " << error;
    return img;
}

struct Px {
    float r, g, b, a;
    float Lum() const { return 0.3f * r + 0.59f * g + 0.11f * b; }
};
Px At(const Image& img, int x, int y) {
    const uint32_t p = img.pixels[size_t(y) * size_t(img.width) + size_t(x)];
    return {float((p >> 16) & 255) / 255, float((p >> 8) & 255) / 255, float(p & 255) / 255, float(p >> 24) / 255};
}
bool Gold(const Px& p) { return p.r > 0.39f && p.r > p.b + 0.2f && p.g > p.b + 0.1f; }
bool Magenta(const Px& p) { return p.r > 0.95f && p.g < 0.05f && p.b > 0.95f; }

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
    for (const Case& c : cases) {
        const Image img = Decode(c.path);
        EXPECT_EQ(img.width, c.w) << c.path;
        EXPECT_EQ(img.height, c.h) << c.path;
    }
}

TEST(ContentImages, FatigueBarFitsItsRowsAndTheOutlineMatchesIt) {
    const Image bar = Decode("Visuals\\ColorBar.tga"), bottom = Decode("Visuals\\Outline.Bottom.tga");
    const Image top = Decode("Visuals\\Outline.Top.tga");
    EXPECT_GE(bar.height, 261);
    EXPECT_EQ(bottom.width, bar.width);
    EXPECT_EQ(bottom.height, bar.height);
    EXPECT_EQ(top.width, bar.width);
    // Rows 60 (fresh) to 260 (spent) are filled: green at the top, red at the bottom.
    const Px fresh = At(bar, bar.width / 2, 61), spent = At(bar, bar.width / 2, 259);
    EXPECT_GT(fresh.a, 0.99f);
    EXPECT_GT(fresh.g, fresh.r);
    EXPECT_GT(spent.r, spent.g);
}

TEST(ContentImages, BodyPartsLieInsideTheirFigure) {
    struct Part {
        const char* name;
        int kelvYellow[2], kelvBlue[2], sarnYellow[2], sarnBlue[2];
    };
    const Part parts[] = {{"torso", {43, 36}, {43, 35}, {51, 43}, {51, 43}},
                          {"RightArm", {0, 51}, {0, 51}, {0, 46}, {0, 46}},
                          {"LeftArm", {98, 50}, {98, 50}, {90, 45}, {90, 45}},
                          {"Head", {60, 0}, {61, 0}, {59, 5}, {59, 5}},
                          {"RightLeg", {37, 128}, {37, 128}, {49, 109}, {49, 109}},
                          {"LeftLeg", {73, 128}, {73, 128}, {72, 110}, {75, 110}}};
    for (const char* who : {"Kelv", "Sarn"}) {
        const Image red = Decode(std::string("Visuals\\") + who + ".Red.tga");
        const bool kelv = std::string(who) == "Kelv";
        for (const Part& p : parts)
            for (const char* colour : {"Yellow", "Blue"}) {
                const bool blue = std::string(colour) == "Blue";
                const int* off = kelv ? (blue ? p.kelvBlue : p.kelvYellow) : (blue ? p.sarnBlue : p.sarnYellow);
                const Image img = Decode(std::string("Visuals\\") + who + "." + colour + "." + p.name + ".tga");
                EXPECT_LE(off[0] + img.width, red.width) << who << " " << colour << " " << p.name;
                EXPECT_LE(off[1] + img.height, red.height) << who << " " << colour << " " << p.name;
                // Some of it is drawn, and its centre is covered.
                EXPECT_GT(At(img, img.width / 2, img.height / 2).a, 0.99f) << who << " " << colour << " " << p.name;
            }
    }
}

struct HotSpot {
    const char* image;
    int x, y, w, h;
};

TEST(ContentImages, EveryHotSpotIsADrawnButton) {
    const HotSpot spots[] = {
        {"Visuals\\QZ_Temp_Menu.jpg", 508, 335, 195, 120},  {"Visuals\\QZ_Temp_Menu.jpg", 614, 496, 150, 55},
        {"Visuals\\QZ_Temp_Menu.jpg", 755, 570, 140, 56},   {"Visuals\\QZ_Temp_Menu.jpg", 880, 654, 96, 72},
        {"Visuals\\QZ_Profile_Menu.jpg", 64, 260, 212, 55}, {"Visuals\\QZ_Profile_Menu.jpg", 64, 390, 220, 55},
        {"Visuals\\QZ_Profile_Menu.jpg", 64, 515, 290, 55}, {"Visuals\\QZ_Profile_Menu.jpg", 64, 645, 68, 55},
        {"Visuals\\Lobby.Outline.jpg", 60, 360, 215, 140},  {"Visuals\\Lobby.Outline.jpg", 60, 44, 215, 140},
        {"Visuals\\Lobby.Outline.jpg", 60, 205, 215, 140},
        // The lobby's own button images, drawn at their hot spots from (0, 0).
        {"visuals\\Host.Pressed.jpg", 0, 0, 215, 140},      {"visuals\\Host.MouseOver.jpg", 0, 0, 215, 140},
        {"visuals\\Join.Pressed.jpg", 0, 0, 215, 140},      {"visuals\\Join.MouseOver.jpg", 0, 0, 215, 140},
        {"visuals\\Return.MouseOver.jpg", 0, 0, 215, 140},  {"visuals\\Sarn.On.jpg", 0, 0, 188, 198},
        {"visuals\\Sarn.MouseOver.jpg", 0, 0, 188, 198},    {"visuals\\Sarn.Pressed.jpg", 0, 0, 188, 198},
        {"visuals\\Kelv.On.jpg", 0, 0, 188, 198},           {"visuals\\Kelv.MouseOver.jpg", 0, 0, 188, 198},
        {"visuals\\Kelv.Pressed.jpg", 0, 0, 188, 198},      {"visuals\\Play.On.jpg", 0, 0, 460, 115},
        {"visuals\\Play.MouseOver.jpg", 0, 0, 460, 115}};
    for (const HotSpot& s : spots) {
        const Image img = Decode(s.image);
        // The button's frame runs along the inside of all four edges.
        const int probes[4][2] = {{s.x + 1, s.y + s.h / 2}, {s.x + s.w - 2, s.y + s.h / 2},
                                  {s.x + s.w / 2, s.y + 1}, {s.x + s.w / 2, s.y + s.h - 2}};
        for (const auto& p : probes) EXPECT_TRUE(Gold(At(img, p[0], p[1]))) << s.image << " at " << p[0] << "," << p[1];
        // And not beyond them (the backdrop outside the left edge).
        if (s.x >= 8) { EXPECT_FALSE(Gold(At(img, s.x - 8, s.y + s.h / 2))) << s.image; }
    }
}

TEST(ContentImages, CreditsReturnButtonCoversItsHotSpot) {
    const Image btn = Decode("Visuals\\Credits.Return.tga");
    // Drawn at (485, 477); hot spot (493, 470, 75, 30): its lower part and centre are on the button.
    for (int y = 477; y < 500; y += 4)
        for (int x = 493; x < 568; x += 8)
            EXPECT_GT(At(btn, x - 485, y - 477).a, 0.99f) << x << "," << y;
    const Image bg = Decode("Visuals\\QZ_Credits.jpg");
    EXPECT_TRUE(Gold(At(bg, 482, 490)));  // the plate framing the button
}

TEST(ContentImages, TextPositionsFallOnClearAreas) {
    struct Area {
        const char* image;
        int x, y, w, h;
        bool lightForBlackText;
    };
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
        double sum = 0, sumSq = 0, lo = 1, hi = 0;
        int n = 0;
        for (int y = a.y; y < a.y + a.h; ++y)
            for (int x = a.x; x < a.x + a.w; ++x) {
                const double l = At(img, x, y).Lum();
                sum += l, sumSq += l * l, lo = std::min(lo, l), hi = std::max(hi, l), ++n;
            }
        const double mean = sum / n, sd = std::sqrt(std::max(0.0, sumSq / n - mean * mean));
        EXPECT_LT(sd, 0.05) << a.image << " " << a.x << "," << a.y << ": something is drawn there";
        if (a.lightForBlackText) { EXPECT_GT(lo, 0.6) << a.image << " " << a.x << "," << a.y; }
        else EXPECT_LT(hi, 0.45) << a.image << " " << a.x << "," << a.y;
    }
}

TEST(ContentImages, KeyedImagesAreMagentaWhereTransparent) {
    const Image cursor = Decode("Visuals\\cursor.bmp");
    EXPECT_TRUE(Magenta(At(cursor, 31, 31)));
    EXPECT_TRUE(Magenta(At(cursor, 20, 2)));
    EXPECT_FALSE(Magenta(At(cursor, 2, 6)));  // the pointer starts at the top-left corner
    const Image controls = Decode("Visuals\\QZ_Controls.bmp");
    EXPECT_TRUE(Magenta(At(controls, 5, 5)));
    EXPECT_FALSE(Magenta(At(controls, 512, 384)));
    const Image grid = Decode("Visuals\\combatgrid.tga");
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
        EXPECT_GT(At(img, 32, 32).Lum(), 0.2f) << p;
        EXPECT_LT(At(img, 0, 0).Lum(), 0.02f) << p;
    }
}

}  // namespace
}  // namespace content_test
