/*
 * Parses a RIFF WAVE image held in memory into a WaveData whose sample pointer points back into
 * that image, and checks whether a parsed wave can be a positioned sound. ParseWave walks the
 * chunks from byte 12 and reads little-endian fields through the two local helpers. It takes
 * exactly one "fmt " chunk and one "data" chunk, and it validates the format fields only after the
 * walk. CheckPositionable takes that result and accepts only mono PCM at 8 or 16 bits.
 */
#include "platform/audio/Wav.h"

#include <cstring>

namespace plat::audio {
namespace {

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

Result ParseWave(const uint8_t* data, size_t size, WaveData* out) {
    if (!data || size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return kErrBadWave;
    // Writers often get the RIFF size wrong; the bytes present are what counts.
    size_t end = size;
    // The stated size counts from byte 8, so a header of 36 ends the image at 44. A value below
    // 12, or one that reaches past the buffer, is ignored and the buffer length stands. The 64-bit
    // sum keeps a stated 0xFFFFFFFF from wrapping.
    const uint64_t riffEnd = static_cast<uint64_t>(Read32(data + 4)) + 8;
    if (riffEnd >= 12 && riffEnd < end) end = static_cast<size_t>(riffEnd);

    WaveData wave;
    bool haveFormat = false;
    const uint8_t* samples = nullptr;
    size_t sampleBytes = 0;
    size_t pos = 12;
    // A chunk needs its full 8-byte header. The breaks below keep pos at or before end, so this
    // subtraction cannot wrap.
    while (end - pos >= 8) {
        const uint8_t* chunk = data + pos;
        const size_t chunkSize = Read32(chunk + 4);
        const size_t available = end - pos - 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (chunkSize < 16 || chunkSize > available || haveFormat) return kErrBadWave;
            const uint8_t* f = chunk + 8;
            wave.format = Read16(f);
            wave.channels = Read16(f + 2);
            wave.sampleRate = Read32(f + 4);
            wave.blockAlign = Read16(f + 12);
            wave.bitsPerSample = Read16(f + 14);
            if (wave.format == kWaveExtensible) {
                // cbSize, valid bits, channel mask, then a sub-format whose
                // first two bytes are the plain format tag.
                if (chunkSize < 40 || Read16(f + 16) < 22) return kErrBadWave;
                // The sub-format starts at body offset 24, after cbSize at 16, valid bits at 18
                // and the channel mask at 20.
                wave.format = Read16(f + 24);
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (samples) return kErrBadWave;
            samples = chunk + 8;
            sampleBytes = chunkSize < available ? chunkSize : available;  // a cut file keeps what it has
            // For example, a stated size of 1000 with 600 bytes present keeps 600 and records 400
            // missing.
            wave.missingBytes = chunkSize - sampleBytes;
        }
        // A chunk that reaches the end is the last one. Stopping here also keeps the next step
        // from adding a size that runs past the buffer.
        if (chunkSize >= available) break;
        pos += 8 + chunkSize + (chunkSize & 1);  // chunks are padded to even sizes
        if (pos > end) break;
    }
    if (!haveFormat || !samples) return kErrBadWave;
    if (wave.channels == 0 || wave.sampleRate == 0 || wave.bitsPerSample == 0 || wave.bitsPerSample % 8 != 0 ||
        wave.blockAlign != static_cast<uint32_t>(wave.channels) * (wave.bitsPerSample / 8))
        return kErrBadWave;
    wave.samples = samples;
    // blockAlign is nonzero here because of the check above. A partial trailing frame is dropped,
    // so 1001 bytes at 4 bytes per frame gives 250 frames.
    wave.frames = sampleBytes / wave.blockAlign;
    *out = wave;
    return kOk;
}

Result CheckPositionable(const WaveData& wave) {
    if (wave.format != kWavePcm || (wave.bitsPerSample != 8 && wave.bitsPerSample != 16)) return kErrUnsupportedWave;
    if (wave.channels != 1) return kErrNotMono;
    return kOk;
}

}  // namespace plat::audio
