// Image decoders: the formats and layouts they read, and the bad files they
// refuse without crashing or allocating what a header claims.
#include <gtest/gtest.h>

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
    } cases[] = {
        {"empty", {}},
        {"bmp header cut", cut(bmp, 20)},
        {"bmp rows cut", cut(bmp, bmp.size() - 1)},
        {"bmp absurd size", patched(bmp, 18, {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F})},
        {"bmp zero width", patched(bmp, 18, {0, 0, 0, 0})},
        {"bmp run-length", patched(bmp, 30, {1})},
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

// A PNG chunk declaring `declared` bytes but holding only `data`.
Bytes PngChunk(const char* type, const Bytes& data, uint32_t declared) {
    Bytes b;
    PutBe32(b, declared);
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), data.begin(), data.end());
    PutBe32(b, Crc32(b.data() + 4, b.size() - 4));
    return b;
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
    struct Case {
        const char* name;
        Bytes file;
        const char* reason;  // null: the file loads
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
         WithChunkAfterHeader(png, PngChunk("tEXt", text, uint32_t(png.size() - 23))), "png chunk tEXt declares"},
        // 64 pixels of data claiming sixteen million.
        {"4096 x 4096 from an 8 x 8 image's data", WithPngSize(png, 4096, 4096),
         "png image data too short for its size"},
        {"iTXt that fits", WithChunkAfterHeader(png, PngChunk("iTXt", text, uint32_t(text.size()))), nullptr},
        {"plain", png, nullptr},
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
        if (!c.reason) {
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
