// Sound for the game: a sound device, positioned effects played through a
// performance with one 3D audio path per sound, and mp3 music tracks that
// stream on their own and post a window message when they end. Everything is
// mixed by OpenAL Soft into the one default output device.
//
// Objects are reference counted: the creator holds one reference, AddRef adds
// one, Release drops one and the last Release deletes. Calls return a Result:
// negative is a failure, and ErrorName / ErrorDescription turn it into text for
// a message box.
//
// Positions are in the game's left-handed world (x right, y up, z forward)
// and are converted for the mixer here; callers never negate anything.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/os/Os.h"

namespace plat::audio {

using Result = int32_t;

constexpr Result kOk = 0;
constexpr Result kFalse = 1;  // success, but nothing was done (e.g. already initialised)
constexpr Result kErrFail = static_cast<Result>(0x88AD0001u);
constexpr Result kErrNoDevice = static_cast<Result>(0x88AD0002u);
constexpr Result kErrOutOfMemory = static_cast<Result>(0x88AD0003u);
constexpr Result kErrInvalidArg = static_cast<Result>(0x88AD0004u);
constexpr Result kErrNotInitialised = static_cast<Result>(0x88AD0005u);
constexpr Result kErrAlreadyInitialised = static_cast<Result>(0x88AD0006u);
constexpr Result kErrFileNotFound = static_cast<Result>(0x88AD0007u);
constexpr Result kErrBadWave = static_cast<Result>(0x88AD0008u);
constexpr Result kErrUnsupportedWave = static_cast<Result>(0x88AD0009u);
constexpr Result kErrNotMono = static_cast<Result>(0x88AD000Au);
constexpr Result kErrNotDownloaded = static_cast<Result>(0x88AD000Bu);
constexpr Result kErrBadMedia = static_cast<Result>(0x88AD000Cu);
constexpr Result kErrNoEvent = static_cast<Result>(0x88AD000Du);
constexpr Result kErrNoInterface = static_cast<Result>(0x88AD000Eu);

inline bool Failed(Result r) { return r < 0; }
inline bool Succeeded(Result r) { return r >= 0; }

// Short constant-style name of a result, for a message box caption. Codes
// that are not ours come back as eight hexadecimal digits.
const char* ErrorName(Result r);
// One sentence describing the result, for the message box text.
const char* ErrorDescription(Result r);

// Per-thread start and end of the sound components. StartComponents answers
// kOk the first time on a thread and kFalse after that (both success); every
// successful call is balanced by one StopComponents.
Result StartComponents();
void StopComponents();
int ComponentStartCount();  // on the calling thread; for tests

class RefCounted {
public:
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    RefCounted() = default;
    virtual ~RefCounted() = default;
};

// ---------------------------------------------------------------------------
// Sound device. Opening it proves that sound output works; nothing plays
// through it.

enum class CoopLevel { Normal, Priority, Exclusive };

class SoundDevice : public RefCounted {
public:
    virtual Result SetCooperativeLevel(Window* window, CoopLevel level) = 0;
};

// The default playback device.
Result CreateSoundDevice(SoundDevice** out);

// ---------------------------------------------------------------------------
// Positioned effects: a loader reads wave files into segments, a performance
// owns the mixer and plays segments on audio paths. Each 3D audio path has one
// position shared by every instance playing on it; instances overlap.

class Performance;
class Segment;
class AudioPath;
class Buffer3D;
class Listener3D;

enum class AudioPathType { Dynamic3D = 6 };

class Loader : public RefCounted {
public:
    // Reads a wave file (path relative to the working directory, both
    // separators and any letter case) into a new segment.
    virtual Result LoadSegmentFromFile(const wchar_t* path, Segment** out) = 0;
};

class Segment : public RefCounted {
public:
    // Hands the sound data to the performance's mixer; needed before play.
    virtual Result Download(Performance* performance) = 0;
    virtual Result SetRepeats(uint32_t repeats) = 0;
};

class Performance : public RefCounted {
public:
    // Opens the default output device and its mixer. defaultPathType and
    // channels describe the default path; only Dynamic3D is offered.
    virtual Result InitAudio(AudioPathType defaultPathType, uint32_t channels) = 0;
    virtual Result CreateStandardAudioPath(AudioPathType type, uint32_t channels, bool activate,
                                           AudioPath** out) = 0;
    // Starts the segment once from its beginning on the path. Instances of a
    // segment already sounding on the path go on sounding.
    virtual Result PlaySegment(Segment* segment, AudioPath* path) = 0;
    // Silences every instance on every path.
    virtual Result Stop() = 0;
    virtual Result CloseDown() = 0;
};

class AudioPath : public RefCounted {
public:
    // The path's 3D buffer: a new reference on every call.
    virtual Result GetBuffer3D(Buffer3D** out) = 0;
    // The one listener that every path shares: a new reference on every call.
    virtual Result GetListener(Listener3D** out) = 0;
};

class Buffer3D : public RefCounted {
public:
    virtual Result SetPosition(float x, float y, float z) = 0;  // applied at once
};

class Listener3D : public RefCounted {
public:
    virtual Result SetPosition(float x, float y, float z) = 0;  // applied at once
};

Result CreateLoader(Loader** out);
Result CreatePerformance(Performance** out);

// ---------------------------------------------------------------------------
// Music: one media graph per mp3 file, seen through four facets that share
// the graph's reference count.

enum : int32_t { kEventComplete = 1 };

class MediaControl : public RefCounted {
public:
    // Plays on from the current position; nothing if already running. A run
    // that failed is tried again once a second of the os counter at the most:
    // a call before then answers the failure at once.
    virtual Result Run() = 0;
    // Stops and keeps the position where the sound stopped.
    virtual Result Stop() = 0;
};

class MediaEvents : public RefCounted {
public:
    // Every queued event also posts message to window (none: nothing posted),
    // with instanceData as the message's lParam.
    virtual Result SetNotifyWindow(Window* window, uint32_t message, intptr_t instanceData) = 0;
    // Takes the oldest queued event; kErrNoEvent when there is none within
    // timeoutMs (0: do not wait).
    virtual Result GetEvent(int32_t* code, intptr_t* param1, intptr_t* param2, int timeoutMs) = 0;
    virtual Result FreeEventParams(int32_t code, intptr_t param1, intptr_t param2) = 0;
};

enum class SeekMode { NoPositioning, Absolute };

class MediaSeeking : public RefCounted {
public:
    // Positions in 100-nanosecond units; the stop position is not supported
    // and must be NoPositioning.
    virtual Result SetPositions(int64_t* current, SeekMode currentMode, int64_t* stop, SeekMode stopMode) = 0;
};

class BasicAudio : public RefCounted {
public:
    // Hundredths of a decibel: 0 full volume down to -10000 silence.
    virtual Result SetVolume(int32_t volume) = 0;
    // -10000 (right silent) to 10000 (left silent); 0 centre.
    virtual Result SetBalance(int32_t balance) = 0;
};

class MediaGraph : public RefCounted {
public:
    // Opens the mp3 file and prepares its decoding; plays nothing yet.
    virtual Result RenderFile(const wchar_t* path) = 0;
    virtual Result QueryControl(MediaControl** out) = 0;
    virtual Result QueryEvents(MediaEvents** out) = 0;
    virtual Result QuerySeeking(MediaSeeking** out) = 0;
    virtual Result QueryBasicAudio(BasicAudio** out) = 0;
};

Result CreateMediaGraph(MediaGraph** out);

// ---------------------------------------------------------------------------
// Failures on demand, for tests: the next `times` calls at that point fail
// with `code` (after `skip` calls that succeed). Cleared by ClearFailures.

enum class FailPoint {
    StartComponents,
    OpenDevice,
    CreateLoader,
    CreatePerformance,
    InitAudio,
    LoadSegment,
    Download,
    SetRepeats,
    CreateAudioPath,
    GetBuffer3D,
    GetListener,
    SetBufferPosition,
    SetListenerPosition,
    CreateMediaGraph,
    RenderFile,
    QueryInterface,
    SetVolume,
    MusicVoice,  // the mixer's voice for a music track that starts
    Count,  // not a point: the number of points
};

void InjectFailure(FailPoint point, Result code, int times = 1, int skip = 0);
void ClearFailures();

// Called each time a music track is about to open its file to run, on the
// thread that runs it (empty: nothing is called). Tests count the attempts
// with it, or look at what an open holds up.
void SetMusicOpenHook(std::function<void()> hook);

}  // namespace plat::audio
