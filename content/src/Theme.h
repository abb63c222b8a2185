// The look shared by the menu screens and the HUD: fonts, colours,
// backgrounds and buttons.
#pragma once

#include <string>

#include "content/src/Raster.h"

namespace content {

struct Rect {
    float x, y, w, h;
};

enum class ButtonState { Normal, Hover, Pressed };

// Clear space between a button's side edges and its label.
constexpr float kButtonLabelMargin = 14;

struct Theme {
    Font title{FontPath("dejavu/DejaVuSerif-Bold.ttf"), 96};
    Font heading{FontPath("dejavu/DejaVuSerif-Bold.ttf"), 40};
    Font button{FontPath("dejavu/DejaVuSans-Bold.ttf"), 24};
    Font buttonBig{FontPath("dejavu/DejaVuSans-Bold.ttf"), 34};
    Font body{FontPath("dejavu/DejaVuSans.ttf"), 20};
    Font bodyBold{FontPath("dejavu/DejaVuSans-Bold.ttf"), 20};
    Font small{FontPath("dejavu/DejaVuSans.ttf"), 15};

    static Rgba Gold() { return Hex(0xe0b050); }
    static Rgba Steel() { return Hex(0x9fb2c4); }
    static Rgba Ink() { return Hex(0x0c1018); }

    // A dark steel-blue backdrop with a warm glow at (gx, gy).
    Image Backdrop(uint32_t seed, float gx, float gy) const;
    // A button drawn exactly over r.
    void Button(Image& img, const Rect& r, const std::string& label, ButtonState s, bool big = false) const;
    // The game's name with a soft glow, centred on cx.
    void Title(Image& img, float cx, float baseline, float scale = 1.0f) const;
    // Two crossed swords centred at (cx, cy).
    static void Swords(Image& img, float cx, float cy, float size, const Rgba& blade, const Rgba& hilt);
    // A panel to write on: dark glass with a thin border.
    static void Panel(Image& img, const Rect& r, const Rgba& fill = Hex(0x0a0f18, 0.78f));
};

}  // namespace content
