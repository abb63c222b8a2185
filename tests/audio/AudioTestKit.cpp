/*
 * Helps audio tests let OpenAL Soft mix into a wave file and then analyse what it wrote. A
 * function-local MixerConfig, built during static initialisation, creates a private temporary
 * folder and writes an OpenAL Soft configuration that selects the wave driver with four 16-bit
 * channels at kRate; it then points the environment at that configuration. ReadMix parses the file
 * into a Mix, whose methods measure power, tone energy, onsets, quiet stretches and the end of the
 * sound. MixedFrames, RunForMix and RunUntil let a test keep pumping audio until the file has
 * grown. The remaining helpers build signals, encode them as WAV or MP3 bytes, and turn a mix back
 * into a sequence of tones.
 */
#include "tests/audio/AudioTestKit.h"

#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <lame/lame.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>
#include <stdexcept>

#include "platform/audio/Wav.h"

namespace fs = std::filesystem;

namespace audiotest {
namespace {

// Points OpenAL Soft at a configuration of its own before anything opens a
// device: output into a four-channel wave file in a folder of this process.
struct MixerConfig {
    // dir is the folder mkdtemp created, holding both the configuration and mix.wav; it is removed
    // with everything in it at exit.
    fs::path dir;
    fs::path mix;
    MixerConfig() {
        std::string pattern = (fs::temp_directory_path() / "krv-audio-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so pattern becomes the created folder's path.
        if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
        dir = pattern;
        mix = dir / "mix.wav";
        const fs::path conf = dir / "alsoft.conf";
        std::ofstream(conf) << "[general]\n"
                               "drivers = wave\n"
                               "channels = quad\n"
                               "sample-type = int16\n"
                               "frequency = "
                            << kRate << "\n"
                               "hrtf = false\n"
                               "[wave]\n"
                               "file = "
                            << mix.string() << "\n";
        // The overwrite flag 1 replaces any value already in the environment, so the mixer reads
        // this configuration and driver.
        setenv("ALSOFT_CONF", conf.c_str(), 1);
        setenv("ALSOFT_DRIVERS", "wave", 1);
    }
    ~MixerConfig() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing during static destruction.
        fs::remove_all(dir, ec);
    }
};

// Constructed on the first call only. The g_configured initialiser below makes that call during
// static initialisation, before any test runs.
MixerConfig& Config() {
    static MixerConfig config;
    return config;
}

// Set up during static initialisation, before any test can touch the mixer.
const bool g_configured = (Config(), true);

// Writes little-endian, low byte first; Put32 writes its low half first, so 0x12345678 becomes 78
// 56 34 12.
void Put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

}  // namespace

const fs::path& MixFile() { return Config().mix; }

// Gives the mean square of one channel over frames [begin, end), with end clamped to Frames().
// Samples are interleaved, so frame f of channel c is at f * channels + c. An empty range gives 0.
double Mix::Power(int channel, size_t begin, size_t end) const {
    end = std::min(end, Frames());
    if (begin >= end) return 0.0;
    double sum = 0.0;
    for (size_t f = begin; f < end; ++f) {
        const double s = samples[f * channels + channel];
        sum += s * s;
    }
    return sum / static_cast<double>(end - begin);
}

double Mix::PowerAll(size_t begin, size_t end) const {
    double sum = 0.0;
    // Sums the per-channel means rather than averaging them, so a sound in all four channels
    // counts four times.
    for (int c = 0; c < channels; ++c) sum += Power(c, begin, end);
    return sum;
}

// Correlates each channel with a cosine and a sine at w = 2π hz / rate, which is a single-bin DFT.
// For a tone of amplitude A filling the range, re² + im² is about (A n / 2)², so 2(re² + im²) / n²
// is about A² / 2, the tone's mean power. Phase measured from frame 0 leaves the magnitude
// unchanged.
double Mix::TonePower(double hz, size_t begin, size_t end) const {
    end = std::min(end, Frames());
    if (begin >= end) return 0.0;
    const double w = 2.0 * std::numbers::pi * hz / rate;
    double total = 0.0;
    for (int c = 0; c < channels; ++c) {
        double re = 0.0, im = 0.0;
        for (size_t f = begin; f < end; ++f) {
            const double s = samples[f * channels + c];
            re += s * std::cos(w * static_cast<double>(f));
            im += s * std::sin(w * static_cast<double>(f));
        }
        const double n = static_cast<double>(end - begin);
        total += 2.0 * (re * re + im * im) / (n * n);
    }
    return total;
}

// Scans the flat interleaved array from frame from and converts the first index whose magnitude
// exceeds threshold back to its frame. It returns Frames() if none does.
size_t Mix::Onset(int threshold, size_t from) const {
    for (size_t i = from * channels; i < samples.size(); ++i)
        if (std::abs(samples[i]) > threshold) return i / channels;
    return Frames();
}

// Returns the first frame at or after from that starts a run of length frames in which every
// channel stays at or below threshold. A loud frame moves quietSince past itself. For example,
// with length 3 and only frame 1 loud, the result is 2, reached at frame 4. A quiet tail shorter
// than length gives Frames().
size_t Mix::Quiet(size_t from, size_t length, int threshold) const {
    size_t quietSince = from;
    for (size_t f = from; f < Frames(); ++f) {
        for (int c = 0; c < channels; ++c)
            if (std::abs(samples[f * channels + c]) > threshold) quietSince = f + 1;
        if (f + 1 - quietSince >= length) return quietSince;
    }
    return Frames();
}

// Scans backwards and returns one past the last frame with any sample above threshold, or 0 if
// there is none.
size_t Mix::End(int threshold) const {
    for (size_t i = samples.size(); i > 0; --i)
        if (std::abs(samples[i - 1]) > threshold) return (i - 1) / channels + 1;
    return 0;
}

Mix ReadMix() {
    // Read in one piece: a byte at a time is slow under ThreadSanitizer, and
    // the music test reads the mix while it grows.
    std::ifstream in(MixFile(), std::ios::binary | std::ios::ate);
    // Opening at the end lets tellg give the size; a missing file leaves the stream failed and the
    // buffer empty.
    std::vector<uint8_t> bytes(in ? static_cast<size_t>(in.tellg()) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Keeps only the bytes actually read, in case the growing file held fewer than its measured
    // size.
    bytes.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    plat::audio::WaveData wave;
    Mix mix;
    // Anything unparseable, or not 16 bits per sample, gives a default-constructed Mix.
    if (plat::audio::Failed(plat::audio::ParseWave(bytes.data(), bytes.size(), &wave)) || wave.bitsPerSample != 16)
        return mix;
    mix.channels = wave.channels;
    mix.rate = static_cast<int>(wave.sampleRate);
    mix.samples.resize(wave.frames * wave.channels);
    for (size_t f = 0; f < wave.frames; ++f)
        for (int c = 0; c < wave.channels; ++c) mix.samples[f * wave.channels + c] = plat::audio::WaveSample16(wave, f, c);
    return mix;
}

size_t MixedFrames() {
    std::error_code ec;
    const uintmax_t size = fs::file_size(MixFile(), ec);
    if (ec) return 0;
    // The header says where the frames begin and how large one is; its sizes
    // are only filled in when the mixer closes.
    uint8_t head[256];
    // The header must fit in these 256 bytes for ParseWave to find where the frames begin.
    std::ifstream in(MixFile(), std::ios::binary);
    in.read(reinterpret_cast<char*>(head), sizeof head);
    plat::audio::WaveData wave;
    if (plat::audio::Failed(plat::audio::ParseWave(head, static_cast<size_t>(in.gcount()), &wave)) ||
        wave.blockAlign == 0)
        return 0;
    // wave.samples points into head, so its offset is the header length. For example, with data
    // starting at byte 44 and blockAlign 8, a file of 8044 bytes holds 1000 frames.
    const size_t dataStart = static_cast<size_t>(wave.samples - head);
    return size > dataStart ? static_cast<size_t>(size - dataStart) / wave.blockAlign : 0;
}

bool RunForMix(double seconds, const std::function<void()>& pass) {
    // The target is fixed once from the frames already written plus seconds × kRate; pass then
    // runs until the file reaches it.
    const size_t until = MixedFrames() + static_cast<size_t>(seconds * kRate);
    return RunUntil([until] { return MixedFrames() >= until; }, pass,
                    "the mix to grow by " + std::to_string(seconds) + " s");
}

// done is checked before every pass, so pass never runs if the condition already holds. After a
// minute of wall time, RunUntil records a non-fatal gtest failure and returns false.
bool RunUntil(const std::function<bool()>& done, const std::function<void()>& pass, const std::string& what) {
    const auto hung = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > hung) {
            ADD_FAILURE() << "gave up after a minute waiting for " << what;
            return false;
        }
        pass();
    }
    return true;
}

std::vector<int16_t> Noise(double seconds, int amplitude, uint32_t seed) {
    // The fixed seed makes the noise reproducible. Values are uniform over [-amplitude, amplitude]
    // inclusive and must fit in int16.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(-amplitude, amplitude);
    std::vector<int16_t> out(static_cast<size_t>(seconds * kRate));
    for (int16_t& s : out) s = static_cast<int16_t>(value(random));
    return out;
}

std::vector<int16_t> Tone(double hz, double seconds, int amplitude) {
    // The length is seconds × kRate truncated, and the sine starts at phase 0 on sample 0.
    std::vector<int16_t> out(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int16_t>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate));
    return out;
}

void Append(std::vector<int16_t>& to, const std::vector<int16_t>& more) { to.insert(to.end(), more.begin(), more.end()); }

// Copies each mono sample into every channel. At 8 bits it stores the top byte offset by 128, so
// -32768 becomes 0 and 0 becomes 128. Wider samples get zero low bytes, then the 16-bit sample as
// the top two bytes, little-endian. format is written as given.
std::vector<uint8_t> WaveBytes(const std::vector<int16_t>& mono, int channels, int bits, uint16_t format) {
    std::vector<uint8_t> data;
    for (int16_t s : mono)
        for (int c = 0; c < channels; ++c) {
            if (bits == 8) {
                data.push_back(static_cast<uint8_t>((s >> 8) + 128));
            } else {
                for (int b = 0; b < bits / 8 - 2; ++b) data.push_back(0);
                Put16(data, static_cast<uint16_t>(s));
            }
        }
    // Built from its first bytes rather than inserted into an empty vector:
    // GCC 12 at -O3 takes an insert at the end of an empty vector for a
    // write into a zero-sized region.
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
    // The canonical header is 44 bytes: the RIFF size is 36 plus the data, the fmt chunk is 16
    // bytes, and the byte rate and block align are derived from channels and bits.
    out.reserve(44 + data.size());
    Put32(out, static_cast<uint32_t>(36 + data.size()));
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(out, 16);
    Put16(out, format);
    Put16(out, static_cast<uint32_t>(channels));
    Put32(out, kRate);
    Put32(out, static_cast<uint32_t>(kRate * channels * bits / 8));
    Put16(out, static_cast<uint32_t>(channels * bits / 8));
    Put16(out, static_cast<uint32_t>(bits));
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    Put32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) { testfiles::WriteFile(path, bytes); }

std::vector<uint8_t> Mp3Bytes(const std::vector<int16_t>& mono) {
    // Encodes one channel at kRate as constant 128 kbps without a VBR tag; the same samples are
    // passed for both input buffers.
    lame_global_flags* lame = lame_init();
    lame_set_in_samplerate(lame, kRate);
    lame_set_num_channels(lame, 1);
    lame_set_mode(lame, MONO);
    lame_set_brate(lame, 128);
    lame_set_quality(lame, 5);
    lame_set_bWriteVbrTag(lame, 0);
    lame_init_params(lame);
    std::vector<uint8_t> out(mono.size() * 5 / 4 + 7200);
    std::vector<int16_t> samples(mono);
    int n = lame_encode_buffer(lame, samples.data(), samples.data(), static_cast<int>(samples.size()), out.data(),
                               static_cast<int>(out.size()));
    // The flush appends the encoder's remaining frames after the n bytes already written, and the
    // output is cut to the total.
    const int tail = lame_encode_flush(lame, out.data() + n, static_cast<int>(out.size()) - n);
    lame_close(lame);
    out.resize(static_cast<size_t>(n + tail));
    return out;
}

std::vector<int> ToneLabels(const Mix& mix, const std::vector<double>& tones) {
    // Splits the mix into whole kLabelMs windows, dropping any shorter tail. Each window is
    // labelled with the integer Hz of the tone whose TonePower is highest and above 1e5, or 0 if
    // none is. Ties go to the earlier tone because the comparison is strict.
    const size_t window = mix.Ms(kLabelMs);
    std::vector<int> labels;
    for (size_t begin = 0; begin + window <= mix.Frames(); begin += window) {
        int best = 0;
        double bestPower = 1.0e5;  // below this a window counts as silence
        for (double hz : tones) {
            const double p = mix.TonePower(hz, begin, begin + window);
            if (p > bestPower) {
                bestPower = p;
                best = static_cast<int>(hz);
            }
        }
        labels.push_back(best);
    }
    return labels;
}

std::vector<int> ToneSequence(const Mix& mix, const std::vector<double>& tones) {
    const std::vector<int> labels = ToneLabels(mix, tones);
    // Runs of fewer than three windows are transitions.
    std::vector<int> sequence;
    // Collapses runs of equal labels and drops runs shorter than three windows. A run equal to the
    // last kept label is not repeated, so 440×3, 0×1, 440×3, 880×3 gives 440, 880.
    for (size_t i = 0; i < labels.size();) {
        size_t j = i;
        while (j < labels.size() && labels[j] == labels[i]) ++j;
        if (j - i >= 3 && (sequence.empty() || sequence.back() != labels[i])) sequence.push_back(labels[i]);
        i = j;
    }
    return sequence;
}

}  // namespace audiotest
