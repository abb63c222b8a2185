// RIFF WAVE images in memory: the structure is checked here, the caller
// decides which formats it can play.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/audio/Audio.h"

namespace plat::audio {

enum : uint16_t { kWavePcm = 1, kWaveFloat = 3, kWaveExtensible = 0xFFFE };

struct WaveData {
    uint16_t format = 0;  // kWavePcm or kWaveFloat; an extensible header gives its sub-format
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 0;
    uint16_t blockAlign = 0;  // bytes per frame
    const uint8_t* samples = nullptr;  // points into the parsed image
    size_t frames = 0;  // whole frames present (a cut data chunk keeps what is there)
    size_t missingBytes = 0;  // what a cut data chunk lacks of its stated size
};

// kErrBadWave when the image is not a RIFF WAVE with a usable "fmt " and a
// "data" chunk; *out is only filled on success.
Result ParseWave(const uint8_t* data, size_t size, WaveData* out);

// Whether the wave can be a positioned sound: PCM, 8 or 16 bits, one
// channel. kErrUnsupportedWave or kErrNotMono otherwise.
Result CheckPositionable(const WaveData& wave);

// Sample of one channel of one frame of 16-bit PCM (the test mix, mostly).
inline int16_t WaveSample16(const WaveData& wave, size_t frame, int channel) {
    const uint8_t* p = wave.samples + frame * wave.blockAlign + static_cast<size_t>(channel) * 2;
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

}  // namespace plat::audio
