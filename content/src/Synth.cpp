/*
 * Computes the filter coefficients, peak normalisation and the WAV and MP3 encoders. Set fills in
 * the coefficients that Biquad::Run applies. EncodeWav writes a 44-byte header and then 16-bit
 * samples, and EncodeMp3 feeds 8192-sample chunks through LAME before flushing it.
 */
#include "content/src/Synth.h"

#include <algorithm>
#include <stdexcept>

#include <lame/lame.h>

namespace content {

void Biquad::Set(Type t, float rate, float freq, float q) {
    // The frequency is capped at 0.45 of the rate, so 22050 Hz caps it at 9922.5 Hz and w stays
    // below π.
    const float w = kTau * std::min(freq, rate * 0.45f) / rate, c = std::cos(w), s = std::sin(w), alpha = s / (2 * q);
    float n0, n1, n2;
    if (t == LowPass) n0 = (1 - c) / 2, n1 = 1 - c, n2 = (1 - c) / 2;
    else if (t == HighPass) n0 = (1 + c) / 2, n1 = -(1 + c), n2 = (1 + c) / 2;
    else n0 = alpha, n1 = 0, n2 = -alpha;
    const float d0 = 1 + alpha;
    // Dividing by a0 up front means Run needs no division; the filter's history is left as it was.
    b0 = n0 / d0, b1 = n1 / d0, b2 = n2 / d0, a1 = -2 * c / d0, a2 = (1 - alpha) / d0;
}

void Normalise(std::vector<float>& s, float peak) {
    float m = 0;
    for (float v : s) m = std::max(m, std::fabs(v));
    // An empty or all-zero buffer is left untouched.
    if (m > 0)
        for (float& v : s) v *= peak / m;
}

std::vector<uint8_t> EncodeWav(const std::vector<float>& s, int rate) {
    ByteWriter w;
    // Two bytes per sample; the RIFF size of 36 + data counts every byte after the first eight.
    const uint32_t data = uint32_t(s.size()) * 2;
    w.Text("RIFF");
    w.U32(36 + data);
    w.Text("WAVE");
    w.Text("fmt ");
    w.U32(16);
    w.U16(1);  // PCM
    w.U16(1);  // mono: the sounds are placed in 3D
    w.U32(uint32_t(rate));
    w.U32(uint32_t(rate) * 2);
    w.U16(2);
    w.U16(16);
    w.Text("data");
    w.U32(data);
    // The sample is clamped and then scaled by 32767, so −1 maps to −32767.
    for (float v : s) w.U16(uint16_t(int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f))));
    return std::move(w.Data());
}

std::vector<uint8_t> EncodeMp3(const std::vector<float>& left, const std::vector<float>& right, int rate, int kbps) {
    lame_global_flags* gf = lame_init();
    if (!gf) throw std::runtime_error("lame_init failed");
    lame_set_in_samplerate(gf, rate);
    lame_set_out_samplerate(gf, rate);
    lame_set_num_channels(gf, 2);
    lame_set_mode(gf, JOINT_STEREO);
    lame_set_brate(gf, kbps);
    lame_set_quality(gf, 7);
    lame_set_bWriteVbrTag(gf, 0);
    if (lame_init_params(gf) < 0) {
        lame_close(gf);
        throw std::runtime_error("lame_init_params failed");
    }
    std::vector<uint8_t> out;
    const size_t chunk = 8192;
    // 8192 × 5 / 4 + 7200 = 17440 bytes, the output room for one chunk.
    std::vector<unsigned char> buf(chunk * 5 / 4 + 7200);
    for (size_t i = 0; i < left.size(); i += chunk) {
        const int n = int(std::min(chunk, left.size() - i));
        const int got = lame_encode_buffer_ieee_float(gf, left.data() + i, right.data() + i, n, buf.data(), int(buf.size()));
        if (got < 0) {
            lame_close(gf);
            throw std::runtime_error("mp3 encoding failed");
        }
        out.insert(out.end(), buf.begin(), buf.begin() + got);
    }
    // The flush writes out the frames still held inside the encoder.
    const int got = lame_encode_flush(gf, buf.data(), int(buf.size()));
    if (got > 0) out.insert(out.end(), buf.begin(), buf.begin() + got);
    lame_close(gf);
    return out;
}

}  // namespace content
