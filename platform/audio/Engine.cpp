// The mixer device and context, the streaming thread, error texts, component
// start counts and the failure switches.
#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/Internal.h"

namespace plat::audio {
namespace detail {
namespace {

// ---- failure switches ------------------------------------------------------

struct Failure {
    // This is the result an armed call returns. For example, {kErrFail, 2, 1} lets the next call
    // pass, fails the two after it, and then passes again.
    Result code = kOk;
    int times = 0;
    int skip = 0;
};

constexpr size_t kFailPoints = static_cast<size_t>(FailPoint::Count);
std::mutex g_failMutex;
std::array<Failure, kFailPoints> g_failures;

// ---- mixer -----------------------------------------------------------------

std::mutex g_mixerMutex;
// This counts holders of the mixer; g_device and g_context exist only while it is above zero.
int g_mixerRefs = 0;
ALCdevice* g_device = nullptr;
ALCcontext* g_context = nullptr;

// ---- streaming thread ------------------------------------------------------

class StreamThread {
public:
    // Normally stopped with the last mixer user; a process that ends some
    // other way stops it here rather than destroying a running thread.
    ~StreamThread() { Stop(); }
    // Called only from AcquireMixer, under g_mixerMutex, on the step from zero holders to one.
    void Start() {
        std::lock_guard lock(m_mutex);
        m_stop = false;
        m_thread = std::thread([this] { Loop(); });
    }
    // The flag is set under the lock and the loop is woken so it leaves its wait at once. The join
    // happens outside the lock because Loop holds m_mutex between waits. With no thread running,
    // only the flag changes.
    void Stop() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }
    void Add(Streamed* object) {
        std::lock_guard lock(m_mutex);
        m_objects.push_back(object);
    }
    void Remove(Streamed* object) {
        // Service runs under m_mutex, so once the lock is ours it is not running.
        std::lock_guard lock(m_mutex);
        m_objects.erase(std::remove(m_objects.begin(), m_objects.end(), object), m_objects.end());
    }

private:
    // Services every object about every 5 ms while holding m_mutex. Service must therefore not
    // call Add or Remove, since the mutex is not recursive.
    void Loop() {
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            for (Streamed* object : m_objects) object->Service();
            m_wake.wait_for(lock, std::chrono::milliseconds(5));
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Streamed*> m_objects;
    std::thread m_thread;
    bool m_stop = false;
};

StreamThread g_streamer;

}  // namespace

Result TakeFailure(FailPoint point) {
    std::lock_guard lock(g_failMutex);
    Failure& f = g_failures[static_cast<size_t>(point)];
    // A disarmed point passes untouched, and skips are counted down only while failures remain.
    if (f.times <= 0) return kOk;
    if (f.skip > 0) {
        --f.skip;
        return kOk;
    }
    --f.times;
    return f.code;
}

Result AcquireMixer() {
    std::lock_guard lock(g_mixerMutex);
    // Only the first holder opens the device. A failed open leaves the count at zero, so the next
    // call tries again.
    if (g_mixerRefs > 0) {
        ++g_mixerRefs;
        return kOk;
    }
    // An injected failure here always reports kErrNoDevice, whatever code was armed.
    if (Failed(TakeFailure(FailPoint::OpenDevice))) return kErrNoDevice;
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device) return kErrNoDevice;
    ALCcontext* context = alcCreateContext(device, nullptr);
    if (!context || !alcMakeContextCurrent(context)) {
        if (context) alcDestroyContext(context);
        alcCloseDevice(device);
        return kErrNoDevice;
    }
    // The game's distance law: full volume within one unit, then 1 / distance.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    // A Doppler factor of zero removes any pitch shift from motion.
    alDopplerFactor(0.0f);
    g_device = device;
    g_context = context;
    g_mixerRefs = 1;
    // The thread starts only after the context is current, so Service finds a usable context.
    g_streamer.Start();
    return kOk;
}

void ReleaseMixer() {
    std::lock_guard lock(g_mixerMutex);
    // A release with no holders is ignored, and only the last holder closes the device.
    if (g_mixerRefs <= 0 || --g_mixerRefs > 0) return;
    // The thread is stopped before the context goes, so no Service call reaches AL without a
    // context.
    g_streamer.Stop();
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(g_context);
    alcCloseDevice(g_device);
    g_context = nullptr;
    g_device = nullptr;
}

void RegisterStreamed(Streamed* object) { g_streamer.Add(object); }
void UnregisterStreamed(Streamed* object) { g_streamer.Remove(object); }

}  // namespace detail

// ---- public ------------------------------------------------------------------

void InjectFailure(FailPoint point, Result code, int times, int skip) {
    std::lock_guard lock(detail::g_failMutex);
    // The whole entry is replaced, discarding any skips or failures still left from earlier.
    detail::g_failures[static_cast<size_t>(point)] = {code, times, skip};
}

void ClearFailures() {
    std::lock_guard lock(detail::g_failMutex);
    detail::g_failures.fill({});
}

namespace {
// Each thread counts its own starts.
thread_local int t_componentStarts = 0;
}

Result StartComponents() {
    const Result injected = detail::TakeFailure(FailPoint::StartComponents);
    if (Failed(injected)) return injected;
    // The first start on a thread returns kOk and later ones return kFalse. An injected failure is
    // not counted.
    return ++t_componentStarts == 1 ? kOk : kFalse;
}

void StopComponents() {
    // The count never drops below zero, so extra stops do nothing.
    if (t_componentStarts > 0) --t_componentStarts;
}

int ComponentStartCount() { return t_componentStarts; }

namespace {

struct ErrorText {
    Result code;
    const char* name;
    const char* description;
};

constexpr ErrorText kErrorTexts[] = {
    {kOk, "KRV_AUDIO_OK", "The call succeeded."},
    {kFalse, "KRV_AUDIO_NOTHING_DONE", "The call succeeded but had nothing to do."},
    {kErrFail, "KRV_AUDIO_E_FAIL", "The sound system failed for an unknown reason."},
    {kErrNoDevice, "KRV_AUDIO_E_NODEVICE", "No sound output device could be opened."},
    {kErrOutOfMemory, "KRV_AUDIO_E_OUTOFMEMORY", "The sound system ran out of memory or voices."},
    {kErrInvalidArg, "KRV_AUDIO_E_INVALIDARG", "A sound call was given an invalid argument."},
    {kErrNotInitialised, "KRV_AUDIO_E_NOTINITIALISED", "The sound mixer has not been started."},
    {kErrAlreadyInitialised, "KRV_AUDIO_E_ALREADYINITIALISED", "The sound object has already been set up."},
    {kErrFileNotFound, "KRV_AUDIO_E_FILENOTFOUND", "The sound file could not be found or opened."},
    {kErrBadWave, "KRV_AUDIO_E_BADWAVE", "The file is not a readable wave file."},
    {kErrUnsupportedWave, "KRV_AUDIO_E_UNSUPPORTEDWAVE",
     "The wave file is not in a supported format (8 or 16-bit PCM)."},
    {kErrNotMono, "KRV_AUDIO_E_NOTMONO", "The wave file has more than one channel and cannot be positioned."},
    {kErrNotDownloaded, "KRV_AUDIO_E_NOTDOWNLOADED", "The sound has not been handed to the mixer."},
    {kErrBadMedia, "KRV_AUDIO_E_BADMEDIA", "The music file holds no playable mp3 audio."},
    {kErrNoEvent, "KRV_AUDIO_E_NOEVENT", "No event is waiting."},
    {kErrNoInterface, "KRV_AUDIO_E_NOINTERFACE", "The object does not offer that interface."},
};

// A linear search; a code missing from the table yields null.
const ErrorText* FindError(Result r) {
    for (const ErrorText& e : kErrorTexts)
        if (e.code == r) return &e;
    return nullptr;
}

}  // namespace

const char* ErrorName(Result r) {
    if (const ErrorText* e = FindError(r)) return e->name;
    // Unknown codes are written into a per-thread buffer, which is overwritten by that thread's
    // next unknown code. "0x" plus eight digits and the terminator fit in 16 bytes.
    thread_local char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(r));
    return hex;
}

const char* ErrorDescription(Result r) {
    if (const ErrorText* e = FindError(r)) return e->description;
    return "An unknown sound system error occurred.";
}

}  // namespace plat::audio
