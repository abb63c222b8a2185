// The five music tracks, composed from seeded motifs over chord progressions
// and rendered with a small wavetable synthesiser, then encoded as mp3.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>

#include "content/src/Content.h"
#include "content/src/Synth.h"

namespace content {
namespace {

// Sample rate used for every buffer, note timing, filter step and the mp3 encoding.
constexpr int kRate = 44100;
// Samples in one waveform cycle. Wave stores kTable + 1 entries so that Look can read entry i + 1
// at i = kTable - 1 without wrapping; the extra entry repeats the start of the cycle.
constexpr int kTable = 2048;

// One cycle of a band-limited waveform made of harmonics with the given amplitudes.
std::vector<float> Wave(const std::vector<float>& harmonics) {
    std::vector<float> t(kTable + 1);
    for (int i = 0; i <= kTable; ++i) {
        float v = 0;
        for (size_t h = 0; h < harmonics.size(); ++h)
            v += harmonics[h] * std::sin(kTau * float(h + 1) * float(i) / float(kTable));
        t[size_t(i)] = v;
    }
    // Scales the table so that its largest magnitude is exactly 1, so every waveform enters the
    // mix at the same peak whatever its harmonic amplitudes.
    float m = 0;
    for (float v : t) m = std::max(m, std::fabs(v));
    for (float& v : t) v /= m;
    return t;
}

// Built once for each track render and shared read-only by every note in it.
struct Tables {
    std::vector<float> sine = Wave({1});
    std::vector<float> saw = Wave({1, 0.5f, 0.33f, 0.25f, 0.2f, 0.16f, 0.14f, 0.12f, 0.1f, 0.08f});
    std::vector<float> square = Wave({1, 0, 0.33f, 0, 0.2f, 0, 0.14f, 0, 0.1f});
    std::vector<float> mellow = Wave({1, 0.35f, 0.12f, 0.05f});
    std::vector<float> brass = Wave({1, 0.7f, 0.5f, 0.38f, 0.28f, 0.2f, 0.14f, 0.1f});
};

// Keeps only the fraction of the phase (floor also folds negative phases into [0, 1)), scales it
// to the table, and interpolates linearly between neighbours. For example, phase 3.25 gives p =
// 512, which reads entry 512 exactly.
inline float Look(const std::vector<float>& t, double phase) {
    const double p = (phase - std::floor(phase)) * kTable;
    const int i = int(p);
    const float f = float(p - i);
    return t[size_t(i)] + (t[size_t(i) + 1] - t[size_t(i)]) * f;
}

enum Inst { kPad, kPluck, kBass, kLead, kBell, kBrass, kKick, kSnare, kHat, kCrash };

struct Note {
    double t, dur;
    int midi;
    float vel;
    Inst inst;
    float pan;  // -1 left .. 1 right
};

// Equal temperament with MIDI 69 at 440 Hz. For example, MIDI 57 is twelve steps lower, so 220 Hz.
float Freq(int midi) { return 440.0f * std::pow(2.0f, float(midi - 69) / 12.0f); }

class Mixer {
public:
    // Both channels are sized for the whole track up front; Render drops any samples that would
    // fall past the end.
    explicit Mixer(double seconds) : L(size_t(seconds * kRate), 0.0f), R(size_t(seconds * kRate), 0.0f) {}
    std::vector<float> L, R;

    // Every note runs for its duration plus an instrument tail: 1.2 s for pads, 2 s for bells, 0.4
    // s otherwise. Panning is equal-power: pan 0 gives both gains √0.5 ≈ 0.707, and pan -1 gives
    // left 1 and right 0.
    void Render(const Note& n, const Tables& tb, Rng& rng) {
        const size_t start = size_t(n.t * kRate);
        const float tail = n.inst == kPad ? 1.2f : (n.inst == kBell ? 2.0f : 0.4f);
        const size_t len = size_t((n.dur + double(tail)) * kRate);
        const float gl = std::sqrt(0.5f * (1 - n.pan)), gr = std::sqrt(0.5f * (1 + n.pan));
        const float f = Freq(n.midi);
        std::vector<float> ks;  // Karplus-Strong line for plucks
        if (n.inst == kPluck) {
            // The delay line holds one period of the pitch, at least 2 samples. For example, 440
            // Hz gives 44100 / 440 ≈ 100 samples.
            ks.resize(size_t(std::max(2.0f, float(kRate) / f)));
            for (float& v : ks) v = rng.Signed();
            // A softer pick: smooth the initial burst so the attack is not all hiss.
            for (int pass = 0; pass < 3; ++pass)
                for (size_t i = 0; i + 1 < ks.size(); ++i) ks[i] = 0.5f * (ks[i] + ks[i + 1]);
        }
        // Random start phases keep stacked voices from lining up. All notes draw from this one
        // generator, so the order of notes decides the output.
        double ph = rng.Unit(), ph2 = rng.Unit(), ph3 = rng.Unit();
        float lpState = 0, noiseLp = 0, hpPrev = 0, hpOut = 0;
        for (size_t i = 0; i < len && start + i < L.size(); ++i) {
            const float t = float(i) / kRate;
            // After the note's duration the level decays as exp(-8 × elapsed / tail), which
            // reaches about e^-8 at the end of the tail.
            const float rel = t > float(n.dur) ? std::exp(-(t - float(n.dur)) * 8.0f / tail) : 1.0f;
            float v = 0;
            switch (n.inst) {
            case kPad: {
                const float env = std::min(1.0f, t / 0.6f) * rel;
                // Three saws detuned by ±0.4% beat against each other, and a slow one-pole
                // low-pass (0.08) softens them. The attack ramps in over 0.6 s.
                ph += f / kRate, ph2 += f * 1.004 / kRate, ph3 += f * 0.996 / kRate;
                const float raw = (Look(tb.saw, ph) + Look(tb.saw, ph2) + Look(tb.saw, ph3)) / 3;
                lpState += 0.08f * (raw - lpState);
                v = lpState * env * 0.5f;
                break;
            }
            case kPluck: {
                // Each sample reads the circular line, then writes back the average of it and its
                // neighbour scaled by 0.997. That repeated averaging and shrinking makes the tone
                // darken and die away. A 3 ms ramp removes the click.
                const size_t k = i % ks.size(), k1 = (i + 1) % ks.size();
                const float out = ks[k];
                ks[k] = 0.4985f * (ks[k] + ks[k1]);
                v = out * rel * 0.8f * std::min(1.0f, t / 0.003f);
                break;
            }
            case kBass: {
                ph += f / kRate;
                // The attack takes 10 ms, then the level settles from 1 towards 0.55. An octave-up
                // mellow partial adds some body.
                const float env = std::min(1.0f, t / 0.01f) * (0.55f + 0.45f * std::exp(-t * 6)) * rel;
                v = (Look(tb.sine, ph) * 0.8f + Look(tb.mellow, ph * 2) * 0.25f) * env;
                break;
            }
            case kLead: {
                // A ±0.4% vibrato at 5.5 Hz, faded in over the first third of a second.
                const float vib = 1.0f + 0.004f * std::sin(kTau * 5.5f * t) * std::min(1.0f, t * 3);
                ph += f * vib / kRate;
                const float env = std::min(1.0f, t / 0.03f) * (0.7f + 0.3f * std::exp(-t * 4)) * rel;
                const float raw = 0.6f * Look(tb.square, ph) + 0.4f * Look(tb.mellow, ph);
                lpState += 0.25f * (raw - lpState);
                v = lpState * env * 0.55f;
                break;
            }
            case kBell: {
                // Frequency modulation: the modulator runs at 3.5 times the pitch, and its depth
                // falls from 1.3. Dividing by kTau turns that depth into a fraction of a cycle for
                // Look, and min(1, t × 500) is a 2 ms attack.
                ph2 += f * 3.5 / kRate;
                const float index = 1.3f * std::exp(-t * 4);
                ph += f / kRate;
                v = Look(tb.sine, ph + index * Look(tb.sine, ph2) / kTau) * std::exp(-t * 2.2f) *
                    std::min(1.0f, t * 500) * 0.5f;
                break;
            }
            case kBrass: {
                ph += f / kRate, ph2 += f * 1.003 / kRate;
                const float env = std::min(1.0f, t / 0.06f) * rel;
                // The filter coefficient rises over the first 0.1 s and then eases back, so the
                // tone brightens as the note speaks and mellows as it holds.
                const float bright = 0.05f + 0.25f * std::min(1.0f, t / 0.1f) * (0.6f + 0.4f * std::exp(-t * 2));
                const float raw = 0.5f * (Look(tb.brass, ph) + Look(tb.brass, ph2));
                lpState += bright * (raw - lpState);
                v = lpState * env * 0.6f;
                break;
            }
            case kKick: {
                // The pitch sweeps from 135 Hz down to 45 Hz as exp(-35t) falls, and the sound is
                // cut off at 0.45 s.
                ph += (45.0f + 90.0f * std::exp(-t * 35)) / kRate;
                v = Look(tb.sine, ph) * std::exp(-t * 9) * (t < 0.45f ? 1.0f : 0.0f) * 1.2f;
                break;
            }
            case kSnare: {
                const float nz = rng.Signed();
                // Noise goes through a first-difference high-pass for the rattle, over a 185 Hz
                // sine body. The comparison (t < 0.4f) acts as 0 or 1 and ends the sound.
                hpOut = 0.7f * (hpOut + nz - hpPrev), hpPrev = nz;
                ph += 185.0f / kRate;
                v = (hpOut * std::exp(-t * 16) * 0.8f + Look(tb.sine, ph) * std::exp(-t * 25) * 0.5f) * (t < 0.4f);
                break;
            }
            case kHat: {
                const float nz = rng.Signed();
                hpOut = 0.3f * (hpOut + nz - hpPrev), hpPrev = nz;
                v = hpOut * std::exp(-t * 45) * 0.5f * (t < 0.15f);
                break;
            }
            case kCrash: {
                const float nz = rng.Signed();
                hpOut = 0.5f * (hpOut + nz - hpPrev), hpPrev = nz;
                // High-passed noise is smoothed again with a one-pole low-pass and allowed to ring
                // for up to 2 s.
                noiseLp += 0.5f * (hpOut - noiseLp);
                v = noiseLp * std::exp(-t * 2.2f) * 0.45f * (t < 2.0f);
                break;
            }
            }
            v *= n.vel;
            // The note is added onto what is already there, so overlapping notes sum. Finish
            // rescales any resulting overshoot.
            L[start + i] += v * gl;
            R[start + i] += v * gr;
        }
    }

    // A small Schroeder reverb mixed in at the given amount.
    void Reverb(float amount) {
        // For each channel: four parallel comb filters with a low-pass in their feedback (0.82),
        // then two all-pass stages in series with gain 0.5. The right channel's delays are 23 and
        // 11 samples longer so the two sides decorrelate. Work is done in place, and each comb is
        // fed the dry sample before the wet sum is added to it.
        for (int ch = 0; ch < 2; ++ch) {
            std::vector<float>& s = ch ? R : L;
            const int combLen[4] = {1557 + 23 * ch, 1617 + 23 * ch, 1491 + 23 * ch, 1422 + 23 * ch};
            const int apLen[2] = {556 + 11 * ch, 441 + 11 * ch};
            std::array<std::vector<float>, 4> comb;
            std::array<float, 4> damp{};
            for (int k = 0; k < 4; ++k) comb[size_t(k)].assign(size_t(combLen[k]), 0.0f);
            std::array<std::vector<float>, 2> ap;
            for (int k = 0; k < 2; ++k) ap[size_t(k)].assign(size_t(apLen[k]), 0.0f);
            std::array<size_t, 4> ci{};
            std::array<size_t, 2> ai{};
            for (float& x : s) {
                float wet = 0;
                for (size_t k = 0; k < 4; ++k) {
                    const float y = comb[k][ci[k]];
                    damp[k] = y * 0.6f + damp[k] * 0.4f;
                    comb[k][ci[k]] = x * 0.25f + damp[k] * 0.82f;
                    ci[k] = (ci[k] + 1) % comb[k].size();
                    wet += y;
                }
                for (size_t k = 0; k < 2; ++k) {
                    const float b = ap[k][ai[k]];
                    ap[k][ai[k]] = wet + b * 0.5f;
                    wet = b - wet * 0.5f;
                    ai[k] = (ai[k] + 1) % ap[k].size();
                }
                x += wet * amount;
            }
        }
    }

    // The peak of both channels is scaled to 0.89. The last fadeOut seconds fall linearly to zero,
    // and the first 200 samples ramp up. For example, with fade 1 s, a sample 22050 from the end
    // is halved.
    void Finish(float fadeOut) {
        float m = 0;
        for (size_t i = 0; i < L.size(); ++i) m = std::max({m, std::fabs(L[i]), std::fabs(R[i])});
        const float g = m > 0 ? 0.89f / m : 1.0f;
        const size_t fade = size_t(fadeOut * kRate);
        for (size_t i = 0; i < L.size(); ++i) {
            // With fadeOut 0 the condition is never true, so every k stays 1; the max only guards
            // the division.
            const float k = i + fade >= L.size() ? float(L.size() - i) / float(std::max<size_t>(fade, 1)) : 1.0f;
            const float in = std::min(1.0f, float(i) / 200.0f);
            L[i] *= g * k * in, R[i] *= g * k * in;
        }
    }
};

// ---------------------------------------------------------------------------
// Composition

struct Song {
    float bpm;
    int root;                    // MIDI note of the key's tonic
    bool minor;
    // Indexed by bar modulo its length, so an 8-chord progression repeats every 8 bars.
    std::vector<int> progression;  // scale degrees (0-based), one chord a bar
    int bars;
    uint32_t seed;
};

class Composer {
public:
    Composer(const Song& s) : m_s(s), m_rng(s.seed) {}
    std::vector<Note> notes;

    // Seconds per beat, with four beats to a bar. For example, 120 bpm gives 0.5 s a beat and 2 s
    // a bar.
    double Beat() const { return 60.0 / m_s.bpm; }
    double BarStart(int bar) const { return double(bar) * 4 * Beat(); }
    int Chord(int bar) const { return m_s.progression[size_t(bar) % m_s.progression.size()]; }
    // MIDI note of scale degree d (any integer) above the root in octave o.
    int Degree(int d, int octave) const {
        static const int minor[7] = {0, 2, 3, 5, 7, 8, 10}, major[7] = {0, 2, 4, 5, 7, 9, 11};
        const int* sc = m_s.minor ? minor : major;
        // Floor division, so negative degrees step down an octave. For example, d = -1 gives o =
        // -1 and scale index 6. Likewise d = 9 gives o = 1 and index 2. For A minor (root 57), d =
        // 2 at octave 0 gives 60.
        const int o = (d >= 0 ? d / 7 : (d - 6) / 7);
        return m_s.root + 12 * (octave + o) + sc[d - 7 * o];
    }
    void Add(double t, double dur, int midi, float vel, Inst inst, float pan = 0) {
        notes.push_back({t, dur, midi, vel, inst, pan});
    }

    // Each bar gets a triad: chord degrees c, c + 2 and c + 4, panned -0.5, 0 and 0.5. Each note
    // stops 0.05 s before the bar ends.
    void Pad(int from, int to, float vel) {
        for (int bar = from; bar < to; ++bar) {
            const int c = Chord(bar);
            for (int k = 0; k < 3; ++k) Add(BarStart(bar), 4 * Beat() - 0.05, Degree(c + 2 * k, 0), vel, kPad, float(k - 1) * 0.5f);
        }
    }
    // Broken chords in eighths or sixteenths.
    void Arpeggio(int from, int to, int perBeat, float vel, Inst inst, int octave, float pan) {
        // Offsets above the chord root; 7 is the root an octave up. Each note lasts 1.5 steps so
        // neighbours overlap, and notes that start a beat are louder than the rest.
        const int pattern[8] = {0, 2, 4, 7, 4, 2, 0, 4};
        for (int bar = from; bar < to; ++bar) {
            const int c = Chord(bar);
            for (int i = 0; i < 4 * perBeat; ++i) {
                const int p = pattern[i % 8];
                const int d = c + (p == 7 ? 7 : p);
                Add(BarStart(bar) + double(i) * Beat() / perBeat, Beat() / perBeat * 1.5, Degree(d, octave),
                    vel * (i % perBeat == 0 ? 1.0f : 0.75f), inst, pan);
            }
        }
    }
    // Each note lasts until the next listed beat (or the bar end at 4), at 90% of that span, two
    // octaves down. Every fourth note in the list (k % 4 == 3) plays the chord's fifth instead of
    // its root.
    void Bass(int from, int to, const std::vector<double>& beats, float vel) {
        for (int bar = from; bar < to; ++bar) {
            const int c = Chord(bar);
            for (size_t k = 0; k < beats.size(); ++k) {
                const double next = k + 1 < beats.size() ? beats[k + 1] : 4.0;
                const int d = (k % 4 == 3) ? c + 4 : c;
                Add(BarStart(bar) + beats[k] * Beat(), (next - beats[k]) * Beat() * 0.9, Degree(d, -2), vel, kBass);
            }
        }
    }
    // Kick and snare pattern over sixteenths: 'k', 's', 'h', '.'; hats on every h.
    void Drums(int from, int to, const std::string& pattern, float vel, bool fills) {
        for (int bar = from; bar < to; ++bar) {
            const bool fill = fills && (bar % 4 == 3);
            for (size_t i = 0; i < pattern.size(); ++i) {
                const double t = BarStart(bar) + double(i) * Beat() / 4;
                const char c = (fill && i >= 12) ? 's' : pattern[i];
                if (c == 'k' || c == 'K') Add(t, 0.3, 36, vel, kKick);
                if (c == 's' || c == 'S') Add(t, 0.3, 38, vel * (fill && i >= 12 ? 0.6f + 0.1f * float(i - 12) : 0.8f), kSnare, 0.1f);
                if (c == 'h' || c == 'K' || c == 'S') Add(t, 0.1, 42, vel * (i % 2 ? 0.35f : 0.55f), kHat, -0.3f);
            }
            if (bar == from && fills) Add(BarStart(bar), 2.0, 49, vel * 0.8f, kCrash, 0.3f);
        }
    }
    // A melody from two-bar motifs: stated, answered, and closed on the root.
    void Melody(int from, int to, Inst inst, int octave, float vel, uint32_t seed, bool busy) {
        Rng r(seed);
        auto motif = [&]() {
            std::vector<std::pair<int, int>> m;  // (slot of eighths, degree offset)
            const char* rhythms[] = {"x.xxx.x.x..xx...", "x..x..x.x.x.x...", "x.x.x.xxx...x.x.", "xx.x.x..x.xx.x.."};
            const char* rhythmsBusy[] = {"xxx.xx.xx.xxx.x.", "x.xxx.xxxx.x.xx.", "xx.xx.xxx.xx.x.."};
            const char* rh = busy ? rhythmsBusy[r.Next() % 3] : rhythms[r.Next() % 4];
            // A motif spans 16 eighths over two bars. It starts on offset 0, 2 or 4 and moves by a
            // random step from -2 to 2, with 0 replaced by 1 so it never repeats a pitch. It stays
            // clamped to -3..9.
            int deg = int(r.Next() % 3) * 2;
            for (int i = 0; i < 16; ++i)
                if (rh[i] == 'x') {
                    m.push_back({i, deg});
                    const int step = int(r.Next() % 5) - 2;
                    deg = std::clamp(deg + (step == 0 ? 1 : step), -3, 9);
                }
            return m;
        };
        // A section needs at least two bars, because one motif covers two.
        for (int bar = from; bar + 1 < to; bar += 4) {
            const auto a = motif(), b = motif();
            for (int half = 0; half < 2 && bar + 2 * half < to; ++half) {
                const auto& m = half == 0 ? a : (r.Unit() < 0.5f ? a : b);
                const int base = bar + 2 * half;
                for (size_t k = 0; k < m.size(); ++k) {
                    const int slot = m[k].first;
                    const int barOf = base + slot / 8;
                    if (barOf >= to) break;
                    const int nextSlot = k + 1 < m.size() ? m[k + 1].first : 16;
                    int deg = Chord(barOf) + m[k].second;
                    // Folds the offset onto 0, 2 or 4 above the chord root. For example, offset 1
                    // gives (10 / 2) % 3 = 2, so +4, and offsets -3 and 9 both give the root.
                    if (slot % 4 == 0) deg = Chord(barOf) + 2 * ((m[k].second + 9) / 2 % 3);  // chord tone on strong beats
                    double dur = double(nextSlot - slot) * Beat() / 2 * 0.92;
                    // The answer's last note lands on the chord root an octave up and is held for
                    // at least 1.5 beats, which closes the phrase.
                    if (half == 1 && k + 1 == m.size()) deg = Chord(barOf) + 7, dur = std::max(dur, Beat() * 1.5);
                    Add(BarStart(base) + double(slot) * Beat() / 2, dur, Degree(deg, octave), vel, inst, 0.15f);
                }
            }
        }
    }
    // Adds 1.5 s after the last bar so release tails have room; anything longer is cut off at the
    // buffer end.
    double Length() const { return BarStart(m_s.bars) + 1.5; }

private:
    Song m_s;
    Rng m_rng;
};

// Notes are stable-sorted by start time, so the shared generator (seed 77) is drawn in time order,
// with notes that start together kept in insertion order. After that come reverb, gain and fade,
// then mp3 encoding at kRate.
std::vector<uint8_t> Render(Composer& c, float reverb, float fade) {
    const Tables tb;
    Mixer mix(c.Length());
    Rng rng(77);
    std::stable_sort(c.notes.begin(), c.notes.end(), [](const Note& a, const Note& b) { return a.t < b.t; });
    for (const Note& n : c.notes) mix.Render(n, tb, rng);
    mix.Reverb(reverb);
    mix.Finish(fade);
    return EncodeMp3(mix.L, mix.R, kRate, 128);
}

// Menu, first: a slow introduction in A minor.
std::vector<uint8_t> Classic() {
    // The fields are bpm, root MIDI note, minor flag, progression, bars and seed. For example, 16
    // bars at 76 bpm is about 50.5 s, plus the 1.5 s slack.
    Composer c({76, 57, true, {0, 5, 2, 6, 0, 3, 4, 4}, 16, 11});
    c.Pad(0, 16, 0.35f);
    c.Arpeggio(2, 16, 2, 0.45f, kPluck, 1, -0.3f);
    c.Melody(4, 12, kBell, 2, 0.35f, 101, false);
    c.Bass(8, 16, {0, 2}, 0.5f);
    c.Melody(12, 16, kLead, 1, 0.3f, 102, false);
    return Render(c, 0.35f, 4.0f);
}

// Menu, repeating: the same key with a gentle pulse.
std::vector<uint8_t> Classic2() {
    Composer c({84, 57, true, {0, 5, 2, 6, 3, 0, 4, 4}, 24, 12});
    c.Pad(0, 24, 0.3f);
    c.Arpeggio(0, 24, 2, 0.4f, kPluck, 1, -0.3f);
    c.Bass(0, 24, {0, 1.5, 2, 3.5}, 0.45f);
    c.Drums(8, 24, "h.h.h.h.h.h.h.h.", 0.35f, false);
    c.Melody(4, 12, kLead, 1, 0.32f, 201, false);
    c.Melody(12, 20, kBell, 2, 0.33f, 202, false);
    c.Melody(20, 24, kLead, 1, 0.3f, 201, false);
    return Render(c, 0.3f, 1.0f);
}

// Battle, first: the theme stated by brass over a building beat, D minor.
std::vector<uint8_t> MainTheme() {
    Composer c({116, 50, true, {0, 0, 5, 5, 3, 3, 4, 4}, 16, 13});
    c.Pad(0, 16, 0.3f);
    c.Drums(0, 4, "k.......k.......", 0.8f, false);
    c.Drums(4, 16, "K.h.S.h.K.hKS.h.", 0.8f, true);
    c.Bass(4, 16, {0, 0.75, 1.5, 2, 2.75, 3.5}, 0.55f);
    c.Melody(4, 16, kBrass, 1, 0.5f, 301, false);
    c.Arpeggio(8, 16, 4, 0.25f, kPluck, 1, 0.4f);
    return Render(c, 0.22f, 2.0f);
}

// Battle, repeating: driving sixteenths, D minor.
std::vector<uint8_t> FightTheme() {
    Composer c({132, 50, true, {0, 5, 3, 4, 0, 5, 6, 4}, 40, 14});
    c.Pad(0, 40, 0.22f);
    c.Arpeggio(0, 40, 4, 0.28f, kPluck, 0, 0.4f);
    c.Bass(0, 40, {0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5}, 0.5f);
    c.Drums(0, 40, "K.hkS.h.K.hkS.hh", 0.75f, true);
    c.Melody(8, 24, kLead, 1, 0.42f, 401, true);
    c.Melody(24, 32, kBrass, 1, 0.45f, 402, false);
    c.Melody(32, 40, kLead, 1, 0.42f, 401, true);
    return Render(c, 0.18f, 1.0f);
}

// Credits: bright and bouncy in F major.
std::vector<uint8_t> HeadOverHeels() {
    Composer c({112, 53, false, {0, 4, 5, 3, 0, 4, 3, 4}, 32, 15});
    c.Pad(0, 32, 0.25f);
    c.Arpeggio(0, 32, 2, 0.38f, kPluck, 1, -0.35f);
    c.Bass(0, 32, {0, 1, 2, 2.5, 3}, 0.5f);
    c.Drums(4, 32, "k.h.s.h.k.hkS.h.", 0.6f, true);
    c.Melody(4, 20, kBell, 2, 0.4f, 501, false);
    c.Melody(20, 32, kLead, 1, 0.38f, 502, true);
    return Render(c, 0.28f, 3.0f);
}

}  // namespace

void GenerateMusic(Output& out) {
    // Each track is independent of the others: compose and encode them side by side.
    const std::pair<const char*, std::vector<uint8_t> (*)()> tracks[] = {
        {"sounds/Classic.mp3", Classic},       {"sounds/Classic2.mp3", Classic2},
        {"sounds/MainTheme.mp3", MainTheme},   {"sounds/FightTheme.mp3", FightTheme},
        {"sounds/head over heels.mp3", HeadOverHeels}};
    std::vector<std::function<void()>> jobs;
    for (const auto& [path, compose] : tracks)
        jobs.push_back([&out, path = path, compose = compose] { out.Write(path, compose()); });
    RunSideBySide(jobs);
}

}  // namespace content
