/*
 * Draws the shared look of the screens: a warehouse backdrop, buttons whose fill covers their
 * whole rect, the glowing title, crossed swords and framed panels. Each screen starts from
 * Backdrop and layers the other pieces onto it. Button shrinks its font until the label fits
 * between its margins.
 */
#include "content/src/Theme.h"

#include <memory>

#include <algorithm>
#include <cmath>

#include "content/src/Output.h"

namespace content {

Image Theme::Backdrop(uint32_t seed, float gx, float gy) const {
    Image img(1024, 768);
    img.VerticalGradient(0, 0, 1024, 768, Hex(0x1a2636), Hex(0x06080c));
    // Warm glow, as from a fire in a dark warehouse.
    for (int y = 0; y < 768; ++y)
        for (int x = 0; x < 1024; ++x) {
            // y is stretched by 1.3, so the glow is wider than it is tall; d = 1 at 520 px
            // straight out to the side.
            const float d = std::hypot(float(x) - gx, (float(y) - gy) * 1.3f) / 520.0f;
            img.Blend(x, y, Hex(0xc8701c), 0.32f * std::exp(-d * d * 2.5f));
        }
    // Shafts of light from high windows.
    Rng r(seed);
    for (int i = 0; i < 4; ++i) {
        // The seed places the four shafts; each widens by 260 px toward the bottom.
        const float x = 120 + r.Unit() * 800, w = 40 + r.Unit() * 60;
        img.Polygon({{x, 0}, {x + w, 0}, {x + w + 260, 768}, {x + 140, 768}}, Hex(0xbcd0e8, 0.035f));
    }
    // Faint roof trusses.
    for (int i = 0; i < 9; ++i) {
        // Nine Vs, each 128 px wide and meeting at y 90, hang under the beam drawn at y 88 to 94.
        const float x = float(i) * 128;
        img.Line(x, 0, x + 64, 90, 3, Hex(0x000000, 0.25f));
        img.Line(x + 128, 0, x + 64, 90, 3, Hex(0x000000, 0.25f));
    }
    img.FillRect(0, 88, 1024, 94, Hex(0x000000, 0.25f));
    img.Grain(seed, 0.05f, 1);
    img.Vignette(0.55f);
    return img;
}

void Theme::Button(Image& img, const Rect& r, const std::string& label, ButtonState s, bool big) const {
    const float x0 = r.x, y0 = r.y, x1 = r.x + r.w, y1 = r.y + r.h;
    // The corner radius is at most 12 and at most a quarter of the height: 12 for a 55 px button,
    // 7.5 for a 30 px one.
    const float rad = std::min(12.0f, r.h * 0.25f);
    Rgba top = Hex(0x3a4656), bottom = Hex(0x161c26), edge = Hex(0x8c6c30), text = Hex(0xf0e2c0);
    if (s == ButtonState::Hover) top = Hex(0x56647a), bottom = Hex(0x232c3a), edge = Gold(), text = Hex(0xffffff);
    if (s == ButtonState::Pressed) top = Hex(0x1a2330), bottom = Hex(0x2c3a4e), edge = Hex(0xffd070), text = Gold();
    img.RoundRect(x0 + 3, y0 + 4, x1 + 3, y1 + 4, rad, Hex(0x000000, 0.45f));  // drop shadow
    // Fill the whole rectangle: the hot spot is the drawn button.
    for (int y = int(y0); y < int(std::ceil(y1)); ++y) {
        const float t = (float(y) - y0) / std::max(r.h, 1.0f);
        Rgba c = Mix(top, bottom, t);
        for (int x = int(x0); x < int(std::ceil(x1)); ++x) {
            const float dx = std::min(float(x) + 0.5f - x0, x1 - float(x) - 0.5f);
            const float dy = std::min(float(y) + 0.5f - y0, y1 - float(y) - 0.5f);
            // Rounded corners only cut a few pixels; keep them inside the rectangle.
            const float cx = std::max(rad - dx, 0.0f), cy = std::max(rad - dy, 0.0f);
            // Only pixels within rad of two edges get trimmed, and k fades the curve's boundary
            // over about a pixel.
            const float k = std::clamp(rad + 0.5f - std::hypot(cx, cy), 0.0f, 1.0f);
            img.Blend(x, y, c, k);
        }
    }
    img.RoundFrame(x0, y0, x1, y1, rad, 2.5f, edge);
    img.RoundFrame(x0 + 4, y0 + 4, x1 - 4, y1 - 4, std::max(rad - 4, 2.0f), 1.0f, Hex(0xffffff, 0.12f));
    if (s == ButtonState::Hover) img.RoundFrame(x0 - 3, y0 - 3, x1 + 3, y1 + 3, rad + 3, 2.0f, Hex(0xffc860, 0.5f));
    // The label keeps a margin from the frame: a label too wide for the
    // button's own size is set smaller until it fits.
    constexpr float kTracking = 1.5f;
    // The label's room is the width less kButtonLabelMargin on each side.
    const float room = r.w - 2 * kButtonLabelMargin;
    const Font* f = big ? &buttonBig : &button;
    std::unique_ptr<Font> smaller;
    // Steps down one point size at a time until the measured width, without the trailing tracking,
    // fits. Each new font replaces the last through unique_ptr, and the size stops at 8 even if
    // the label is still too wide.
    for (int size = big ? 34 : 24; size > 8 && f->Measure(label, kTracking) - kTracking > room;) {
        smaller = std::make_unique<Font>(FontPath("dejavu/DejaVuSans-Bold.ttf"), --size);
        f = smaller.get();
    }
    // A pressed button's label drops 2 px, which makes it look pushed in.
    const float base = y0 + r.h / 2 + float(f->Ascent()) * 0.36f + (s == ButtonState::Pressed ? 2.0f : 0.0f);
    f->Draw(img, x0 + r.w / 2 + 1.5f, base + 1.5f, label, Hex(0x000000, 0.6f), Align::Centre, kTracking);
    f->Draw(img, x0 + r.w / 2, base, label, text, Align::Centre, kTracking);
}

void Theme::Title(Image& img, float cx, float baseline, float scale) const {
    const Font f(FontPath("dejavu/DejaVuSerif-Bold.ttf"), int(96 * scale));
    // Six rings of three offsets give 18 faint passes, which build a soft glow behind the shadowed
    // title.
    for (int i = 6; i >= 1; --i)
        for (int dx = -1; dx <= 1; ++dx)
            f.Draw(img, cx + float(dx * i), baseline, "KESTRIVAL", Hex(0xff9a30, 0.035f), Align::Centre, 6 * scale);
    f.Draw(img, cx + 4, baseline + 5, "KESTRIVAL", Hex(0x000000, 0.7f), Align::Centre, 6 * scale);
    f.Draw(img, cx, baseline, "KESTRIVAL", Hex(0xf2d08a), Align::Centre, 6 * scale);
}

void Theme::Swords(Image& img, float cx, float cy, float size, const Rgba& blade, const Rgba& hilt) {
    for (int s = -1; s <= 1; s += 2) {
        // s = −1 and +1 mirror the two diagonal swords; each guard sits 20 % of the way from the
        // pommel to the tip.
        const float dx = float(s) * size * 0.7f, dy = size * 0.7f;
        const float tx = cx + dx, ty = cy - dy, px = cx - dx, py = cy + dy;  // tip, pommel end
        const float gx = px + (tx - px) * 0.2f, gy = py + (ty - py) * 0.2f;  // guard
        img.Line(gx, gy, tx, ty, size * 0.07f, blade);
        img.Line(gx, gy, tx, ty, size * 0.015f, Hex(0xffffff, 0.7f));
        img.Line(px, py, gx, gy, size * 0.05f, Hex(0x8a5a30));
        // The normal to the blade orients the cross-guard, which spans 0.32 × size across it.
        const float nx = -(ty - py), ny = tx - px, nl = std::hypot(nx, ny);
        img.Line(gx - nx / nl * size * 0.16f, gy - ny / nl * size * 0.16f, gx + nx / nl * size * 0.16f,
                 gy + ny / nl * size * 0.16f, size * 0.045f, hilt);
        img.Disc(px, py, size * 0.045f, hilt);
    }
}

void Theme::Panel(Image& img, const Rect& r, const Rgba& fill) {
    img.RoundRect(r.x, r.y, r.x + r.w, r.y + r.h, 10, fill);
    img.RoundFrame(r.x, r.y, r.x + r.w, r.y + r.h, 10, 1.5f, Hex(0x8c6c30, 0.8f));
}

}  // namespace content
