// RGBA images drawn in memory, text through FreeType, and the image file
// encoders (JPEG, BMP, TGA).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace content {

struct Rgba {
    float r = 0, g = 0, b = 0, a = 1;
};
Rgba Hex(uint32_t rgb, float a = 1.0f);
Rgba Mix(const Rgba& x, const Rgba& y, float t);
Rgba Scale(const Rgba& c, float k);  // colour times k, alpha kept

// The colour key the game uses for 2D images: opaque magenta is transparent.
inline const Rgba kMagenta{1, 0, 1, 1};

class Image {
public:
    Image(int w, int h, const Rgba& fill = {0, 0, 0, 1});
    int W() const { return m_w; }
    int H() const { return m_h; }
    Rgba Get(int x, int y) const { return m_px[size_t(y) * size_t(m_w) + size_t(x)]; }
    void Set(int x, int y, const Rgba& c) {
        if (x >= 0 && y >= 0 && x < m_w && y < m_h) m_px[size_t(y) * size_t(m_w) + size_t(x)] = c;
    }
    // Source-over blend of c with coverage k (0..1).
    void Blend(int x, int y, const Rgba& c, float k = 1.0f);
    void FillRect(float x0, float y0, float x1, float y1, const Rgba& c);
    // Anti-aliased rounded rectangle (filled), radius r; optional border of width bw.
    void RoundRect(float x0, float y0, float x1, float y1, float r, const Rgba& fill);
    void RoundFrame(float x0, float y0, float x1, float y1, float r, float width, const Rgba& c);
    void VerticalGradient(float x0, float y0, float x1, float y1, const Rgba& top, const Rgba& bottom);
    void Disc(float cx, float cy, float r, const Rgba& c);
    void Ring(float cx, float cy, float r, float width, const Rgba& c);
    void Line(float x0, float y0, float x1, float y1, float width, const Rgba& c);
    // Filled polygon (even-odd, anti-aliased by 4x4 supersampling).
    void Polygon(const std::vector<std::pair<float, float>>& pts, const Rgba& c);
    // Multiplies every pixel's colour by (1 + amount * noise), deterministic.
    void Grain(uint32_t seed, float amount, int cell = 1);
    // Darkens towards the edges.
    void Vignette(float strength);
    void Paste(const Image& src, int x, int y);
    Image Crop(int x, int y, int w, int h) const;
    // Every pixel whose alpha is below 0.5 becomes opaque magenta; the rest opaque.
    void KeyToMagenta();

private:
    int m_w, m_h;
    std::vector<Rgba> m_px;
};

enum class Align { Left, Centre, Right };

// A TrueType face at one pixel size. Fonts come from fixed paths of Debian's
// font packages; a missing file stops the generator with a clear message.
class Font {
public:
    Font(const std::string& path, int pixelSize);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    // Draws text with its baseline at y; returns the advance width.
    float Draw(Image& img, float x, float baseline, const std::string& text, const Rgba& c,
               Align align = Align::Left, float tracking = 0.0f) const;
    float Measure(const std::string& text, float tracking = 0.0f) const;
    int Ascent() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

std::string FontPath(const char* file);  // "/usr/share/fonts/truetype/..." with a check

std::vector<uint8_t> EncodeJpeg(const Image& img, int quality = 92);
std::vector<uint8_t> EncodeBmp24(const Image& img);
std::vector<uint8_t> EncodeTga(const Image& img, bool alpha);
std::vector<uint8_t> EncodePng(const Image& img);

}  // namespace content
