// JPEG files whose scans do not hold their frame, or pass over it far more
// often than an encoder's do: refused with a reason, before the frame is
// allocated where the markers show it. Real encoders' progressions load.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gfx/Image.h"
#include "tests/support/AllocationCount.h"

namespace {

using plat::gfx::Image;
using Bytes = std::vector<uint8_t>;

struct Sampling {
    int h, v;
};

struct Scan {
    std::vector<int> components;  // indices into the frame's
    int ss, se, ah, al;
    bool coded = true;  // false: the header with no data after it
};

// Huffman-coded bits, most significant first, with 0xFF bytes stuffed.
class BitWriter {
public:
    explicit BitWriter(Bytes* out) : out_(out) {}
    void Put(uint32_t bits, int n) {
        for (int i = n - 1; i >= 0; --i) {
            byte_ = uint8_t(byte_ << 1 | ((bits >> i) & 1));
            if (++count_ == 8) Flush();
        }
    }
    // Pads the last byte with ones, as encoders do.
    void End() {
        while (count_ != 0) Put(1, 1);
    }

private:
    void Flush() {
        out_->push_back(byte_);
        if (byte_ == 0xFF) out_->push_back(0);
        byte_ = 0;
        count_ = 0;
    }
    Bytes* out_;
    uint8_t byte_ = 0;
    int count_ = 0;
};

void PutBe16(Bytes& b, int v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

// A file whose every block carries the fewest bits its scan allows: DC
// differences of zero, or end-of-band runs of up to 32767 blocks in a few
// bits, so that a few bytes a scan span a large frame. `sof` picks the
// coding (0xC0 baseline, 0xC2 progressive, 0xC9 and up arithmetic, whose
// scans get no data).
Bytes HandMadeJpeg(int sof, int width, int height, const std::vector<Sampling>& sampling,
                   const std::vector<Scan>& scans) {
    Bytes b = {0xFF, 0xD8, 0xFF, 0xDB};
    PutBe16(b, 67);
    b.push_back(0);
    b.insert(b.end(), 64, 1);
    b.insert(b.end(), {0xFF, uint8_t(sof)});
    PutBe16(b, 8 + 3 * int(sampling.size()));
    b.push_back(8);
    PutBe16(b, height);
    PutBe16(b, width);
    b.push_back(uint8_t(sampling.size()));
    int hMax = 1, vMax = 1;
    for (size_t i = 0; i < sampling.size(); ++i) {
        b.insert(b.end(), {uint8_t(i + 1), uint8_t(sampling[i].h << 4 | sampling[i].v), 0});
        hMax = std::max(hMax, sampling[i].h);
        vMax = std::max(vMax, sampling[i].v);
    }
    const bool arithmetic = sof >= 0xC9;
    if (!arithmetic) {
        // DC: the one difference 0, coded "0". AC: end-of-band runs of 2^r
        // blocks and more (symbols r0, r = 0 to 14), each a 4-bit code.
        b.insert(b.end(), {0xFF, 0xC4});
        PutBe16(b, 2 + 17 + 1 + 17 + 15);
        b.insert(b.end(), {0x00, 1});
        b.insert(b.end(), 15, 0);
        b.insert(b.end(), {0, 0x10, 0, 0, 0, 15});
        b.insert(b.end(), 12, 0);
        for (int r = 0; r < 15; ++r) b.push_back(uint8_t(r << 4));
    }
    const uint64_t mcus = uint64_t((width + 8 * hMax - 1) / (8 * hMax)) * uint64_t((height + 8 * vMax - 1) / (8 * vMax));
    for (const Scan& s : scans) {
        b.insert(b.end(), {0xFF, 0xDA});
        PutBe16(b, 6 + 2 * int(s.components.size()));
        b.push_back(uint8_t(s.components.size()));
        for (int c : s.components) b.insert(b.end(), {uint8_t(c + 1), 0});
        b.insert(b.end(), {uint8_t(s.ss), uint8_t(s.se), uint8_t(s.ah << 4 | s.al)});
        if (arithmetic || !s.coded) continue;
        // A scan of one component covers its blocks; an interleaved one
        // whole MCUs.
        uint64_t blocks = 0;
        if (s.components.size() == 1) {
            const Sampling& f = sampling[size_t(s.components[0])];
            blocks = uint64_t((width * f.h + hMax - 1) / hMax + 7) / 8 * uint64_t(((height * f.v + vMax - 1) / vMax + 7) / 8);
        } else {
            for (int c : s.components) blocks += mcus * uint64_t(sampling[size_t(c)].h * sampling[size_t(c)].v);
        }
        BitWriter w(&b);
        if (sof == 0xC0) {
            for (uint64_t i = 0; i < blocks; ++i) w.Put(0, 1 + 4);  // DC 0, end of block
        } else if (s.ss == 0) {
            for (uint64_t i = 0; i < blocks; ++i) w.Put(0, 1);  // DC 0, or a refinement bit
        } else {
            for (uint64_t left = blocks; left > 0;) {
                const uint64_t run = std::min<uint64_t>(left, 32767);
                int r = 0;
                while (run >> (r + 1)) ++r;
                w.Put(uint32_t(r), 4);
                w.Put(uint32_t(run - (uint64_t(1) << r)), r);
                left -= run;
            }
        }
        w.End();
    }
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
}

const std::vector<Sampling> kGrey = {{1, 1}};
const std::vector<Sampling> k420 = {{2, 2}, {1, 1}, {1, 1}};

// `count` scans made by `scan(i)`, after a DC scan of every component.
std::vector<Scan> AfterDc(int components, int count, Scan (*scan)(int)) {
    std::vector<Scan> scans = {{{}, 0, 0, 0, 0}};
    for (int c = 0; c < components; ++c) scans[0].components.push_back(c);
    for (int i = 0; i < count; ++i) scans.push_back(scan(i));
    return scans;
}

struct Case {
    const char* name;
    Bytes file;
    std::string reason;  // empty: the file loads
};

// Runs each case; a refused file is refused before libjpeg allocates its
// frame when `beforeTheFrame` says so.
void ExpectOutcomes(const std::vector<Case>& cases, bool beforeTheFrame) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image img;
        std::string why;
        bool loaded = false;
        const size_t largest =
            LargestAllocation([&] { loaded = plat::gfx::DecodeJpeg(c.file.data(), c.file.size(), &img, &why); });
        if (c.reason.empty()) {
            EXPECT_TRUE(loaded) << why;
            continue;
        }
        EXPECT_FALSE(loaded);
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_TRUE(img.pixels.empty());
        // Beyond the file's size, only libjpeg's working memory.
        if (beforeTheFrame) {
            EXPECT_LE(largest, c.file.size() + 64 * 1024);
        }
    }
}

// Every component of the frame must be coded, its DC in at least a bit a
// block, and every scan must hold data: libjpeg gives the rest grey, and
// arithmetic-coded data, which it does not check at all, may be empty.
TEST(JpegScans, FilesWithoutDataForTheirFrameAreRefusedBeforeItIsAllocated) {
    const std::vector<Sampling> lumaDense = {{4, 4}, {1, 1}, {1, 1}};
    const Scan dcOfCb = {{1}, 0, 0, 0, 0};
    Scan acWithoutData = {{0}, 1, 63, 0, 0};
    acWithoutData.coded = false;
    std::vector<Scan> arithmeticScans = AfterDc(1, 1000, [](int) { return Scan{{0}, 1, 63, 0, 0}; });
    const std::vector<Case> cases = {
        // 96 bytes that loaded as 8192 x 8192 grey.
        {"arithmetic, a scan header and no data", HandMadeJpeg(0xC9, 8192, 8192, kGrey, {{{0}, 0, 63, 0, 0}}),
         "arithmetic-coded jpeg is not supported"},
        {"progressive arithmetic, 1001 scan headers and no data", HandMadeJpeg(0xCA, 8192, 8192, kGrey, arithmeticScans),
         "arithmetic-coded jpeg is not supported"},
        // Y sampled 4 x 4 holds 16 times Cb's blocks, which are all that is coded.
        {"only Cb coded, progressive", HandMadeJpeg(0xC2, 4096, 4096, lumaDense, {dcOfCb}),
         "jpeg component 1 is in no scan that codes its DC"},
        {"only Cb coded, baseline", HandMadeJpeg(0xC0, 4096, 4096, lumaDense, {{{1}, 0, 63, 0, 0}}),
         "jpeg component 1 is in no scan that codes its DC"},
        {"Cr never coded", HandMadeJpeg(0xC2, 512, 512, k420, {{{0, 1}, 0, 0, 0, 0}}),
         "jpeg component 3 is in no scan that codes its DC"},
        {"a scan header with no data after it", HandMadeJpeg(0xC2, 256, 256, kGrey, {{{0}, 0, 0, 0, 0}, acWithoutData}),
         "jpeg scan 2 holds no coded data"},
        // The same hand-made files load once every component is coded.
        {"every component coded, progressive",
         HandMadeJpeg(0xC2, 512, 512, lumaDense, {{{0}, 0, 0, 0, 0}, dcOfCb, {{2}, 0, 0, 0, 0}}), ""},
        {"every component coded, baseline interleaved", HandMadeJpeg(0xC0, 512, 512, k420, {{{0, 1, 2}, 0, 63, 0, 0}}),
         ""},
    };
    ExpectOutcomes(cases, true);
}

// An end-of-band run passes over 32767 blocks in a few bits: the scans may
// pass over the frame 64 times (a refinement's band of 63 coefficients counts
// almost nine), however many scans that takes.
TEST(JpegScans, ScansPassOverTheFrameAtMost64Times) {
    auto firstAc = [](int) { return Scan{{0}, 1, 63, 0, 0}; };
    // A first pass at Al 1 and its refinement, again and again.
    auto refinements = [](int i) { return i % 2 ? Scan{{0}, 1, 63, 1, 0} : Scan{{0}, 1, 63, 0, 1}; };
    // Of a 4:2:0 frame's 1536 blocks (256 x 256), Cb has 256.
    auto cbFirstAc = [](int) { return Scan{{1}, 1, 63, 0, 0}; };
    const std::vector<Case> cases = {
        {"a DC scan and 63 first AC scans", HandMadeJpeg(0xC2, 256, 256, kGrey, AfterDc(1, 63, firstAc)), ""},
        {"a DC scan and 64 first AC scans", HandMadeJpeg(0xC2, 256, 256, kGrey, AfterDc(1, 64, firstAc)), "scan 65"},
        {"1000 first AC scans", HandMadeJpeg(0xC2, 256, 256, kGrey, AfterDc(1, 1000, firstAc)), "scan 65"},
        // 1 + 6 * (1 + 8.875) passes by the thirteenth scan; the fifteenth, a refinement, goes past 64.
        {"refinements", HandMadeJpeg(0xC2, 256, 256, kGrey, AfterDc(1, 1000, refinements)), "scan 15"},
        // The DC scan passes over all 1536; 378 scans of Cb over 256 each make 63 passes more.
        {"378 first AC scans of Cb", HandMadeJpeg(0xC2, 256, 256, k420, AfterDc(3, 378, cbFirstAc)), ""},
        {"379 first AC scans of Cb", HandMadeJpeg(0xC2, 256, 256, k420, AfterDc(3, 379, cbFirstAc)), "scan 380"},
    };
    ExpectOutcomes(cases, false);
}

struct JpegFailure {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

void JpegFailureJumps(j_common_ptr info) { longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1); }

// A picture encoded by libjpeg with the given scan script (none: libjpeg's
// own progression). No objects with destructors: libjpeg's errors jump out.
bool EncodeWithScans(int w, int h, int components, const uint8_t* samples, const jpeg_scan_info* script, int scans,
                     unsigned char** out, unsigned long* size) {
    jpeg_compress_struct c;
    JpegFailure err;
    c.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegFailureJumps;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&c);
        return false;
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, out, size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    if (script) {
        c.scan_info = script;
        c.num_scans = scans;
    } else {
        jpeg_simple_progression(&c);
    }
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples + size_t(c.next_scanline) * size_t(w * components));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return true;
}

Bytes Encode(int components, const std::vector<jpeg_scan_info>& script) {
    const int w = 61, h = 47;
    std::vector<uint8_t> samples(size_t(w * h * components));
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i * 7 + (i / 61) * 3 + (i * i) % 13);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const bool ok = EncodeWithScans(w, h, components, samples.data(), script.empty() ? nullptr : script.data(),
                                    int(script.size()), &out, &size);
    EXPECT_TRUE(ok);
    Bytes file(out, out + (ok ? size : 0));
    std::free(out);
    return file;
}

// A progression as heavy as mozjpeg's heaviest: per component, its DC, the
// band split in two at Al 3, and three refinements down to Al 0.
std::vector<jpeg_scan_info> HeaviestMozjpegLike(int components) {
    std::vector<jpeg_scan_info> script;
    for (int c = 0; c < components; ++c) {
        script.push_back({1, {c}, 0, 0, 0, 0});
        script.push_back({1, {c}, 1, 8, 0, 3});
        script.push_back({1, {c}, 9, 63, 0, 3});
        for (int al = 2; al >= 0; --al) script.push_back({1, {c}, 1, 63, al + 1, al});
    }
    return script;
}

// Every coefficient in a scan of its own: 64 passes, as many as are allowed.
std::vector<jpeg_scan_info> OneCoefficientAScan() {
    std::vector<jpeg_scan_info> script = {{1, {0}, 0, 0, 0, 0}};
    for (int k = 1; k < 64; ++k) script.push_back({1, {0}, k, k, 0, 0});
    return script;
}

TEST(JpegScans, RealEncodersProgressionsLoad) {
    const std::vector<Case> cases = {
        {"libjpeg's progression, grey", Encode(1, {}), ""},
        {"libjpeg's progression, colour", Encode(3, {}), ""},
        {"mozjpeg's heaviest, grey", Encode(1, HeaviestMozjpegLike(1)), ""},
        {"mozjpeg's heaviest, colour", Encode(3, HeaviestMozjpegLike(3)), ""},
        {"one coefficient a scan", Encode(1, OneCoefficientAScan()), ""},
    };
    ExpectOutcomes(cases, false);
}

}  // namespace
