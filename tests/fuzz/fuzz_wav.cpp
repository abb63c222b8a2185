// The wave reader on arbitrary bytes: it must refuse or describe samples that
// lie inside the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/audio/Wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plat::audio::WaveData wave;
    if (plat::audio::Failed(plat::audio::ParseWave(data, size, &wave))) return 0;
    const size_t bytes = wave.frames * wave.blockAlign;
    if (wave.samples < data || wave.samples + bytes > data + size) std::abort();
    plat::audio::CheckPositionable(wave);
    // Read every sample byte, so a span reaching past the input shows.
    unsigned sum = 0;
    for (size_t i = 0; i < bytes; ++i) sum += wave.samples[i];
    if (wave.bitsPerSample == 16 && wave.frames > 0)
        sum += static_cast<uint16_t>(plat::audio::WaveSample16(wave, wave.frames - 1, wave.channels - 1));
    return sum == 0xFFFFFFFFu ? 1 : 0;
}
