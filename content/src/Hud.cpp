// Battle HUD images: attack grid, controls sheet, banners, fatigue bar and
// the body-part figures of both fighters laid out to the HUD's offsets.
#include <algorithm>
#include <cmath>

#include "content/src/Content.h"
#include "platform/maths/Maths.h"
#include "content/src/Theme.h"

namespace content {
namespace {

using Poly = std::vector<std::pair<float, float>>;

// Builds 40 points spaced evenly around the ellipse, starting at (cx + rx, cy) and turning towards
// +y; for example, point 10 sits at a quarter turn, (cx, cy + ry). The last point is not repeated,
// because Outline closes the ring itself.
Poly Ellipse(float cx, float cy, float rx, float ry) {
    Poly p;
    for (int i = 0; i < 40; ++i) {
        const float a = float(i) / 40.0f * plat::kTwoPi;
        p.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
    }
    return p;
}

// Reflects each point across the vertical line x = axis2 / 2 and keeps the point order. For
// example, Kelv's right-arm point (44, 53) mirrored with 142 becomes (98, 53), which lines up with
// the LeftArm image offset of 98.
Poly Mirror(const Poly& p, float axis2) {
    Poly m;
    for (auto [x, y] : p) m.push_back({axis2 - x, y});
    return m;
}

// Draws every edge, including the closing edge from the last point back to the first through the
// modulo. It subtracts (dx, dy) so that figure coordinates land in the local frame of an image
// placed at that offset.
void Outline(Image& img, const Poly& p, float dx, float dy, float width, const Rgba& c) {
    for (size_t i = 0; i < p.size(); ++i) {
        const auto [x0, y0] = p[i];
        const auto [x1, y1] = p[(i + 1) % p.size()];
        img.Line(x0 - dx, y0 - dy, x1 - dx, y1 - dy, width, c);
    }
}

// Moves a shape from figure coordinates into an image whose top-left corner is at (dx, dy) in the
// figure.
Poly Shift(const Poly& p, float dx, float dy) {
    Poly s;
    for (auto [x, y] : p) s.push_back({x - dx, y - dy});
    return s;
}

// One body part: its shape in figure coordinates and where the yellow and
// blue images sit in the figure (the HUD's offsets), with the image size.
struct Part {
    // Becomes the middle part of the written file names, as in Visuals/Kelv.Blue.torso.tga.
    const char* file;  // torso, RightArm, ...
    Poly shape;
    // yx, yy and bx, by are the top-left corners of the yellow and blue images in figure
    // coordinates, and w, h is their shared size. A shape is drawn into a part image after that
    // corner is subtracted.
    int yx, yy, bx, by, w, h;
};

struct Figure {
    const char* name;
    int w, h;
    std::vector<Part> parts;
};

// The left limbs are the right limbs mirrored. The shapes are in the 140 x 228 figure space that
// RedOutline draws without any shift.
Figure Kelv() {
    const Poly rightArm = {{44, 53}, {30, 56}, {8, 120}, {4, 132}, {14, 134}, {20, 124}, {40, 82}, {44, 74}};
    const Poly rightLeg = {{53, 129}, {70, 129}, {69, 220}, {60, 224}, {40, 225}, {46, 215}, {50, 170}};
    return {"Kelv", 140, 228,
            {{"torso", {{45, 40}, {97, 40}, {92, 84}, {90, 128}, {52, 128}, {50, 84}}, 43, 36, 43, 35, 56, 97},
             {"RightArm", rightArm, 0, 51, 0, 51, 44, 86},
             {"LeftArm", Mirror(rightArm, 142), 98, 50, 98, 50, 42, 88},
             {"Head", Ellipse(72, 17, 11, 15.5f), 60, 0, 61, 0, 24, 34},
             {"RightLeg", rightLeg, 37, 128, 37, 128, 34, 100},
             {"LeftLeg", Mirror(rightLeg, 143), 73, 128, 73, 128, 34, 100}}};
}

Figure Sarn() {
    const Poly rightArm = {{52, 48}, {42, 50}, {10, 112}, {5, 122}, {14, 125}, {20, 114}, {50, 72}};
    return {"Sarn", 141, 220,
            {{"torso", {{53, 45}, {89, 45}, {87, 80}, {86, 111}, {56, 111}, {55, 80}}, 51, 43, 51, 43, 40, 70},
             {"RightArm", rightArm, 0, 46, 0, 46, 51, 80},
             {"LeftArm", Mirror(rightArm, 141), 90, 45, 90, 45, 51, 80},
             {"Head", Ellipse(70, 20, 10, 14), 59, 5, 59, 5, 22, 32},
             {"RightLeg", {{56, 111}, {70, 111}, {69, 210}, {62, 217}, {49, 217}, {54, 206}}, 49, 109, 49, 109, 23, 110},
             {"LeftLeg", {{72, 111}, {86, 111}, {88, 206}, {94, 217}, {80, 217}, {73, 210}}, 72, 110, 75, 110, 23, 110}}};
}

// Chooses the blue or yellow corner and colours, then fills the shifted shape. It then adds a
// faint white copy shrunk towards the vertex average (55% across, 75% down) and nudged 2 px
// up-left. The edge is drawn last so it sits on top of both fills.
Image PartImage(const Part& p, bool blue) {
    const int ox = blue ? p.bx : p.yx, oy = blue ? p.by : p.yy;
    Image img(p.w, p.h, {0, 0, 0, 0});
    const Rgba fill = blue ? Hex(0x3a7ae0) : Hex(0xf0c030), edge = blue ? Hex(0x1a3a80) : Hex(0x8a6010);
    img.Polygon(Shift(p.shape, float(ox), float(oy)), fill);
    // A highlight towards the upper left gives the part some volume.
    Poly inner;
    float cx = 0, cy = 0;
    for (auto [x, y] : p.shape) cx += x, cy += y;
    cx /= float(p.shape.size()), cy /= float(p.shape.size());
    for (auto [x, y] : p.shape) inner.push_back({cx + (x - cx) * 0.55f - 2, cy + (y - cy) * 0.75f - 2});
    img.Polygon(Shift(inner, float(ox), float(oy)), Hex(0xffffff, 0.18f));
    Outline(img, p.shape, float(ox), float(oy), 1.5f, edge);
    return img;
}

// All fills go down before any outline, so a later part's fill cannot cover the edge of a part it
// overlaps.
Image RedOutline(const Figure& f) {
    Image img(f.w, f.h, {0, 0, 0, 0});
    for (const Part& p : f.parts) img.Polygon(p.shape, Hex(0x400000, 0.45f));
    for (const Part& p : f.parts) Outline(img, p.shape, 0, 0, 2.2f, Hex(0xe02020));
    return img;
}

// For each figure this writes one red image, plus a blue and a yellow image for each of its six
// parts: 13 files per figure.
void Figures(Output& out) {
    for (const Figure& f : {Kelv(), Sarn()}) {
        const std::string base = std::string("Visuals/") + f.name;
        out.Write(base + ".Red.tga", EncodeTga(RedOutline(f), true));
        for (const Part& p : f.parts) {
            out.Write(base + ".Blue." + p.file + ".tga", EncodeTga(PartImage(p, true), true));
            out.Write(base + ".Yellow." + p.file + ".tga", EncodeTga(PartImage(p, false), true));
        }
    }
}

// Fatigue bar: rows 60 (fresh) to 260 (spent) are cut from the top as fatigue falls.
constexpr int kBarW = 24, kBarH = 272;

// The colour runs green to yellow over the first half (y 60 to 160), then yellow to red. Across
// the bar, s rises from 0 at x = 3 to 1 in the middle and back to 0 near x = 20, so brightness
// goes from 0.55 at the edges to 1.1 at the centre, which gives a rounded look.
void FatigueBar(Output& out) {
    Image bar(kBarW, kBarH, {0, 0, 0, 0});
    for (int y = 60; y <= 262; ++y) {
        const float t = float(y - 60) / 200.0f;  // 0 at the top (fresh), 1 at the bottom
        const Rgba c = t < 0.5f ? Mix(Hex(0x40d040), Hex(0xf0d040), t * 2) : Mix(Hex(0xf0d040), Hex(0xe03020), (t - 0.5f) * 2);
        for (int x = 3; x < kBarW - 3; ++x) {
            const float s = std::sin(float(x - 3) / float(kBarW - 7) * plat::kPi);
            bar.Set(x, y, Scale(c, 0.55f + 0.55f * s));
        }
    }
    out.Write("Visuals/ColorBar.tga", EncodeTga(bar, true));
    // The ceiling frame: drawn from row t2 down, with the top cap just above it.
    Image frame(kBarW, kBarH, {0, 0, 0, 0});
    // Two 2 px side rails run from the top down to row 266, and a 3 px bar closes the bottom at
    // rows 264 to 266.
    frame.FillRect(0, 0, 2, 266, Hex(0xf4f4f4));
    frame.FillRect(kBarW - 2, 0, kBarW, 266, Hex(0xf4f4f4));
    frame.FillRect(0, 264, kBarW, 267, Hex(0xf4f4f4));
    out.Write("Visuals/Outline.Bottom.tga", EncodeTga(frame, true));
    Image cap(kBarW, 10, {0, 0, 0, 0});
    // The cap is a band from row 3 down, with a small triangle above its centre whose tip points
    // down into the band.
    cap.Polygon({{0, 3}, {kBarW, 3}, {kBarW, 10}, {0, 10}}, Hex(0xf4f4f4));
    cap.Polygon({{kBarW / 2.0f - 5, 0}, {kBarW / 2.0f + 5, 0}, {kBarW / 2.0f, 5}}, Hex(0xf4f4f4));
    out.Write("Visuals/Outline.Top.tga", EncodeTga(cap, true));
}

// Attack grid: column borders at x 320 and 704, row borders at y 224 and 544;
// squares numbered right to left, top to bottom.
void CombatGrid(Output& out, const Theme& t) {
    // Each border is a 5 px translucent black stripe with a 3 px white line on top of it, so it
    // reads on light and dark scenes alike.
    Image img(1024, 768, {0, 0, 0, 0});
    for (float x : {320.0f, 704.0f}) {
        img.FillRect(x - 2, 0, x + 3, 768, Hex(0x000000, 0.6f));
        img.FillRect(x - 1, 0, x + 2, 768, Hex(0xffffff));
    }
    for (float y : {224.0f, 544.0f}) {
        img.FillRect(0, y - 2, 1024, y + 3, Hex(0x000000, 0.6f));
        img.FillRect(0, y - 1, 1024, y + 2, Hex(0xffffff));
    }
    // These are the cell centres between the borders: (0 + 320) / 2 = 160, (320 + 704) / 2 = 512,
    // (704 + 1024) / 2 = 864, and the same way for rows with 224, 544 and 768.
    const float cx[3] = {160, 512, 864}, cy[3] = {112, 384, 656};
    const Font big(FontPath("dejavu/DejaVuSans-Bold.ttf"), 44);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            // The column number is reversed so that numbering starts at the right. For example,
            // row 0, col 0 gives 3, row 0, col 2 gives 1, and row 2, col 0 gives 9.
            const int square = (2 - col) + 1 + 3 * row;
            const std::string label = std::to_string(square);
            // The shadow is drawn first, 2 px right and 2 px lower, so the white label covers all
            // of it except the offset.
            big.Draw(img, cx[col] + 2, cy[row] + 18, label, Hex(0x000000, 0.7f), Align::Centre);
            big.Draw(img, cx[col], cy[row] + 16, label, Hex(0xffffff), Align::Centre);
        }
    t.small.Draw(img, 512, 760, "drag across squares: left button swings, right button thrusts", Hex(0xffffff), Align::Centre);
    out.Write("Visuals/combatgrid.tga", EncodeTga(img, true));
}

void Controls(Output& out, const Theme& t) {
    Image img(1024, 768, {0, 0, 0, 0});
    // The 600 x 520 panel is centred on the 1024 x 768 screen: (212 + 812) / 2 = 512 and (124 +
    // 644) / 2 = 384.
    img.RoundRect(212, 124, 812, 644, 16, Hex(0x0a0e16));
    img.RoundFrame(212, 124, 812, 644, 16, 3, Theme::Gold());
    t.heading.Draw(img, 512, 182, "CONTROLS", Hex(0xf2d08a), Align::Centre, 5);
    const char* rows[][2] = {{"W  S", "walk or run forward, backward"},
                             {"A  D", "step left, right"},
                             {"Mouse", "turn; in the stance, aim on the grid"},
                             {"Space", "enter or leave the combat stance"},
                             {"Left drag", "stance swing from square to square"},
                             {"Right drag", "stance thrust from square to square"},
                             {"Left / Right", "out of the stance: swing / thrust"},
                             {"Left Ctrl", "pommel kick (out of the stance)"},
                             {"G", "show the attack grid"},
                             {"F1", "show this sheet"},
                             {"C", "free camera"},
                             {"Esc", "leave the game"}};
    float y = 232;
    // Keys are right-aligned at x 400 and descriptions start at 420, 33 px per row, so the twelfth
    // row sits at y 595.
    for (const auto& r : rows) {
        t.bodyBold.Draw(img, 400, y, r[0], Theme::Gold(), Align::Right);
        t.body.Draw(img, 420, y, r[1], Hex(0xffffff));
        y += 33;
    }
    // Runs before the 24-bit BMP encoding, which carries no alpha channel of its own.
    img.KeyToMagenta();
    out.Write("Visuals/QZ_Controls.bmp", EncodeBmp24(img));
}

void Banner(Output& out, const char* path, const char* text, const Rgba& colour) {
    // Drawn at (376, 334): 272 x 100 centres it on the screen.
    Image img(272, 100, {0, 0, 0, 0});
    img.RoundRect(2, 8, 270, 92, 14, Hex(0x000000, 0.8f));
    img.RoundFrame(2, 8, 270, 92, 14, 3, colour);
    const Font f(FontPath("dejavu/DejaVuSerif-Bold.ttf"), 36);
    // The black copy sits 2 px right and 3 px lower, as a drop shadow under the coloured text.
    f.Draw(img, 138, 65, text, Hex(0x000000), Align::Centre, 3);
    f.Draw(img, 136, 62, text, colour, Align::Centre, 3);
    out.Write(path, EncodeTga(img, true));
}

}  // namespace

void GenerateHud(Output& out) {
    // One Theme supplies the fonts for both the grid and the controls sheet.
    const Theme t;
    CombatGrid(out, t);
    Controls(out, t);
    Banner(out, "Visuals/YouWin.tga", "YOU WIN", Hex(0xf2c850));
    Banner(out, "Visuals/YouLose.tga", "YOU LOSE", Hex(0xe04030));
    FatigueBar(out);
    Figures(out);
}

}  // namespace content
