// The wave reader: what it accepts, what it refuses and with which result.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "platform/audio/Wav.h"
#include "tests/audio/AudioTestKit.h"

namespace audio = plat::audio;
using audiotest::WaveBytes;

namespace {

// For n = 10 the values run from -5000 to -4100 in steps of 100. Index 1 gives -4900, the value
// checked at 501.
std::vector<int16_t> Ramp(size_t n) {
    std::vector<int16_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>(i * 100 - 5000);
    return v;
}

// Writes v little-endian at byte offset at, the byte order of the header fields.
void Set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Offsets in the 44-byte header WaveBytes writes.
constexpr size_t kRiffSize = 4, kFormatSize = 16, kFormatTag = 20, kChannels = 22, kBlockAlign = 32, kDataSize = 40;

struct WaveCase {
    const char* name;
    std::function<std::vector<uint8_t>()> make;
    audio::Result parse;        // from ParseWave
    // Ignored when parsing fails; failing cases fill in kOk.
    audio::Result positionable; // from CheckPositionable when parsing succeeded
    size_t frames;
};

void PrintTo(const WaveCase& c, std::ostream* os) { *os << c.name; }

std::vector<uint8_t> Mono16() { return WaveBytes(Ramp(10)); }

// The plain mono 16-bit image with one change.
std::function<std::vector<uint8_t>()> Mono16With(void (*edit)(std::vector<uint8_t>&)) {
    // Builds a fresh image on every call, so each case edits its own copy.
    return [edit] {
        std::vector<uint8_t> b = Mono16();
        edit(b);
        return b;
    };
}

// Inserting at byte 36 goes after the 12-byte RIFF header and the 24-byte fmt chunk. That places
// the 12 bytes (8 of header, 3 of data and 1 pad byte) just before the data chunk.
std::vector<uint8_t> WithChunkBeforeData() {
    // A "LIST" chunk of odd size between fmt and data: padded to even.
    std::vector<uint8_t> b = Mono16();
    std::vector<uint8_t> list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    b.insert(b.begin() + 36, list.begin(), list.end());
    // The RIFF size counts everything after its own 8-byte header.
    Set32(b, kRiffSize, static_cast<uint32_t>(b.size() - 8));
    return b;
}

std::vector<uint8_t> Extensible(uint16_t subFormat) {
    std::vector<uint8_t> b = WaveBytes(Ramp(10));
    // fmt grows from 16 to 40 bytes: cbSize 22, valid bits, channel mask, sub-format.
    std::vector<uint8_t> extra = {22, 0, 16, 0, 4, 0, 0, 0, static_cast<uint8_t>(subFormat), 0};
    // 24 extra bytes: 2 + 2 + 4 + 16, making 16 + 24 = 40.
    extra.resize(24, 0);
    b.insert(b.begin() + 36, extra.begin(), extra.end());
    Set32(b, kFormatSize, 40);
    // Little-endian 0xFFFE in the format tag.
    b[kFormatTag] = 0xFE;
    b[kFormatTag + 1] = 0xFF;
    Set32(b, kRiffSize, static_cast<uint32_t>(b.size() - 8));
    return b;
}

// In "data cut short keeps whole frames", 20 data bytes minus 3 leave 17, which holds 8 whole
// 2-byte frames; the stray byte is dropped. The oversized RIFF and data sizes are accepted with
// the frames that are actually present.
const WaveCase kCases[] = {
    {"mono 16-bit", Mono16, audio::kOk, audio::kOk, 10},
    {"mono 8-bit", [] { return WaveBytes(Ramp(10), 1, 8); }, audio::kOk, audio::kOk, 10},
    {"stereo cannot be positioned", [] { return WaveBytes(Ramp(10), 2); }, audio::kOk, audio::kErrNotMono, 10},
    {"24-bit", [] { return WaveBytes(Ramp(10), 1, 24); }, audio::kOk, audio::kErrUnsupportedWave, 10},
    {"float format", [] { return WaveBytes(Ramp(10), 1, 32, 3); }, audio::kOk, audio::kErrUnsupportedWave, 10},
    {"compressed format", [] { return WaveBytes(Ramp(10), 1, 16, 2); }, audio::kOk, audio::kErrUnsupportedWave, 10},
    {"extensible PCM", [] { return Extensible(1); }, audio::kOk, audio::kOk, 10},
    {"extensible float", [] { return Extensible(3); }, audio::kOk, audio::kErrUnsupportedWave, 10},
    {"odd chunk before data", WithChunkBeforeData, audio::kOk, audio::kOk, 10},
    {"empty data", [] { return WaveBytes({}); }, audio::kOk, audio::kOk, 0},
    {"data cut short keeps whole frames",
     Mono16With([](auto& b) { b.resize(b.size() - 3); }),
     audio::kOk, audio::kOk, 8},
    {"RIFF size larger than the file",
     Mono16With([](auto& b) { Set32(b, kRiffSize, 0xFFFFFFF0u); }),
     audio::kOk, audio::kOk, 10},
    {"data size near 4 GiB",
     Mono16With([](auto& b) { Set32(b, kDataSize, 0xFFFFFFFFu); }),
     audio::kOk, audio::kOk, 10},
    {"empty input", [] { return std::vector<uint8_t>{}; }, audio::kErrBadWave, audio::kOk, 0},
    {"not RIFF",
     Mono16With([](auto& b) { b[0] = 'X'; }),
     audio::kErrBadWave, audio::kOk, 0},
    {"header only", [] { return std::vector<uint8_t>{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}; },
     audio::kErrBadWave, audio::kOk, 0},
    {"no data chunk",
     Mono16With([](auto& b) { b.resize(36); }),
     audio::kErrBadWave, audio::kOk, 0},
    {"fmt too short",
     Mono16With([](auto& b) { Set32(b, kFormatSize, 12); }),
     audio::kErrBadWave, audio::kOk, 0},
    {"fmt larger than the file",
     Mono16With([](auto& b) { Set32(b, kFormatSize, 0x7FFFFFFFu); }),
     audio::kErrBadWave, audio::kOk, 0},
    {"no channels",
     Mono16With([](auto& b) { b[kChannels] = 0; }),
     audio::kErrBadWave, audio::kOk, 0},
    {"block size disagrees with the format",
     Mono16With([](auto& b) { b[kBlockAlign] = 3; }),
     audio::kErrBadWave, audio::kOk, 0},
};

class WaveReading : public testing::TestWithParam<WaveCase> {};

TEST_P(WaveReading, ParsesOrRefuses) {
    const WaveCase& c = GetParam();
    const std::vector<uint8_t> bytes = c.make();
    audio::WaveData wave;
    // On a mismatch, the message prints the expected result's name.
    ASSERT_EQ(audio::ParseWave(bytes.data(), bytes.size(), &wave), c.parse) << audio::ErrorName(c.parse);
    if (audio::Failed(c.parse)) return;
    EXPECT_EQ(audio::CheckPositionable(wave), c.positionable);
    EXPECT_EQ(wave.frames, c.frames);
    // Every image here is expected to carry a 44100 sample rate.
    EXPECT_EQ(wave.sampleRate, 44100u);
    // Samples point inside the image and the frames fit in it.
    EXPECT_GE(wave.samples, bytes.data());
    // The last frame must end within the input bytes, whatever sizes the header claims.
    EXPECT_LE(wave.samples + wave.frames * wave.blockAlign, bytes.data() + bytes.size());
    // Checked only on positionable 16-bit images with at least two frames. The value is the second
    // ramp sample, 1 * 100 - 5000 = -4900.
    if (c.positionable == audio::kOk && wave.bitsPerSample == 16 && wave.frames > 1) {
        EXPECT_EQ(audio::WaveSample16(wave, 1, 0), -4900);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WaveReading, testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.name;
    // gtest names allow only letters, digits and underscores, so "mono 16-bit" becomes
    // "mono_16_bit".
    for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

TEST(AudioErrors, EveryResultHasItsOwnNameAndUnknownCodesShowInHex) {
    const audio::Result codes[] = {audio::kErrFail,         audio::kErrNoDevice,       audio::kErrOutOfMemory,
                                   audio::kErrInvalidArg,   audio::kErrNotInitialised, audio::kErrFileNotFound,
                                   audio::kErrBadWave,      audio::kErrNotMono,        audio::kErrUnsupportedWave,
                                   audio::kErrBadMedia,     audio::kErrNoEvent,        audio::kErrNotDownloaded};
    std::set<std::string> names;
    for (audio::Result r : codes) {
        // insert returns false in second when the name is already in the set, so a duplicate name
        // fails here.
        EXPECT_TRUE(names.insert(audio::ErrorName(r)).second) << audio::ErrorName(r);
        // Each listed code must describe itself differently from an unknown code.
        EXPECT_STRNE(audio::ErrorDescription(r), audio::ErrorDescription(0x12345));
    }
    // An unknown code's name is its value in hexadecimal, with eight digits.
    EXPECT_STREQ(audio::ErrorName(static_cast<audio::Result>(0x80001234u)), "0x80001234");
}

}  // namespace
