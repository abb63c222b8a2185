// Shared inside the audio library: the mixer's device and context, the
// streaming thread for music, and the failure switches for tests.
#pragma once

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/audio/Audio.h"

struct mpg123_handle_struct;

namespace plat::audio::detail {

// The injected failure for this call at `point`, or kOk.
Result TakeFailure(FailPoint point);

// The common start of every call that hands out an object: the out pointer
// must exist and is cleared, then an injected failure may end the call.
template <class T>
Result BeginOut(T** out, FailPoint point) {
    if (!out) return kErrInvalidArg;
    *out = nullptr;
    return TakeFailure(point);
}

// One output device with one context for the whole process, shared by the
// sound device, the performance and every music track. Each holder keeps a
// reference; the last Release closes the device. AL calls need a holder.
Result AcquireMixer();
void ReleaseMixer();

// Something the streaming thread looks after every few milliseconds, for
// example a music track that keeps its queue of decoded buffers filled.
class Streamed {
public:
    virtual void Service() = 0;

protected:
    ~Streamed() = default;
};

// The streaming thread runs while the mixer is open. Once Unregister returns,
// Service of that object is not running and will not run again.
void RegisterStreamed(Streamed* object);
void UnregisterStreamed(Streamed* object);

// An mp3 file opened on a decoder (set to signed 16-bit stereo output) for
// music: only a regular file opens. rate is the file's sample rate.
struct Mp3Source {
    mpg123_handle_struct* decoder = nullptr;
    std::FILE* file = nullptr;
    long rate = 0;
};
// kErrFileNotFound when the file does not open, kErrBadMedia when it is not
// stereo mp3 audio. Whatever the result, CloseMp3 lets go of what was opened
// (the decoder itself stays the caller's).
Result OpenMp3(mpg123_handle_struct* decoder, const std::string& path, Mp3Source* out);
void CloseMp3(Mp3Source* source);

// Left-handed game coordinates to the mixer's right-handed ones.
inline void ToMixer(float x, float y, float z, float out[3]) {
    out[0] = x;
    out[1] = y;
    out[2] = -z;
}

// A reference-counted implementation of every interface in its class.
template <class Base>
class RefImpl : public Base {
public:
    uint32_t AddRef() override { return ++m_refs; }
    uint32_t Release() override {
        const uint32_t left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

private:
    std::atomic<uint32_t> m_refs{1};
};

}  // namespace plat::audio::detail
