// Sound effects are mono 16-bit WAV of sensible length; the music decodes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <mpg123.h>

#include "tests/content/ContentFiles.h"

namespace content_test {
namespace {

// Reads a host-order value at a byte offset. Callers keep the offset inside the buffer, which
// holds at least the 44-byte header.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
    uint16_t v;
    std::memcpy(&v, &b[at], 2);
    return v;
}

// Each .wav must have the plain 44-byte header: RIFF size at 4, format tag at 20, channels at 22,
// rate at 24, bit depth at 34, and "data" at 36 with its size at 40.
TEST(ContentSounds, EffectsAreMonoPcmOfSensibleLength) {
    int effects = 0;
    for (const std::string& p : GamePaths()) {
        if (p.find(".wav") == std::string::npos) continue;
        ++effects;
        const auto b = ReadBytes(RunPath(p));
        ASSERT_GE(b.size(), 44u) << p;
        EXPECT_EQ(std::memcmp(&b[0], "RIFF", 4), 0) << p;
        EXPECT_EQ(U32(b, 4), b.size() - 8) << p;
        EXPECT_EQ(std::memcmp(&b[8], "WAVEfmt ", 8), 0) << p;
        EXPECT_EQ(U16(b, 20), 1) << p << ": PCM";
        EXPECT_EQ(U16(b, 22), 1) << p << ": mono, so it can be placed";
        const uint32_t rate = U32(b, 24);
        EXPECT_TRUE(rate == 22050 || rate == 44100) << p;
        EXPECT_EQ(U16(b, 34), 16) << p;
        EXPECT_EQ(std::memcmp(&b[36], "data", 4), 0) << p;
        const uint32_t data = U32(b, 40);
        ASSERT_EQ(data, b.size() - 44) << p;
        // Each mono 16-bit sample is 2 bytes, so 44100 data bytes at 22050 Hz last 1 second.
        const double seconds = double(data) / 2 / rate;
        EXPECT_GT(seconds, 0.05) << p;
        EXPECT_LT(seconds, 3.0) << p;
        int peak = 0;
        // Samples are read as signed 16-bit and widened to int before abs, so -32768 does not
        // overflow.
        for (size_t i = 44; i + 1 < b.size(); i += 2) peak = std::max(peak, std::abs(int(int16_t(U16(b, i)))));
        EXPECT_GT(peak, 10000) << p << ": audible";
    }
    // Effects counts the .wav paths in GamePaths: 2 fixed names plus 20 generated ones.
    EXPECT_EQ(effects, 22);
}

TEST(ContentMusic, TracksDecodeAsLongStereoMusic) {
    ASSERT_EQ(mpg123_init(), MPG123_OK);
    for (const char* p : {"sounds//head over heels.mp3", "sounds//Classic.mp3", "sounds//Classic2.mp3",
                          "sounds//MainTheme.mp3", "sounds//FightTheme.mp3"}) {
        int err = 0;
        mpg123_handle* h = mpg123_new(nullptr, &err);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(mpg123_open(h, RunPath(p).c_str()), MPG123_OK) << p;
        long rate = 0;
        int channels = 0, enc = 0;
        ASSERT_EQ(mpg123_getformat(h, &rate, &channels, &enc), MPG123_OK) << p;
        EXPECT_EQ(rate, 44100) << p;
        EXPECT_EQ(channels, 2) << p;
        // Output is fixed to signed 16-bit at the stream's own rate and channel count, so the loop
        // below reads two bytes per value.
        mpg123_format_none(h);
        mpg123_format(h, rate, channels, MPG123_ENC_SIGNED_16);
        std::vector<unsigned char> buf(65536);
        size_t done = 0, samples = 0;
        double sumSq = 0;
        int rc;
        // The final buffer can arrive together with MPG123_DONE. Testing done > 0 keeps that
        // buffer counted before the break.
        while ((rc = mpg123_read(h, buf.data(), buf.size(), &done)) == MPG123_OK || rc == MPG123_NEW_FORMAT || done > 0) {
            for (size_t i = 0; i + 1 < done; i += 2) {
                const double v = int16_t(buf[i] | (buf[i + 1] << 8)) / 32768.0;
                sumSq += v * v;
            }
            samples += done / 2;
            if (rc == MPG123_DONE) break;
        }
        EXPECT_EQ(rc, MPG123_DONE) << p;
        // Samples counts interleaved values, so dividing by 2 channels and by the rate gives
        // seconds, e.g. 8,820,000 values at 44100 Hz is 100 s.
        const double seconds = double(samples) / 2 / double(rate);
        EXPECT_GT(seconds, 30.0) << p;
        EXPECT_LT(seconds, 120.0) << p;
        // This is the RMS over every value scaled into [-1, 1). The max guards the division when
        // nothing was decoded.
        EXPECT_GT(std::sqrt(sumSq / double(std::max<size_t>(samples, 1))), 0.05) << p << ": not silent";
        mpg123_close(h);
        mpg123_delete(h);
    }
}

}  // namespace
}  // namespace content_test
