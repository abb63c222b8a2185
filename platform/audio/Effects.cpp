// The sound device and the positioned effects: loader, segments, performance,
// 3D audio paths with a small pool of voices each, their buffers and the
// listener.
#include <AL/al.h>
#include <AL/alc.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/audio/Internal.h"
#include "platform/audio/Wav.h"
#include "platform/os/Paths.h"

namespace plat::audio {
namespace {

using detail::RefImpl;
using detail::TakeFailure;

// Instances of one sound that may sound at once on one path; a further play
// takes over the voice that started first.
constexpr size_t kVoicesPerPath = 8;
// Larger wave files are refused rather than read whole.
constexpr long kMaxWaveFileBytes = 64L << 20;

// Holds a mixer reference for the lifetime of the object that owns it.
class MixerRef {
public:
    MixerRef() = default;
    MixerRef(const MixerRef&) = delete;
    MixerRef& operator=(const MixerRef&) = delete;
    ~MixerRef() { Drop(); }
    // Taking is idempotent: a second Take while held returns kOk without a further reference, so
    // each MixerRef stands for at most one mixer reference. On failure m_held stays false, so
    // neither Drop nor the destructor releases anything.
    Result Take() {
        if (m_held) return kOk;
        const Result r = detail::AcquireMixer();
        m_held = Succeeded(r);
        return r;
    }
    void Drop() {
        // Gives the reference back only once. Later Drop calls and the destructor then do nothing,
        // which lets CloseDown drop early without a double release.
        if (m_held) detail::ReleaseMixer();
        m_held = false;
    }
    bool Held() const { return m_held; }

private:
    bool m_held = false;
};

// Hands out a new object once it has opened; otherwise deletes it.
template <class Impl, class Interface>
Result OpenAndHandOut(Impl* object, Interface** out) {
    // The object arrives with the single reference RefImpl starts with. On failure that Release
    // deletes it and *out is left untouched; on success the reference passes to the caller through
    // *out.
    const Result r = object->Open();
    if (Failed(r)) {
        object->Release();
        return r;
    }
    *out = object;
    return kOk;
}

// ---- sound device -------------------------------------------------------------

class SoundDeviceImpl final : public RefImpl<SoundDevice> {
public:
    // A sound device does nothing but hold the mixer open while it lives.
    Result Open() { return m_mixer.Take(); }
    Result SetCooperativeLevel(Window*, CoopLevel) override { return kOk; }

private:
    MixerRef m_mixer;
};

// ---- segments -------------------------------------------------------------------

class PerformanceImpl;

class SegmentImpl final : public RefImpl<Segment> {
public:
    // An 8-bit wave becomes MONO8 and any other width MONO16. The copy spans frames * blockAlign
    // bytes, so 1000 frames with blockAlign 2 copy 2000 bytes.
    SegmentImpl(const WaveData& wave)
        : m_format(wave.bitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16),
          m_rate(wave.sampleRate),
          m_pcm(wave.samples, wave.samples + wave.frames * wave.blockAlign) {}
    ~SegmentImpl() override;

    Result Download(Performance* performance) override;
    Result SetRepeats(uint32_t repeats) override {
        // An injected failure is reported before the argument is checked, so it fires even for a
        // valid call.
        const Result injected = TakeFailure(FailPoint::SetRepeats);
        if (Failed(injected)) return injected;
        // Every play sounds once; repeats are not offered.
        return repeats == 0 ? kOk : kErrInvalidArg;
    }

    ALuint Buffer() const { return m_buffer; }
    const PerformanceImpl* Owner() const { return m_owner; }

private:
    ALenum m_format;
    uint32_t m_rate;
    std::vector<uint8_t> m_pcm;  // until downloaded
    ALuint m_buffer = 0;
    PerformanceImpl* m_owner = nullptr;
    MixerRef m_mixer;
};

// ---- loader ---------------------------------------------------------------------

class LoaderImpl final : public RefImpl<Loader> {
public:
    Result LoadSegmentFromFile(const wchar_t* path, Segment** out) override {
        // BeginOut has already nulled *out, so every early return below leaves the caller with no
        // segment.
        if (const Result r = detail::BeginOut(out, FailPoint::LoadSegment); Failed(r)) return r;
        if (!path) return kErrInvalidArg;
        std::vector<uint8_t> bytes;
        const Result read = ReadFile(WideToUtf8(path), &bytes);
        if (Failed(read)) return read;
        WaveData wave;
        Result r = ParseWave(bytes.data(), bytes.size(), &wave);
        // The wave is checked both for parsing and for positionability before any segment exists,
        // so a rejected file allocates nothing.
        if (Succeeded(r)) r = CheckPositionable(wave);
        if (Failed(r)) return r;
        // A truncated sample block still yields a playable segment; only a log line records the
        // shortfall.
        if (wave.missingBytes > 0)
            DataLog("%s: the sound is cut short, %zu bytes of samples missing; what is there plays\n",
                    WideToUtf8(path).c_str(), wave.missingBytes);
        *out = new SegmentImpl(wave);
        return kOk;
    }

private:
    static Result ReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
        // fclose runs on every return path, and unique_ptr never passes a null FILE to it.
        std::unique_ptr<FILE, int (*)(FILE*)> file(OpenDataFile(path.c_str()), &std::fclose);
        if (!file) return kErrFileNotFound;
        if (std::fseek(file.get(), 0, SEEK_END) != 0) return kErrFileNotFound;
        const long size = std::ftell(file.get());
        if (size < 0) return kErrFileNotFound;
        // A file over 64 MiB is refused as a bad wave before any byte is read. Open, seek, tell
        // and short-read failures all report file not found instead.
        if (size > kMaxWaveFileBytes) return kErrBadWave;
        std::rewind(file.get());
        // An empty file gives an empty vector and kOk, leaving ParseWave to judge it.
        bytes->resize(static_cast<size_t>(size));
        if (size > 0 && std::fread(bytes->data(), 1, bytes->size(), file.get()) != bytes->size())
            return kErrFileNotFound;
        return kOk;
    }
};

// ---- audio paths ----------------------------------------------------------------

class AudioPathImpl;

// Holds a reference on its path, so the path outlives every buffer handed out. Every buffer of a
// path moves the same shared position.
class Buffer3DImpl final : public RefImpl<Buffer3D> {
public:
    explicit Buffer3DImpl(AudioPathImpl* path);
    ~Buffer3DImpl() override;
    Result SetPosition(float x, float y, float z) override;

private:
    AudioPathImpl* m_path;
};

class Listener3DImpl final : public RefImpl<Listener3D> {
public:
    // Each listener takes its own mixer reference. The process has a single context, so all
    // listeners set the same AL listener position.
    Result Open() { return m_mixer.Take(); }
    Result SetPosition(float x, float y, float z) override {
        const Result injected = TakeFailure(FailPoint::SetListenerPosition);
        if (Failed(injected)) return injected;
        float p[3];
        detail::ToMixer(x, y, z, p);
        alListener3f(AL_POSITION, p[0], p[1], p[2]);
        return kOk;
    }

private:
    MixerRef m_mixer;
};

class AudioPathImpl final : public RefImpl<AudioPath> {
public:
    explicit AudioPathImpl(PerformanceImpl* performance);
    ~AudioPathImpl() override;

    // A path starts with one voice. If that voice cannot be made, OpenAndHandOut deletes the path,
    // and its destructor unregisters it and drops the mixer reference.
    Result Open() {
        const Result r = m_mixer.Take();
        if (Failed(r)) return r;
        return AddVoice() ? kOk : kErrOutOfMemory;
    }

    Result GetBuffer3D(Buffer3D** out) override {
        if (const Result r = detail::BeginOut(out, FailPoint::GetBuffer3D); Failed(r)) return r;
        *out = new Buffer3DImpl(this);
        return kOk;
    }

    Result GetListener(Listener3D** out) override {
        if (const Result r = detail::BeginOut(out, FailPoint::GetListener); Failed(r)) return r;
        // The listener is not tied to this path; it only needs the mixer held.
        auto* listener = new Listener3DImpl();
        return OpenAndHandOut(listener, out);
    }

    // The position is stored so that voices AddVoice makes later start there too. It is applied at
    // once to every existing voice, whether sounding or not.
    void SetPosition(float x, float y, float z) {
        m_position[0] = x;
        m_position[1] = y;
        m_position[2] = z;
        for (const Voice& v : m_voices) ApplyPosition(v.source);
    }
    PerformanceImpl* Owner() const { return m_performance; }

    // The voice is chosen in three steps: the first voice not playing, else a new one while fewer
    // than kVoicesPerPath exist, else the oldest play. For example, with 8 voices started 3 to 10
    // all still playing, the voice with started 3 is cut off and reused.
    void Play(SegmentImpl* segment) {
        Voice* voice = nullptr;
        for (Voice& v : m_voices)
            if (!IsSounding(v.source)) {
                voice = &v;
                break;
            }
        // If AddVoice fails here, the path falls through to taking over a sounding voice rather
        // than failing the play.
        if (!voice && m_voices.size() < kVoicesPerPath && AddVoice()) voice = &m_voices.back();
        if (!voice) {
            voice = &m_voices.front();
            for (Voice& v : m_voices)
                if (v.started < voice->started) voice = &v;
        }
        // The voice is stopped first because OpenAL does not allow a playing source's buffer to be
        // changed.
        alSourceStop(voice->source);
        alSourcei(voice->source, AL_BUFFER, static_cast<ALint>(segment->Buffer()));
        // The voice keeps the sound's data alive while it may still use it.
        segment->AddRef();
        // The new reference is taken before the old one is released, so replaying the same segment
        // on the same voice never drops its count to zero.
        if (voice->segment) voice->segment->Release();
        voice->segment = segment;
        // Plays are numbered from 1, so a voice with started 0 has never played and loses to any
        // other when the oldest is picked.
        voice->started = ++m_playCount;
        alSourcePlay(voice->source);
    }

    void StopAll() {
        // Voices keep their buffer and segment reference after stopping; both are let go only when
        // the path is destroyed.
        for (const Voice& v : m_voices) alSourceStop(v.source);
    }

private:
    struct Voice {
        ALuint source = 0;
        SegmentImpl* segment = nullptr;
        uint64_t started = 0;
    };

    static bool IsSounding(ALuint source) {
        ALint state = AL_STOPPED;
        // If the query fails, state stays AL_STOPPED and the voice counts as free.
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        return state == AL_PLAYING;
    }

    void ApplyPosition(ALuint source) const {
        float p[3];
        detail::ToMixer(m_position[0], m_position[1], m_position[2], p);
        alSource3f(source, AL_POSITION, p[0], p[1], p[2]);
    }

    bool AddVoice() {
        // Clears any earlier error so the check after alGenSources sees only this call's result.
        alGetError();
        ALuint source = 0;
        alGenSources(1, &source);
        if (alGetError() != AL_NO_ERROR) return false;
        // Distances as the game expects them: full volume up to one unit,
        // then falling as 1 / distance, never cut off.
        alSourcef(source, AL_REFERENCE_DISTANCE, 1.0f);
        alSourcef(source, AL_ROLLOFF_FACTOR, 1.0f);
        // The maximum distance is set far beyond any likely distance so the clamped model never
        // stops attenuating.
        alSourcef(source, AL_MAX_DISTANCE, 1.0e9f);
        // Positions are world coordinates, so what is heard depends on the listener position as
        // well.
        alSourcei(source, AL_SOURCE_RELATIVE, AL_FALSE);
        alSourcei(source, AL_LOOPING, AL_FALSE);
        ApplyPosition(source);
        m_voices.push_back({source, nullptr, 0});
        return true;
    }

    PerformanceImpl* m_performance;
    MixerRef m_mixer;
    // The pool only grows, up to kVoicesPerPath; sources are deleted only in the destructor.
    std::vector<Voice> m_voices;
    float m_position[3] = {0.0f, 0.0f, 0.0f};
    uint64_t m_playCount = 0;
};

// The path reference taken here is returned by the destructor, keeping m_path valid for
// SetPosition.
Buffer3DImpl::Buffer3DImpl(AudioPathImpl* path) : m_path(path) { m_path->AddRef(); }
Buffer3DImpl::~Buffer3DImpl() { m_path->Release(); }

Result Buffer3DImpl::SetPosition(float x, float y, float z) {
    const Result injected = TakeFailure(FailPoint::SetBufferPosition);
    if (Failed(injected)) return injected;
    // Moves the whole path, including voices already sounding.
    m_path->SetPosition(x, y, z);
    return kOk;
}

// ---- performance ----------------------------------------------------------------

class PerformanceImpl final : public RefImpl<Performance> {
public:
    Result InitAudio(AudioPathType defaultPathType, uint32_t channels) override {
        const Result injected = TakeFailure(FailPoint::InitAudio);
        if (Failed(injected)) return injected;
        // A second InitAudio while the mixer is held is refused, but after CloseDown the
        // performance can start again.
        if (m_mixer.Held()) return kErrAlreadyInitialised;
        if (defaultPathType != AudioPathType::Dynamic3D || channels == 0) return kErrInvalidArg;
        return m_mixer.Take();
    }

    Result CreateStandardAudioPath(AudioPathType type, uint32_t channels, bool activate, AudioPath** out) override {
        if (const Result r = detail::BeginOut(out, FailPoint::CreateAudioPath); Failed(r)) return r;
        if (!m_mixer.Held()) return kErrNotInitialised;
        // Only Dynamic3D paths with a nonzero channel count that are activated at creation are
        // offered.
        if (type != AudioPathType::Dynamic3D || channels == 0 || !activate) return kErrInvalidArg;
        auto* path = new AudioPathImpl(this);
        return OpenAndHandOut(path, out);
    }

    Result PlaySegment(Segment* segment, AudioPath* path) override {
        if (!m_mixer.Held()) return kErrNotInitialised;
        // The casts rely on every Segment and AudioPath passed here having come from this library.
        auto* s = static_cast<SegmentImpl*>(segment);
        auto* p = static_cast<AudioPathImpl*>(path);
        // The path must belong to this performance, and the segment must have been downloaded to
        // this same performance.
        if (!s || !p || p->Owner() != this) return kErrInvalidArg;
        if (s->Owner() != this) return kErrNotDownloaded;
        p->Play(s);
        return kOk;
    }

    Result Stop() override {
        // Every live path registered itself in its constructor, so this reaches all of them.
        for (AudioPathImpl* p : m_paths) p->StopAll();
        return kOk;
    }

    // After CloseDown, PlaySegment and CreateStandardAudioPath report not initialised, while
    // existing paths stay listed until they are destroyed.
    Result CloseDown() override {
        Stop();
        // Paths and segments still alive keep their own hold on the mixer.
        m_mixer.Drop();
        return kOk;
    }

    bool HasAudio() const { return m_mixer.Held(); }
    void AddPath(AudioPathImpl* path) { m_paths.push_back(path); }
    void RemovePath(AudioPathImpl* path) { std::erase(m_paths, path); }

private:
    MixerRef m_mixer;
    // These are non-owning pointers: each path holds a reference on its performance, not the other
    // way round.
    std::vector<AudioPathImpl*> m_paths;
};

AudioPathImpl::AudioPathImpl(PerformanceImpl* performance) : m_performance(performance) {
    // The performance reference keeps m_paths alive until this path removes itself in the
    // destructor.
    m_performance->AddRef();
    m_performance->AddPath(this);
}

AudioPathImpl::~AudioPathImpl() {
    for (Voice& v : m_voices) {
        alSourceStop(v.source);
        // The buffer is detached before the source goes, so the segment's later alDeleteBuffers
        // does not meet a buffer still attached to a source.
        alSourcei(v.source, AL_BUFFER, 0);
        alDeleteSources(1, &v.source);
        // The segment is released only after its source is gone.
        if (v.segment) v.segment->Release();
    }
    m_performance->RemovePath(this);
    m_performance->Release();
}

Result SegmentImpl::Download(Performance* performance) {
    const Result injected = TakeFailure(FailPoint::Download);
    if (Failed(injected)) return injected;
    auto* owner = static_cast<PerformanceImpl*>(performance);
    if (!owner || !owner->HasAudio()) return kErrNotInitialised;
    // Downloading again to the same performance does nothing and returns kFalse; downloading to a
    // different performance is refused.
    if (m_owner) return m_owner == owner ? kFalse : kErrInvalidArg;
    // The segment's own mixer reference keeps the context alive until its destructor deletes the
    // buffer.
    Result r = m_mixer.Take();
    if (Failed(r)) return r;
    alGetError();
    alGenBuffers(1, &m_buffer);
    if (alGetError() != AL_NO_ERROR) {
        m_buffer = 0;
        return kErrOutOfMemory;
    }
    alBufferData(m_buffer, m_format, m_pcm.data(), static_cast<ALsizei>(m_pcm.size()), static_cast<ALsizei>(m_rate));
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &m_buffer);
        m_buffer = 0;
        return kErrOutOfMemory;
    }
    // The PCM is freed only once the mixer has the data; on any failure above it stays, so
    // Download can be tried again.
    m_pcm.clear();
    m_pcm.shrink_to_fit();
    m_owner = owner;
    m_owner->AddRef();
    return kOk;
}

SegmentImpl::~SegmentImpl() {
    // m_mixer is a member, so it is destroyed after this body runs; the buffer is therefore
    // deleted while the mixer is still held.
    if (m_buffer) alDeleteBuffers(1, &m_buffer);
    if (m_owner) m_owner->Release();
}

}  // namespace

Result CreateSoundDevice(SoundDevice** out) {
    // Unlike the other creators, this one has no injected failure of its own, though Take inside
    // Open may still meet one.
    if (!out) return kErrInvalidArg;
    *out = nullptr;
    auto* device = new SoundDeviceImpl();
    return OpenAndHandOut(device, out);
}

Result CreateLoader(Loader** out) {
    if (const Result r = detail::BeginOut(out, FailPoint::CreateLoader); Failed(r)) return r;
    *out = new LoaderImpl();
    return kOk;
}

Result CreatePerformance(Performance** out) {
    if (const Result r = detail::BeginOut(out, FailPoint::CreatePerformance); Failed(r)) return r;
    *out = new PerformanceImpl();
    return kOk;
}

}  // namespace plat::audio
