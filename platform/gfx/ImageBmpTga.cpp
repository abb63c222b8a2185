// The small formats: uncompressed Windows bitmaps and Targa.
#include <cstring>

#include "platform/gfx/Image.h"
#include "platform/gfx/ImageDecode.h"

namespace plat::gfx {

using detail::Fail;
using detail::SizeAllowed;

namespace {

// Little-endian reads, as both formats store their fields.
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

uint32_t Argb8(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

// Expands a channel of `bits` bits taken with `mask` to eight bits.
uint32_t Expand(uint32_t value, uint32_t mask) {
    // A channel without a mask reads as 0.
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    uint32_t bits = 0;
    while (shift + bits < 32 && ((mask >> (shift + bits)) & 1)) ++bits;
    uint32_t v = (value & mask) >> shift;
    // Channels wider than eight bits keep their top eight.
    if (bits >= 8) return v >> (bits - 8);
    uint32_t maxv = (1u << bits) - 1;
    // Narrower channels are scaled to 0 to 255 with rounding: a 5-bit value of 16 gives
    // (16*255+15)/31 = 132.
    return (v * 255 + maxv / 2) / maxv;
}

}  // namespace

// Uncompressed Windows bitmaps: 1, 4, 8, 16, 24 and 32 bits, bottom-up or
// top-down, with colour masks where the header gives them.
bool DecodeBmp(const uint8_t* d, size_t size, Image* out, std::string* error, int maxSide) {
    // 26 bytes covers the 14-byte file header and the fields read from a 12-byte core header.
    if (size < 26 || d[0] != 'B' || d[1] != 'M') return Fail(error, "not a bitmap");
    uint32_t dataOffset = Le32(d + 10);
    uint32_t headerSize = Le32(d + 14);
    // The whole info header must lie inside the file.
    if (headerSize < 12 || 14 + uint64_t(headerSize) > size) return Fail(error, "truncated bitmap header");
    int64_t width, height;
    int bpp;
    uint32_t compression = 0, paletteCount = 0;
    int paletteEntry = 4;
    // The 12-byte core header has 16-bit sizes and three-byte palette entries.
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
        // Info headers of 40 bytes or more carry the compression and the palette count.
        paletteCount = Le32(d + 46);
    }
    // A negative height marks rows stored top first.
    bool topDown = height < 0;
    if (topDown) height = -height;
    // The size is checked here, before the palette or pixels are allocated.
    if (!SizeAllowed(width, height, maxSide)) return Fail(error, "bitmap size out of range");
    // Run-length bitmaps are not read: their codes may skip pixels and end
    // the image early, so a few bytes can declare a full-size frame, and what
    // the skipped pixels hold differs from reader to reader.
    if (compression == 1 || compression == 2) return Fail(error, "run-length-coded bitmaps are not supported");
    // Only uncompressed data (0) and colour masks (3) are read.
    if (compression != 0 && compression != 3) return Fail(error, "compressed bitmaps are not supported");
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return Fail(error, "unsupported bitmap depth");

    uint32_t masks[4] = {0, 0, 0, 0};  // r, g, b, a
    // Default masks: 5-5-5 for 16 bits, 8-8-8 for 32 bits, with no alpha mask, so alpha is 255.
    if (bpp == 16) {
        masks[0] = 0x7C00; masks[1] = 0x03E0; masks[2] = 0x001F;
    } else if (bpp == 32) {
        masks[0] = 0x00FF0000; masks[1] = 0x0000FF00; masks[2] = 0x000000FF;
    }
    if (compression == 3) {
        if (bpp != 16 && bpp != 32) return Fail(error, "colour masks need 16 or 32 bits");
        // The three masks follow a 40-byte header at offset 54; the alpha mask at 66 is read only
        // when the header's size covers it.
        if (14 + 40 + 12 > size) return Fail(error, "truncated colour masks");
        for (int i = 0; i < 3; ++i) masks[i] = Le32(d + 54 + 4 * i);
        if (headerSize >= 56) masks[3] = Le32(d + 66);
    }

    std::vector<uint32_t> palette;
    if (bpp <= 8) {
        uint32_t maxColours = 1u << bpp;
        // A count of 0, or more than the depth allows, means a full palette; it is then cut to the
        // entries that fit between the header and the pixel data. An 8-bit file with a 40-byte
        // header and data at 1078 has (1078-54)/4 = 256.
        uint32_t count = paletteCount == 0 || paletteCount > maxColours ? maxColours : paletteCount;
        uint64_t palStart = 14 + uint64_t(headerSize);
        // The palette lies between the header and the pixel data.
        uint64_t paletteEnd = dataOffset < size ? dataOffset : size;
        uint64_t available = palStart < paletteEnd ? (paletteEnd - palStart) / paletteEntry : 0;
        if (available < count) count = uint32_t(available);
        if (count == 0) return Fail(error, "bitmap palette missing");
        // The palette always has every index of the depth, so any pixel value is in range; entries
        // past the stored count stay opaque black.
        palette.resize(maxColours, 0xFF000000u);
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* p = d + palStart + i * paletteEntry;
            // Entries are stored blue, green, red.
            palette[i] = Argb8(255, p[2], p[1], p[0]);
        }
    }

    // Rows are padded to four bytes: width 10 at 24 bits is 240 bits, so 32 bytes.
    uint64_t rowBytes = ((uint64_t(width) * bpp + 31) / 32) * 4;
    // The subtraction form compares without overflowing; every row must be present.
    if (dataOffset > size || rowBytes * uint64_t(height) > size - dataOffset) return Fail(error, "truncated bitmap data");

    out->width = int(width);
    out->height = int(height);
    out->pixels.assign(size_t(width * height), 0);
    for (int64_t row = 0; row < height; ++row) {
        const uint8_t* src = d + dataOffset + rowBytes * uint64_t(row);
        // Bottom-up files store the last image row first.
        int64_t y = topDown ? row : height - 1 - row;
        uint32_t* dst = out->pixels.data() + y * width;
        for (int64_t x = 0; x < width; ++x) {
            uint32_t c;
            switch (bpp) {
                // The most significant bit is the leftmost pixel.
                case 1: c = palette[(src[x >> 3] >> (7 - (x & 7))) & 1]; break;
                // The high nibble is the left pixel.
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

// Targa: colour-mapped, true-colour and grey images (grey with or without
// alpha), raw or run-length encoded, with either origin.
bool DecodeTga(const uint8_t* d, size_t size, Image* out, std::string* error, int maxSide) {
    // Targa has an 18-byte fixed header.
    if (size < 18) return Fail(error, "truncated targa header");
    int idLength = d[0], mapType = d[1], type = d[2];
    int mapFirst = Le16(d + 3), mapLength = Le16(d + 5), mapBits = d[7];
    int64_t width = Le16(d + 12), height = Le16(d + 14);
    int bpp = d[16], descriptor = d[17];
    // Types 9, 10 and 11 are the run-length forms of types 1, 2 and 3.
    bool rle = type >= 9;
    int base = rle ? type - 8 : type;
    if (base != 1 && base != 2 && base != 3) return Fail(error, "unsupported targa type");
    if (!SizeAllowed(width, height, maxSide)) return Fail(error, "targa size out of range");
    // Colour-mapped images need a map and one-byte indices.
    if (base == 1 && (mapType != 1 || bpp != 8)) return Fail(error, "bad targa colour map");
    if (base == 2 && bpp != 15 && bpp != 16 && bpp != 24 && bpp != 32) return Fail(error, "unsupported targa depth");
    // Grey is 8 bits, or 16 with an alpha byte after each grey one.
    if (base == 3 && bpp != 8 && bpp != 16) return Fail(error, "unsupported targa grey depth");

    // Pixel data, or the colour map, starts after the header and the image ID field.
    size_t pos = 18 + size_t(idLength);
    std::vector<uint32_t> palette;
    // 15 and 16 bits read as 5-5-5 with the top bit ignored and opaque alpha; 24 bits as blue,
    // green, red; 32 bits add alpha last.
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
        // Entry bytes round up, so 15 bits take 2.
        size_t entry = size_t((mapBits + 7) / 8);
        if (pos + entry * size_t(mapLength) > size) return Fail(error, "truncated targa colour map");
        // Indices are one byte, so 256 entries cover every index; map entries placed at 256 or
        // above are dropped.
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
    // Checked before the pixel buffer is allocated.
    if (pos > size || pixelCount > maxPixels) return Fail(error, "truncated targa data");

    auto decode = [&](const uint8_t* p) -> uint32_t {
        if (base == 1) return palette[p[0]];
        // 16-bit grey carries alpha in its second byte.
        if (base == 3) return Argb8(bpp == 16 ? p[1] : 255, p[0], p[0], p[0]);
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
            // The low seven bits plus one give 1 to 128 pixels; a packet that runs past the image
            // is cut to the pixels still missing.
            uint64_t count = uint64_t(header & 0x7F) + 1;
            if (count > pixelCount - i) count = pixelCount - i;
            // A set high bit repeats one colour; otherwise count raw pixels follow.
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
    // Descriptor bit 5 marks a top origin, bit 4 a right origin.
    bool topOrigin = descriptor & 0x20, rightOrigin = descriptor & 0x10;
    out->width = int(width);
    out->height = int(height);
    out->pixels.resize(size_t(pixelCount));
    for (int64_t y = 0; y < height; ++y) {
        // Rows and columns are mirrored as needed into top-first, left-to-right order.
        int64_t dy = topOrigin ? y : height - 1 - y;
        for (int64_t x = 0; x < width; ++x) {
            int64_t dx = rightOrigin ? width - 1 - x : x;
            out->pixels[size_t(dy * width + dx)] = linear[size_t(y * width + x)];
        }
    }
    return true;
}

}  // namespace plat::gfx
