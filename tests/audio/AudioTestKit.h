// Shared by the sound tests: the mixer writes a four-channel 16-bit wave file
// (front left, front right, back left, back right) through OpenAL Soft's
// file backend, set up for this process before the first sound call. Tests
// make their own wave and mp3 files and look at what was mixed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace audiotest {

constexpr int kRate = 44100;

// The file the mixer writes; complete once the last sound object is gone.
const std::filesystem::path& MixFile();

struct Mix {
    int channels = 0;
    int rate = 0;
    std::vector<int16_t> samples;  // interleaved
    size_t Frames() const { return channels ? samples.size() / channels : 0; }
    // Mean square of one channel over frames [begin, end).
    double Power(int channel, size_t begin, size_t end) const;
    double PowerAll(size_t begin, size_t end) const;
    // Power of a sine of this frequency, summed over the channels.
    double TonePower(double hz, size_t begin, size_t end) const;
    // First frame louder than the threshold on any channel, or Frames().
    size_t Onset(int threshold = 300) const;
    size_t Ms(double ms) const { return static_cast<size_t>(ms * rate / 1000.0); }
};

Mix ReadMix();

// Mono 16-bit samples.
std::vector<int16_t> Noise(double seconds, int amplitude, uint32_t seed = 1);
std::vector<int16_t> Tone(double hz, double seconds, int amplitude = 12000);
void Append(std::vector<int16_t>& to, const std::vector<int16_t>& more);

// Raw wave file bytes: PCM with any channel count and sample size.
std::vector<uint8_t> WaveBytes(const std::vector<int16_t>& mono, int channels = 1, int bits = 16,
                               uint16_t format = 1);
void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
// An mp3 of the mono samples.
std::vector<uint8_t> Mp3Bytes(const std::vector<int16_t>& mono);

// Labels of a mix, one per 20 ms window: the strongest of the given tones,
// or 0 for silence; short runs (transitions) are dropped and repeats merged.
std::vector<int> ToneSequence(const Mix& mix, const std::vector<double>& tones);

}  // namespace audiotest
