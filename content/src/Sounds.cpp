// The 22 sound effects: swishes, blade clashes, cloth tears, a thud and a click.
#include <algorithm>
#include <cmath>
#include <string>

#include "content/src/Content.h"
#include "content/src/Synth.h"

namespace content {
namespace {

constexpr int kRate = 22050;

// The length is truncated to whole samples: 0.09 s gives 1984 samples at 22050 Hz.
std::vector<float> Buffer(float seconds) { return std::vector<float>(size_t(seconds * float(kRate)), 0.0f); }

// A sword cutting the air: noise through a band-pass that sweeps up and back
// down with the blade's speed.
std::vector<float> Swing(int variant) {
    Rng r(100 + uint32_t(variant));
    // GenerateSounds passes variants 0 to 6: the length cycles through 0.28 to 0.43 s, the peak
    // through 0.38 to 0.48, and both band edges rise with the variant.
    const float len = 0.28f + 0.05f * float(variant % 4), peakAt = 0.38f + 0.05f * float(variant % 3);
    const float f0 = 350 + 60 * float(variant), f1 = 1600 + 180 * float(variant);
    std::vector<float> s = Buffer(len + 0.05f);
    Biquad bp, bp2;
    for (size_t i = 0; i < s.size(); ++i) {
        // t is normalised to the swing length, so speed peaks at peakAt in every variant; the
        // buffer adds a 0.05 s tail.
        const float t = float(i) / float(kRate) / len;
        const float speed = std::exp(-std::pow((t - peakAt) / 0.2f, 2.0f));
        // The filters are retuned every 32 samples. Set only replaces the coefficients and keeps
        // the filter history, so the sweep stays continuous.
        if (i % 32 == 0) {
            bp.Set(Biquad::BandPass, kRate, f0 + (f1 - f0) * speed, 2.5f);
            bp2.Set(Biquad::BandPass, kRate, (f0 + (f1 - f0) * speed) * 1.9f, 4.0f);
        }
        const float n = r.Signed();
        s[i] = (bp.Run(n) + 0.4f * bp2.Run(n)) * speed;
    }
    Normalise(s, 0.8f);
    return s;
}

// Steel on steel: inharmonic partials ringing out after a bright noise hit.
std::vector<float> Clash(int variant) {
    Rng r(200 + uint32_t(variant));
    const float f = 520 + 70 * float(variant) + 40 * r.Unit();
    // Non-integer ratios give the partials an inharmonic, metallic ring.
    const float ratios[] = {1.0f, 2.32f, 2.97f, 4.11f, 5.43f, 6.87f, 8.21f};
    const float len = 0.9f + 0.05f * float(variant % 5);
    std::vector<float> s = Buffer(len);
    float phase[7] = {};
    for (float& p : phase) p = r.Unit() * kTau;
    Biquad hp(Biquad::HighPass, kRate, 2500, 0.7f);
    for (size_t i = 0; i < s.size(); ++i) {
        const float t = float(i) / float(kRate);
        float v = 0;
        for (int k = 0; k < 7; ++k) {
            // Partial k decays at 3 + 2.2k per second, so the higher partials die first.
            const float decay = std::exp(-t * (3.0f + 2.2f * float(k)));
            const float beat = 1.0f + 0.15f * std::sin(kTau * (3.0f + float(k)) * t);
            v += std::sin(kTau * f * ratios[k] * t + phase[k]) * decay * beat / (1.0f + 0.4f * float(k));
        }
        v += hp.Run(r.Signed()) * std::exp(-t * 60.0f) * 1.6f;
        // The onset ramps over 1/4000 s, about 5.5 samples at 22050 Hz.
        s[i] = v * std::min(1.0f, t * 4000.0f);
    }
    Normalise(s, 0.85f);
    return s;
}

// A blade through cloth into the body: a ragged tear over a dull impact.
std::vector<float> Tear(int variant) {
    Rng r(300 + uint32_t(variant));
    const float len = 0.42f + 0.06f * float(variant);
    std::vector<float> s = Buffer(len);
    Biquad bp(Biquad::BandPass, kRate, 1800 + 500 * float(variant), 0.9f), lp(Biquad::LowPass, kRate, 180, 0.8f);
    float gate = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const float t = float(i) / float(kRate);
        // Every 40 samples the gate jumps, either to 0.4 plus a random amount or down to 0.1,
        // which makes the tear ragged.
        if (i % 40 == 0) gate = r.Unit() < 0.6f ? 0.4f + r.Unit() : 0.1f;
        const float env = std::min(1.0f, t * 200) * std::exp(-t * 5.0f / len);
        const float tear = bp.Run(r.Signed()) * gate * env;
        const float thump = lp.Run(r.Signed()) * std::exp(-t * 25) * 3.0f + std::sin(kTau * 90 * t) * std::exp(-t * 18) * 0.5f;
        s[i] = tear + thump;
    }
    Normalise(s, 0.8f);
    return s;
}

std::vector<float> Thud() {
    Rng r(400);
    std::vector<float> s = Buffer(0.35f);
    Biquad lp(Biquad::LowPass, kRate, 900, 0.7f);
    float phase = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const float t = float(i) / float(kRate);
        // Accumulating the phase keeps the pitch drop, from 145 Hz down toward 55 Hz, free of
        // jumps.
        phase += kTau * (55 + 90 * std::exp(-t * 30)) / float(kRate);
        s[i] = std::sin(phase) * std::exp(-t * 11) + lp.Run(r.Signed()) * std::exp(-t * 45) * 1.2f;
    }
    Normalise(s, 0.9f);
    return s;
}

std::vector<float> Click() {
    Rng r(500);
    std::vector<float> s = Buffer(0.09f);
    Biquad bp(Biquad::BandPass, kRate, 3200, 3.0f);
    for (size_t i = 0; i < s.size(); ++i) {
        const float t = float(i) / float(kRate);
        // The snap is 40 samples of noise fading linearly to silence.
        const float snap = i < 40 ? r.Signed() * (1.0f - float(i) / 40.0f) : 0.0f;
        s[i] = bp.Run(snap) * 4.0f + std::sin(kTau * 1400 * t) * std::exp(-t * 90) * 0.4f;
    }
    Normalise(s, 0.7f);
    return s;
}

}  // namespace

void GenerateSounds(Output& out) {
    // File numbers 4 to 10 map to swing variants 0 to 6. Blade clashes 1 to 10 map to variants 0
    // to 9 and cloth tears 1 to 3 to variants 0 to 2, for 22 files in all.
    for (int i = 4; i <= 10; ++i) out.Write("sounds/Swing_" + std::to_string(i) + "A.wav", EncodeWav(Swing(i - 4), kRate));
    for (int i = 1; i <= 10; ++i)
        out.Write("sounds/BladeOnBlade_" + std::to_string(i) + "A.wav", EncodeWav(Clash(i - 1), kRate));
    for (int i = 1; i <= 3; ++i)
        out.Write("sounds/RippingCloth_" + std::to_string(i) + "A.wav", EncodeWav(Tear(i - 1), kRate));
    out.Write("sounds/Pommel_1A.wav", EncodeWav(Thud(), kRate));
    out.Write("sounds/LightSwitchOn_1A.wav", EncodeWav(Click(), kRate));
}

}  // namespace content
