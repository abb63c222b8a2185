// PNG through libpng, with its chunks checked against the file first.
#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <png.h>
#include <zlib.h>

#include "platform/gfx/Image.h"
#include "platform/gfx/ImageDecode.h"

namespace plat::gfx {

using detail::Fail;
using detail::SizeAllowed;

namespace {
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Deflate gives at most 1032 bytes for one: two one-bit codes per 258-byte match.
constexpr uint64_t kMaxInflateRatio = 1032;

// libpng allocates the length a chunk it keeps declares before it reads the
// chunk (an ancillary one beyond its own limit only earns a warning), and the pixels
// are allocated from the header's size. Both are checked against the file
// first: every chunk lies within it, and the image data it holds could
// inflate to the pixels the header declares.
bool CheckPngChunks(const uint8_t* d, size_t size, std::string* error) {
    uint64_t width = 0, height = 0, bitsPerPixel = 0, imageData = 0;
    bool seenImageData = false;
    size_t pos = 8;
    while (size - pos >= 8) {
        const uint32_t length = Be32(d + pos);
        const uint8_t* type = d + pos + 4;
        const bool isImageData = std::memcmp(type, "IDAT", 4) == 0;
        // The decoder stops once the rows are read, which the image data
        // ends: nothing after it is read, and a file cut there still loads.
        if (seenImageData && !isImageData) break;
        if (uint64_t(length) + 12 > size - pos) {
            char name[5];
            for (int i = 0; i < 4; ++i) name[i] = std::isalpha(type[i]) ? char(type[i]) : '?';
            name[4] = 0;
            char why[128];
            // The CRC is named: the bytes held after the type include it.
            std::snprintf(why, sizeof why,
                          "png chunk %s declares %u bytes and a 4-byte CRC, the file holds %zu after its type", name,
                          length, size - pos - 8);
            return Fail(error, why);
        }
        if (std::memcmp(type, "IHDR", 4) == 0 && pos == 8 && length >= 13) {
            static const uint8_t kChannels[7] = {1, 0, 3, 1, 2, 0, 4};  // by colour type
            const uint8_t* h = d + pos + 8;
            width = Be32(h);
            height = Be32(h + 4);
            bitsPerPixel = h[9] < 7 ? uint64_t(h[8]) * kChannels[h[9]] : 0;
        } else if (isImageData) {
            imageData += length;
            seenImageData = true;
        } else if (std::memcmp(type, "tRNS", 4) == 0) {
            // libpng drops an ancillary chunk whose CRC is wrong, and the
            // image would load opaque: this one decides the pixels.
            if (crc32(crc32(0, nullptr, 0), type, 4 + length) != Be32(d + pos + 8 + length))
                return Fail(error, "png chunk tRNS is damaged: its CRC does not match");
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        }
        pos += 12 + size_t(length);
    }
    // Interlacing only adds to the data, so the plain rows' bits are the least.
    if (bitsPerPixel > 0 && width * height > imageData * kMaxInflateRatio * 8 / bitsPerPixel)
        return Fail(error, "png image data too short for its size");
    return true;
}
}  // namespace

namespace {
struct PngSource {
    const uint8_t* data;
    size_t size;
    size_t pos;
    size_t limit;  // where the image data must have ended, once the last row is read; else the size
};

// Where reading on from `from` would take more than `allowance` bytes of
// image data: the first IDAT data byte beyond them, or the size. Only the
// data counts, which libpng inflates: the 12 bytes around each chunk's data
// (and empty chunks) it only checks, however many the file holds.
size_t ImageDataLimit(const uint8_t* d, size_t size, size_t from, size_t allowance) {
    bool seenImageData = false;
    for (size_t pos = 8; size - pos >= 12;) {
        const size_t length = Be32(d + pos);
        const bool isImageData = std::memcmp(d + pos + 4, "IDAT", 4) == 0;
        // libpng reads no data past the first run of IDAT chunks.
        if ((seenImageData && !isImageData) || length > size - pos - 12) break;
        const size_t start = pos + 8, end = start + length;
        if (isImageData && end > from) {
            const size_t first = std::max(start, from);
            if (end - first > allowance) return first + allowance;
            allowance -= end - first;
        }
        seenImageData = seenImageData || isImageData;
        pos = end + 4;
    }
    return size;
}

void PngRead(png_structp png, png_bytep out, size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (length > source->size - source->pos) png_error(png, "read beyond end of data");
    if (length > source->limit - source->pos) png_error(png, "image data goes on after its last row");
    std::memcpy(out, source->data + source->pos, length);
    source->pos += length;
}

// The reason goes to the caller's buffer, which the jump out leaves intact.
struct PngFailure {
    char why[256];
};

void PngErrorStops(png_structp png, png_const_charp message) {
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    std::snprintf(failure->why, sizeof failure->why, "bad png: %s", message);
    png_longjmp(png, 1);
}

// A warning (or a benign error, which reading turns into one) leaves the
// image readable.
void PngWarningIgnored(png_structp, png_const_charp) {}

// Kept free of objects with destructors: libpng's errors jump out of it.
bool DecodePngRaw(const uint8_t* data, size_t size, Image* out, int maxSide, PngFailure* failure) {
    PngSource source = {data, size, 0, size};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, failure, PngErrorStops, PngWarningIgnored);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::snprintf(failure->why, sizeof failure->why, "bad png: out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, PngRead);
    png_set_benign_errors(png, 1);  // as warnings, as the simplified reader had them
    // Only IHDR, PLTE, tRNS and IDAT are used (no gamma, background or text):
    // every other chunk is skipped unread. libpng would otherwise inflate
    // each zTXt, iTXt or iCCP before the image data and keep the text, up to
    // a thousand chunks of 8 MB each, a thousand times the file; its chunk
    // limits would only lower those two figures.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    const size_t fileRowBytes = png_get_rowbytes(png, info);
    if (!SizeAllowed(width, height, maxSide)) {
        std::snprintf(failure->why, sizeof failure->why, "png size out of range");
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // The file's samples scaled to eight bits, whatever its gAMA, sRGB or
    // iCCP chunk says, as other viewers show them: no gamma transform. (The
    // simplified reader converts 16-bit files without such a chunk as linear
    // light, and mixes stale rows into interlaced 16-bit ones.)
    const int colourType = png_get_color_type(png, info);
    png_set_expand(png);  // palette to RGB, grey to 8 bits, tRNS to alpha
    png_set_scale_16(png);
    if (!(colourType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
    // The filler only where no alpha comes from the file: libpng leaves
    // the two together undefined. A tRNS that a later PLTE cancels still
    // counts as present but has no entries and gives no alpha.
    int transparentEntries = 0;
    png_get_tRNS(png, info, nullptr, &transparentEntries, nullptr);
    if (!(colourType & PNG_COLOR_MASK_ALPHA) && transparentEntries == 0)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);  // B, G, R, A: little-endian 0xAARRGGBB
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(width) * 4) {
        std::snprintf(failure->why, sizeof failure->why, "bad png: unexpected pixel layout");
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    out->width = int(width);
    out->height = int(height);
    out->pixels.assign(size_t(width) * height, 0);
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            // Once the last row is read, libpng inflates the rest of the
            // image data to find the stream's end, with no bound: a 1 x 1
            // image whose stream went on with 6 GB of zeros (a 6 MB file)
            // took 17 seconds. An encoder ends the stream with the rows, so
            // in this last read libpng needs at most the rest of a row's
            // data, the stream's end and the reads of 8 KiB it takes them
            // in; what it may read of the data beyond the rows, and so
            // inflate (1032 times that at most), is bounded. The data, not
            // the file: chunks of a few bytes (libpng's writer makes them
            // down to 6) hold more framing than data.
            if (pass == passes - 1 && y == height - 1)
                source.limit = ImageDataLimit(data, size, source.pos, 2 * (fileRowBytes + 1) + (32 << 10));
            png_read_row(png, reinterpret_cast<png_bytep>(out->pixels.data() + size_t(y) * width), nullptr);
        }
    }
    // Not png_read_end: the chunks after the image data are not needed, and
    // a file whose rows are all there loads even if they are cut off.
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}
}  // namespace

bool DecodePng(const uint8_t* data, size_t size, Image* out, std::string* error, int maxSide) {
    if (size < 8 || std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) != 0) return Fail(error, "not a png");
    if (!CheckPngChunks(data, size, error)) return false;
    PngFailure failure;
    failure.why[0] = 0;
    if (DecodePngRaw(data, size, out, maxSide, &failure)) return true;
    out->pixels.clear();
    out->width = out->height = 0;
    return Fail(error, failure.why);
}

}  // namespace plat::gfx
