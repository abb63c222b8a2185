// Music files as the music player opens them: the input as a file, opened on
// a decoder set up as the player sets it, then decoded to the end (at most a
// bounded amount, so that a long but valid stream ends the run too).
#include <mpg123.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/audio/Internal.h"
#include "tests/fuzz/FuzzScratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = WriteScratch("music.mp3", data, size);
    if (!path) return 0;
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    mpg123_handle* decoder = mpg123_new(nullptr, nullptr);
    if (!decoder) return 0;
    mpg123_param(decoder, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_STEREO | MPG123_GAPLESS | MPG123_SKIP_ID3V2,
                 0.0);
    mpg123_format_none(decoder);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i) mpg123_format(decoder, rates[i], MPG123_STEREO, MPG123_ENC_SIGNED_16);
    plat::audio::detail::Mp3Source source;
    if (plat::audio::Succeeded(plat::audio::detail::OpenMp3(decoder, path, &source))) {
        unsigned char pcm[16384];
        size_t total = 0;
        for (int pass = 0; pass < 256; ++pass) {
            size_t got = 0;
            const int r = mpg123_read(decoder, pcm, sizeof pcm, &got);
            if (got > sizeof pcm) __builtin_trap();
            total += got;
            if (r != MPG123_OK && r != MPG123_NEW_FORMAT) break;
        }
        (void)total;
    }
    plat::audio::detail::CloseMp3(&source);
    mpg123_delete(decoder);
    return 0;
}
