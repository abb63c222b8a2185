// The music player, heard through the mixed file: the menu playlist, stop and
// rewind, the end of the list, and which paths and files load.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "tests/audio/AudioTestKit.h"
#include "tests/support/AllocationCount.h"
#include "tests/support/ScratchDir.h"
#include "app/DirectShow.h"
#include "app/ModuleMgr.h"
#include "app/WinMain.h"
#include "platform/os/Headless.h"
#include "platform/os/Os.h"

namespace audio = plat::audio;
using namespace audiotest;

namespace {

// The tones in order, gaps between tracks left out.
std::vector<int> WithoutSilence(std::vector<int> sequence) {
    std::erase(sequence, 0);
    sequence.erase(std::unique(sequence.begin(), sequence.end()), sequence.end());
    return sequence;
}

std::vector<int> Trimmed(std::vector<int> sequence) {
    while (!sequence.empty() && sequence.front() == 0) sequence.erase(sequence.begin());
    while (!sequence.empty() && sequence.back() == 0) sequence.pop_back();
    return sequence;
}

// The stop-and-rewind track: four steps of 0.4 s, heard as labels of 20 ms
// windows.
const std::vector<int> kSteps = {400, 600, 800, 1000};
constexpr size_t kWindowsPerStep = 400 / kLabelMs;

// The step that sounds `window` windows into the track; 0 past its end.
int StepAt(size_t window) {
    const size_t step = window / kWindowsPerStep;
    return step < kSteps.size() ? kSteps[step] : 0;
}

// How many windows of labels[from, to) are not the track played from
// `start` windows in. A window at a step boundary or at either end of the
// stretch may hold both neighbours, and is not counted.
size_t Mismatches(const std::vector<int>& labels, size_t from, size_t to, size_t start) {
    size_t wrong = 0;
    for (size_t i = from; i < to; ++i) {
        const size_t w = start + (i - from);
        const size_t inStep = w % kWindowsPerStep;
        const bool edge = i == from || i + 1 == to || inStep == 0 || inStep + 1 == kWindowsPerStep;
        if (!edge && labels[i] != StepAt(w)) ++wrong;
    }
    return wrong;
}

std::string LabelsText(const std::vector<int>& labels) {
    std::string text;
    for (int label : labels) text += label ? std::to_string(label / 100) : std::string(".");
    return text;
}

class MusicPlayer : public testing::Test {
protected:
    void SetUp() override {
        plat::headless::Reset();
        audio::ClearFailures();
        CreateGlobalObjects();  // an earlier test's stop may have released them
        ASSERT_TRUE(plat::OsStartup(plat::OsBackendKind::Headless));
        // The game's own window procedure hands the notices to the player in
        // the module manager's slot.
        plat::RegisterWindowClass("Kestrival", MainWndProc);
        window = plat::CreateAppWindow("Kestrival", "Kestrival", 1024, 768);
        ASSERT_NE(window, nullptr);
        g_hWnd = window;  // the main window that receives the music's notices
        player = CDirectShow::GetInstance();
        player->Init();
        g_pModuleMgr->m_pDirectShow = player;
    }
    void TearDown() override {
        StopPlayer();
        g_hWnd = nullptr;
        if (window) plat::DestroyAppWindow(window);
        plat::OsShutdown();
        audio::ClearFailures();
        audio::SetMusicOpenHook({});
    }
    void StopPlayer() {
        if (!CDirectShow::Exists()) return;
        CDirectShow::GetInstance()->Shutdown();
        CDirectShow::Release();
        g_pModuleMgr->m_pDirectShow = nullptr;
        player = nullptr;
    }
    // The main loop's share of the music: one message a pass, then the
    // player's per-frame update (unless the test holds it back).
    void Pass(bool update = true) {
        plat::Message msg;
        if (plat::PeekAppMessage(&msg)) plat::DispatchAppMessage(msg);
        if (update) player->Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    // Passes until the mix has grown by this much.
    bool Run(double seconds, bool update = true) {
        return RunForMix(seconds, [this, update] { Pass(update); });
    }
    // Passes until the player has left the first track.
    bool RunPastTheFirstTrack() {
        return RunUntil([this] { return player->GetCurrentTrack() != 0; }, [this] { Pass(); },
                        "the end of the first track");
    }
    // Everything mixed so far; the player is gone afterwards.
    Mix Finish() {
        StopPlayer();
        return ReadMix();
    }

    ScratchDir scratch;
    plat::Window* window = nullptr;
    CDirectShow* player = nullptr;
};

TEST_F(MusicPlayer, MenuPlaylistPlaysClassicOnceThenRepeatsClassic2) {
    WriteFile("sounds/head over heels.mp3", Mp3Bytes(Tone(660, 0.4)));
    WriteFile("sounds/Classic.mp3", Mp3Bytes(Tone(440, 0.4)));
    std::vector<int16_t> classic2 = Tone(880, 0.2);
    Append(classic2, Tone(1320, 0.2));
    WriteFile("sounds/Classic2.mp3", Mp3Bytes(classic2));

    const int credits = player->LoadMp3("sounds//head over heels.mp3");
    const int classic = player->LoadMp3("sounds//Classic.mp3");
    player->SetCurrentTrack(classic);
    const int classicAgain = player->LoadMp3("sounds//Classic2.mp3");
    player->SetLooping(classicAgain);
    EXPECT_EQ(credits, 0);
    EXPECT_EQ(classic, 1);
    EXPECT_EQ(classicAgain, 2);

    // Passes until the mix holds six tones, however long the changes of
    // track took; the mix is looked at again every fifth of a second of it.
    const std::vector<double> tones = {440, 660, 880, 1320};
    size_t lookedAt = 0;
    ASSERT_TRUE(RunUntil(
        [&] {
            const size_t mixed = MixedFrames();
            if (mixed < lookedAt + kRate / 5) return false;
            lookedAt = mixed;
            return WithoutSilence(ToneSequence(ReadMix(), tones)).size() >= 6;
        },
        [this] { Pass(); }, "six tones in the mix"));
    EXPECT_EQ(player->GetCurrentTrack(), classicAgain);
    const std::vector<int> heard = WithoutSilence(ToneSequence(Finish(), tones));
    ASSERT_GE(heard.size(), 6u) << testing::PrintToString(heard);
    EXPECT_EQ(std::vector<int>(heard.begin(), heard.begin() + 6), (std::vector<int>{440, 880, 1320, 880, 1320, 880}))
        << testing::PrintToString(heard);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), 660), 0) << "the credits track played";
}

TEST_F(MusicPlayer, StopKeepsThePlaceAndRewindStartsOver) {
    std::vector<int16_t> steps;
    for (double hz : {400, 600, 800, 1000}) Append(steps, Tone(hz, 0.4));
    WriteFile("sounds/steps.mp3", Mp3Bytes(steps));
    ASSERT_EQ(player->LoadMp3("sounds//steps.mp3"), 0);
    player->SetCurrentTrack(0);

    ASSERT_TRUE(Run(0.6));  // into the second step, or further when the main thread is late
    player->StopCurrent();
    ASSERT_TRUE(Run(0.3, false));  // no frame runs: silence
    ASSERT_TRUE(Run(0.4));         // the next frame resumes where it stopped
    player->RewindCurrent();
    ASSERT_TRUE(Run(0.6));  // from the start again
    // Judged by where in the track each stretch plays, not by how long the
    // main thread took to act: the first from the start, the resumed one
    // from where the first ended (give or take a window), the rewound one
    // from the start. The rewound stretch is the last one of the first step:
    // the others reach past it.
    const std::vector<int> labels = ToneLabels(Finish(), {400, 600, 800, 1000});
    SCOPED_TRACE("heard, a 20 ms window a character: " + LabelsText(labels));
    const auto loud = [&](size_t from) {
        return std::find_if(labels.begin() + std::ptrdiff_t(from), labels.end(), [](int l) { return l != 0; }) -
               labels.begin();
    };
    const size_t first = size_t(loud(0));
    ASSERT_LT(first, labels.size()) << "nothing played";
    // The stop: the first run of a tenth of a second of silence.
    size_t stopped = first;
    while (stopped < labels.size() &&
           !std::all_of(labels.begin() + std::ptrdiff_t(stopped),
                        labels.begin() + std::ptrdiff_t(std::min(labels.size(), stopped + 5)), [](int l) { return l == 0; }))
        ++stopped;
    ASSERT_LT(stopped + 5, labels.size()) << "no silence after the stop";
    const size_t resumed = size_t(loud(stopped));
    size_t rewound = labels.size();
    while (rewound > resumed && labels[rewound - 1] != kSteps[0]) --rewound;
    while (rewound > resumed && labels[rewound - 1] == kSteps[0]) --rewound;
    ASSERT_GT(rewound, resumed) << "no rewind after the resumed stretch";
    size_t end = labels.size();
    while (end > rewound && labels[end - 1] == 0) --end;

    EXPECT_EQ(Mismatches(labels, first, stopped, 0), 0u) << "the first stretch is not the track from its start";
    const size_t played = stopped - first;
    size_t best = SIZE_MAX;
    for (size_t start = played > 2 ? played - 2 : 0; start <= played + 2; ++start)
        best = std::min(best, Mismatches(labels, resumed, rewound, start));
    EXPECT_EQ(best, 0u) << "the resumed stretch is not the track from where it stopped, " << played * kLabelMs
                        << " ms in";
    EXPECT_EQ(Mismatches(labels, rewound, end, 0), 0u) << "the rewound stretch is not the track from its start";
    EXPECT_GE(end - rewound, kWindowsPerStep) << "the rewound stretch is short";
}

TEST_F(MusicPlayer, TheLastTrackEndingLeavesSilenceUntilATrackIsChosen) {
    WriteFile("sounds/only.mp3", Mp3Bytes(Tone(440, 0.3)));
    ASSERT_EQ(player->LoadMp3("sounds//only.mp3"), 0);
    player->SetCurrentTrack(0);
    ASSERT_TRUE(RunPastTheFirstTrack());
    EXPECT_EQ(player->GetCurrentTrack(), 1);  // past the end of the list
    ASSERT_TRUE(Run(0.3));  // frames run, nothing plays
    player->SetCurrentTrack(0);
    ASSERT_TRUE(Run(0.2));  // from its beginning: the end rewound it
    const std::vector<int> heard = Trimmed(ToneSequence(Finish(), {440}));
    EXPECT_EQ(heard, (std::vector<int>{440, 0, 440})) << testing::PrintToString(heard);
}

TEST_F(MusicPlayer, IndicesOutsideTheListDoNothing) {
    WriteFile("sounds/only.mp3", Mp3Bytes(Tone(440, 0.3)));
    ASSERT_EQ(player->LoadMp3("sounds//only.mp3"), 0);
    player->SetLooping(-1);
    player->SetLooping(1);
    for (int index : {-1, 1, 5}) {
        player->SetCurrentTrack(index);
        player->RunTrack(index);
        player->StopCurrent();
        player->RewindCurrent();
        player->HandleGraphEvent(true);
        ASSERT_TRUE(Run(0.1));
    }
    EXPECT_EQ(player->GetTrackCount(), 1);
    const Mix mix = Finish();
    EXPECT_EQ(mix.Onset(), mix.Frames()) << "something was played";
}

// ---- which loads succeed ----------------------------------------------------------

// A path of the given length naming sounds/<padding>.mp3.
std::string PathOfLength(size_t length) {
    const std::string head = "sounds/", tail = ".mp3";
    return head + std::string(length - head.size() - tail.size(), 'x') + tail;
}

struct LoadCase {
    const char* name;
    std::function<void()> arrange;
    std::string path;
    bool loads;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

void PutTrack(const std::string& path) { WriteFile(path, Mp3Bytes(Tone(500, 0.1))); }

const LoadCase kLoadCases[] = {
    {"LowerCaseMp3", [] { PutTrack("sounds/a.mp3"); }, "sounds//a.mp3", true},
    {"AnyLetterCaseOfTheFolderAndName", [] { PutTrack("Music/Theme.mp3"); }, "music\\\\THEME.mp3", true},
    {"UpperCaseExtensionRefused", [] { PutTrack("sounds/a.MP3"); }, "sounds//a.MP3", false},
    {"EmptyPath", [] {}, "", false},
    {"ThreeCharacters", [] { PutTrack("mp3"); }, "mp3", false},
    {"MissingFile", [] {}, "sounds//missing.mp3", false},
    {"NotMp3Data",
     [] {
         const std::string text(4000, 'k');
         WriteFile("sounds/text.mp3", std::vector<uint8_t>(text.begin(), text.end()));
     },
     "sounds//text.mp3", false},
    {"NinetyNineCharacters", [] { PutTrack(PathOfLength(99)); }, PathOfLength(99), true},
    {"HundredCharactersRefused", [] { PutTrack(PathOfLength(100)); }, PathOfLength(100), false},
    {"NoGraph", [] { PutTrack("sounds/a.mp3"); audio::InjectFailure(audio::FailPoint::CreateMediaGraph, audio::kErrOutOfMemory); },
     "sounds//a.mp3", false},
    {"RenderFails", [] { PutTrack("sounds/a.mp3"); audio::InjectFailure(audio::FailPoint::RenderFile, audio::kErrFail); },
     "sounds//a.mp3", false},
    {"LastFacetMissing",
     [] {
         PutTrack("sounds/a.mp3");
         audio::InjectFailure(audio::FailPoint::QueryInterface, audio::kErrNoInterface, 1, 3);
     },
     "sounds//a.mp3", false},
    {"VolumeRefused",
     [] {
         PutTrack("sounds/a.mp3");
         audio::InjectFailure(audio::FailPoint::SetVolume, audio::kErrInvalidArg);
     },
     "sounds//a.mp3", false},
};

class MusicLoad : public MusicPlayer, public testing::WithParamInterface<LoadCase> {};

TEST_P(MusicLoad, FailureLeavesTheListAsItWas) {
    const LoadCase& c = GetParam();
    PutTrack("sounds/first.mp3");
    ASSERT_EQ(player->LoadMp3("sounds//first.mp3"), 0);
    c.arrange();
    testing::internal::CaptureStderr();
    EXPECT_EQ(player->LoadMp3(c.path.c_str()), c.loads ? 1 : -1);
    const std::string log = testing::internal::GetCapturedStderr();
    // A failed load leaves one line that names the file; a good one none.
    if (c.loads) {
        EXPECT_EQ(log, "");
    } else {
        EXPECT_EQ(log.rfind(c.path + ": the music file cannot be loaded (", 0), 0u) << log;
    }
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), c.loads ? 0 : 1) << log;
    EXPECT_EQ(player->GetTrackCount(), c.loads ? 2 : 1);
    audio::ClearFailures();
    // The next good load takes the next index.
    EXPECT_EQ(player->LoadMp3("sounds//first.mp3"), c.loads ? 2 : 1);
    EXPECT_TRUE(plat::headless::MessageBoxLog().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, MusicLoad, testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- tags ----------------------------------------------------------------------------

// The track behind an ID3v2 tag declaring `declared` bytes (seven bits a
// byte) and holding ten.
std::vector<uint8_t> BehindTag(uint32_t declared, const std::vector<uint8_t>& mp3) {
    std::vector<uint8_t> b = {'I', 'D', '3', 4, 0, 0};
    for (int shift = 21; shift >= 0; shift -= 7) b.push_back(uint8_t((declared >> shift) & 0x7F));
    const char frame[] = "TIT2\0\0\0\0\0\0";
    b.insert(b.end(), frame, frame + 10);
    b.insert(b.end(), mp3.begin(), mp3.end());
    return b;
}

// A tag is skipped, not read: the decoder would allocate the size it
// declares before finding the file shorter.
TEST_F(MusicPlayer, TagsAreSkippedNotAllocated) {
    const std::vector<uint8_t> track = Mp3Bytes(Tone(500, 0.1));
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        bool loads;
    } cases[] = {
        {"tag that fits", BehindTag(10, track), true},
        // The track lies inside what the tag claims.
        {"tag declaring 256 MB", BehindTag(0x0FFFFFFF, track), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("sounds/tagged.mp3", c.file);
        int index = 0;
        testing::internal::CaptureStderr();
        const size_t largest = LargestAllocation([&] { index = player->LoadMp3("sounds//tagged.mp3"); });
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(index >= 0, c.loads);
        // The decoder's own buffers are far below this.
        EXPECT_LT(largest, size_t(16) << 20);
    }
}

// ---- damaged files end the track, not the program ----------------------------------

struct DamageCase {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

const DamageCase kDamageCases[] = {
    {"CutInsideAFrame", [](std::vector<uint8_t>& b) { b.resize(b.size() / 2 + 77); }},
    {"NoiseAfterTheFirstFrames",
     [](std::vector<uint8_t>& b) {
         uint32_t x = 12345;
         for (size_t i = 2000; i < b.size(); ++i) {
             x = x * 1103515245u + 12345u;
             b[i] = static_cast<uint8_t>(x >> 16);
         }
     }},
    {"ZeroedMiddle", [](std::vector<uint8_t>& b) { std::fill(b.begin() + b.size() / 3, b.begin() + 2 * b.size() / 3, 0); }},
};

class DamagedMusic : public MusicPlayer, public testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedMusic, PlaysWhatItCanThenEnds) {
    std::vector<uint8_t> bytes = Mp3Bytes(Tone(440, 0.6));
    GetParam().damage(bytes);
    WriteFile("sounds/damaged.mp3", bytes);
    ASSERT_EQ(player->LoadMp3("sounds//damaged.mp3"), 0);
    ASSERT_TRUE(RunPastTheFirstTrack()) << "the end-of-track notice never came";
    EXPECT_EQ(player->GetCurrentTrack(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedMusic, testing::ValuesIn(kDamageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a track that cannot start ----------------------------------------------------

struct RetryCase {
    const char* name;
    std::function<void()> fail;  // what keeps the track from starting
    std::function<void()> heal;  // and the end of it
};

void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

const RetryCase kRetryCases[] = {
    {"FileAwayForAWhile", [] { std::filesystem::rename("sounds/tune.mp3", "sounds/away.mp3"); },
     [] { std::filesystem::rename("sounds/away.mp3", "sounds/tune.mp3"); }},
    {"NoVoiceForAWhile", [] { audio::InjectFailure(audio::FailPoint::MusicVoice, audio::kErrOutOfMemory, 1000); },
     [] { audio::ClearFailures(); }},
};

class MusicRetry : public MusicPlayer, public testing::WithParamInterface<RetryCase> {
protected:
    // Main loop passes 30 ms apart on the os layer's counter, the clock the
    // retries go by; the mixer is not waited for.
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            player->Update();
            plat::headless::AdvanceCounter(0.03);
        }
    }
};

TEST_P(MusicRetry, IsTriedOnceASecondAndPlaysOnceItCan) {
    WriteFile("sounds/tune.mp3", Mp3Bytes(Tone(440, 3.0)));
    ASSERT_EQ(player->LoadMp3("sounds//tune.mp3"), 0);
    player->SetCurrentTrack(0);
    int opens = 0;
    audio::SetMusicOpenHook([&opens] { ++opens; });
    testing::internal::CaptureStderr();

    GetParam().fail();
    Frames(100);  // three seconds: the first try and one a second after it
    EXPECT_GE(opens, 3) << "one failure gave the track up";
    EXPECT_LE(opens, 4) << "tried more often than once a second";

    GetParam().heal();
    const int failedOpens = opens;
    Frames(100);  // the next retry plays it, and a running track is not opened again
    EXPECT_EQ(opens - failedOpens, 1);

    // One line when the track begins to fail and one when it plays again.
    std::istringstream log(testing::internal::GetCapturedStderr());
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);)
        if (line.find("tune.mp3") != std::string::npos) lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
    EXPECT_NE(lines[0].find("cannot play"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("plays again"), std::string::npos) << lines[1];
}

INSTANTIATE_TEST_SUITE_P(Cases, MusicRetry, testing::ValuesIn(kRetryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The streaming thread services a track under the track's lock, so a run
// that opened its file under that lock would hold up the music for as long
// as the file system takes. While the run opens the file, another thread
// takes the lock the way the streaming thread does.
TEST_F(MusicPlayer, ARunOpensItsFileWithoutTheTrackLock) {
    WriteFile("sounds/tune.mp3", Mp3Bytes(Tone(440, 0.5)));
    audio::MediaGraph* graph = nullptr;
    audio::MediaControl* control = nullptr;
    audio::MediaEvents* events = nullptr;
    ASSERT_EQ(audio::CreateMediaGraph(&graph), audio::kOk);
    ASSERT_EQ(graph->RenderFile(L"sounds/tune.mp3"), audio::kOk);
    ASSERT_EQ(graph->QueryControl(&control), audio::kOk);
    ASSERT_EQ(graph->QueryEvents(&events), audio::kOk);
    std::future<audio::Result> other;
    bool tookTheLock = false;
    audio::SetMusicOpenHook([&] {
        other = std::async(std::launch::async, [events] {
            int32_t code = 0;
            intptr_t param1 = 0, param2 = 0;
            return events->GetEvent(&code, &param1, &param2, 0);
        });
        // The wait only ends a hang: the lock is free at once or not until the run ends.
        tookTheLock = other.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    });
    EXPECT_EQ(control->Run(), audio::kOk);
    audio::SetMusicOpenHook({});
    EXPECT_TRUE(tookTheLock) << "the file was opened under the lock the streaming thread takes";
    ASSERT_TRUE(other.valid());
    EXPECT_EQ(other.get(), audio::kErrNoEvent);
    events->Release();
    control->Release();
    graph->Release();
}

}  // namespace

namespace {

// ---- volume and balance of a track ---------------------------------------------------

struct LevelCase {
    const char* name;
    int32_t volume;
    int32_t balance;
    bool leftHeard;
    bool rightHeard;
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

const LevelCase kLevelCases[] = {
    {"FullAndCentred", 0, 0, true, true},
    {"BalanceRightSilencesLeft", 0, 10000, false, true},
    {"BalanceLeftSilencesRight", 0, -10000, true, false},
    {"VolumeAtTheBottomIsSilence", -10000, 0, false, false},
};

class TrackLevels : public testing::TestWithParam<LevelCase> {
protected:
    ScratchDir scratch;
};

TEST_P(TrackLevels, VolumeAndBalanceReachTheMix) {
    const LevelCase& c = GetParam();
    audio::ClearFailures();
    WriteFile("sounds/tone.mp3", Mp3Bytes(Tone(500, 0.3)));
    audio::MediaGraph* graph = nullptr;
    audio::MediaControl* control = nullptr;
    audio::BasicAudio* levels = nullptr;
    ASSERT_EQ(audio::CreateMediaGraph(&graph), audio::kOk);
    ASSERT_EQ(graph->RenderFile(L"sounds/tone.mp3"), audio::kOk);
    ASSERT_EQ(graph->QueryControl(&control), audio::kOk);
    ASSERT_EQ(graph->QueryBasicAudio(&levels), audio::kOk);
    EXPECT_EQ(levels->SetVolume(c.volume), audio::kOk);
    EXPECT_EQ(levels->SetBalance(c.balance), audio::kOk);
    EXPECT_EQ(levels->SetVolume(1), audio::kErrInvalidArg);
    EXPECT_EQ(levels->SetBalance(10001), audio::kErrInvalidArg);
    control->Run();
    ASSERT_TRUE(RunForMix(0.4, [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }));
    levels->Release();
    control->Release();
    graph->Release();

    const Mix mix = ReadMix();
    const size_t n = mix.Frames();
    // Music is not placed: its two channels go to the front pair.
    const double left = mix.Power(0, 0, n), right = mix.Power(1, 0, n);
    EXPECT_EQ(left > 1000.0, c.leftHeard) << left;
    EXPECT_EQ(right > 1000.0, c.rightHeard) << right;
}

INSTANTIATE_TEST_SUITE_P(Cases, TrackLevels, testing::ValuesIn(kLevelCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
