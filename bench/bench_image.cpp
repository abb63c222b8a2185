// Decoding a 1024 x 768 picture, the size of the game's screens, as JPEG
// (baseline, and libjpeg's own progression) and as PNG (plain and
// interlaced), beside zlib inflating the PNG's image data alone: the least a
// PNG decode can take.
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gfx/Image.h"
#include "platform/gfx/Offscreen.h"

namespace {

// One picture size for every encoder and decoder here, so the byte counts below compare.
constexpr int kWidth = 1024, kHeight = 768;

// Smooth gradients with some noise, as painted screens have.
const std::vector<uint32_t>& Picture() {
    // Built once on first use and shared by every benchmark; the generator is seeded at 1, so each
    // run gets the same pixels.
    static const std::vector<uint32_t> pixels = [] {
        std::vector<uint32_t> p(size_t(kWidth) * kHeight);
        uint32_t seed = 1;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // A linear congruential step; the top three bits become noise from 0 to 7, added
                // to red and green.
                seed = seed * 1664525u + 1013904223u;
                const uint32_t noise = seed >> 29;
                // Words are 0xAARRGGBB: at x = 100 and y = 60, red is 25 plus noise, green is 20
                // plus noise, and blue is 160 / 8 = 20.
                p[size_t(y) * kWidth + size_t(x)] = 0xFF000000u | uint32_t(x / 4 + noise) << 16 |
                                                    uint32_t(y / 3 + noise) << 8 | uint32_t((x + y) / 8);
            }
        return p;
    }();
    return pixels;
}

// The libpng write callback: the io pointer is the vector handed to png_set_write_fn, and each
// piece of output is appended to it.
void AppendBytes(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

std::vector<uint8_t> InterlacedPng() {
    std::vector<uint8_t> file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &file, AppendBytes, nullptr);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_ADAM7,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // On a little-endian host the pixel words put blue, green, red, alpha in memory order; this
    // tells libpng to read them that way.
    png_set_bgr(png);
    png_write_info(png, info);
    // With Adam7, libpng needs every row once per pass and takes from each only the pixels that
    // pass holds.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < kHeight; ++y)
            png_write_row(png, reinterpret_cast<png_const_bytep>(Picture().data() + size_t(y) * kWidth));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return file;
}

void Decode(benchmark::State& state, const std::vector<uint8_t>& file) {
    for (auto _ : state) {
        plat::gfx::Image img;
        std::string why;
        if (!plat::gfx::DecodeImage(file.data(), file.size(), &img, &why)) state.SkipWithError(why.c_str());
        benchmark::DoNotOptimize(img.pixels.data());
    }
    // Counts decoded output, 1024 x 768 x 4 = 3,145,728 bytes per decode, the same for every
    // format.
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}

void BM_DecodeJpegBaseline(benchmark::State& state) {
    static const auto file = plat::gfx::offscreen::EncodeJpeg(kWidth, kHeight, Picture(), 90);
    Decode(state, file);
}
void BM_DecodeJpegProgressive(benchmark::State& state) {
    static const auto file = plat::gfx::offscreen::EncodeJpeg(kWidth, kHeight, Picture(), 90, true);
    Decode(state, file);
}
void BM_DecodePng(benchmark::State& state) {
    static const auto file = plat::gfx::offscreen::EncodePng(kWidth, kHeight, Picture());
    Decode(state, file);
}
void BM_DecodePngInterlaced(benchmark::State& state) {
    static const auto file = InterlacedPng();
    Decode(state, file);
}

// The image data of the plain PNG inflated into a small buffer: no filters,
// no rows.
void BM_InflatePngImageData(benchmark::State& state) {
    static const auto file = plat::gfx::offscreen::EncodePng(kWidth, kHeight, Picture());
    std::vector<uint8_t> data;
    // Skips the 8-byte signature. Each chunk is a 4-byte big-endian length, a 4-byte type, its
    // data and a 4-byte CRC, hence the step of 12 plus length.
    for (size_t pos = 8; pos + 12 <= file.size();) {
        const size_t length = size_t(file[pos]) << 24 | size_t(file[pos + 1]) << 16 | size_t(file[pos + 2]) << 8 |
                              file[pos + 3];
        // The IDAT chunks' data, joined in order, is the one zlib stream that gets inflated.
        if (std::memcmp(file.data() + pos + 4, "IDAT", 4) == 0)
            data.insert(data.end(), file.begin() + std::ptrdiff_t(pos + 8),
                        file.begin() + std::ptrdiff_t(pos + 8 + length));
        pos += 12 + length;
    }
    // A 16 KiB buffer rewritten each round, so only inflating is timed, not storing the full
    // image.
    std::vector<uint8_t> out(16 << 10);
    for (auto _ : state) {
        // Stream setup and teardown sit inside the loop, since each decode pays them too.
        z_stream z{};
        inflateInit(&z);
        z.next_in = data.data();
        z.avail_in = uInt(data.size());
        int ret = Z_OK;
        // inflate returns Z_OK while it makes progress and Z_STREAM_END at the end; any other code
        // also stops the loop.
        while (ret == Z_OK) {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            ret = inflate(&z, Z_NO_FLUSH);
        }
        benchmark::DoNotOptimize(z.total_out);
        inflateEnd(&z);
    }
    // Uses the decode benchmarks' byte count so the throughputs line up.
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}

BENCHMARK(BM_DecodeJpegBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJpegProgressive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePngInterlaced)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflatePngImageData)->Unit(benchmark::kMillisecond);

}  // namespace
