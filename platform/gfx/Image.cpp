#include "platform/gfx/Image.h"

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include "platform/os/Paths.h"

namespace plat::gfx {

namespace {

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool Fail(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
}

bool SizeAllowed(int64_t w, int64_t h, int maxSide) {
    const int64_t side = maxSide < kMaxImageSide ? maxSide : kMaxImageSide;
    return w > 0 && h > 0 && w <= side && h <= side && w * h <= kMaxImagePixels;
}

uint32_t Argb8(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

// Expands a channel of `bits` bits taken with `mask` to eight bits.
uint32_t Expand(uint32_t value, uint32_t mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    uint32_t bits = 0;
    while (shift + bits < 32 && ((mask >> (shift + bits)) & 1)) ++bits;
    uint32_t v = (value & mask) >> shift;
    if (bits >= 8) return v >> (bits - 8);
    uint32_t maxv = (1u << bits) - 1;
    return (v * 255 + maxv / 2) / maxv;
}

}  // namespace

// Uncompressed Windows bitmaps: 1, 4, 8, 16, 24 and 32 bits, bottom-up or
// top-down, with colour masks where the header gives them.
bool DecodeBmp(const uint8_t* d, size_t size, Image* out, std::string* error, int maxSide) {
    if (size < 26 || d[0] != 'B' || d[1] != 'M') return Fail(error, "not a bitmap");
    uint32_t dataOffset = Le32(d + 10);
    uint32_t headerSize = Le32(d + 14);
    if (headerSize < 12 || 14 + uint64_t(headerSize) > size) return Fail(error, "truncated bitmap header");
    int64_t width, height;
    int bpp;
    uint32_t compression = 0, paletteCount = 0;
    int paletteEntry = 4;
    if (headerSize == 12) {
        width = Le16(d + 18);
        height = int16_t(Le16(d + 20));
        bpp = Le16(d + 24);
        paletteEntry = 3;
    } else {
        if (headerSize < 40) return Fail(error, "unknown bitmap header");
        width = int32_t(Le32(d + 18));
        height = int32_t(Le32(d + 22));
        bpp = Le16(d + 28);
        compression = Le32(d + 30);
        paletteCount = Le32(d + 46);
    }
    bool topDown = height < 0;
    if (topDown) height = -height;
    if (!SizeAllowed(width, height, maxSide)) return Fail(error, "bitmap size out of range");
    if (compression != 0 && compression != 3) return Fail(error, "compressed bitmaps are not supported");
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return Fail(error, "unsupported bitmap depth");

    uint32_t masks[4] = {0, 0, 0, 0};  // r, g, b, a
    if (bpp == 16) {
        masks[0] = 0x7C00; masks[1] = 0x03E0; masks[2] = 0x001F;
    } else if (bpp == 32) {
        masks[0] = 0x00FF0000; masks[1] = 0x0000FF00; masks[2] = 0x000000FF;
    }
    if (compression == 3) {
        if (bpp != 16 && bpp != 32) return Fail(error, "colour masks need 16 or 32 bits");
        if (14 + 40 + 12 > size) return Fail(error, "truncated colour masks");
        for (int i = 0; i < 3; ++i) masks[i] = Le32(d + 54 + 4 * i);
        if (headerSize >= 56) masks[3] = Le32(d + 66);
    }

    std::vector<uint32_t> palette;
    if (bpp <= 8) {
        uint32_t maxColours = 1u << bpp;
        uint32_t count = paletteCount == 0 || paletteCount > maxColours ? maxColours : paletteCount;
        uint64_t palStart = 14 + uint64_t(headerSize);
        // The palette lies between the header and the pixel data.
        uint64_t paletteEnd = dataOffset < size ? dataOffset : size;
        uint64_t available = palStart < paletteEnd ? (paletteEnd - palStart) / paletteEntry : 0;
        if (available < count) count = uint32_t(available);
        if (count == 0) return Fail(error, "bitmap palette missing");
        palette.resize(maxColours, 0xFF000000u);
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* p = d + palStart + i * paletteEntry;
            palette[i] = Argb8(255, p[2], p[1], p[0]);
        }
    }

    uint64_t rowBytes = ((uint64_t(width) * bpp + 31) / 32) * 4;
    if (dataOffset > size || rowBytes * uint64_t(height) > size - dataOffset) return Fail(error, "truncated bitmap data");

    out->width = int(width);
    out->height = int(height);
    out->pixels.assign(size_t(width * height), 0);
    for (int64_t row = 0; row < height; ++row) {
        const uint8_t* src = d + dataOffset + rowBytes * uint64_t(row);
        int64_t y = topDown ? row : height - 1 - row;
        uint32_t* dst = out->pixels.data() + y * width;
        for (int64_t x = 0; x < width; ++x) {
            uint32_t c;
            switch (bpp) {
                case 1: c = palette[(src[x >> 3] >> (7 - (x & 7))) & 1]; break;
                case 4: c = palette[(src[x >> 1] >> ((x & 1) ? 0 : 4)) & 15]; break;
                case 8: c = palette[src[x]]; break;
                case 24: c = Argb8(255, src[3 * x + 2], src[3 * x + 1], src[3 * x]); break;
                default: {
                    uint32_t v = bpp == 16 ? Le16(src + 2 * x) : Le32(src + 4 * x);
                    uint32_t a = masks[3] ? Expand(v, masks[3]) : 255;
                    c = Argb8(a, Expand(v, masks[0]), Expand(v, masks[1]), Expand(v, masks[2]));
                }
            }
            dst[x] = c;
        }
    }
    return true;
}

// Targa: colour-mapped, true-colour and grey images, raw or run-length
// encoded, with either origin.
bool DecodeTga(const uint8_t* d, size_t size, Image* out, std::string* error, int maxSide) {
    if (size < 18) return Fail(error, "truncated targa header");
    int idLength = d[0], mapType = d[1], type = d[2];
    int mapFirst = Le16(d + 3), mapLength = Le16(d + 5), mapBits = d[7];
    int64_t width = Le16(d + 12), height = Le16(d + 14);
    int bpp = d[16], descriptor = d[17];
    bool rle = type >= 9;
    int base = rle ? type - 8 : type;
    if (base != 1 && base != 2 && base != 3) return Fail(error, "unsupported targa type");
    if (!SizeAllowed(width, height, maxSide)) return Fail(error, "targa size out of range");
    if (base == 1 && (mapType != 1 || bpp != 8)) return Fail(error, "bad targa colour map");
    if (base == 2 && bpp != 15 && bpp != 16 && bpp != 24 && bpp != 32) return Fail(error, "unsupported targa depth");
    if (base == 3 && bpp != 8) return Fail(error, "unsupported targa grey depth");

    size_t pos = 18 + size_t(idLength);
    std::vector<uint32_t> palette;
    auto readColour = [](const uint8_t* p, int bits) -> uint32_t {
        switch (bits) {
            case 15:
            case 16: {
                uint32_t v = Le16(p);
                return Argb8(255, Expand(v, 0x7C00), Expand(v, 0x03E0), Expand(v, 0x001F));
            }
            case 24: return Argb8(255, p[2], p[1], p[0]);
            default: return Argb8(p[3], p[2], p[1], p[0]);
        }
    };
    if (mapType == 1) {
        if (mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32) return Fail(error, "bad targa map depth");
        size_t entry = size_t((mapBits + 7) / 8);
        if (pos + entry * size_t(mapLength) > size) return Fail(error, "truncated targa colour map");
        palette.assign(256, 0xFF000000u);
        for (int i = 0; i < mapLength; ++i) {
            int index = mapFirst + i;
            if (index >= 0 && index < 256) palette[size_t(index)] = readColour(d + pos + entry * size_t(i), mapBits);
        }
        pos += entry * size_t(mapLength);
    } else if (mapType != 0) {
        return Fail(error, "bad targa colour map type");
    }

    size_t bytesPer = size_t((bpp + 7) / 8);
    uint64_t pixelCount = uint64_t(width * height);
    uint64_t remaining = pos <= size ? size - pos : 0;
    // A run packet carries at most 128 pixels in 1 + bytesPer bytes, so a
    // short file cannot claim a huge image.
    uint64_t maxPixels = rle ? remaining / (1 + bytesPer) * 128 + 128 : remaining / bytesPer;
    if (pos > size || pixelCount > maxPixels) return Fail(error, "truncated targa data");

    auto decode = [&](const uint8_t* p) -> uint32_t {
        if (base == 1) return palette[p[0]];
        if (base == 3) return Argb8(255, p[0], p[0], p[0]);
        return readColour(p, bpp);
    };
    std::vector<uint32_t> linear(static_cast<size_t>(pixelCount));
    if (!rle) {
        for (uint64_t i = 0; i < pixelCount; ++i) linear[i] = decode(d + pos + i * bytesPer);
    } else {
        uint64_t i = 0;
        while (i < pixelCount) {
            if (pos >= size) return Fail(error, "truncated targa run");
            uint8_t header = d[pos++];
            uint64_t count = uint64_t(header & 0x7F) + 1;
            if (count > pixelCount - i) count = pixelCount - i;
            if (header & 0x80) {
                if (pos + bytesPer > size) return Fail(error, "truncated targa run");
                uint32_t c = decode(d + pos);
                pos += bytesPer;
                for (uint64_t k = 0; k < count; ++k) linear[i++] = c;
            } else {
                if (pos + bytesPer * count > size) return Fail(error, "truncated targa run");
                for (uint64_t k = 0; k < count; ++k, pos += bytesPer) linear[i++] = decode(d + pos);
            }
        }
    }
    bool topOrigin = descriptor & 0x20, rightOrigin = descriptor & 0x10;
    out->width = int(width);
    out->height = int(height);
    out->pixels.resize(size_t(pixelCount));
    for (int64_t y = 0; y < height; ++y) {
        int64_t dy = topOrigin ? y : height - 1 - y;
        for (int64_t x = 0; x < width; ++x) {
            int64_t dx = rightOrigin ? width - 1 - x : x;
            out->pixels[size_t(dy * width + dx)] = linear[size_t(y * width + x)];
        }
    }
    return true;
}

namespace {
struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};
void JpegErrorExit(j_common_ptr info) {
    auto* err = reinterpret_cast<JpegError*>(info->err);
    info->err->format_message(info, err->message);
    longjmp(err->jump, 1);
}
// A warning means corrupt or cut-off data, which the decoder would fill in
// with grey for the rest of a possibly huge image: stop at the first one.
void JpegWarningStops(j_common_ptr info, int level) {
    if (level >= 0) return;  // trace messages
    auto* err = reinterpret_cast<JpegError*>(info->err);
    info->err->format_message(info, err->message);
    longjmp(err->jump, 1);
}

// Where the coded data of a scan that starts at `pos` ends, as libjpeg's bit
// reader sees it: at the first marker that is not a restart. Fill bytes may
// come before any marker, and 0xFF 0x00 is one data byte. `dataBytes` counts
// the bytes that carry data.
size_t SkipJpegScanData(const uint8_t* d, size_t size, size_t pos, uint64_t* dataBytes) {
    uint64_t n = 0;
    while (pos < size) {
        const void* ff = std::memchr(d + pos, 0xFF, size - pos);
        const size_t at = ff ? size_t(static_cast<const uint8_t*>(ff) - d) : size;
        n += at - pos;
        pos = at;
        if (pos == size) break;
        size_t next = pos + 1;
        while (next < size && d[next] == 0xFF) ++next;
        if (next == size) break;
        if (d[next] == 0x00) {
            ++n;
        } else if (d[next] < 0xD0 || d[next] > 0xD7) {
            break;
        }
        pos = next + 1;
    }
    *dataBytes = n;
    return pos;
}

// libjpeg allocates every component of the frame before it reads a scan, and
// fills a component that no scan codes with grey, so the file must hold the
// frame: every scan some data, and every component a scan that codes its DC,
// in which Huffman coding spends at least a bit on each block (arithmetic
// coding, which may spend nothing, is refused before this). The markers are
// walked as libjpeg reads them; where the walk cannot go on, libjpeg stops
// with a warning or an error too. True when the file is refused, with the
// reason in `why`.
bool JpegScansMissData(const uint8_t* d, size_t size, const jpeg_decompress_struct& info, char* why,
                       size_t whySize) {
    bool dcCoded[MAX_COMPONENTS] = {};
    int scans = 0;
    size_t pos = 2;
    while (size - pos >= 2 && d[pos] == 0xFF) {
        const uint8_t marker = d[pos + 1];
        if (marker == 0xFF) {  // a fill byte
            ++pos;
            continue;
        }
        pos += 2;
        if (marker == 0xD9 || marker == 0x00) break;                    // the end, or no marker
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        if (size - pos < 2) break;
        // libjpeg reads nothing more of a marker it skips whose length is
        // below 2, and refuses a scan header whose length is not its own.
        const size_t length = std::max<size_t>(size_t(d[pos]) << 8 | d[pos + 1], 2);
        if (length > size - pos) break;
        const uint8_t* segment = d + pos + 2;
        pos += length;
        if (marker != 0xDA) continue;
        ++scans;
        const size_t count = length >= 3 ? segment[0] : 0;
        if (length != 6 + 2 * count) break;
        const int ss = segment[1 + 2 * count], ah = segment[3 + 2 * count] >> 4;
        uint64_t dataBytes = 0;
        pos = SkipJpegScanData(d, size, pos, &dataBytes);
        if (dataBytes == 0) {
            std::snprintf(why, whySize, "jpeg scan %d holds no coded data", scans);
            return true;
        }
        if (ss != 0 || ah != 0) continue;
        uint64_t blocks = 0;
        for (size_t i = 0; i < count; ++i) {
            // The first component of that id, as libjpeg takes it.
            for (int c = 0; c < info.num_components; ++c) {
                const jpeg_component_info& component = info.comp_info[c];
                if (component.component_id != segment[1 + 2 * i]) continue;
                blocks += uint64_t(component.width_in_blocks) * component.height_in_blocks;
                dcCoded[c] = true;
                break;
            }
        }
        if (blocks > dataBytes * 8) {
            std::snprintf(why, whySize, "jpeg data too short for its size");
            return true;
        }
    }
    for (int c = 0; c < info.num_components; ++c) {
        if (!dcCoded[c]) {
            std::snprintf(why, whySize, "jpeg component %d is in no scan that codes its DC",
                          info.comp_info[c].component_id);
            return true;
        }
    }
    return false;
}

// The scans' work is bounded by the frame's size, whatever the file holds: an
// end-of-band run passes over up to 32767 blocks in a few bits, so a file of a
// few hundred bytes a scan can pass over an 8192 x 8192 frame thousands of
// times. Each scan costs a pass over its blocks, and an AC refinement scan
// also looks at every coefficient of its band in each block (eight cost about
// a pass). libjpeg's own progressions come to at most 22 passes over the
// frame by this count (greyscale: two DC scans, two first AC scans and two
// refinements of the band 1 to 63), mozjpeg's heaviest to about 30 (a DC
// scan, two first AC scans and three refinements); 64 is twice that, and
// lets a file that sends each coefficient in a scan of its own (64 scans)
// load. Counted in eighths of a pass.
constexpr uint64_t kMaxJpegPasses = 64;

struct JpegScanBudget {
    jpeg_progress_mgr mgr;  // first: libjpeg passes the monitor a pointer to it
    JpegError* err;
    int counted;          // the last scan counted
    uint64_t spent, allowed;
};

// Called by libjpeg before each step of its input, so at the start of every
// scan before any of its data is read.
void JpegCountScanWork(j_common_ptr common) {
    auto* info = reinterpret_cast<j_decompress_ptr>(common);
    auto* budget = reinterpret_cast<JpegScanBudget*>(info->progress);
    if (info->input_scan_number == budget->counted) return;
    budget->counted = info->input_scan_number;
    const uint64_t blocks = uint64_t(info->MCUs_per_row) * info->MCU_rows_in_scan * uint64_t(info->blocks_in_MCU);
    const bool acRefinement = info->Ss > 0 && info->Ah > 0;
    budget->spent += blocks * (8 + (acRefinement ? uint64_t(info->Se - info->Ss + 1) : 0));
    if (budget->spent <= budget->allowed) return;
    std::snprintf(budget->err->message, sizeof budget->err->message,
                  "too many scans: scan %d takes the scans past %d passes over the frame", budget->counted,
                  int(kMaxJpegPasses));
    longjmp(budget->err->jump, 1);
}

// Kept free of objects with destructors: the error path jumps out of it.
bool DecodeJpegRaw(const uint8_t* data, size_t size, Image* out, int maxSide, char* why, size_t whySize) {
    jpeg_decompress_struct info;
    JpegError err;
    JpegScanBudget budget;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegErrorExit;
    err.mgr.emit_message = JpegWarningStops;
    err.message[0] = 0;
    if (setjmp(err.jump)) {
        std::snprintf(why, whySize, "bad jpeg: %s", err.message);
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    // A progression must start with DC: one that starts with AC only earns a
    // warning, after the whole frame is allocated.
    const char* refused = !SizeAllowed(info.image_width, info.image_height, maxSide) ? "jpeg size out of range"
                          : info.arith_code ? "arithmetic-coded jpeg is not supported"
                          : info.Ss != 0    ? "jpeg progression starts without DC"
                                            : nullptr;
    if (refused) std::snprintf(why, whySize, "%s", refused);
    if (refused || JpegScansMissData(data, size, info, why, whySize)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    uint64_t frameBlocks = 0;
    for (int c = 0; c < info.num_components; ++c)
        frameBlocks += uint64_t(info.comp_info[c].width_in_blocks) * info.comp_info[c].height_in_blocks;
    budget.mgr = jpeg_progress_mgr{};
    budget.mgr.progress_monitor = JpegCountScanWork;
    budget.err = &err;
    budget.counted = 0;
    budget.spent = 0;
    budget.allowed = frameBlocks * kMaxJpegPasses * 8;
    info.progress = &budget.mgr;
    info.out_color_space = JCS_EXT_BGRA;  // little-endian 0xAARRGGBB
    jpeg_start_decompress(&info);
    out->width = int(info.output_width);
    out->height = int(info.output_height);
    out->pixels.resize(size_t(out->width) * size_t(out->height));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(out->pixels.data() + size_t(info.output_scanline) * size_t(out->width));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}
}  // namespace

bool DecodeJpeg(const uint8_t* data, size_t size, Image* out, std::string* error, int maxSide) {
    if (size < 3 || data[0] != 0xFF || data[1] != 0xD8) return Fail(error, "not a jpeg");
    char why[JMSG_LENGTH_MAX + 16];
    if (DecodeJpegRaw(data, size, out, maxSide, why, sizeof why)) return true;
    out->pixels.clear();
    out->width = out->height = 0;
    return Fail(error, why);
}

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
            // in; what it may read beyond the rows, and so inflate (1032
            // times that at most), is bounded.
            if (pass == passes - 1 && y == height - 1)
                source.limit = source.pos + std::min(size - source.pos, 2 * (fileRowBytes + 1) + (32 << 10));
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

bool DecodeImage(const uint8_t* data, size_t size, Image* out, std::string* error, int maxSide) {
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') return DecodeBmp(data, size, out, error, maxSide);
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) return DecodeJpeg(data, size, out, error, maxSide);
    if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) return DecodePng(data, size, out, error, maxSide);
    return DecodeTga(data, size, out, error, maxSide);
}

void ApplyColourKey(Image* image, Argb key) {
    if (key == 0) return;
    for (auto& p : image->pixels)
        if (p == key) p = 0;
}

namespace {
constexpr long kMaxFileBytes = 256L << 20;

bool ReadWholeFile(const char* path, std::vector<uint8_t>* bytes) {
    FILE* f = plat::OpenDataFile(path);
    if (!f) return false;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    long length = ok ? std::ftell(f) : -1;
    ok = ok && length >= 0 && length <= kMaxFileBytes && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        bytes->resize(size_t(length));
        ok = length == 0 || std::fread(bytes->data(), 1, size_t(length), f) == size_t(length);
    }
    std::fclose(f);
    return ok;
}
}  // namespace

Result CreateTextureFromFileEx(Device* device, const char* path, Argb colourKey, ImageInfo* info, Texture** out) {
    *out = nullptr;
    if (!device || !path) return kInvalidCall;
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, &bytes)) return kNotFound;
    Image image;
    std::string why;
    if (!DecodeImage(bytes.data(), bytes.size(), &image, &why, device->MaxTextureSize())) {
        plat::DataLog("%s: %s\n", path, why.c_str());
        return kFail;
    }
    ApplyColourKey(&image, colourKey);
    Result r = device->CreateTexture(image.width, image.height, image.pixels.data(), out);
    if (r == kOk && info) {
        info->width = image.width;
        info->height = image.height;
    }
    return r;
}

Result CreateTextureFromFile(Device* device, const char* path, Texture** out) {
    return CreateTextureFromFileEx(device, path, 0, nullptr, out);
}

}  // namespace plat::gfx
