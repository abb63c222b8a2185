// The real game started with the mixer writing into a file: the menu music
// must be what the file holds.
#include <gtest/gtest.h>
#include <mpg123.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>

#include "tests/audio/AudioTestKit.h"
#include "app/ModuleMgr.h"
#include "app/DirectShow.h"
#include "tests/support/ScratchDir.h"
#include "app/WinMain.h"
#include "platform/os/Headless.h"

namespace fs = std::filesystem;
using namespace audiotest;

namespace {

// The left channel of an mp3 file, decoded to 16-bit stereo.
std::vector<float> DecodeLeft(const fs::path& path) {
    std::vector<float> left;
    mpg123_init();
    mpg123_handle* decoder = mpg123_new(nullptr, nullptr);
    mpg123_param(decoder, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_STEREO, 0.0);
    mpg123_format_none(decoder);
    mpg123_format(decoder, kRate, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open(decoder, path.c_str()) == MPG123_OK) {
        int16_t pcm[4096];
        for (;;) {
            size_t done = 0;
            const int r = mpg123_read(decoder, reinterpret_cast<unsigned char*>(pcm), sizeof pcm, &done);
            for (size_t i = 0; i + 1 < done / sizeof(int16_t); i += 2) left.push_back(pcm[i]);
            if (r != MPG123_OK && r != MPG123_NEW_FORMAT) break;
        }
        mpg123_close(decoder);
    }
    mpg123_delete(decoder);
    return left;
}

// The best normalised correlation of the reference's first `length` samples
// with the mix's front left, over the first `search` frames of the mix.
double BestMatch(const Mix& mix, const std::vector<float>& reference, size_t length, size_t search) {
    double best = 0.0;
    for (size_t offset = 0; offset < search && offset + length <= mix.Frames(); ++offset) {
        double mm = 0.0, rr = 0.0, mr = 0.0;
        for (size_t i = 0; i < length; i += 2) {
            const double m = mix.samples[(offset + i) * mix.channels];
            const double r = reference[i];
            mm += m * m;
            rr += r * r;
            mr += m * r;
        }
        if (mm > 0 && rr > 0) best = std::max(best, mr / std::sqrt(mm * rr));
    }
    return best;
}

TEST(GameMusic, TheMenuMusicPlaysFromTheStart) {
    const fs::path content = fs::path(KRV_RUN_DIR) / "sounds";
    ASSERT_TRUE(fs::exists(content / "Classic.mp3")) << "the build generates the content into " << content;
    ScratchDir scratch;
    fs::copy(content, "sounds", fs::copy_options::recursive);
    plat::headless::Reset();

    ASSERT_TRUE(MainStart(nullptr, 1));
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < end) {
        ASSERT_TRUE(MainLoopPass());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    plat::headless::SetAsyncKey(plat::kVkEscape, true);
    EXPECT_FALSE(MainLoopPass());
    MainStop();
    plat::OsShutdown();

    const Mix mix = ReadMix();
    const std::vector<float> classic = DecodeLeft("sounds/Classic.mp3");
    const std::vector<float> credits = DecodeLeft("sounds/head over heels.mp3");
    ASSERT_GT(classic.size(), static_cast<size_t>(kRate));
    ASSERT_GT(credits.size(), static_cast<size_t>(kRate));
    // Half a second of Classic from its first sample, within the first half
    // second of the mix; the credits track is not what plays.
    EXPECT_GT(BestMatch(mix, classic, kRate / 2, kRate / 2), 0.95);
    EXPECT_LT(BestMatch(mix, credits, kRate / 2, kRate / 2), 0.5);
}

}  // namespace
