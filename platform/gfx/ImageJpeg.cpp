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

// What a scan costs libjpeg, in sixteenths of its cheapest pass over a block:
// a first AC scan's end-of-band run, which only counts the block down (7.7 ns
// a block on an 8192 x 8192 frame, one core of the machine measured). Data
// costs bits of the file; these are the costs of the blocks a scan passes
// over with the fewest bits, which a few bytes can buy for a large frame.
constexpr uint64_t kPass = 16;
constexpr uint64_t kAcFirst = kPass;
constexpr uint64_t kDcFirst = 3 * kPass;       // 17.6 ns a block, 21.7 interleaved
constexpr uint64_t kDcRefinement = 2 * kPass;  // 9.6 ns, 15.9 with every bit set
constexpr uint64_t kSequential = 4 * kPass;    // 19.5 ns with 2 bits a block
// A scan's set-up: its Huffman tables built and its blocks laid out, 0.5 to
// 1 us, which a scan of 11 bytes buys whatever the frame.
constexpr uint64_t kScanSetUp = 128 * kPass;
// An AC refinement reads every coefficient of its band back in each block: a
// band of one costs 16 ns a block, of 2 to 9 or of all 63 coefficients 42 to
// 49 ns here, and on another machine measured 1.1 ns more a coefficient (78
// ns for all 63).
constexpr uint64_t AcRefinement(int band) {
    return band <= 1 ? 5 * kPass / 2 : 13 * kPass / 2 + 2 * uint64_t(band);
}

uint64_t ScanPrice(bool progressive, int ss, int se, int ah) {
    if (!progressive) return kSequential;
    if (ss == 0) return ah != 0 ? kDcRefinement : kDcFirst;
    return ah != 0 ? AcRefinement(se - ss + 1) : kAcFirst;
}

// The scans' work is bounded by the frame's size, whatever the file holds: an
// end-of-band run passes over up to 32767 blocks in a few bits, so a file of a
// few hundred bytes a scan can pass over an 8192 x 8192 frame thousands of
// times. A large frame's scans may cost 64 passes over it: libjpeg's own
// progressions cost at most 36 by the prices above (greyscale), mozjpeg's
// heaviest about 48, and 64 of the cheapest passes over an 8192 x 8192 4:4:4
// frame take 1.5 s, about what decoding a baseline file of that size takes.
constexpr uint64_t kMaxJpegPasses = 64;

// Below that, whatever the frame's size, the scans may cost what the heaviest
// progression the JPEG standard allows costs on a 1024 x 1024 4:4:4 frame:
// every component's DC and each AC coefficient through all fourteen steps of
// successive approximation (a first scan at Al 13 and thirteen refinements),
// in 64 x 14 scans, each refinement cutting the band where that costs most.
// Small frames' progressions of hundreds of scans then load, and no file can
// make a small frame cost more than about a second of scans (140 million
// block passes, what 64 passes over a 47-megapixel 4:4:4 frame cost).
constexpr uint64_t kFloorComponents = 3, kFloorBlocksPerComponent = 128 * 128;
constexpr uint64_t HeaviestRefinementRound() {
    // The most that one refinement of each of 63 coefficients can cost a
    // block, over every way of cutting them into bands.
    uint64_t most[64] = {};
    for (int n = 1; n <= 63; ++n)
        for (int band = 1; band <= n; ++band) most[n] = std::max(most[n], most[n - band] + AcRefinement(band));
    return most[63];
}
constexpr uint64_t kHeaviestProgressionPerBlock =
    kDcFirst + 13 * kDcRefinement + 63 * kAcFirst + 13 * HeaviestRefinementRound();
constexpr uint64_t kJpegWorkFloor =
    kFloorComponents * (kFloorBlocksPerComponent * kHeaviestProgressionPerBlock + 64 * 14 * kScanSetUp);

// The frame's blocks as an interleaved scan of every component passes over
// them: whole MCUs, padding included. A frame of one component has no MCUs
// but its blocks.
uint64_t JpegFrameBlocks(const jpeg_decompress_struct& info) {
    uint64_t blocks = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& comp = info.comp_info[c];
        if (info.num_components == 1) return uint64_t(comp.width_in_blocks) * comp.height_in_blocks;
        const uint64_t h = uint64_t(comp.h_samp_factor), v = uint64_t(comp.v_samp_factor);
        blocks += (comp.width_in_blocks + h - 1) / h * h * ((comp.height_in_blocks + v - 1) / v * v);
    }
    return blocks;
}

uint64_t JpegWorkAllowed(const jpeg_decompress_struct& info) {
    return std::max(JpegFrameBlocks(info) * kMaxJpegPasses * kPass, kJpegWorkFloor);
}

// The blocks a scan passes over, as libjpeg lays them out: a scan of one
// component its blocks, an interleaved one whole MCUs.
uint64_t JpegScanBlocks(const jpeg_decompress_struct& info, const int* places, int count) {
    if (count == 1) {
        const jpeg_component_info& comp = info.comp_info[places[0]];
        return uint64_t(comp.width_in_blocks) * comp.height_in_blocks;
    }
    const uint64_t mcuWidth = 8 * uint64_t(info.max_h_samp_factor), mcuHeight = 8 * uint64_t(info.max_v_samp_factor);
    const uint64_t mcusAcross = (info.image_width + mcuWidth - 1) / mcuWidth;
    const uint64_t mcusDown = (info.image_height + mcuHeight - 1) / mcuHeight;
    uint64_t perMcu = 0;
    for (int i = 0; i < count; ++i)
        perMcu += uint64_t(info.comp_info[places[i]].h_samp_factor) * info.comp_info[places[i]].v_samp_factor;
    return mcusAcross * mcusDown * perMcu;
}

void SayTooMuchWork(const jpeg_decompress_struct& info, int scan, char* why, size_t whySize) {
    std::snprintf(why, whySize, "too many scans: scan %d takes the work past %llu passes over the frame", scan,
                  static_cast<unsigned long long>(JpegWorkAllowed(info) / (JpegFrameBlocks(info) * kPass)));
}

// The frame components a scan's selectors name, by place, as libjpeg's
// get_sos takes them: the i-th selector is the first component of that id
// from place i on among the frame's first four, and names none that an
// earlier selector took. False where libjpeg refuses the scan.
bool JpegScanComponents(const uint8_t* selectors, int count, const jpeg_decompress_struct& info, int* places) {
    for (int i = 0; i < count; ++i) {
        places[i] = -1;
        for (int c = i; c < info.num_components && c < MAX_COMPS_IN_SCAN; ++c) {
            if (info.comp_info[c].component_id == selectors[2 * i]) {
                places[i] = c;
                break;
            }
        }
        if (places[i] < 0 || std::find(places, places + i, places[i]) != places + i) return false;
    }
    return true;
}

// libjpeg allocates every component of the frame before it reads a scan, and
// fills a component that no scan codes with grey, so the file must hold the
// frame: every scan some data, and every component a scan that codes its DC,
// in which Huffman coding spends at least a bit on each block (arithmetic
// coding, which may spend nothing, is refused before this). A sequential
// frame codes each component in one scan. The scans' work is counted here
// too, so that a file that would pass its bound is refused before the frame
// is allocated. The markers are walked as libjpeg reads them; where the walk
// cannot go on, libjpeg stops with a warning or an error too. True when the
// file is refused, with the reason in `why`.
bool JpegScansRefused(const uint8_t* d, size_t size, const jpeg_decompress_struct& info, char* why,
                      size_t whySize) {
    bool dcCoded[MAX_COMPONENTS] = {}, inScan[MAX_COMPONENTS] = {};
    const uint64_t allowed = JpegWorkAllowed(info);
    uint64_t spent = 0;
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
        const int count = length >= 3 ? segment[0] : 0;
        if (length != 6 + 2 * size_t(count) || count < 1 || count > MAX_COMPS_IN_SCAN) break;
        int places[MAX_COMPS_IN_SCAN];
        if (!JpegScanComponents(segment + 1, count, info, places)) break;
        const int ss = segment[1 + 2 * count], se = segment[2 + 2 * count], ah = segment[3 + 2 * count] >> 4;
        spent += JpegScanBlocks(info, places, count) * ScanPrice(info.progressive_mode, ss, se, ah) + kScanSetUp;
        if (spent > allowed) {
            SayTooMuchWork(info, scans, why, whySize);
            return true;
        }
        for (int i = 0; !info.progressive_mode && i < count; ++i) {
            if (inScan[places[i]]) {
                std::snprintf(why, whySize,
                              "jpeg component %d of %d (id %d) is in two scans of a sequential frame, which the "
                              "JPEG standard does not allow",
                              places[i] + 1, info.num_components, info.comp_info[places[i]].component_id);
                return true;
            }
            inScan[places[i]] = true;
        }
        uint64_t dataBytes = 0;
        pos = SkipJpegScanData(d, size, pos, &dataBytes);
        if (dataBytes == 0) {
            std::snprintf(why, whySize, "jpeg scan %d holds no coded data", scans);
            return true;
        }
        if (ss != 0 || ah != 0) continue;
        uint64_t blocks = 0;
        for (int i = 0; i < count; ++i) {
            const jpeg_component_info& component = info.comp_info[places[i]];
            blocks += uint64_t(component.width_in_blocks) * component.height_in_blocks;
            dcCoded[places[i]] = true;
        }
        if (blocks > dataBytes * 8) {
            std::snprintf(why, whySize, "jpeg data too short for its size");
            return true;
        }
    }
    for (int c = 0; c < info.num_components; ++c) {
        if (!dcCoded[c]) {
            std::snprintf(why, whySize, "jpeg component %d of %d (id %d) is in no scan that codes its DC", c + 1,
                          info.num_components, info.comp_info[c].component_id);
            return true;
        }
    }
    return false;
}

struct JpegScanBudget {
    jpeg_progress_mgr mgr;  // first: libjpeg passes the monitor a pointer to it
    JpegError* err;
    int counted;  // the last scan counted
    uint64_t spent, allowed;
};

// Holds libjpeg to the budget that the marker walk counted, should it read a
// scan the walk did not see. Called by libjpeg before each step of its input,
// so at the start of every scan before any of its data is read.
void JpegCountScanWork(j_common_ptr common) {
    auto* info = reinterpret_cast<j_decompress_ptr>(common);
    auto* budget = reinterpret_cast<JpegScanBudget*>(info->progress);
    if (info->input_scan_number == budget->counted) return;
    budget->counted = info->input_scan_number;
    const uint64_t blocks = uint64_t(info->MCUs_per_row) * info->MCU_rows_in_scan * uint64_t(info->blocks_in_MCU);
    budget->spent += blocks * ScanPrice(info->progressive_mode, info->Ss, info->Se, info->Ah) + kScanSetUp;
    if (budget->spent <= budget->allowed) return;
    SayTooMuchWork(*info, budget->counted, budget->err->message, sizeof budget->err->message);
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
                          : info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK
                              ? "CMYK jpeg is not supported"
                          : info.Ss != 0    ? "jpeg progression starts without DC"
                                            : nullptr;
    if (refused) std::snprintf(why, whySize, "%s", refused);
    if (refused || JpegScansRefused(data, size, info, why, whySize)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    budget.mgr = jpeg_progress_mgr{};
    budget.mgr.progress_monitor = JpegCountScanWork;
    budget.err = &err;
    budget.counted = 0;
    budget.spent = 0;
    budget.allowed = JpegWorkAllowed(info);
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
