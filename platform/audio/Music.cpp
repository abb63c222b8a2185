// Music tracks: an mp3 file decoded by libmpg123 a few buffers ahead of the
// mixer, refilled by the streaming thread. When the last decoded sample has
// sounded the track queues a completion event and posts its notice message.
// A track holds its file and decoder only while it runs: the game adds the
// battle music again at every battle start, and the list of tracks grows.
#include <AL/al.h>
#include <AL/alext.h>
#include <mpg123.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/audio/Internal.h"
#include "platform/os/Paths.h"

namespace plat::audio {
namespace {

using detail::TakeFailure;

constexpr int kBufferCount = 4;
constexpr int kFramesPerBuffer = 4096;  // about 93 ms at 44.1 kHz
constexpr int kChannels = 2;            // every track is decoded to stereo
constexpr int64_t kUnitsPerSecond = 10'000'000;  // positions in 100 ns units

std::mutex g_hookMutex;
std::function<void()> g_openHook;

void CallOpenHook() {
    std::function<void()> hook;
    {
        std::lock_guard lock(g_hookMutex);
        hook = g_openHook;
    }
    if (hook) hook();
}

void StartDecoderLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

mpg123_ssize_t ReadFromFile(void* handle, void* buffer, size_t bytes) {
    FILE* f = static_cast<FILE*>(handle);
    const size_t n = std::fread(buffer, 1, bytes, f);
    if (n == 0 && std::ferror(f)) return -1;
    return static_cast<mpg123_ssize_t>(n);
}

off_t SeekInFile(void* handle, off_t offset, int whence) {
    FILE* f = static_cast<FILE*>(handle);
    if (fseeko(f, offset, whence) != 0) return -1;
    return ftello(f);
}

// Lets go of a decoder and its file, whatever stage its opening reached.
void FreeDecoder(detail::Mp3Source* source) {
    if (!source->decoder) return;
    detail::CloseMp3(source);
    mpg123_delete(source->decoder);
    source->decoder = nullptr;
}

// Moves a decoder standing at frame `from` (done: at its end) to `frame`,
// and answers the frame it stands at then. A seek the decoder cannot do ends
// the stream there.
int64_t SeekStream(mpg123_handle* decoder, int64_t from, int64_t frame, bool* done) {
    if (frame == from && !*done) return from;
    const off_t at = mpg123_seek(decoder, static_cast<off_t>(frame), SEEK_SET);
    *done = at < 0;
    return at < 0 ? frame : static_cast<int64_t>(at);
}

// A decoder opened on a track's file for a run and set at the run's frame.
// It is made without the track's lock and handed over under it; what it
// still holds when it goes is let go then.
struct RunStream {
    detail::Mp3Source source;
    bool done = false;
    int64_t frame = 0;  // the next frame the decoder gives
    RunStream() = default;
    RunStream(const RunStream&) = delete;
    RunStream& operator=(const RunStream&) = delete;
    ~RunStream() { FreeDecoder(&source); }
};

struct Event {
    int32_t code;
    intptr_t param1;
    intptr_t param2;
};

class MediaGraphImpl final : public MediaGraph,
                             public MediaControl,
                             public MediaEvents,
                             public MediaSeeking,
                             public BasicAudio,
                             private detail::Streamed {
public:
    ~MediaGraphImpl() override {
        if (m_registered) detail::UnregisterStreamed(this);
        {
            std::lock_guard lock(m_mutex);
            StopVoice();
            CloseDecoder();
        }
        if (m_mixerHeld) detail::ReleaseMixer();
    }

    uint32_t AddRef() override { return ++m_refs; }
    uint32_t Release() override {
        const uint32_t left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

    // ---- graph -----------------------------------------------------------------

    Result RenderFile(const wchar_t* path) override {
        const Result injected = TakeFailure(FailPoint::RenderFile);
        if (Failed(injected)) return injected;
        if (!path) return kErrInvalidArg;
        {
            std::lock_guard lock(m_mutex);
            if (m_rate) return kErrAlreadyInitialised;
        }
        // The file is read once here, so that a track that cannot play is
        // refused at once; it is opened again when the track runs. The
        // mixer is set up without the track's lock: the streaming thread
        // takes its own lock first, then a track's.
        const std::string file = WideToUtf8(path);
        detail::Mp3Source source;
        mpg123_handle* decoder = nullptr;
        const Result opened = OpenDecoder(file, &decoder, &source);
        const long rate = source.rate;
        FreeDecoder(&source);
        if (Failed(opened)) return opened;
        const Result mixer = detail::AcquireMixer();
        if (Failed(mixer)) return mixer;
        {
            std::lock_guard lock(m_mutex);
            m_mixerHeld = true;
            m_path = file;
            m_rate = rate;
        }
        detail::RegisterStreamed(this);
        m_registered = true;
        return kOk;
    }

    Result QueryControl(MediaControl** out) override { return Query<MediaControl>(out); }
    Result QueryEvents(MediaEvents** out) override { return Query<MediaEvents>(out); }
    Result QuerySeeking(MediaSeeking** out) override { return Query<MediaSeeking>(out); }
    Result QueryBasicAudio(BasicAudio** out) override { return Query<BasicAudio>(out); }

    // ---- control ---------------------------------------------------------------

    Result Run() override {
        for (;;) {
            const int64_t now = QueryCounter();
            std::string path;
            long rate = 0;
            int64_t frame = 0;
            {
                std::lock_guard lock(m_mutex);
                if (!m_rate) return kErrNotInitialised;
                if (m_running) return kFalse;
                // The game runs its current track every frame: one that
                // failed is tried again once a second, not every frame.
                if (Failed(m_runFailure) && now - m_failedAt < QueryCounterFrequency()) return m_runFailure;
                path = m_path;
                rate = m_rate;
                frame = m_nextFrame;
            }
            // The file is opened, parsed and set at its frame without the
            // lock, which the streaming thread waits for.
            RunStream stream;  // let go after the lock below
            Result r = OpenForRun(path, rate, frame, &stream);
            std::lock_guard lock(m_mutex);
            if (m_running) return kFalse;
            if (m_nextFrame != frame) continue;  // sought elsewhere meanwhile: open there
            if (Succeeded(r)) r = HandOver(&stream);
            NoteRun(r, now);
            return r;
        }
    }

    Result Stop() override {
        std::lock_guard lock(m_mutex);
        if (!m_rate) return kErrNotInitialised;
        if (!m_running) return kFalse;
        const int64_t heard = HeardFrame();
        StopVoice();
        CloseDecoder();
        // Where the next run goes on.
        m_nextFrame = m_queuedFirstFrame = heard;
        m_running = false;
        return kOk;
    }

    // ---- events ----------------------------------------------------------------

    Result SetNotifyWindow(Window* window, uint32_t message, intptr_t instanceData) override {
        std::lock_guard lock(m_mutex);
        m_notifyWindow = window;
        m_notifyMessage = message;
        m_notifyData = instanceData;
        return kOk;
    }

    Result GetEvent(int32_t* code, intptr_t* param1, intptr_t* param2, int timeoutMs) override {
        if (!code || !param1 || !param2) return kErrInvalidArg;
        std::unique_lock lock(m_mutex);
        if (timeoutMs > 0)
            m_eventArrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_events.empty(); });
        if (m_events.empty()) return kErrNoEvent;
        const Event e = m_events.front();
        m_events.pop_front();
        *code = e.code;
        *param1 = e.param1;
        *param2 = e.param2;
        return kOk;
    }

    Result FreeEventParams(int32_t, intptr_t, intptr_t) override { return kOk; }

    // ---- seeking ---------------------------------------------------------------

    Result SetPositions(int64_t* current, SeekMode currentMode, int64_t* stop, SeekMode stopMode) override {
        if (stopMode != SeekMode::NoPositioning) return kErrInvalidArg;
        if (currentMode == SeekMode::NoPositioning) return kOk;
        if (!current || *current < 0) return kErrInvalidArg;
        std::lock_guard lock(m_mutex);
        if (!m_rate) return kErrNotInitialised;
        const int64_t frame = *current / kUnitsPerSecond * m_rate + *current % kUnitsPerSecond * m_rate / kUnitsPerSecond;
        if (m_running) {
            StopVoice();
            SeekDecoder(frame);
            if (!StartVoice()) {
                CloseDecoder();
                m_running = false;
                return kErrOutOfMemory;
            }
        } else {
            // A stopped track has no decoder: the next run starts there.
            m_nextFrame = m_queuedFirstFrame = frame;
        }
        return kOk;
    }

    // ---- basic audio -----------------------------------------------------------

    Result SetVolume(int32_t volume) override {
        const Result injected = TakeFailure(FailPoint::SetVolume);
        if (Failed(injected)) return injected;
        if (volume > 0 || volume < -10000) return kErrInvalidArg;
        std::lock_guard lock(m_mutex);
        m_gain = volume <= -10000 ? 0.0f : static_cast<float>(std::pow(10.0, volume / 2000.0));
        if (m_source) alSourcef(m_source, AL_GAIN, m_gain);
        return kOk;
    }

    Result SetBalance(int32_t balance) override {
        if (balance > 10000 || balance < -10000) return kErrInvalidArg;
        std::lock_guard lock(m_mutex);
        // The quieter side is attenuated by |balance| hundredths of a decibel;
        // samples already queued keep the balance they were decoded with.
        const float cut = balance == 0 ? 1.0f
                          : std::abs(balance) >= 10000
                              ? 0.0f
                              : static_cast<float>(std::pow(10.0, -std::abs(balance) / 2000.0));
        m_sideGain[0] = balance > 0 ? cut : 1.0f;
        m_sideGain[1] = balance < 0 ? cut : 1.0f;
        return kOk;
    }

private:
    template <class Facet>
    Result Query(Facet** out) {
        if (const Result r = detail::BeginOut(out, FailPoint::QueryInterface); Failed(r)) return r;
        AddRef();
        *out = this;
        return kOk;
    }

    // A decoder set to signed 16-bit stereo at whatever rate the file has,
    // opened on the file. The decoder is handed out (for FreeDecoder)
    // whenever it was made, also when the file fails.
    static Result OpenDecoder(const std::string& file, mpg123_handle** decoder, detail::Mp3Source* source) {
        StartDecoderLibrary();
        *decoder = mpg123_new(nullptr, nullptr);
        if (!*decoder) return kErrOutOfMemory;
        // Tags are skipped, not read: the decoder would allocate the size a
        // tag declares (up to 256 MB) before finding the file shorter.
        mpg123_param(*decoder, MPG123_ADD_FLAGS,
                     MPG123_QUIET | MPG123_FORCE_STEREO | MPG123_GAPLESS | MPG123_SKIP_ID3V2, 0.0);
        mpg123_format_none(*decoder);
        const long* rates = nullptr;
        size_t rateCount = 0;
        mpg123_rates(&rates, &rateCount);
        for (size_t i = 0; i < rateCount; ++i) mpg123_format(*decoder, rates[i], MPG123_STEREO, MPG123_ENC_SIGNED_16);
        return detail::OpenMp3(*decoder, file, source);
    }

    // Opens the file again for a run and sets it at the frame where the track
    // stands. A file that went away or changed its rate since the load does
    // not play.
    static Result OpenForRun(const std::string& path, long rate, int64_t frame, RunStream* out) {
        CallOpenHook();
        mpg123_handle* decoder = nullptr;
        Result r = OpenDecoder(path, &decoder, &out->source);
        if (Succeeded(r) && out->source.rate != rate) r = kErrBadMedia;
        if (Failed(r)) return r;
        out->frame = SeekStream(decoder, 0, frame, &out->done);
        return kOk;
    }

    // ---- streaming (all under m_mutex) -------------------------------------------

    // The opened stream becomes the track's and its voice starts; a voice
    // the mixer refuses leaves the stream with the caller.
    Result HandOver(RunStream* stream) {
        const int64_t frame = m_nextFrame;
        m_decoder = stream->source.decoder;
        m_file = stream->source.file;
        m_decoderDone = stream->done;
        m_nextFrame = stream->frame;
        stream->source = {};
        if (!StartVoice()) {
            stream->source = {m_decoder, m_file, m_rate};
            m_decoder = nullptr;
            m_file = nullptr;
            m_nextFrame = m_queuedFirstFrame = frame;
            return kErrOutOfMemory;
        }
        m_running = true;
        return kOk;
    }

    // One line when a track's runs begin to fail and one when it plays again.
    void NoteRun(Result r, int64_t now) {
        if (Failed(r)) {
            if (Succeeded(m_runFailure))
                DataLog("%s: the music cannot play (%s); it is tried again every second\n", m_path.c_str(),
                        ErrorName(r));
            m_runFailure = r;
            m_failedAt = now;
        } else if (Failed(m_runFailure)) {
            DataLog("%s: the music plays again\n", m_path.c_str());
            m_runFailure = kOk;
        }
    }

    void CloseDecoder() {
        if (!m_decoder) return;
        detail::Mp3Source source{m_decoder, m_file, m_rate};
        FreeDecoder(&source);
        m_decoder = nullptr;
        m_file = nullptr;
        std::vector<int16_t>().swap(m_pcm);
    }

    void Service() override {
        std::unique_lock lock(m_mutex);
        if (!m_running || !m_source) return;
        ALint processed = 0;
        alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
        while (processed-- > 0) {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(m_source, 1, &buffer);
            m_queuedFirstFrame += m_queuedFrames.front();
            m_queuedFrames.pop_front();
            QueueDecoded(buffer);
        }
        if (m_queuedFrames.empty()) {
            if (m_ended) return;
            // Everything decoded has sounded: the track is over.
            m_ended = true;
            m_events.push_back({kEventComplete, 0, 0});
            Window* window = m_notifyWindow;
            const uint32_t message = m_notifyMessage;
            const intptr_t data = m_notifyData;
            lock.unlock();
            m_eventArrived.notify_all();
            if (window) PostAppMessage(window, message, 0, data);
            return;
        }
        ALint state = AL_STOPPED;
        alGetSourcei(m_source, AL_SOURCE_STATE, &state);
        if (state != AL_PLAYING) alSourcePlay(m_source);  // newly started, or ran dry before the refill
    }

    // Creates the voice and its buffers, queues decoded audio and starts it.
    bool StartVoice() {
        m_ended = false;
        if (Failed(TakeFailure(FailPoint::MusicVoice))) return false;
        alGetError();
        alGenSources(1, &m_source);
        if (alGetError() != AL_NO_ERROR) {
            m_source = 0;
            return false;
        }
        alGenBuffers(kBufferCount, m_buffers);
        if (alGetError() != AL_NO_ERROR) {
            alDeleteSources(1, &m_source);
            m_source = 0;
            return false;
        }
        // Music is not placed in the world: it sounds from the listener, its
        // two channels straight to the left and right outputs where the mixer can.
        if (alIsExtensionPresent("AL_SOFT_direct_channels")) alSourcei(m_source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
        alSourcei(m_source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(m_source, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSourcef(m_source, AL_ROLLOFF_FACTOR, 0.0f);
        alSourcef(m_source, AL_GAIN, m_gain);
        m_queuedFirstFrame = m_nextFrame;
        for (ALuint buffer : m_buffers) QueueDecoded(buffer);
        // The streaming thread starts it within a few milliseconds, so a stop
        // that follows at once (the end-of-track handling seeks, then stops)
        // never lets a fragment sound.
        return true;
    }

    void StopVoice() {
        if (!m_source) return;
        alSourceStop(m_source);
        alSourcei(m_source, AL_BUFFER, 0);
        alDeleteSources(1, &m_source);
        alDeleteBuffers(kBufferCount, m_buffers);
        m_source = 0;
        m_queuedFrames.clear();
    }

    // The frame the listener hears now: decoded frames minus those still queued.
    int64_t HeardFrame() const {
        if (!m_source) return m_nextFrame;
        ALint state = AL_STOPPED;
        alGetSourcei(m_source, AL_SOURCE_STATE, &state);
        if (state == AL_INITIAL) return m_queuedFirstFrame;  // not started yet
        if (state == AL_STOPPED) return m_nextFrame;         // it has played all it was given
        ALint offset = 0;
        alGetSourcei(m_source, AL_SAMPLE_OFFSET, &offset);
        const int64_t heard = m_queuedFirstFrame + offset;
        return heard < m_nextFrame ? heard : m_nextFrame;
    }

    void SeekDecoder(int64_t frame) {
        m_nextFrame = SeekStream(m_decoder, m_nextFrame, frame, &m_decoderDone);
        m_queuedFirstFrame = m_nextFrame;
    }

    // Decodes into the buffer and queues it; an exhausted or broken stream
    // queues nothing.
    void QueueDecoded(ALuint buffer) {
        const size_t frames = Decode();
        if (frames == 0) return;
        alBufferData(buffer, AL_FORMAT_STEREO16, m_pcm.data(), static_cast<ALsizei>(frames * kChannels * 2),
                     static_cast<ALsizei>(m_rate));
        alSourceQueueBuffers(m_source, 1, &buffer);
        m_queuedFrames.push_back(frames);
    }

    size_t Decode() {
        m_pcm.resize(static_cast<size_t>(kFramesPerBuffer) * kChannels);
        const size_t wanted = m_pcm.size() * sizeof(int16_t);
        size_t got = 0;
        int idle = 0;
        while (!m_decoderDone && got < wanted) {
            size_t done = 0;
            const int r = mpg123_read(m_decoder, reinterpret_cast<unsigned char*>(m_pcm.data()) + got, wanted - got,
                                      &done);
            got += done;
            if (r == MPG123_NEW_FORMAT) {
                long rate = 0;
                int channels = 0, encoding = 0;
                mpg123_getformat(m_decoder, &rate, &channels, &encoding);
                // The queue holds one format; a stream that changes it ends here.
                if (rate != m_rate || channels != kChannels) m_decoderDone = true;
            } else if (r != MPG123_OK) {
                m_decoderDone = true;  // the end, or data the decoder gives up on
            } else if (done == 0 && ++idle > 8) {
                m_decoderDone = true;
            }
        }
        const size_t frames = got / (kChannels * sizeof(int16_t));
        if (m_sideGain[0] != 1.0f || m_sideGain[1] != 1.0f)
            for (size_t i = 0; i < frames * kChannels; ++i)
                m_pcm[i] = static_cast<int16_t>(m_pcm[i] * m_sideGain[i % kChannels]);
        m_nextFrame += static_cast<int64_t>(frames);
        return frames;
    }

    std::atomic<uint32_t> m_refs{1};
    std::mutex m_mutex;
    std::condition_variable m_eventArrived;
    bool m_mixerHeld = false;
    bool m_registered = false;

    std::string m_path;  // the file, opened while the track runs
    long m_rate = 0;     // set by the load
    Result m_runFailure = kOk;  // why the last run failed, until one plays
    int64_t m_failedAt = 0;     // counter reading of that failure
    mpg123_handle* m_decoder = nullptr;  // while running
    FILE* m_file = nullptr;  // what the decoder reads; closed after it
    bool m_decoderDone = false;
    int64_t m_nextFrame = 0;  // the next frame the decoder gives, or where a run starts
    std::vector<int16_t> m_pcm;

    bool m_running = false;
    bool m_ended = false;  // running, and everything has sounded
    ALuint m_source = 0;
    ALuint m_buffers[kBufferCount] = {};
    std::deque<size_t> m_queuedFrames;  // frames in each queued buffer, oldest first
    int64_t m_queuedFirstFrame = 0;      // track frame at the start of the oldest queued buffer

    float m_gain = 1.0f;
    float m_sideGain[2] = {1.0f, 1.0f};

    Window* m_notifyWindow = nullptr;
    uint32_t m_notifyMessage = 0;
    intptr_t m_notifyData = 0;
    std::deque<Event> m_events;
};

}  // namespace

Result CreateMediaGraph(MediaGraph** out) {
    if (const Result r = detail::BeginOut(out, FailPoint::CreateMediaGraph); Failed(r)) return r;
    *out = new MediaGraphImpl();
    return kOk;
}

void SetMusicOpenHook(std::function<void()> hook) {
    std::lock_guard lock(g_hookMutex);
    g_openHook = std::move(hook);
}

namespace detail {

Result OpenMp3(mpg123_handle* decoder, const std::string& path, Mp3Source* out) {
    *out = Mp3Source{decoder, nullptr, 0};
    // The file is opened here, so that only a regular file is read; the
    // decoder reads it through the callbacks and never closes it.
    out->file = OpenDataFile(path.c_str());
    if (!out->file) return kErrFileNotFound;
    if (mpg123_replace_reader_handle(decoder, ReadFromFile, SeekInFile, nullptr) != MPG123_OK ||
        mpg123_open_handle(decoder, out->file) != MPG123_OK)
        return kErrFileNotFound;
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(decoder, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels != kChannels)
        return kErrBadMedia;
    out->rate = rate;
    return kOk;
}

void CloseMp3(Mp3Source* source) {
    if (source->decoder) mpg123_close(source->decoder);
    if (source->file) std::fclose(source->file);
    source->file = nullptr;
}

}  // namespace detail

}  // namespace plat::audio
