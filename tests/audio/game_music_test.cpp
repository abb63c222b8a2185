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

// Normalised correlation of the mix's front left from `mixFrame` with the
// reference from `refFrame`, over `length` frames; 0 where either is silent.
double Match(const Mix& mix, size_t mixFrame, const std::vector<float>& reference, size_t refFrame, size_t length) {
    if (mixFrame + length > mix.Frames() || refFrame + length > reference.size()) return 0.0;
    double mm = 0.0, rr = 0.0, mr = 0.0;
    for (size_t i = 0; i < length; ++i) {
        const double m = mix.samples[(mixFrame + i) * mix.channels];
        const double r = reference[refFrame + i];
        mm += m * m;
        rr += r * r;
        mr += m * r;
    }
    return mm > 0 && rr > 0 ? mr / std::sqrt(mm * rr) : 0.0;
}

size_t FirstLoud(const std::vector<float>& samples, float threshold) {
    size_t i = 0;
    while (i < samples.size() && std::abs(samples[i]) <= threshold) ++i;
    return i;
}

size_t FirstLoudLeft(const Mix& mix, float threshold) {
    size_t f = 0;
    while (f < mix.Frames() && std::abs(mix.samples[f * mix.channels]) <= threshold) ++f;
    return f;
}

constexpr float kLoud = 300.0f;
constexpr size_t kBlock = 2048;       // frames compared at a time, about 46 ms
constexpr size_t kChecked = kRate;    // a second of the track: several refills of its stream
constexpr size_t kStartSearch = kBlock;  // how far the track's start may be from where its sound suggests

// Where the track's first frame is in the mix: near where its first loud
// sample says, at the best match of the block that follows. Mix::Frames()
// when nothing loud has been mixed yet.
size_t TrackStart(const Mix& mix, const std::vector<float>& track) {
    const size_t trackLoud = FirstLoud(track, kLoud);
    const size_t mixLoud = FirstLoudLeft(mix, kLoud);
    if (mixLoud == mix.Frames() || mixLoud < trackLoud) return mix.Frames();
    const size_t guess = mixLoud - trackLoud;
    size_t best = guess;
    double bestMatch = -1.0;
    for (size_t at = guess > kStartSearch ? guess - kStartSearch : 0; at <= guess + kStartSearch; ++at) {
        const double m = Match(mix, at + trackLoud, track, trackLoud, kBlock);
        if (m > bestMatch) {
            bestMatch = m;
            best = at;
        }
    }
    return best;
}

TEST(GameMusic, TheMenuMusicPlaysFromTheStart) {
    const fs::path content = fs::path(KRV_RUN_DIR) / "sounds";
    ASSERT_TRUE(fs::exists(content / "Classic.mp3")) << "the build generates the content into " << content;
    ScratchDir scratch;
    fs::copy(content, "sounds", fs::copy_options::recursive);
    plat::headless::Reset();
    const std::vector<float> classic = DecodeLeft("sounds/Classic.mp3");
    const std::vector<float> credits = DecodeLeft("sounds/head over heels.mp3");
    const size_t classicLoud = FirstLoud(classic, kLoud);
    ASSERT_GT(classic.size(), classicLoud + kChecked);
    ASSERT_GT(credits.size(), static_cast<size_t>(kRate));

    // The game runs until the mix holds a second of music from its first
    // loud sample, however late the music began: the machine's speed moves
    // the track in the mix, not what the mix holds. The limit only ends a
    // game whose music never sounds.
    ASSERT_TRUE(MainStart(nullptr, 1));
    // The mix is read again only once it has grown by a tenth of a second.
    size_t lookedAt = 0;
    bool running = true;
    ASSERT_TRUE(RunUntil(
        [&] {
            const size_t mixed = MixedFrames();
            if (!running || mixed < lookedAt + kRate / 10) return !running;
            lookedAt = mixed;
            const Mix sofar = ReadMix();
            const size_t loud = FirstLoudLeft(sofar, kLoud);
            return loud < sofar.Frames() && sofar.Frames() - loud > kChecked + 2 * kStartSearch;
        },
        [&] {
            running = MainLoopPass();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        },
        "a second of music in the mix"));
    ASSERT_TRUE(running);
    plat::headless::SetAsyncKey(plat::kVkEscape, true);
    EXPECT_FALSE(MainLoopPass());
    MainStop();
    plat::OsShutdown();

    // Classic from its first frame, every block where the one before it
    // left off: a gap, a skipped or repeated buffer or another track breaks
    // the alignment of the block it falls in.
    const Mix mix = ReadMix();
    const size_t start = TrackStart(mix, classic);
    ASSERT_LT(start, mix.Frames()) << "nothing loud in the mix";
    for (size_t at = classicLoud; at + kBlock <= classicLoud + kChecked; at += kBlock) {
        const double match = Match(mix, start + at, classic, at, kBlock);
        if (match < 0.99) {
            ADD_FAILURE() << "Classic from " << at * 1000 / kRate << " ms, at mix frame " << start + at
                          << " (the track began at " << start << "): correlation " << match;
            break;  // every block after a slip fails as well
        }
    }
    // Not the credits track, wherever it would have begun.
    const size_t credited = TrackStart(mix, credits);
    const size_t creditsLoud = FirstLoud(credits, kLoud);
    EXPECT_LT(Match(mix, credited + creditsLoud, credits, creditsLoud, kRate / 2), 0.5);
}

}  // namespace
