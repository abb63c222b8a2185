// Shared by the sound tests: the mixer writes a four-channel 16-bit wave file
// (front left, front right, back left, back right) through OpenAL Soft's
// file backend, set up for this process before the first sound call. Tests
// make their own wave and mp3 files and look at what was mixed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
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
    // First frame from `from` louder than the threshold on any channel, or Frames().
    size_t Onset(int threshold = 300, size_t from = 0) const;
    // First frame from `from` that begins `length` frames no louder than the
    // threshold on every channel, or Frames().
    size_t Quiet(size_t from, size_t length, int threshold = 300) const;
    // One past the last frame louder than the threshold, or 0.
    size_t End(int threshold = 300) const;
    size_t Ms(double ms) const { return static_cast<size_t>(ms * rate / 1000.0); }
};

Mix ReadMix();

// The mixer writes the file as it mixes, at the pace of the wall clock but
// in bursts when it has fallen behind. Tests pace themselves by how much it
// has written, not by the wall clock: what the mix holds between two actions
// then does not depend on how the main thread and the mixer share the
// machine.

// Frames written into the mix file so far (less a few milliseconds the
// mixer's file buffer holds back); 0 before the mixer has opened it.
size_t MixedFrames();

// Calls `pass` (a main loop pass that pauses a little) until the mixer has
// written `seconds` more of the mix than when called. The mix holds at least
// that much from here to the next action, more when the main thread is late.
// False, with a test failure, if the mix stops growing.
bool RunForMix(double seconds, const std::function<void()>& pass);

// Calls `pass` until `done()`. False, with a test failure naming `what`,
// if that takes longer than any machine should: the limit is only against a
// hang.
bool RunUntil(const std::function<bool()>& done, const std::function<void()>& pass, const std::string& what);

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

// Labels of a mix, one per kLabelMs window: the strongest of the given
// tones, or 0 for silence.
constexpr int kLabelMs = 20;
std::vector<int> ToneLabels(const Mix& mix, const std::vector<double>& tones);
// The same with short runs (transitions) dropped and repeats merged.
std::vector<int> ToneSequence(const Mix& mix, const std::vector<double>& tones);

}  // namespace audiotest
