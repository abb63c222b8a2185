// Image decoders: the formats and layouts they read, and the bad files they
// refuse without crashing or allocating what a header claims.
#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>

#include "platform/gfx/Image.h"
#include "platform/gfx/Offscreen.h"
#include "platform/gfx/Recording.h"
#include "tests/support/AllocationCount.h"
#include "tests/support/ScratchDir.h"

namespace {

using plat::gfx::Image;
using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// A bitmap with a 40-byte header, the palette and rows as given (file order).
Bytes Bmp(int w, int h, int bpp, const std::vector<uint32_t>& palette, const Bytes& rows, uint32_t compression = 0) {
    Bytes b = {'B', 'M'};
    uint32_t offset = 54 + uint32_t(palette.size()) * 4;
    Put32(b, offset + uint32_t(rows.size()));
    Put32(b, 0);
    Put32(b, offset);
    Put32(b, 40);
    Put32(b, uint32_t(w));
    Put32(b, uint32_t(h));
    Put16(b, 1);
    Put16(b, uint32_t(bpp));
    Put32(b, compression);
    Put32(b, uint32_t(rows.size()));
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, uint32_t(palette.size()));
    Put32(b, 0);
    for (uint32_t c : palette) Put32(b, c);
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

Bytes Tga(int type, int w, int h, int bpp, int descriptor, const Bytes& data, const Bytes& map = {}, int mapBits = 0) {
    Bytes b = {0, uint8_t(map.empty() ? 0 : 1), uint8_t(type)};
    Put16(b, 0);
    Put16(b, map.empty() ? 0 : uint32_t(map.size() / size_t(mapBits / 8)));
    b.push_back(uint8_t(mapBits));
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, uint32_t(w));
    Put16(b, uint32_t(h));
    b.push_back(uint8_t(bpp));
    b.push_back(uint8_t(descriptor));
    b.insert(b.end(), map.begin(), map.end());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes Jpeg(int w, int h, uint8_t r, uint8_t g, uint8_t bl) {
    return plat::gfx::offscreen::EncodeJpeg(w, h, std::vector<uint32_t>(size_t(w) * size_t(h), 0xFF000000u | r << 16 | g << 8 | bl), 95);
}

Bytes Png(int w, int h, const std::vector<uint32_t>& argb) { return plat::gfx::offscreen::EncodePng(w, h, argb); }

struct GoodCase {
    const char* name;
    Bytes file;
    int w, h;
    std::vector<uint32_t> pixels;  // top row first
};

TEST(Decode, ReadsEveryLayoutTopRowFirst) {
    const uint32_t R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, W = 0xFFFFFFFF;
    std::vector<GoodCase> cases = {
        // 24 bits, rows bottom-up and padded to four bytes.
        {"bmp24", Bmp(2, 2, 24, {}, {0, 0, 255, 255, 255, 255, 0, 0, /*row 1*/ 0, 255, 0, 255, 0, 0, 0, 0}), 2, 2,
         {G, B, R, W}},
        // Negative height: top-down.
        {"bmp24 top-down", Bmp(1, -2, 24, {}, {0, 0, 255, 0, 0, 255, 0, 0}), 1, 2, {R, G}},
        {"bmp8", Bmp(3, 1, 8, {0x00FF0000, 0x0000FF00, 0x000000FF}, {2, 1, 0, 0}), 3, 1, {B, G, R}},
        {"bmp4", Bmp(2, 1, 4, {0x00FFFFFF, 0x00FF0000}, {0x10, 0, 0, 0}), 2, 1, {R, W}},
        {"bmp1", Bmp(3, 1, 1, {0x000000FF, 0x00FFFFFF}, {0xA0, 0, 0, 0}), 3, 1, {W, B, W}},
        {"bmp16", Bmp(1, 1, 16, {}, {0x00, 0x7C, 0, 0}), 1, 1, {R}},
        // 32 bits without masks: the fourth byte is not alpha.
        {"bmp32", Bmp(1, 1, 32, {}, {255, 0, 0, 0}), 1, 1, {B}},
        // True colour, origin bottom-left.
        {"tga24", Tga(2, 2, 2, 24, 0, {0, 255, 0, 0, 255, 0, /*top*/ 0, 0, 255, 255, 255, 255}), 2, 2, {R, W, G, G}},
        // Origin top-left with alpha.
        {"tga32", Tga(2, 1, 2, 32, 0x28, {0, 0, 255, 128, 255, 0, 0, 255}), 1, 2, {0x80FF0000, B}},
        // Run-length: a run of three reds then one literal green.
        {"tga rle", Tga(10, 4, 1, 24, 0x20, {0x82, 0, 0, 255, 0x00, 0, 255, 0}), 4, 1, {R, R, R, G}},
        {"tga grey", Tga(3, 1, 1, 8, 0, {0x40}), 1, 1, {0xFF404040}},
        // Grey and alpha, a grey byte then an alpha byte, bottom row first
        // with 8 alpha bits: how Pillow writes an "LA" image.
        {"tga grey alpha", Tga(3, 2, 2, 16, 0x08, {0x40, 0x80, 0xC0, 0xFF, /*top*/ 0x10, 0x00, 0x20, 0x40}), 2, 2,
         {0x00101010, 0x40202020, 0x80404040, 0xFFC0C0C0}},
        // A run of two then a literal pixel: each packet steps two bytes a pixel.
        {"tga grey alpha rle", Tga(11, 3, 1, 16, 0x28, {0x81, 0x40, 0x80, 0x00, 0xC0, 0xFF}), 3, 1,
         {0x80404040, 0x80404040, 0xFFC0C0C0}},
        {"tga mapped", Tga(1, 2, 1, 8, 0x20, {1, 0}, {255, 0, 0, 0, 0, 255}, 24), 2, 1, {R, B}},
        {"png", Png(2, 1, {0x80102030, 0xFFFFFFFF}), 2, 1, {0x80102030, W}},
    };
    for (const GoodCase& c : cases) {
        SCOPED_TRACE(c.name);
        Image img;
        std::string why;
        ASSERT_TRUE(plat::gfx::DecodeImage(c.file.data(), c.file.size(), &img, &why)) << why;
        EXPECT_EQ(img.width, c.w);
        EXPECT_EQ(img.height, c.h);
        EXPECT_EQ(img.pixels, c.pixels);
    }
}

TEST(Decode, JpegKeepsSizeAndColour) {
    Bytes file = Jpeg(33, 17, 200, 100, 50);
    Image img;
    std::string why;
    ASSERT_TRUE(plat::gfx::DecodeJpeg(file.data(), file.size(), &img, &why)) << why;
    EXPECT_EQ(img.width, 33);
    EXPECT_EQ(img.height, 17);
    uint32_t p = img.pixels[5 * 33 + 7];
    EXPECT_EQ(p >> 24, 0xFFu);
    EXPECT_NEAR(int((p >> 16) & 0xFF), 200, 3);
    EXPECT_NEAR(int((p >> 8) & 0xFF), 100, 3);
    EXPECT_NEAR(int(p & 0xFF), 50, 3);
}

TEST(Decode, RefusesBadFilesOfEveryFormat) {
    Bytes jpeg = Jpeg(64, 64, 1, 2, 3);
    // A busy image whose cut falls inside the compressed scan: the decoder
    // only warns there and would fill the rest with grey.
    std::vector<uint32_t> busy(256 * 256);
    for (size_t i = 0; i < busy.size(); ++i) busy[i] = 0xFF000000u | uint32_t(i * 2654435761u) >> 8;
    Bytes busyJpeg = plat::gfx::offscreen::EncodeJpeg(256, 256, busy, 90);
    Bytes png = Png(8, 8, std::vector<uint32_t>(64, 0xFF00FF00));
    Bytes bmp = Bmp(4, 4, 24, {}, Bytes(48, 7));
    Bytes tga = Tga(2, 4, 4, 24, 0, Bytes(48, 7));
    auto cut = [](const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + std::ptrdiff_t(n)); };
    auto patched = [](Bytes b, size_t at, std::initializer_list<uint8_t> v) {
        for (uint8_t x : v) b[at++] = x;
        return b;
    };
    struct BadCase {
        const char* name;
        Bytes file;
        const char* reason = "";  // what the reason must say, where it matters
    } cases[] = {
        {"empty", {}},
        {"bmp header cut", cut(bmp, 20)},
        {"bmp rows cut", cut(bmp, bmp.size() - 1)},
        {"bmp absurd size", patched(bmp, 18, {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F})},
        {"bmp zero width", patched(bmp, 18, {0, 0, 0, 0})},
        {"bmp run-length", patched(bmp, 30, {1})},
        // Palette bitmaps with valid runs (two pixels of colour 0, then end of
        // bitmap), which ImageMagick writes for BMP3 with -compress RLE: the
        // reason says what they are.
        {"bmp rle8", Bmp(2, 1, 8, {0x00FF0000}, {0x02, 0x00, 0x00, 0x01}, 1), "run-length"},
        {"bmp rle4", Bmp(2, 1, 4, {0x00FF0000}, {0x02, 0x00, 0x00, 0x01}, 2), "run-length"},
        {"bmp depth 7", patched(bmp, 28, {7})},
        {"bmp data offset past end", patched(bmp, 10, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"bmp tiny header size", patched(bmp, 14, {4})},
        {"bmp8 without palette", Bmp(2, 1, 8, {}, {0, 0, 0, 0})},
        {"tga header cut", cut(tga, 10)},
        {"tga pixels cut", cut(tga, tga.size() - 1)},
        {"tga absurd size", patched(tga, 12, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"tga type 5", patched(tga, 2, {5})},
        {"tga depth 12", patched(tga, 16, {12})},
        {"tga run cut", Tga(10, 4, 1, 24, 0, {0x83, 0, 0})},
        {"tga rle claims a huge image", Tga(10, 8000, 8000, 32, 0, {0xFF, 1, 2, 3, 4})},
        {"tga mapped without map", Tga(1, 1, 1, 8, 0, {0})},
        {"tga grey alpha cut mid-pixel", Tga(3, 2, 1, 16, 0, {0x40, 0x80, 0xC0})},
        {"tga grey alpha run cut mid-pixel", Tga(11, 2, 1, 16, 0, {0x81, 0x40})},
        {"tga grey alpha literal cut mid-pixel", Tga(11, 2, 1, 16, 0, {0x01, 0x40, 0x80, 0xC0})},
        {"tga grey depth 24", Tga(3, 1, 1, 24, 0, {1, 2, 3}), "grey depth"},
        {"jpeg cut in the header", cut(jpeg, jpeg.size() / 2)},
        {"jpeg cut in the scan", cut(busyJpeg, busyJpeg.size() * 9 / 10)},
        {"jpeg garbage", patched(jpeg, 20, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"png cut", cut(png, png.size() - 20)},
        {"png bad crc", patched(png, 30, {0x55, 0x55})},
    };
    for (const BadCase& c : cases) {
        Image img;
        std::string why;
        EXPECT_FALSE(plat::gfx::DecodeImage(c.file.data(), c.file.size(), &img, &why)) << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
    }
}

uint32_t Crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

void PutBe32(Bytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(v >> shift));
}

void StoreBe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}

// A PNG chunk declaring `declared` bytes but holding only `data`. Sized once
// and filled in place: inserting into a vector grown by push_back draws false
// overflow warnings from GCC 12 at -O3.
Bytes PngChunk(const char* type, const Bytes& data, uint32_t declared) {
    Bytes b(12 + data.size());
    StoreBe32(b.data(), declared);
    std::memcpy(b.data() + 4, type, 4);
    std::copy(data.begin(), data.end(), b.begin() + 8);
    StoreBe32(b.data() + 8 + data.size(), Crc32(b.data() + 4, 4 + data.size()));
    return b;
}

// Where a chunk of the given type starts, or the file's size.
size_t FindPngChunk(const Bytes& png, const char* type) {
    for (size_t pos = 8; pos + 8 <= png.size();) {
        if (std::memcmp(png.data() + pos + 4, type, 4) == 0) return pos;
        size_t length = 0;
        for (int i = 0; i < 4; ++i) length = length << 8 | png[pos + size_t(i)];
        pos += 12 + length;
    }
    return png.size();
}

// The PNG with a chunk put right after its header (signature 8 bytes, header chunk 25).
Bytes WithChunkAfterHeader(Bytes png, const Bytes& chunk) {
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());
    return png;
}

// The PNG whose header claims another size, its CRC kept right.
Bytes WithPngSize(Bytes png, uint32_t w, uint32_t h) {
    Bytes size;
    PutBe32(size, w);
    PutBe32(size, h);
    std::copy(size.begin(), size.end(), png.begin() + 16);
    const uint32_t crc = Crc32(png.data() + 12, 17);
    for (int i = 0; i < 4; ++i) png[size_t(29 + i)] = uint8_t(crc >> (24 - 8 * i));
    return png;
}

// libpng allocates what a chunk declares before reading it, and the pixels
// are allocated from the header's size: a file that cannot hold either is
// refused, with the reason, before libpng or the pixels get the memory.
TEST(Decode, PngRefusesLengthsBeyondTheFile) {
    const Bytes png = Png(8, 8, std::vector<uint32_t>(64, 0xFF00FF00));
    const Bytes text = {'k', 'e', 'y', 0, 0, 0, 0, 0, 'v'};
    // The image data's chunk short of the last byte of its CRC.
    const size_t imageData = FindPngChunk(png, "IDAT"), end = FindPngChunk(png, "IEND");
    ASSERT_LT(end, png.size());
    const uint32_t imageDataLength = uint32_t(end - imageData - 12);
    struct Case {
        const char* name;
        Bytes file;
        std::string reason;  // empty: the file loads
    } cases[] = {
        // An 8 x 8 palette image whose sPLT chunk declares 0x73737373 bytes.
        {"sPLT of 1.9 GB in 93 bytes",
         {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D, 'I', 'H', 'D', 'R', 0, 0, 0, 8, 0, 0, 0, 8, 1,
          3, 0, 0, 0, 0xFE, 0xC1, 0x2C, 0xC8, 0, 0, 0, 6, 's', 's', 's', 's', 's', 's', 's', 's', 's', 's', 's', 's',
          's', 's', 's', 's', 's', 's', 's', 'P', 'L', 'T', 'E', 0xFF, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x9F, 0x18, 0x32,
          0xE0, 0, 0, 0, 0x0B, 'I', 'D', 'A', 'T', 8, 0xD7, 0, 0, 0, 0, 0, 0, 0, 2, 1, 0xA1, 0xC5, 0x21, 0xC1},
         "png chunk sPLT declares 1936946035 bytes"},
        {"iTXt near 2^31", WithChunkAfterHeader(png, PngChunk("iTXt", text, 0x7FFFFFF0u)),
         "png chunk iTXt declares 2147483632 bytes"},
        // Inserted, the chunk's data and CRC have png.size() - 20 bytes after its length and type.
        {"tEXt one byte longer than the rest of the file",
         WithChunkAfterHeader(png, PngChunk("tEXt", text, uint32_t(png.size() - 23))),
         "png chunk tEXt declares " + std::to_string(png.size() - 23) + " bytes and a 4-byte CRC, the file holds " +
             std::to_string(png.size() - 20) + " after its type"},
        {"IDAT cut inside its CRC", Bytes(png.begin(), png.begin() + std::ptrdiff_t(end - 1)),
         "png chunk IDAT declares " + std::to_string(imageDataLength) + " bytes and a 4-byte CRC, the file holds " +
             std::to_string(imageDataLength + 3) + " after its type"},
        // 64 pixels of data claiming sixteen million.
        {"4096 x 4096 from an 8 x 8 image's data", WithPngSize(png, 4096, 4096),
         "png image data too short for its size"},
        {"iTXt that fits", WithChunkAfterHeader(png, PngChunk("iTXt", text, uint32_t(text.size()))), ""},
        {"plain", png, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image img;
        std::string why;
        bool loaded = false;
        const size_t largest = LargestAllocation(
            [&] { loaded = plat::gfx::DecodePng(c.file.data(), c.file.size(), &img, &why, 4096); });
        // Beyond the file's size, only libpng's and zlib's working memory.
        EXPECT_LE(largest, c.file.size() + 64 * 1024);
        if (c.reason.empty()) {
            EXPECT_GT(largest, 0u);  // the count sees the decoder's allocations
            EXPECT_TRUE(loaded) << why;
            EXPECT_EQ(img.pixels.size(), 64u);
            continue;
        }
        EXPECT_FALSE(loaded);
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_TRUE(img.pixels.empty());
    }
}

// `n` bytes of text, deflated: about a thousand to one.
Bytes DeflatedText(size_t n) {
    const std::string text(n, 'a');
    uLongf size = compressBound(uLong(n));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), uLong(n), 9), Z_OK);
    out.resize(size);
    return out;
}

// Text the game never shows is skipped, not inflated and kept: compressed
// text chunks before the image data, each a small part of the file that
// would inflate to megabytes, take no allocation larger than the file.
TEST(Decode, PngSkipsTextItDoesNotUse) {
    std::vector<uint32_t> pixels(16);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0x80000000u | uint32_t(i * 0x0F1E2D);
    const Bytes picture = Png(4, 4, pixels);
    const Bytes deflated = DeflatedText(2 << 20);
    auto text = [&](const char* type, const Bytes& before) {
        Bytes data = before;
        data.insert(data.end(), deflated.begin(), deflated.end());
        return PngChunk(type, data, uint32_t(data.size()));
    };
    struct Case {
        const char* name;
        Bytes chunk;
    } cases[] = {
        // Keyword, compression method.
        {"zTXt", text("zTXt", {'k', 0, 0})},
        // Keyword, compressed, method, language and translated keyword.
        {"compressed iTXt", text("iTXt", {'k', 0, 1, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = picture;
        for (int i = 0; i < 16; ++i) file = WithChunkAfterHeader(file, c.chunk);
        Image img;
        std::string why;
        bool loaded = false;
        const size_t largest =
            LargestAllocation([&] { loaded = plat::gfx::DecodePng(file.data(), file.size(), &img, &why); });
        EXPECT_TRUE(loaded) << why;
        EXPECT_EQ(img.pixels, pixels);
        // Beyond the file's size, only libpng's and zlib's working memory.
        EXPECT_LE(largest, file.size() + 64 * 1024);
    }
}

// What a test PNG holds: the file's own samples, before any scaling.
struct PngPicture {
    int colourType;  // PNG_COLOR_TYPE_*
    int depth;
    bool interlaced;
    enum Colour { kNoColourChunk, kGamma, kSrgb } colour;
    bool transparent;  // a tRNS chunk
    int w, h;
    std::vector<uint16_t> samples;  // channels of each pixel, or palette indices; top row first
    std::vector<uint8_t> palette;   // r, g, b of each entry
    std::vector<uint8_t> paletteAlpha;
    uint16_t key[3];  // the colour tRNS makes transparent (grey: key[0])
};

int Channels(int colourType) {
    switch (colourType) {
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        default: return 1;
    }
}

void AppendToBytes(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Writes `rows` (packed as the file stores them) with libpng's writer, whose
// image data chunks are as long as its compression buffer (0: its default).
// No objects with destructors here: libpng's errors jump out of it.
bool WritePngRaw(const PngPicture* picture, const uint8_t* rows, size_t rowBytes, size_t compressionBuffer,
                 Bytes* out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, AppendToBytes, nullptr);
    if (compressionBuffer > 0) png_set_compression_buffer_size(png, compressionBuffer);
    png_set_IHDR(png, info, png_uint_32(picture->w), png_uint_32(picture->h), picture->depth, picture->colourType,
                 picture->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (picture->colourType == PNG_COLOR_TYPE_PALETTE) {
        png_color entries[256];
        const int count = int(picture->palette.size() / 3);
        for (int i = 0; i < count; ++i) {
            const uint8_t* rgb = picture->palette.data() + 3 * i;
            entries[i] = {rgb[0], rgb[1], rgb[2]};
        }
        png_set_PLTE(png, info, entries, count);
    }
    if (picture->transparent) {
        png_color_16 key = {0, picture->key[0], picture->key[1], picture->key[2], picture->key[0]};
        png_set_tRNS(png, info, picture->paletteAlpha.data(), int(picture->paletteAlpha.size()), &key);
    }
    if (picture->colour == PngPicture::kGamma) png_set_gAMA_fixed(png, info, 45455);
    if (picture->colour == PngPicture::kSrgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < picture->h; ++y) png_write_row(png, rows + size_t(y) * rowBytes);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The picture's samples as a PNG file: bits packed from the left, 16-bit
// samples big-endian.
Bytes WritePng(const PngPicture& picture, size_t compressionBuffer = 0) {
    const int channels = Channels(picture.colourType);
    const size_t rowBytes = (size_t(picture.w) * size_t(channels * picture.depth) + 7) / 8;
    Bytes rows(rowBytes * size_t(picture.h), 0);
    for (int y = 0; y < picture.h; ++y) {
        uint8_t* row = rows.data() + size_t(y) * rowBytes;
        for (int i = 0; i < picture.w * channels; ++i) {
            const uint16_t v = picture.samples[size_t(y * picture.w * channels + i)];
            if (picture.depth == 16) {
                row[2 * i] = uint8_t(v >> 8);
                row[2 * i + 1] = uint8_t(v);
            } else {
                const int bit = i * picture.depth;
                row[bit / 8] |= uint8_t(v << (8 - picture.depth - bit % 8));
            }
        }
    }
    Bytes file;
    EXPECT_TRUE(WritePngRaw(&picture, rows.data(), rowBytes, compressionBuffer, &file));
    return file;
}

// An image (by default 17 x 13: passes of every shape) of scattered samples
// over the full range of the depth, with a tRNS key that one pixel matches
// and the next misses by its lowest bit.
PngPicture MakePngPicture(int colourType, int depth, bool interlaced, PngPicture::Colour colour, bool transparent,
                          int w = 17, int h = 13) {
    PngPicture s{colourType, depth, interlaced, colour, transparent, w, h, {}, {}, {}, {0, 0, 0}};
    const int channels = Channels(colourType);
    const uint32_t top = (1u << depth) - 1;
    uint32_t seed = uint32_t(colourType * 977 + depth * 131 + interlaced * 7 + colour * 3 + transparent);
    auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    for (int i = 0; i < s.w * s.h * channels; ++i) s.samples.push_back(uint16_t(next() % (top + 1)));
    // The extremes of the range at least once.
    s.samples[size_t(2 * channels)] = 0;
    s.samples[size_t(3 * channels)] = uint16_t(top);
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        // Some alpha for the first few entries.
        for (uint32_t i = 0; i <= top; ++i)
            for (int c = 0; c < 3; ++c) s.palette.push_back(uint8_t(next()));
        if (transparent) s.paletteAlpha = {0, 128, 255, 7, 200};
        s.paletteAlpha.resize(std::min<size_t>(s.paletteAlpha.size(), top + 1));
    } else if (transparent) {
        for (int c = 0; c < channels; ++c) {
            s.key[c] = s.samples[size_t(c)];
            s.samples[size_t(channels + c)] = s.key[c];
        }
        s.samples[size_t(channels)] ^= 1;
    }
    return s;
}

// The pixel the picture's samples stand for, each channel scaled to 0..255 but
// not rounded: a, r, g, b.
std::array<double, 4> ExpectedPixel(const PngPicture& s, int i) {
    const int channels = Channels(s.colourType);
    const uint16_t* v = s.samples.data() + size_t(i * channels);
    const double scale = 255.0 / double((1u << s.depth) - 1);
    if (s.colourType == PNG_COLOR_TYPE_PALETTE) {
        const uint8_t* rgb = s.palette.data() + size_t(3 * v[0]);
        const double a = v[0] < s.paletteAlpha.size() ? s.paletteAlpha[v[0]] : 255;
        return {a, double(rgb[0]), double(rgb[1]), double(rgb[2])};
    }
    const bool colour = s.colourType & PNG_COLOR_MASK_COLOR;
    const int colours = colour ? 3 : 1;
    double a = 255;
    if (s.colourType & PNG_COLOR_MASK_ALPHA) {
        a = v[colours] * scale;
    } else if (s.transparent) {
        bool matches = true;
        for (int c = 0; c < colours; ++c) matches = matches && v[c] == s.key[c];
        if (matches) a = 0;
    }
    return {a, v[0] * scale, v[colour ? 1 : 0] * scale, v[colour ? 2 : 0] * scale};
}

const char* ColourTypeName(int type) {
    switch (type) {
        case PNG_COLOR_TYPE_GRAY: return "grey";
        case PNG_COLOR_TYPE_GRAY_ALPHA: return "grey+alpha";
        case PNG_COLOR_TYPE_RGB: return "rgb";
        case PNG_COLOR_TYPE_RGB_ALPHA: return "rgba";
        default: return "palette";
    }
}

// Every colour type at every depth it allows, interlaced or not, with or
// without a colour chunk, and with tRNS where it may have one.
std::vector<PngPicture> EveryPngLayout() {
    struct Format {
        int colourType;
        std::vector<int> depths;
        bool mayBeTransparent;  // tRNS is allowed
    } formats[] = {
        {PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}, true},
        {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}, false},
        {PNG_COLOR_TYPE_RGB, {8, 16}, true},
        {PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}, false},
        {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}, true},
    };
    std::vector<PngPicture> pictures;
    for (const Format& f : formats)
        for (int depth : f.depths)
            for (bool interlaced : {false, true})
                for (PngPicture::Colour colour : {PngPicture::kNoColourChunk, PngPicture::kGamma, PngPicture::kSrgb})
                    for (bool transparent : {false, true})
                        if (!transparent || f.mayBeTransparent)
                            pictures.push_back(MakePngPicture(f.colourType, depth, interlaced, colour, transparent));
    return pictures;
}

std::string PngLayoutName(const PngPicture& s) {
    const char* colourNames[] = {"no colour chunk", "gAMA", "sRGB"};
    char name[96];
    std::snprintf(name, sizeof name, "%s %d-bit%s, %s%s", ColourTypeName(s.colourType), s.depth,
                  s.interlaced ? " interlaced" : "", colourNames[s.colour], s.transparent ? ", tRNS" : "");
    return name;
}

// Checks that `img` is the picture's samples scaled to eight bits: exactly up
// to eight bits, within one level from sixteen.
void ExpectPictureScaledToEightBits(const PngPicture& picture, const Image& img) {
    ASSERT_EQ(img.width, picture.w);
    ASSERT_EQ(img.height, picture.h);
    ASSERT_EQ(img.pixels.size(), size_t(picture.w * picture.h));
    const double tolerance = picture.depth == 16 ? 1.0 : 0.0;
    int wrong = 0;
    double worst = 0;
    std::string first;
    for (int i = 0; i < picture.w * picture.h; ++i) {
        const std::array<double, 4> want = ExpectedPixel(picture, i);
        const uint32_t got = img.pixels[size_t(i)];
        double off = 0;
        for (int c = 0; c < 4; ++c) {
            const double channel = double((got >> (24 - 8 * c)) & 0xFF);
            off = std::max(off, std::fabs(channel - want[size_t(c)]));
        }
        if (off <= tolerance) continue;
        if (wrong++ == 0) {
            char at[128];
            std::snprintf(at, sizeof at, "first at (%d, %d): %08X for argb %.1f %.1f %.1f %.1f", i % picture.w,
                          i / picture.w, got, want[0], want[1], want[2], want[3]);
            first = at;
        }
        worst = std::max(worst, off);
    }
    EXPECT_EQ(wrong, 0) << "pixels off by up to " << worst << " levels; " << first;
}

// Each layout decodes to its samples scaled to eight bits: no gamma
// conversion, and 16 bits within one level, as ImageMagick and the browsers
// show them.
TEST(Decode, PngSamplesScaleToEightBitsInEveryLayout) {
    for (const PngPicture& picture : EveryPngLayout()) {
        SCOPED_TRACE(PngLayoutName(picture));
        const Bytes file = WritePng(picture);
        Image img;
        std::string why;
        ASSERT_TRUE(plat::gfx::DecodePng(file.data(), file.size(), &img, &why)) << why;
        ExpectPictureScaledToEightBits(picture, img);
    }
}

// A true-colour file may suggest a palette, but only before its tRNS: libpng
// drops a tRNS that comes first (yet still reports the chunk), and such
// files load opaque, every pixel of the key colour included.
TEST(Decode, PngTransparencyBeforeASuggestedPaletteIsDropped) {
    const Bytes suggested = PngChunk("PLTE", {255, 0, 0, 0, 255, 0, 0, 0, 255}, 9);
    for (int depth : {8, 16}) {
        for (bool interlaced : {false, true}) {
            PngPicture picture =
                MakePngPicture(PNG_COLOR_TYPE_RGB, depth, interlaced, PngPicture::kNoColourChunk, true);
            SCOPED_TRACE(PngLayoutName(picture) + ", PLTE after tRNS");
            Bytes file = WritePng(picture);
            const size_t transparency = FindPngChunk(file, "tRNS"), imageData = FindPngChunk(file, "IDAT");
            ASSERT_LT(transparency, imageData);
            ASSERT_LT(imageData, file.size());
            file.insert(file.begin() + std::ptrdiff_t(imageData), suggested.begin(), suggested.end());
            Image img;
            std::string why;
            ASSERT_TRUE(plat::gfx::DecodePng(file.data(), file.size(), &img, &why)) << why;
            picture.transparent = false;
            ExpectPictureScaledToEightBits(picture, img);
        }
    }
}

// A file cut after its image data has every row and loads, whatever part of
// the later chunks is gone; a file cut sooner is refused with a reason.
TEST(Decode, PngCutAfterItsImageDataLoads) {
    Bytes png = WritePng(MakePngPicture(PNG_COLOR_TYPE_RGB_ALPHA, 8, false, PngPicture::kGamma, false));
    // Text after the image data, as ImageMagick writes its dates.
    const char date[] = "date:create\0002024-01-01T00:00:00+00:00";
    const Bytes text = PngChunk("tEXt", Bytes(date, date + sizeof date - 1), uint32_t(sizeof date - 1));
    const size_t end = FindPngChunk(png, "IEND");
    ASSERT_LT(end, png.size());
    png.insert(png.begin() + std::ptrdiff_t(end), text.begin(), text.end());
    Image whole;
    std::string why;
    ASSERT_TRUE(plat::gfx::DecodePng(png.data(), png.size(), &whole, &why)) << why;
    const size_t imageDataEnd = FindPngChunk(png, "tEXt");
    ASSERT_LT(imageDataEnd, png.size());
    for (size_t n = 0; n < png.size(); ++n) {
        SCOPED_TRACE("first " + std::to_string(n) + " of " + std::to_string(png.size()) + " bytes");
        Image img;
        why.clear();
        const bool loaded = plat::gfx::DecodePng(png.data(), n, &img, &why);
        if (n >= imageDataEnd) {
            EXPECT_TRUE(loaded) << why;
            EXPECT_EQ(img.pixels, whole.pixels);
        } else {
            EXPECT_FALSE(loaded);
            EXPECT_FALSE(why.empty());
            EXPECT_TRUE(img.pixels.empty());
        }
    }
}

struct LoadOrRefusal {
    const char* name;
    Bytes file;
    bool loads;
};

// Each file loads with `expected`'s pixels, or is refused with `reason` and
// no pixels.
void ExpectPngLoadsOrRefused(const std::vector<LoadOrRefusal>& cases, const Image& expected, const char* reason) {
    for (const LoadOrRefusal& c : cases) {
        SCOPED_TRACE(c.name);
        Image img;
        std::string why;
        const bool loaded = plat::gfx::DecodePng(c.file.data(), c.file.size(), &img, &why);
        EXPECT_EQ(loaded, c.loads) << why;
        if (c.loads) {
            EXPECT_EQ(img.pixels, expected.pixels);
        } else {
            EXPECT_NE(why.find(reason), std::string::npos) << why;
            EXPECT_TRUE(img.pixels.empty());
        }
    }
}

// A PNG's image data, its chunks' contents joined, and where those chunks
// begin and end.
struct PngImageData {
    size_t first, after;
    Bytes deflated;
};

PngImageData ImageDataOf(const Bytes& png) {
    const size_t first = FindPngChunk(png, "IDAT");
    size_t after = first;
    Bytes deflated;
    while (after < png.size() && std::memcmp(png.data() + after + 4, "IDAT", 4) == 0) {
        size_t length = 0;
        for (int i = 0; i < 4; ++i) length = length << 8 | png[after + size_t(i)];
        deflated.insert(deflated.end(), png.begin() + std::ptrdiff_t(after + 8),
                        png.begin() + std::ptrdiff_t(after + 8 + length));
        after += 12 + length;
    }
    return {first, after, deflated};
}

// The PNG with its image data cut into chunks of `size` bytes (the last one
// shorter), each followed by an empty chunk if asked.
Bytes WithImageDataInChunksOf(const Bytes& png, size_t size, bool emptyAfterEach = false) {
    const PngImageData data = ImageDataOf(png);
    const Bytes empty = PngChunk("IDAT", {}, 0);
    Bytes file(png.begin(), png.begin() + std::ptrdiff_t(data.first));
    for (size_t at = 0; at < data.deflated.size(); at += size) {
        const size_t end = std::min(at + size, data.deflated.size());
        const Bytes part(data.deflated.begin() + std::ptrdiff_t(at), data.deflated.begin() + std::ptrdiff_t(end));
        const Bytes chunk = PngChunk("IDAT", part, uint32_t(part.size()));
        file.insert(file.end(), chunk.begin(), chunk.end());
        if (emptyAfterEach) file.insert(file.end(), empty.begin(), empty.end());
    }
    file.insert(file.end(), png.begin() + std::ptrdiff_t(data.after), png.end());
    return file;
}

// The PNG with its image data inflated, `extra` zero bytes put after the
// rows, and deflated again into one IDAT chunk.
Bytes WithDataAfterTheRows(const Bytes& png, size_t extra) {
    const PngImageData data = ImageDataOf(png);
    const size_t first = data.first, after = data.after;
    const Bytes& deflated = data.deflated;
    Bytes rows(1 << 20);
    uLongf rowsSize = uLongf(rows.size());
    EXPECT_EQ(uncompress(rows.data(), &rowsSize, deflated.data(), uLong(deflated.size())), Z_OK);
    rows.resize(rowsSize);
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 9), Z_OK);
    Bytes stream, out(1 << 16);
    const Bytes zeros(1 << 16, 0);
    auto feed = [&](const uint8_t* p, size_t n, int flush) {
        z.next_in = const_cast<Bytef*>(p);
        z.avail_in = uInt(n);
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            stream.insert(stream.end(), out.begin(), out.end() - std::ptrdiff_t(z.avail_out));
        } while (z.avail_out == 0);
    };
    feed(rows.data(), rows.size(), Z_NO_FLUSH);
    for (size_t left = extra; left > 0; left -= std::min(left, zeros.size()))
        feed(zeros.data(), std::min(left, zeros.size()), Z_NO_FLUSH);
    feed(nullptr, 0, Z_FINISH);
    deflateEnd(&z);
    Bytes file(png.begin(), png.begin() + std::ptrdiff_t(first));
    const Bytes imageData = PngChunk("IDAT", stream, uint32_t(stream.size()));
    file.insert(file.end(), imageData.begin(), imageData.end());
    file.insert(file.end(), png.begin() + std::ptrdiff_t(after), png.end());
    return file;
}

// libpng inflates the image data to its end once the last row is read: a
// stream that goes on far past the rows is refused before that, however its
// chunks split it. A little more than the rows, which libpng only warns of,
// still loads.
TEST(Decode, PngImageDataThatGoesOnAfterItsRowsIsRefused) {
    const Bytes pixel = Png(1, 1, {0x80102030});
    const Bytes pixelAndZeros = WithDataAfterTheRows(pixel, 64 << 20);
    const PngPicture picture = MakePngPicture(PNG_COLOR_TYPE_RGB_ALPHA, 8, true, PngPicture::kNoColourChunk, false);
    const Bytes interlaced = WritePng(picture);
    Image expected;
    std::string why;
    ASSERT_TRUE(plat::gfx::DecodePng(interlaced.data(), interlaced.size(), &expected, &why)) << why;
    ExpectPngLoadsOrRefused(
        {
            {"1 x 1, 64 MiB of zeros after its row (64 KiB in the file)", pixelAndZeros, false},
            {"1 x 1, 64 MiB after its row, in 1-byte chunks", WithImageDataInChunksOf(pixelAndZeros, 1), false},
            {"1 x 1, 64 MiB after its row, in 1-byte chunks and empty ones",
             WithImageDataInChunksOf(pixelAndZeros, 1, true), false},
            {"1 x 1, 64 MiB after its row, in 8 KiB chunks", WithImageDataInChunksOf(pixelAndZeros, 8 << 10), false},
            {"17 x 13 interlaced, 64 MiB after its rows", WithDataAfterTheRows(interlaced, 64 << 20), false},
            {"17 x 13 interlaced, 1 KiB after its rows", WithDataAfterTheRows(interlaced, 1 << 10), true},
            {"17 x 13 interlaced, its rows alone", WithDataAfterTheRows(interlaced, 0), true},
        },
        expected, "image data goes on after its last row");
}

// The image data may come in chunks of any size, libpng's writer making
// them as short as 6 bytes, with empty ones between: the 12 bytes around
// each chunk's data are not image data, however many chunks there are. The
// rows are over 32 KiB: once the last row is due, what is left to read is
// that row's data in its many chunks.
TEST(Decode, PngImageDataInShortChunksLoads) {
    const PngPicture wide =
        MakePngPicture(PNG_COLOR_TYPE_RGB_ALPHA, 16, false, PngPicture::kNoColourChunk, false, 8192, 2);
    const PngPicture wideInterlaced =
        MakePngPicture(PNG_COLOR_TYPE_RGB_ALPHA, 8, true, PngPicture::kNoColourChunk, false, 16384, 2);
    const PngPicture rgb = MakePngPicture(PNG_COLOR_TYPE_RGB, 8, false, PngPicture::kNoColourChunk, false, 2000, 2);
    struct Case {
        const char* name;
        const PngPicture& picture;
        Bytes file;
    } cases[] = {
        {"rgba 16-bit 8192 x 2, libpng's writer with a 6-byte buffer", wide, WritePng(wide, 6)},
        {"rgba 16384 x 2 interlaced, libpng's writer with a 7-byte buffer", wideInterlaced,
         WritePng(wideInterlaced, 7)},
        {"rgb 2000 x 2 in 1-byte chunks", rgb, WithImageDataInChunksOf(WritePng(rgb), 1)},
        {"rgb 2000 x 2 in 1-byte chunks, an empty one after each", rgb,
         WithImageDataInChunksOf(WritePng(rgb), 1, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image img;
        std::string why;
        const bool loaded = plat::gfx::DecodePng(c.file.data(), c.file.size(), &img, &why);
        EXPECT_TRUE(loaded) << why;
        if (loaded) ExpectPictureScaledToEightBits(c.picture, img);
    }
}

// tRNS decides the pixels: libpng drops one whose CRC is wrong, and the
// image would load opaque. A chunk the decoder skips may be damaged.
TEST(Decode, PngWithADamagedTransparencyChunkIsRefused) {
    const Bytes png = WritePng(MakePngPicture(PNG_COLOR_TYPE_PALETTE, 8, false, PngPicture::kGamma, true));
    const size_t transparency = FindPngChunk(png, "tRNS"), gamma = FindPngChunk(png, "gAMA");
    ASSERT_LT(transparency, png.size());
    ASSERT_LT(gamma, png.size());
    auto flipped = [&](size_t at) {
        Bytes b = png;
        b[at] ^= 0x10;
        return b;
    };
    size_t transparencyLength = 0;
    for (int i = 0; i < 4; ++i) transparencyLength = transparencyLength << 8 | png[transparency + size_t(i)];
    Image expected;
    std::string why;
    ASSERT_TRUE(plat::gfx::DecodePng(png.data(), png.size(), &expected, &why)) << why;
    ExpectPngLoadsOrRefused(
        {
            // A chunk's length and type, its data, then its CRC.
            {"tRNS CRC", flipped(transparency + 8 + transparencyLength + 3), false},
            {"tRNS data", flipped(transparency + 8), false},
            {"gAMA CRC (a chunk skipped)", flipped(gamma + 8 + 4 + 3), true},
        },
        expected, "png chunk tRNS is damaged");
}

// Corrupt or cut-off JPEG data ends the decoding at libjpeg's first warning
// about it, which the error names.
TEST(Decode, JpegStopsAtTheFirstCorruptDataWarning) {
    std::vector<uint32_t> busy(256 * 256);
    for (size_t i = 0; i < busy.size(); ++i) busy[i] = 0xFF000000u | uint32_t(i * 2654435761u) >> 8;
    Bytes file = plat::gfx::offscreen::EncodeJpeg(256, 256, busy, 90);
    file.resize(file.size() / 3);
    Image img;
    std::string why;
    EXPECT_FALSE(plat::gfx::DecodeJpeg(file.data(), file.size(), &img, &why));
    EXPECT_NE(why.find("Premature end of JPEG file"), std::string::npos) << why;
    EXPECT_TRUE(img.pixels.empty());
}

// A JPEG whose frame header claims another size.
Bytes WithJpegSize(Bytes jpeg, int w, int h) {
    for (size_t i = 0; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = uint8_t(h >> 8);
            jpeg[i + 6] = uint8_t(h);
            jpeg[i + 7] = uint8_t(w >> 8);
            jpeg[i + 8] = uint8_t(w);
            return jpeg;
        }
    }
    ADD_FAILURE() << "no baseline frame header";
    return jpeg;
}

// Files larger than the device's largest texture are refused from their
// header, before a pixel is decoded or a texture made.
TEST(Textures, LargerThanTheDeviceTakesAreRefusedBeforeDecoding) {
    ScratchDir dir;
    namespace rec = plat::gfx::recording;
    rec::Install();
    rec::SetMaxTextureSize(256);
    plat::gfx::System* system = plat::gfx::CreateSystem(31);
    ASSERT_NE(system, nullptr);
    plat::gfx::Device* device = nullptr;
    plat::gfx::PresentParameters pp;
    pp.backBufferWidth = pp.backBufferHeight = 64;
    ASSERT_EQ(system->CreateDevice(pp, &device), plat::gfx::kOk);
    struct Case {
        const char* name;
        Bytes file;
        bool loads;
    } cases[] = {
        {"wide.png", Png(257, 1, std::vector<uint32_t>(257, 0xFF00FF00)), false},
        {"fits.png", Png(256, 2, std::vector<uint32_t>(512, 0xFF00FF00)), true},
        {"tall.bmp", Bmp(1, 300, 24, {}, Bytes(300 * 4, 7)), false},
        // 8192 x 8192 claimed by a few hundred bytes.
        {"huge.jpg", WithJpegSize(Jpeg(16, 16, 1, 2, 3), 8192, 8192), false},
    };
    for (const Case& c : cases) {
        ScratchDir::WriteFile(c.name, std::string(c.file.begin(), c.file.end()));
        rec::ClearLog();
        testing::internal::CaptureStderr();
        plat::gfx::Texture* t = nullptr;
        const plat::gfx::Result r = plat::gfx::CreateTextureFromFile(device, c.name, &t);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r == plat::gfx::kOk, c.loads) << c.name;
        EXPECT_EQ(rec::CountLinesStartingWith("CreateTexture"), c.loads ? 1 : 0) << c.name;
        if (!c.loads) {
            EXPECT_NE(log.find("size out of range"), std::string::npos) << c.name << ": " << log;
        }
        if (t) t->Release();
    }
    device->Release();
    system->Release();
    rec::Uninstall();
}

// The header's size is checked against what the file can hold before the
// pixels or libjpeg's buffers are allocated: Huffman-coded data takes at
// least a bit per block.
TEST(Decode, JpegRefusesSizesBeyondTheFile) {
    const Bytes jpeg = Jpeg(16, 16, 1, 2, 3);
    struct Case {
        const char* name;
        Bytes file;
        const char* reason;  // null: the file loads
    } cases[] = {
        {"8192 x 8192 in a few hundred bytes", WithJpegSize(jpeg, 8192, 8192), "jpeg data too short for its size"},
        {"plain", jpeg, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image img;
        std::string why;
        bool loaded = false;
        const size_t largest =
            LargestAllocation([&] { loaded = plat::gfx::DecodeJpeg(c.file.data(), c.file.size(), &img, &why); });
        // Beyond the file's size, only libjpeg's working memory.
        EXPECT_LE(largest, c.file.size() + 64 * 1024);
        EXPECT_EQ(loaded, !c.reason) << why;
        if (c.reason) {
            EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        }
    }
}

TEST(Decode, ColourKeyClearsOnlyExactMatches) {
    struct Case {
        uint32_t key;
        std::vector<uint32_t> before, after;
    } cases[] = {
        {0xFFFF00FF, {0xFFFF00FF, 0xFFFF00FE, 0x00FF00FF}, {0, 0xFFFF00FE, 0x00FF00FF}},
        {0, {0, 0xFF000000}, {0, 0xFF000000}},
    };
    for (const Case& c : cases) {
        Image img;
        img.width = int(c.before.size());
        img.height = 1;
        img.pixels = c.before;
        plat::gfx::ApplyColourKey(&img, c.key);
        EXPECT_EQ(img.pixels, c.after);
    }
}

TEST(Layout, StridesOfTheVertexFormats) {
    struct Case {
        uint32_t fvf, stride;
    } cases[] = {{0x1D2, 40}, {0x42, 16}, {0x112, 32}, {0x002, 12}, {0x010, 0}, {0x1002, 0}};
    for (const Case& c : cases) EXPECT_EQ(plat::gfx::FvfStride(c.fvf), c.stride) << std::hex << c.fvf;
}

}  // namespace
