/*
 * Draws into Image, a row-major grid of float RGBA pixels with non-premultiplied colour. Each
 * shape works out a per-pixel coverage (box overlap, signed distance or 4x4 supersampling) and
 * passes it to Blend, which composites source-over. Grain and Vignette scale colour in place. Font
 * holds a FreeType library and face and draws glyph coverage bitmaps through Blend. The encoders
 * turn floats into bytes with Byte and build JPEG, BMP, TGA or PNG files in memory.
 */
#include "content/src/Raster.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <jpeglib.h>
#include <png.h>

#include "content/src/Output.h"

namespace content {

// For example, 0xFF8000 gives r=1, g=128/255≈0.502 and b=0.
Rgba Hex(uint32_t rgb, float a) {
    return {float((rgb >> 16) & 255) / 255.0f, float((rgb >> 8) & 255) / 255.0f, float(rgb & 255) / 255.0f, a};
}
Rgba Mix(const Rgba& x, const Rgba& y, float t) {
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}
Rgba Scale(const Rgba& c, float k) { return {c.r * k, c.g * k, c.b * k, c.a}; }

// All w*h pixels start as fill; the size_t product keeps large sizes from overflowing int.
Image::Image(int w, int h, const Rgba& fill) : m_w(w), m_h(h), m_px(size_t(w) * size_t(h), fill) {}

// Effective alpha is c.a*k clamped to 0..1. Destination colour is weighted by d.a*(1-a) and
// divided by outA to stay non-premultiplied: red at k=0.5 over opaque blue gives a=0.5, outA=1,
// r=0.5, b=0.5. Over a fully transparent pixel the result takes c's colour exactly, with alpha a.
void Image::Blend(int x, int y, const Rgba& c, float k) {
    if (x < 0 || y < 0 || x >= m_w || y >= m_h) return;
    const float a = std::clamp(c.a * k, 0.0f, 1.0f);
    if (a <= 0) return;
    Rgba& d = m_px[size_t(y) * size_t(m_w) + size_t(x)];
    const float outA = a + d.a * (1 - a);
    if (outA <= 0) return;
    d.r = (c.r * a + d.r * d.a * (1 - a)) / outA;
    d.g = (c.g * a + d.g * d.a * (1 - a)) / outA;
    d.b = (c.b * a + d.b * d.a * (1 - a)) / outA;
    d.a = outA;
}

void Image::FillRect(float x0, float y0, float x1, float y1, const Rgba& c) {
    for (int y = std::max(0, int(std::floor(y0))); y < std::min(m_h, int(std::ceil(y1))); ++y)
        for (int x = std::max(0, int(std::floor(x0))); x < std::min(m_w, int(std::ceil(x1))); ++x) {
            // cx and cy are the lengths of this pixel's overlap with the rectangle on each axis:
            // with x0=2.25, pixel 2 gets 3-2.25=0.75, so partly covered edge pixels get fractional
            // coverage.
            const float cx = std::clamp(std::min(float(x) + 1, x1) - std::max(float(x), x0), 0.0f, 1.0f);
            const float cy = std::clamp(std::min(float(y) + 1, y1) - std::max(float(y), y0), 0.0f, 1.0f);
            Blend(x, y, c, cx * cy);
        }
}

namespace {
// Signed distance to a rounded rectangle (negative inside).
float RoundRectDist(float px, float py, float x0, float y0, float x1, float y1, float r) {
    // h is the half-extent shrunk by r, and q is how far the point lies past that inner box.
    // Outside it the Euclidean length is used; inside, the larger negative component. Subtracting
    // r rounds the corners. Box 0..10 with r=2 at (5,5): hx=3, qx=qy=-3, result -3-2=-5, the
    // distance to the edge.
    const float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
    const float hx = (x1 - x0) * 0.5f - r, hy = (y1 - y0) * 0.5f - r;
    const float qx = std::fabs(px - cx) - hx, qy = std::fabs(py - cy) - hy;
    const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}
}  // namespace

void Image::RoundRect(float x0, float y0, float x1, float y1, float r, const Rgba& fill) {
    // The loop reaches one pixel beyond the box because coverage extends half a pixel outside the
    // edge.
    for (int y = std::max(0, int(y0) - 1); y < std::min(m_h, int(y1) + 2); ++y)
        for (int x = std::max(0, int(x0) - 1); x < std::min(m_w, int(x1) + 2); ++x) {
            const float d = RoundRectDist(float(x) + 0.5f, float(y) + 0.5f, x0, y0, x1, y1, r);
            // 0.5-d maps distance to coverage: a pixel centre on the edge (d=0) gets 0.5, d<=-0.5
            // is fully covered and d>=0.5 is untouched.
            Blend(x, y, fill, std::clamp(0.5f - d, 0.0f, 1.0f));
        }
}

void Image::RoundFrame(float x0, float y0, float x1, float y1, float r, float width, const Rgba& c) {
    for (int y = std::max(0, int(y0) - 1); y < std::min(m_h, int(y1) + 2); ++y)
        for (int x = std::max(0, int(x0) - 1); x < std::min(m_w, int(x1) + 2); ++x) {
            const float d = RoundRectDist(float(x) + 0.5f, float(y) + 0.5f, x0, y0, x1, y1, r);
            // This is the product of an inside-the-outer-edge ramp and an outside-the-inner-edge
            // ramp, so the band lies inside the shape. With width 2, d=-1 gives 1, while d=-2.5
            // gives 1*0=0.
            const float k = std::clamp(0.5f - d, 0.0f, 1.0f) * std::clamp(d + width + 0.5f, 0.0f, 1.0f);
            Blend(x, y, c, k);
        }
}

void Image::VerticalGradient(float x0, float y0, float x1, float y1, const Rgba& top, const Rgba& bottom) {
    for (int y = std::max(0, int(y0)); y < std::min(m_h, int(std::ceil(y1))); ++y) {
        // t is measured at the row centre, and the y1>y0 guard avoids dividing by zero. Each row
        // goes through FillRect, so the left and right edges keep fractional coverage.
        const float t = y1 > y0 ? (float(y) + 0.5f - y0) / (y1 - y0) : 0.0f;
        FillRect(x0, float(y), x1, float(y + 1), Mix(top, bottom, std::clamp(t, 0.0f, 1.0f)));
    }
}

void Image::Disc(float cx, float cy, float r, const Rgba& c) {
    for (int y = std::max(0, int(cy - r) - 1); y < std::min(m_h, int(cy + r) + 2); ++y)
        for (int x = std::max(0, int(cx - r) - 1); x < std::min(m_w, int(cx + r) + 2); ++x) {
            const float d = std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy) - r;
            Blend(x, y, c, std::clamp(0.5f - d, 0.0f, 1.0f));
        }
}

void Image::Ring(float cx, float cy, float r, float width, const Rgba& c) {
    for (int y = std::max(0, int(cy - r) - 1); y < std::min(m_h, int(cy + r) + 2); ++y)
        for (int x = std::max(0, int(cx - r) - 1); x < std::min(m_w, int(cx + r) + 2); ++x) {
            // The band is centred at radius r-width/2 so it stays within r: with r=10 and width=2
            // it runs from 8 to 10.
            const float d = std::fabs(std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy) - (r - width * 0.5f));
            Blend(x, y, c, std::clamp(width * 0.5f + 0.5f - d, 0.0f, 1.0f));
        }
}

void Image::Line(float x0, float y0, float x1, float y1, float width, const Rgba& c) {
    const float minx = std::min(x0, x1) - width, maxx = std::max(x0, x1) + width;
    const float miny = std::min(y0, y1) - width, maxy = std::max(y0, y1) + width;
    // len2 is floored so a zero-length segment does not divide by zero; it draws a round dot of
    // diameter width.
    const float dx = x1 - x0, dy = y1 - y0, len2 = std::max(dx * dx + dy * dy, 1e-6f);
    for (int y = std::max(0, int(miny)); y < std::min(m_h, int(maxy) + 1); ++y)
        for (int x = std::max(0, int(minx)); x < std::min(m_w, int(maxx) + 1); ++x) {
            const float px = float(x) + 0.5f, py = float(y) + 0.5f;
            // The pixel centre is projected onto the segment and clamped to its ends, which makes
            // the caps round.
            const float t = std::clamp(((px - x0) * dx + (py - y0) * dy) / len2, 0.0f, 1.0f);
            const float d = std::hypot(px - (x0 + dx * t), py - (y0 + dy * t));
            Blend(x, y, c, std::clamp(width * 0.5f + 0.5f - d, 0.0f, 1.0f));
        }
}

void Image::Polygon(const std::vector<std::pair<float, float>>& pts, const Rgba& c) {
    if (pts.size() < 3) return;
    float minx = 1e9f, maxx = -1e9f, miny = 1e9f, maxy = -1e9f;
    for (auto [x, y] : pts) minx = std::min(minx, x), maxx = std::max(maxx, x), miny = std::min(miny, y), maxy = std::max(maxy, y);
    auto inside = [&](float px, float py) {
        bool in = false;
        for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
            const auto [xi, yi] = pts[i];
            const auto [xj, yj] = pts[j];
            // This is an even-odd ray cast towards +x. Requiring yi and yj on opposite sides of py
            // skips horizontal edges, so yj-yi is never zero in the division.
            if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) in = !in;
        }
        return in;
    };
    for (int y = std::max(0, int(miny)); y < std::min(m_h, int(maxy) + 1); ++y)
        for (int x = std::max(0, int(minx)); x < std::min(m_w, int(maxx) + 1); ++x) {
            // Samples sit at (s+0.5)/4 inside the pixel, so 6 of 16 samples inside give coverage
            // 0.375.
            int hits = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx)
                    hits += inside(float(x) + (float(sx) + 0.5f) / 4, float(y) + (float(sy) + 0.5f) / 4);
            if (hits) Blend(x, y, c, float(hits) / 16.0f);
        }
}

void Image::Grain(uint32_t seed, float amount, int cell) {
    Rng rng(seed);
    // Ceiling division: w=10 with cell=4 gives cw=3. One noise value per cell makes cell>1 blocky.
    // Alpha is unchanged, and colour may exceed 1 until Byte clamps it.
    const int cw = (m_w + cell - 1) / cell, ch = (m_h + cell - 1) / cell;
    std::vector<float> n(size_t(cw) * size_t(ch));
    for (float& v : n) v = rng.Signed();
    for (int y = 0; y < m_h; ++y)
        for (int x = 0; x < m_w; ++x) {
            Rgba& p = m_px[size_t(y) * size_t(m_w) + size_t(x)];
            const float k = 1.0f + amount * n[size_t(y / cell) * size_t(cw) + size_t(x / cell)];
            p.r *= k, p.g *= k, p.b *= k;
        }
}

void Image::Vignette(float strength) {
    for (int y = 0; y < m_h; ++y)
        for (int x = 0; x < m_w; ++x) {
            // dx and dy run from -1 towards 1. The halved squared radius reaches 1 at the corners,
            // so strength 0.4 leaves k=0.6 at (0,0) and 1 at the centre.
            const float dx = (float(x) / float(m_w) - 0.5f) * 2, dy = (float(y) / float(m_h) - 0.5f) * 2;
            const float k = 1.0f - strength * std::clamp((dx * dx + dy * dy) * 0.5f, 0.0f, 1.0f);
            Rgba& p = m_px[size_t(y) * size_t(m_w) + size_t(x)];
            p.r *= k, p.g *= k, p.b *= k;
        }
}

void Image::Paste(const Image& src, int x, int y) {
    // Source pixels are composited with their own alpha; any that land outside this image are
    // dropped by Blend.
    for (int j = 0; j < src.H(); ++j)
        for (int i = 0; i < src.W(); ++i) Blend(x + i, y + j, src.Get(i, j));
}

Image Image::Crop(int x, int y, int w, int h) const {
    Image out(w, h);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) out.Set(i, j, Get(std::clamp(x + i, 0, m_w - 1), std::clamp(y + j, 0, m_h - 1)));
    return out;
}

void Image::KeyToMagenta() {
    for (Rgba& p : m_px) p = p.a < 0.5f ? kMagenta : Rgba{p.r, p.g, p.b, 1};
}

// ---------------------------------------------------------------------------
// Text

struct Font::Impl {
    // Both handles start null, and the destructor releases only those that are set, face before
    // library.
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
};

namespace {
void Check(FT_Error e, const std::string& what) {
    if (e) throw std::runtime_error("FreeType: " + what + " failed (error " + std::to_string(e) + ")");
}
}  // namespace

Font::Font(const std::string& path, int pixelSize) : m(std::make_unique<Impl>()) {
    Check(FT_Init_FreeType(&m->lib), "init");
    Check(FT_New_Face(m->lib, path.c_str(), 0, &m->face), "opening " + path);
    Check(FT_Set_Pixel_Sizes(m->face, 0, FT_UInt(pixelSize)), "size");
}

Font::~Font() {
    if (m->face) FT_Done_Face(m->face);
    if (m->lib) FT_Done_FreeType(m->lib);
}

// FreeType metrics are 26.6 fixed point; >>6 drops the fraction.
int Font::Ascent() const { return int(m->face->size->metrics.ascender >> 6); }

// Each byte is treated as one character code, with no UTF-8 decoding, and characters that fail to
// load add nothing. Tracking follows every glyph, including the last: "ab" with 8px advances and
// tracking 1 measures 18.
float Font::Measure(const std::string& text, float tracking) const {
    float w = 0;
    for (unsigned char ch : text) {
        if (FT_Load_Char(m->face, ch, FT_LOAD_DEFAULT)) continue;
        w += float(m->face->glyph->advance.x) / 64.0f + tracking;
    }
    return w;
}

float Font::Draw(Image& img, float x, float baseline, const std::string& text, const Rgba& c, Align align,
                 float tracking) const {
    const float width = Measure(text, tracking);
    // Alignment shifts the start by the measured width, which includes the same tracking as the
    // loop below.
    if (align == Align::Centre) x -= width / 2;
    if (align == Align::Right) x -= width;
    float pen = x;
    for (unsigned char ch : text) {
        if (FT_Load_Char(m->face, ch, FT_LOAD_RENDER)) continue;
        const FT_GlyphSlot g = m->face->glyph;
        // The pen stays fractional, but each glyph is placed at a rounded pixel position, offset
        // by its bitmap bearing from the pen and the baseline.
        const int ox = int(std::lround(pen)) + g->bitmap_left, oy = int(std::lround(baseline)) - g->bitmap_top;
        for (unsigned r = 0; r < g->bitmap.rows; ++r)
            for (unsigned col = 0; col < g->bitmap.width; ++col) {
                // pitch is the row stride of the glyph bitmap; each byte is coverage from 0 to
                // 255.
                const float cov = float(g->bitmap.buffer[r * unsigned(g->bitmap.pitch) + col]) / 255.0f;
                if (cov > 0) img.Blend(ox + int(col), oy + int(r), c, cov);
            }
        pen += float(g->advance.x) / 64.0f + tracking;
    }
    return width;
}

std::string FontPath(const char* file) {
    const std::string path = std::string("/usr/share/fonts/truetype/") + file;
    if (!std::filesystem::exists(path))
        throw std::runtime_error("font " + path + " is missing: install the Debian packages fonts-dejavu-core and "
                                 "fonts-liberation (scripts/install-deps.sh)");
    return path;
}

// ---------------------------------------------------------------------------
// Encoders

namespace {
// The value is clamped, then rounded: 0.5 gives 127.5, which lround takes to 128.
uint8_t Byte(float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }
}  // namespace

std::vector<uint8_t> EncodeJpeg(const Image& img, int quality) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    // libjpeg allocates buf; it is copied into out and then released with free.
    jpeg_mem_dest(&cinfo, &buf, &size);
    cinfo.image_width = JDIMENSION(img.W());
    cinfo.image_height = JDIMENSION(img.H());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.optimize_coding = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    // Only RGB is written; alpha is dropped. Rows go out one scanline at a time.
    std::vector<uint8_t> row(size_t(img.W()) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = int(cinfo.next_scanline);
        for (int x = 0; x < img.W(); ++x) {
            const Rgba p = img.Get(x, y);
            row[size_t(x) * 3] = Byte(p.r), row[size_t(x) * 3 + 1] = Byte(p.g), row[size_t(x) * 3 + 2] = Byte(p.b);
        }
        JSAMPROW rp = row.data();
        jpeg_write_scanlines(&cinfo, &rp, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<uint8_t> out(buf, buf + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buf);
    return out;
}

std::vector<uint8_t> EncodeBmp24(const Image& img) {
    // BMP rows are padded to 4 bytes: W=5 needs 15 bytes, so the stride is 16 with one pad byte.
    const uint32_t stride = (uint32_t(img.W()) * 3 + 3) & ~3u;
    const uint32_t dataSize = stride * uint32_t(img.H());
    ByteWriter w;
    w.Text("BM");
    // 54 is the 14-byte file header plus the 40-byte info header, so pixel data starts right after
    // them.
    w.U32(54 + dataSize);
    w.U32(0);
    w.U32(54);
    w.U32(40);
    w.I32(img.W());
    w.I32(img.H());  // positive: rows bottom-up
    w.U16(1);
    w.U16(24);
    w.U32(0);
    w.U32(dataSize);
    // 2835 pixels per metre is about 72 dpi, set for both axes.
    w.I32(2835);
    w.I32(2835);
    w.U32(0);
    w.U32(0);
    // Pixels are written as BGR, from the bottom row up.
    for (int y = img.H() - 1; y >= 0; --y) {
        for (int x = 0; x < img.W(); ++x) {
            const Rgba p = img.Get(x, y);
            w.U8(Byte(p.b)), w.U8(Byte(p.g)), w.U8(Byte(p.r));
        }
        for (uint32_t k = uint32_t(img.W()) * 3; k < stride; ++k) w.U8(0);
    }
    return std::move(w.Data());
}

std::vector<uint8_t> EncodeTga(const Image& img, bool alpha) {
    ByteWriter w;
    w.U8(0);  // no id
    w.U8(0);  // no colour map
    w.U8(2);  // uncompressed true colour
    // Five zero bytes for the colour-map specification, then the x and y origins.
    for (int i = 0; i < 5; ++i) w.U8(0);
    w.U16(0);
    w.U16(0);
    w.U16(uint16_t(img.W()));
    w.U16(uint16_t(img.H()));
    w.U8(alpha ? 32 : 24);
    // The descriptor holds the alpha bit count in its low nibble; bit 5 stays clear, so the origin
    // is bottom-left.
    w.U8(alpha ? 8 : 0);  // bottom-left origin: rows bottom-up
    for (int y = img.H() - 1; y >= 0; --y)
        for (int x = 0; x < img.W(); ++x) {
            const Rgba p = img.Get(x, y);
            // Fully transparent pixels carry the colour key too, for readers that ignore alpha.
            if (alpha && Byte(p.a) == 0) {
                // Any alpha that rounds to byte 0, below 0.5/255, is written as magenta with zero
                // alpha.
                w.U8(255), w.U8(0), w.U8(255), w.U8(0);
                continue;
            }
            w.U8(Byte(p.b)), w.U8(Byte(p.g)), w.U8(Byte(p.r));
            if (alpha) w.U8(Byte(p.a));
        }
    return std::move(w.Data());
}

std::vector<uint8_t> EncodePng(const Image& img) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng longjmps back here on an error; the structs are freed and a C++ exception is thrown
    // instead.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng failed");
    }
    // A lambda with no captures converts to the plain function pointer libpng needs; it appends to
    // out through the io pointer, and no flush function is given.
    png_set_write_fn(png, &out, [](png_structp p, png_bytep data, png_size_t n) {
        auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        v->insert(v->end(), data, data + n);
    }, nullptr);
    png_set_IHDR(png, info, png_uint_32(img.W()), png_uint_32(img.H()), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(img.W()) * 4);
    // PNG rows go top-down as 8-bit non-premultiplied RGBA, unlike the bottom-up BMP and TGA.
    for (int y = 0; y < img.H(); ++y) {
        for (int x = 0; x < img.W(); ++x) {
            const Rgba p = img.Get(x, y);
            row[size_t(x) * 4] = Byte(p.r), row[size_t(x) * 4 + 1] = Byte(p.g);
            row[size_t(x) * 4 + 2] = Byte(p.b), row[size_t(x) * 4 + 3] = Byte(p.a);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace content
