// JPEG files whose scans do not hold their frame, or pass over it far more
// often than an encoder's do: refused with a reason, before the frame is
// allocated where the markers show it. Real encoders' progressions, and on a
// small frame every progression the JPEG standard allows, load.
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
// coding (0xC0 baseline, 0xC1 extended sequential, 0xC2 progressive, 0xC9 and
// up arithmetic, whose scans get no data).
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
        if (sof == 0xC0 || sof == 0xC1) {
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
const std::vector<Sampling> k444 = {{1, 1}, {1, 1}, {1, 1}};

// `count` scans made by `scan(i)`, after a DC scan of every component.
std::vector<Scan> AfterDc(int components, int count, Scan (*scan)(int)) {
    std::vector<Scan> scans = {{{}, 0, 0, 0, 0}};
    for (int c = 0; c < components; ++c) scans[0].components.push_back(c);
    for (int i = 0; i < count; ++i) scans.push_back(scan(i));
    return scans;
}

// The heaviest progression the JPEG standard allows: every component's DC,
// then its AC coefficients cut into bands of `band` (the last band what is
// left), each through all fourteen steps of successive approximation, a
// first scan at Al 13 and thirteen refinements. With bands of one: 64 x 14
// scans a component.
std::vector<Scan> EveryStepOfEveryBand(int components, int band) {
    std::vector<Scan> scans;
    for (int c = 0; c < components; ++c) {
        scans.push_back({{c}, 0, 0, 0, 13});
        for (int al = 12; al >= 0; --al) scans.push_back({{c}, 0, 0, al + 1, al});
    }
    for (int c = 0; c < components; ++c) {
        for (int ss = 1; ss <= 63; ss += band) {
            const int se = std::min(63, ss + band - 1);
            scans.push_back({{c}, ss, se, 0, 13});
            for (int al = 12; al >= 0; --al) scans.push_back({{c}, ss, se, al + 1, al});
        }
    }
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
         "jpeg component 1 of 3 (id 1) is in no scan that codes its DC"},
        {"only Cb coded, baseline", HandMadeJpeg(0xC0, 4096, 4096, lumaDense, {{{1}, 0, 63, 0, 0}}),
         "jpeg component 1 of 3 (id 1) is in no scan that codes its DC"},
        {"Cr never coded", HandMadeJpeg(0xC2, 512, 512, k420, {{{0, 1}, 0, 0, 0, 0}}),
         "jpeg component 3 of 3 (id 3) is in no scan that codes its DC"},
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

// An end-of-band run passes over 32767 blocks in a few bits. A large frame's
// scans may cost 64 passes over it, a first AC scan of its blocks one, a DC
// scan three and an AC refinement more the wider its band; a file that
// would cost more is refused before its frame is allocated.
TEST(JpegScans, ScansOfALargeFrameCostAtMost64Passes) {
    auto firstAc = [](int i) { return Scan{{i % 3}, 1, 63, 0, 0}; };
    auto oneCoefficient = [](int i) { return Scan{{i / 63}, i % 63 + 1, i % 63 + 1, 0, 0}; };
    // Per component, AC 1-63 first at Al 13, six refinements of the whole
    // band and seven of its first coefficient: 63 passes by a count that
    // priced a refinement at a pass and an eighth of one a coefficient, far
    // below what libjpeg spends on it.
    std::vector<Scan> refinements = {{{0, 1, 2}, 0, 0, 0, 0}};
    for (int c = 0; c < 3; ++c) {
        refinements.push_back({{c}, 1, 63, 0, 13});
        for (int al = 12; al >= 7; --al) refinements.push_back({{c}, 1, 63, al + 1, al});
        for (int al = 6; al >= 0; --al) refinements.push_back({{c}, 1, 1, al + 1, al});
    }
    const std::vector<Case> cases = {
        // The DC scan costs three passes, each first AC scan of a component a
        // third and its set-up a little more: the 184th passes 64.
        {"first AC scans", HandMadeJpeg(0xC2, 8192, 8192, k444, AfterDc(3, 1000, firstAc)), "scan 184"},
        {"each AC coefficient of each component in a scan of its own",
         HandMadeJpeg(0xC2, 8192, 8192, k444, AfterDc(3, 189, oneCoefficient)), "scan 184"},
        // A whole-band refinement of a component costs 14 3/8 passes over its
        // blocks, one of one coefficient 2 1/2.
        {"refinements at Al 13 and below", HandMadeJpeg(0xC2, 8192, 8192, k444, refinements), "scan 22"},
    };
    ExpectOutcomes(cases, true);
}

// Below what the heaviest progression the standard allows costs on a
// 1024 x 1024 4:4:4 frame, the scans of any frame load: a small frame's
// progression may take hundreds of scans. Past that they are refused.
TEST(JpegScans, SmallFramesLoadEveryProgressionTheStandardAllows) {
    auto firstAc = [](int) { return Scan{{0}, 1, 63, 0, 0}; };
    const std::vector<Case> cases = {
        {"every step of every coefficient, 4:4:4", HandMadeJpeg(0xC2, 256, 256, k444, EveryStepOfEveryBand(3, 1)), ""},
        {"every step of every coefficient, grey", HandMadeJpeg(0xC2, 256, 256, kGrey, EveryStepOfEveryBand(1, 1)), ""},
        // Odd block counts: the DC scans' MCUs hold padding.
        {"every step of every coefficient, 4:2:0 17 x 17", HandMadeJpeg(0xC2, 17, 17, k420, EveryStepOfEveryBand(3, 1)),
         ""},
        // By the decoder's prices, refinements of two coefficients cost the
        // most a coefficient.
        {"every step of bands of two", HandMadeJpeg(0xC2, 256, 256, k444, EveryStepOfEveryBand(3, 2)), ""},
        {"every step of every coefficient, a megapixel",
         HandMadeJpeg(0xC2, 1024, 1024, k444, EveryStepOfEveryBand(3, 1)), ""},
        {"every step of bands of two, a megapixel", HandMadeJpeg(0xC2, 1024, 1024, k444, EveryStepOfEveryBand(3, 2)),
         ""},
        {"first AC scans past that", HandMadeJpeg(0xC2, 1024, 1024, kGrey, AfterDc(1, 20000, firstAc)),
         "too many scans"},
    };
    ExpectOutcomes(cases, true);
}

// The JPEG standard codes each component of a sequential frame in one scan,
// and no encoder writes more; libjpeg decodes every scan it is given, at a
// pass over the component each.
TEST(JpegScans, SequentialFramesCodeEachComponentOnce) {
    const std::vector<Case> cases = {
        {"extended sequential, Y twice", HandMadeJpeg(0xC1, 256, 256, k444, {{{0}, 0, 63, 0, 0}, {{1}, 0, 63, 0, 0},
                                                                            {{2}, 0, 63, 0, 0}, {{0}, 0, 63, 0, 0}}),
         "jpeg component 1 of 3 (id 1) is in two scans of a sequential frame"},
        {"baseline, interleaved twice",
         HandMadeJpeg(0xC0, 256, 256, k420, {{{0, 1, 2}, 0, 63, 0, 0}, {{0, 1, 2}, 0, 63, 0, 0}}),
         "jpeg component 1 of 3 (id 1) is in two scans of a sequential frame"},
        {"baseline, Cb in both scans",
         HandMadeJpeg(0xC0, 256, 256, k420, {{{0, 1}, 0, 63, 0, 0}, {{1, 2}, 0, 63, 0, 0}}),
         "jpeg component 2 of 3 (id 2) is in two scans of a sequential frame"},
        {"baseline, a scan each", HandMadeJpeg(0xC0, 256, 256, k420, {{{0}, 0, 63, 0, 0}, {{1}, 0, 63, 0, 0},
                                                                     {{2}, 0, 63, 0, 0}}), ""},
        {"extended sequential, Y and Cb, then Cr",
         HandMadeJpeg(0xC1, 256, 256, k444, {{{0, 1}, 0, 63, 0, 0}, {{2}, 0, 63, 0, 0}}), ""},
    };
    ExpectOutcomes(cases, true);
}

struct JpegFailure {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

void JpegFailureJumps(j_common_ptr info) { longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1); }

struct Encoding {
    int width = 61, height = 47;
    int components = 3;                  // grey, RGB, or CMYK
    std::vector<jpeg_scan_info> script;  // none: baseline, or libjpeg's own progression
    bool progressive = true;
    Sampling luma = {2, 2};
    std::vector<int> ids;  // none: libjpeg's
    bool ycck = false;     // CMYK stored as YCCK
};

// A picture encoded by libjpeg as `e` says. No objects with destructors:
// libjpeg's errors jump out.
bool EncodeWithLibjpeg(const Encoding& e, const uint8_t* samples, unsigned char** out, unsigned long* size) {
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
    c.image_width = JDIMENSION(e.width);
    c.image_height = JDIMENSION(e.height);
    c.input_components = e.components;
    c.in_color_space = e.components == 1 ? JCS_GRAYSCALE : e.components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&c);
    if (e.ycck) jpeg_set_colorspace(&c, JCS_YCCK);
    jpeg_set_quality(&c, 90, TRUE);
    if (e.components > 1) {
        c.comp_info[0].h_samp_factor = e.luma.h;
        c.comp_info[0].v_samp_factor = e.luma.v;
    }
    for (size_t i = 0; i < e.ids.size(); ++i) c.comp_info[i].component_id = e.ids[i];
    if (!e.script.empty()) {
        c.scan_info = e.script.data();
        c.num_scans = int(e.script.size());
    } else if (e.progressive) {
        jpeg_simple_progression(&c);
    }
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples + size_t(c.next_scanline) * size_t(e.width * e.components));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return true;
}

Bytes Encode(const Encoding& e) {
    std::vector<uint8_t> samples(size_t(e.width) * size_t(e.height) * size_t(e.components));
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i * 7 + (i / 61) * 3 + (i * i) % 13);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const bool ok = EncodeWithLibjpeg(e, samples.data(), &out, &size);
    EXPECT_TRUE(ok);
    Bytes file(out, out + (ok ? size : 0));
    std::free(out);
    return file;
}

Bytes Encode(int components, const std::vector<jpeg_scan_info>& script) {
    Encoding e;
    e.components = components;
    e.script = script;
    return Encode(e);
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

// Every coefficient of each component in a scan of its own, the DC of all
// in one.
std::vector<jpeg_scan_info> OneCoefficientAScan(int components = 1) {
    std::vector<jpeg_scan_info> script = {{components, {0, 1, 2}, 0, 0, 0, 0}};
    for (int c = 0; c < components; ++c)
        for (int k = 1; k < 64; ++k) script.push_back({1, {c}, k, k, 0, 0});
    return script;
}

// As cjpeg -scans writes it: the DC of all, then per component the AC band
// first at Al 7 and its seven refinements.
std::vector<jpeg_scan_info> AcBandAtAl7AndSevenRefinements() {
    std::vector<jpeg_scan_info> script = {{3, {0, 1, 2}, 0, 0, 0, 0}};
    for (int c = 0; c < 3; ++c) {
        script.push_back({1, {c}, 1, 63, 0, 7});
        for (int al = 6; al >= 0; --al) script.push_back({1, {c}, 1, 63, al + 1, al});
    }
    return script;
}

// The DC at Al 1, each AC coefficient in a scan of its own, the DC's refinement.
std::vector<jpeg_scan_info> DcApproximationAndOneCoefficientScans() {
    std::vector<jpeg_scan_info> script = {{1, {0}, 0, 0, 0, 1}};
    for (int k = 1; k < 64; ++k) script.push_back({1, {0}, k, k, 0, 0});
    script.push_back({1, {0}, 0, 0, 1, 0});
    return script;
}

Encoding Sized(int width, int height, std::vector<jpeg_scan_info> script, int components = 3) {
    Encoding e;
    e.width = width;
    e.height = height;
    e.components = components;
    e.script = std::move(script);
    return e;
}

TEST(JpegScans, RealEncodersProgressionsLoad) {
    const std::vector<Case> cases = {
        {"libjpeg's progression, grey", Encode(1, {}), ""},
        {"libjpeg's progression, colour", Encode(3, {}), ""},
        {"mozjpeg's heaviest, grey", Encode(1, HeaviestMozjpegLike(1)), ""},
        {"mozjpeg's heaviest, colour", Encode(3, HeaviestMozjpegLike(3)), ""},
        {"one coefficient a scan", Encode(1, OneCoefficientAScan()), ""},
        // 4:2:0 with odd block counts across or down: the DC scan's MCUs
        // hold padding blocks.
        {"one coefficient a scan, 4:2:0 17 x 17", Encode(Sized(17, 17, OneCoefficientAScan(3))), ""},
        {"one coefficient a scan, 4:2:0 8 x 8", Encode(Sized(8, 8, OneCoefficientAScan(3))), ""},
        {"one coefficient a scan, 4:2:0 1000 x 750", Encode(Sized(1000, 750, OneCoefficientAScan(3))), ""},
        {"the AC band at Al 7 and seven refinements", Encode(Sized(256, 256, AcBandAtAl7AndSevenRefinements())), ""},
        {"DC approximation and one coefficient a scan",
         Encode(Sized(256, 256, DcApproximationAndOneCoefficientScans(), 1)), ""},
    };
    ExpectOutcomes(cases, false);
}

// libjpeg takes a scan's i-th component selector for the first component of
// that id from the frame's i-th on, so components may share an id: such a
// file decodes as the same file with ids of their own.
TEST(JpegScans, ComponentsSharingAnIdAreTakenAsLibjpegTakesThem) {
    Encoding baseline;
    baseline.progressive = false;
    Image own;
    std::string why;
    const Bytes ownIds = Encode(baseline);
    ASSERT_TRUE(plat::gfx::DecodeJpeg(ownIds.data(), ownIds.size(), &own, &why)) << why;
    for (const std::vector<int>& ids : std::vector<std::vector<int>>{{1, 1, 1}, {0, 0, 0}, {1, 1, 2}}) {
        SCOPED_TRACE(::testing::PrintToString(ids));
        Encoding shared = baseline;
        shared.ids = ids;
        const Bytes file = Encode(shared);
        Image img;
        EXPECT_TRUE(plat::gfx::DecodeJpeg(file.data(), file.size(), &img, &why)) << why;
        EXPECT_EQ(img.pixels, own.pixels);
    }
    // A scan of one component takes the first of its id, so only the DC of
    // the others can be coded, in a scan of them all.
    Encoding progressive;
    progressive.ids = {1, 1, 1};
    progressive.script = {{3, {0, 1, 2}, 0, 0, 0, 0}, {1, {0}, 1, 63, 0, 0}};
    Encoding twoOfId2;
    twoOfId2.ids = {1, 2, 2};
    twoOfId2.script = {{1, {0}, 0, 0, 0, 0}, {1, {1}, 0, 0, 0, 0}, {1, {2}, 0, 0, 0, 0}};
    const std::vector<Case> cases = {
        {"progressive, ids 1 1 1", Encode(progressive), ""},
        // The third scan takes the second component again.
        {"a DC scan each, ids 1 2 2", Encode(twoOfId2), "jpeg component 3 of 3 (id 2) is in no scan that codes its DC"},
    };
    ExpectOutcomes(cases, true);
}

// libjpeg converts neither CMYK nor YCCK to RGB.
TEST(JpegScans, CmykIsRefusedBeforeItIsDecoded) {
    Encoding cmyk;
    cmyk.components = 4;
    Encoding ycck = cmyk;
    ycck.ycck = true;
    const std::vector<Case> cases = {
        {"CMYK", Encode(cmyk), "CMYK jpeg is not supported"},
        {"YCCK", Encode(ycck), "CMYK jpeg is not supported"},
    };
    ExpectOutcomes(cases, true);
}

}  // namespace
