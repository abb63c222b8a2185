// Small sound-synthesis toolkit shared by the effects and the music.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "content/src/Output.h"

namespace content {

constexpr float kTau = 6.28318530718f;

// RBJ biquad filter.
class Biquad {
public:
    enum Type { LowPass, HighPass, BandPass };
    Biquad() = default;
    Biquad(Type t, float rate, float freq, float q) { Set(t, rate, freq, q); }
    void Set(Type t, float rate, float freq, float q);
    float Run(float x) {
        const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return y;
    }

private:
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

// Peak-normalises to the given level.
void Normalise(std::vector<float>& s, float peak);
// Mono 16-bit PCM RIFF WAVE.
std::vector<uint8_t> EncodeWav(const std::vector<float>& s, int rate);
// MPEG layer III through libmp3lame; stereo interleaved input.
std::vector<uint8_t> EncodeMp3(const std::vector<float>& left, const std::vector<float>& right, int rate, int kbps);

}  // namespace content
