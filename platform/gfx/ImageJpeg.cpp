// JPEG through libjpeg, with the file's scans checked against its frame and
// their work bounded.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "platform/gfx/Image.h"
#include "platform/gfx/ImageDecode.h"

namespace plat::gfx {

using detail::Fail;
using detail::SizeAllowed;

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

}  // namespace plat::gfx
