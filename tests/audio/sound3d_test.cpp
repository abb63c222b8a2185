// The sound devices and the 3D sound bank, heard through the mixed file:
// where sounds come from, how they overlap, and how failures are reported.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "tests/audio/AudioTestKit.h"
#include "tests/support/ScratchDir.h"
#include "app/DS3DAudio.h"
#include "app/DirectSound.h"
#include "app/Sound3D.h"
#include "platform/os/Paths.h"
#include "platform/os/Headless.h"

namespace audio = plat::audio;
using namespace audiotest;

namespace {

// Waits until the mix has grown by this much: what was started is in it for
// at least that long, however the mixer is scheduled.
bool Hold(double seconds) {
    // Each call of the callback sleeps 5 ms. Every caller asserts on the result, so a mix that
    // never grows that far fails the test instead of being read short.
    return RunForMix(seconds, [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
}

// Indices into the four-channel mix, asserted at 119 before use: the left pair is 0 and 2, the
// right pair 1 and 3, the front pair 0 and 1, the back pair 2 and 3.
enum Channel { kFrontLeft, kFrontRight, kBackLeft, kBackRight };

// SetUp and TearDown both clear injected failures, so a failure armed by one case can never leak
// into the next, even when a case ends early on an assert.
class SoundBank : public testing::Test {
protected:
    void SetUp() override {
        // The tests assume Boxes() starts each test empty; several assert an exact box count or an
        // empty log.
        plat::headless::Reset();
        audio::ClearFailures();
    }
    void TearDown() override {
        // StopAudio checks Exists for each manager, so it does nothing for managers a test never
        // started or already released through Record.
        StopAudio();
        audio::ClearFailures();
    }

    // The module manager's start-up steps for the three sound managers.
    void StartAudio() {
        // Order matters: the holder must be initialised before the bank is handed its performance
        // and loader. If the holder fails, both are null and the bank is given nothing, as
        // SoundDeviceFailure checks.
        CDirectSound::GetInstance()->Init(nullptr);
        CDS3DAudio* holder = CDS3DAudio::GetInstance();
        holder->Init();
        bank = CSound3D::GetInstance();
        bank->Init(holder->GetPerformance(), holder->GetLoader());
    }
    // And its shutdown steps, in its order.
    void StopAudio() {
        // The bank releases its sounds before the holder, whose performance and loader it was
        // given, is shut down.
        if (CDirectSound::Exists()) {
            CDirectSound::GetInstance()->Shutdown();
            CDirectSound::Release();
        }
        if (CSound3D::Exists()) {
            CSound3D::GetInstance()->ReleaseAll();
            CSound3D::Release();
        }
        if (CDS3DAudio::Exists()) {
            CDS3DAudio::GetInstance()->Shutdown();
            CDS3DAudio::Release();
        }
        // The instance was released, so the pointer is cleared; the next StartAudio fetches a
        // fresh one.
        bank = nullptr;
    }
    // Runs the script with the sound managers up, then returns what was mixed.
    Mix Record(const std::function<void()>& script) {
        // An ASSERT inside the script only returns from the lambda, so StopAudio still runs and
        // the mix is read only after every manager has been stopped.
        StartAudio();
        script();
        StopAudio();
        return ReadMix();
    }

    static const std::vector<plat::headless::LoggedMessageBox>& Boxes() {
        return plat::headless::MessageBoxLog();
    }

    ScratchDir scratch;
    // Non-null only between StartAudio and StopAudio; tests that call Init directly use their own
    // pointer.
    CSound3D* bank = nullptr;
};

// ---- where a sound is heard --------------------------------------------------

enum class Side { Right, Left, Front, Back };

// With placed false, SetSoundPosition is never called, so the sound stays wherever the bank puts a
// new sound. The last two cases expect that to be the origin.
struct PlaceCase {
    const char* name;
    bool placed;
    float sound[3];
    float listener[3];
    Side louder;
};

// Lets gtest print the case name instead of the struct's raw bytes.
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

// Sides are taken relative to the listener. For ListenerMovedPastTheSound, the sound at z 2 minus
// the listener at z 6 gives -4, so it is behind. For a listener at (3,0,0), the origin lies at x
// -3, to the left. For a listener at (0,0,-3), the origin lies at z +3, ahead.
const PlaceCase kPlaceCases[] = {
    {"RightOfTheListener", true, {4, 0, 0}, {0, 0, 0}, Side::Right},
    {"LeftOfTheListener", true, {-4, 0, 0}, {0, 0, 0}, Side::Left},
    {"AheadAlongPlusZ", true, {0, 0, 4}, {0, 0, 0}, Side::Front},
    {"BehindAlongMinusZ", true, {0, 0, -4}, {0, 0, 0}, Side::Back},
    {"ListenerMovedPastTheSound", true, {10, 1, 2}, {10, 1, 6}, Side::Back},
    {"NeverPlacedSoundsFromTheOriginLeftOfListener", false, {}, {3, 0, 0}, Side::Left},
    {"NeverPlacedSoundsFromTheOriginAheadOfListener", false, {}, {0, 0, -3}, Side::Front},
};

class SoundPlacement : public SoundBank, public testing::WithParamInterface<PlaceCase> {};

TEST_P(SoundPlacement, LouderOnTheSideTheSoundIsOn) {
    const PlaceCase& c = GetParam();
    WriteFile("sounds/hiss.wav", WaveBytes(Noise(0.25, 8000)));
    const Mix mix = Record([&] {
        // The first sound loaded into an empty bank gets index 0; the backslash path is resolved
        // like the forward-slash ones.
        const int hiss = bank->LoadSound(L"sounds\\hiss.wav");
        ASSERT_EQ(hiss, 0);
        if (c.placed) bank->SetSoundPosition(hiss, c.sound[0], c.sound[1], c.sound[2]);
        bank->SetListenerPosition(c.listener[0], c.listener[1], c.listener[2]);
        bank->Play(hiss);
        // Held past the sound's length so the whole play is in the mix before it is read.
        ASSERT_TRUE(Hold(0.4));
    });
    ASSERT_EQ(mix.channels, 4);
    const size_t n = mix.Frames();
    // Each side sums the power of the two channels on it, over the whole mix.
    const double left = mix.Power(kFrontLeft, 0, n) + mix.Power(kBackLeft, 0, n);
    const double right = mix.Power(kFrontRight, 0, n) + mix.Power(kBackRight, 0, n);
    const double front = mix.Power(kFrontLeft, 0, n) + mix.Power(kFrontRight, 0, n);
    const double back = mix.Power(kBackLeft, 0, n) + mix.Power(kBackRight, 0, n);
    // Fails early with a clear message when the mix is silent, rather than through the ratio
    // checks below.
    ASSERT_GT(left + right, 1000.0) << "nothing was heard";
    // The louder side must carry more than twice the power of the opposite side.
    switch (c.louder) {
        case Side::Right: EXPECT_GT(right, 2 * left); break;
        case Side::Left: EXPECT_GT(left, 2 * right); break;
        case Side::Front: EXPECT_GT(front, 2 * back); break;
        case Side::Back: EXPECT_GT(back, 2 * front); break;
    }
    EXPECT_TRUE(Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, SoundPlacement, testing::ValuesIn(kPlaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoundBank, VolumeFallsWithDistanceBeyondOneUnit) {
    WriteFile("sounds/hiss.wav", WaveBytes(Noise(0.25, 8000)));
    const Mix mix = Record([&] {
        // No position check on the index: the bank is empty, so the load is expected to be index
        // 0.
        const int hiss = bank->LoadSound(L"sounds/hiss.wav");
        bank->SetListenerPosition(0, 0, 0);
        bank->SetSoundPosition(hiss, 0, 0, 1);
        bank->Play(hiss);
        // The first play must be over before the second starts, so the two never overlap in the
        // measurements.
        ASSERT_TRUE(Hold(0.45));  // past its end
        bank->SetSoundPosition(hiss, 0, 0, 4);
        bank->Play(hiss);
        ASSERT_TRUE(Hold(0.35));
    });
    // Each play measured from its own onset, wherever the second one fell.
    const size_t on = mix.Onset();
    ASSERT_LT(on, mix.Frames());
    // The search for the second onset starts only where Quiet finds silence after the first, so
    // the first play is not found again.
    const size_t again = mix.Onset(300, mix.Quiet(on, mix.Ms(20)));
    ASSERT_LT(again, mix.Frames()) << "the second play was not heard";
    // Both windows run from 20 ms to 200 ms after their own onset, skipping the attack and
    // comparing like with like.
    const double near = mix.PowerAll(on + mix.Ms(20), on + mix.Ms(200));
    const double far = mix.PowerAll(again + mix.Ms(20), again + mix.Ms(200));
    // Four units away: a quarter of the amplitude, a sixteenth of the power.
    EXPECT_NEAR(far / near, 1.0 / 16, 0.03);
}

TEST_F(SoundBank, ASoundPlayedAgainWhileSoundingOverlapsItself) {
    // Long enough that a main thread late with the second play still
    // catches the first sounding.
    const std::vector<int16_t> noise = Noise(1.0, 6000);
    WriteFile("sounds/hiss.wav", WaveBytes(noise));
    const Mix mix = Record([&] {
        const int hiss = bank->LoadSound(L"sounds/hiss.wav");
        bank->SetListenerPosition(0, 0, 0);
        bank->Play(hiss);
        ASSERT_TRUE(Hold(0.15));
        bank->Play(hiss);
        ASSERT_TRUE(Hold(1.2));  // past the end of the second
    });
    // The first play from the onset, the second back from where the sound
    // ends: both last the sound's length.
    const size_t on = mix.Onset();
    // The end of the mix belongs to the second play, which finishes last.
    const size_t end = mix.End();
    ASSERT_LT(on, mix.Frames());
    // At least 50 ms of silence must follow, or the second play may have been cut off by the end
    // of the recording.
    ASSERT_LT(end + mix.Ms(50), mix.Frames()) << "the second play was cut off";
    const size_t length = noise.size();
    ASSERT_GT(end, on + length + mix.Ms(100)) << "no second play began after the first";
    // The second play's start is found backwards from the end, taking it to last exactly length
    // frames like the first.
    const size_t again = end - length;
    // Requires at least 140 ms of overlap, so the both window, trimmed by 20 ms at each end, still
    // spans at least 100 ms.
    ASSERT_LT(again + mix.Ms(140), on + length) << "the second play came too late to overlap the first";
    // one holds the first play alone, both holds the two together, and secondAlone is measured
    // after the first has ended.
    const double one = mix.PowerAll(on + mix.Ms(20), again);
    const double both = mix.PowerAll(again + mix.Ms(20), on + length - mix.Ms(20));
    const double secondAlone = mix.PowerAll(on + length + mix.Ms(20), end - mix.Ms(20));
    // Two unrelated stretches of noise add their power.
    EXPECT_GT(both / one, 1.6);
    EXPECT_NEAR(secondAlone / one, 1.0, 0.4);
}

// ---- indices, an empty bank, a missing holder ----------------------------------

TEST_F(SoundBank, IndicesOutsideTheBankAndAnEmptyBankDoNothing) {
    WriteFile("sounds/click.wav", WaveBytes(Tone(1000, 0.1)));
    const Mix mix = Record([&] {
        // Listener placement with no sounds loaded must neither fail nor show a box.
        bank->SetListenerPosition(1, 2, 3);  // no sound loaded yet
        ASSERT_EQ(bank->LoadSound(L"sounds/click.wav"), 0);
        // Only index 0 exists: -1 is negative, 1 is just past the end and 7 is far beyond.
        for (int index : {-1, 1, 7}) {
            bank->SetSoundPosition(index, 1, 1, 1);
            bank->Play(index);
        }
        ASSERT_TRUE(Hold(0.2));
        EXPECT_EQ(bank->GetCount(), 1);
    });
    EXPECT_TRUE(Boxes().empty());
    // Onset equals Frames when no onset was found. Index 0 was never played, so the mix must be
    // silent.
    EXPECT_EQ(mix.Onset(), mix.Frames()) << "something was played";
}

TEST_F(SoundBank, WithoutTheHolderNothingLoadsAndNothingIsReported) {
    WriteFile("sounds/click.wav", WaveBytes(Tone(1000, 0.1)));
    // There is no StartAudio here: the bank is created alone, and TearDown's StopAudio still
    // releases it because CSound3D::Exists is true.
    CSound3D* lone = CSound3D::GetInstance();
    lone->Init(nullptr, nullptr);
    EXPECT_EQ(lone->LoadSound(L"sounds/click.wav"), -1);
    lone->Play(0);
    lone->SetListenerPosition(0, 0, 0);
    EXPECT_EQ(lone->GetCount(), 0);
    EXPECT_TRUE(Boxes().empty());
}

// ---- a failing load empties the bank -------------------------------------------

struct LoadFailCase {
    const char* name;
    // Runs after three good loads and arms the failure or writes the bad file for this case.
    std::function<void()> arrange;
    const wchar_t* path;
    audio::Result expected;
};

void PrintTo(const LoadFailCase& c, std::ostream* os) { *os << c.name; }

// The injected cases load the good file, so only the injected step can fail.
const LoadFailCase kLoadFailCases[] = {
    {"MissingFile", [] {}, L"sounds\\missing.wav", audio::kErrFileNotFound},
    {"NotAWaveFile",
     [] { WriteFile("sounds/junk.wav", std::vector<uint8_t>(300, 0x5A)); },
     L"sounds\\junk.wav", audio::kErrBadWave},
    {"StereoCannotBePositioned",
     [] { WriteFile("sounds/wide.wav", WaveBytes(Tone(500, 0.1), 2)); },
     L"sounds\\wide.wav", audio::kErrNotMono},
    {"UnsupportedSampleSize",
     [] { WriteFile("sounds/deep.wav", WaveBytes(Tone(500, 0.1), 1, 24)); },
     L"sounds\\deep.wav", audio::kErrUnsupportedWave},
    {"HandingToTheMixerFails",
     [] { audio::InjectFailure(audio::FailPoint::Download, audio::kErrOutOfMemory); },
     L"sounds\\good.wav", audio::kErrOutOfMemory},
    {"SettingRepeatsFails",
     [] { audio::InjectFailure(audio::FailPoint::SetRepeats, audio::kErrFail); },
     L"sounds\\good.wav", audio::kErrFail},
    {"NoAudioPath",
     [] { audio::InjectFailure(audio::FailPoint::CreateAudioPath, audio::kErrOutOfMemory); },
     L"sounds\\good.wav", audio::kErrOutOfMemory},
    {"NoBuffer",
     [] { audio::InjectFailure(audio::FailPoint::GetBuffer3D, audio::kErrNoInterface); },
     L"sounds\\good.wav", audio::kErrNoInterface},
    {"NoListener",
     [] { audio::InjectFailure(audio::FailPoint::GetListener, audio::kErrNoInterface); },
     L"sounds\\good.wav", audio::kErrNoInterface},
};

class SoundLoadFailure : public SoundBank, public testing::WithParamInterface<LoadFailCase> {};

TEST_P(SoundLoadFailure, ReportsEmptiesTheBankAndStartsAgainAtZero) {
    const LoadFailCase& c = GetParam();
    WriteFile("sounds/good.wav", WaveBytes(Tone(700, 0.05)));
    StartAudio();
    // Paths reach their file whatever the separators and letter case.
    EXPECT_EQ(bank->LoadSound(L"sounds\\good.wav"), 0);
    EXPECT_EQ(bank->LoadSound(L"SOUNDS//Good.WAV"), 1);
    EXPECT_EQ(bank->LoadSound(L"sounds/good.wav"), 2);
    ASSERT_TRUE(Boxes().empty());

    c.arrange();
    EXPECT_EQ(bank->LoadSound(c.path), -1);
    // Exactly one box per failed load, captioned with the error's name.
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].caption, audio::ErrorName(c.expected));
    // The box names the file that failed.
    EXPECT_EQ(Boxes()[0].text,
              "Sound file \"" + plat::WideToUtf8(c.path) + "\": " + audio::ErrorDescription(c.expected));
    // The whole bank is emptied, not only the sound that failed.
    EXPECT_EQ(bank->GetCount(), 0);
    bank->Play(1);  // an index handed out before names nothing now

    // Without clearing, the armed failure could hit the reload as well.
    audio::ClearFailures();
    // Indices restart at 0 after the bank is emptied.
    EXPECT_EQ(bank->LoadSound(L"sounds\\good.wav"), 0);
    // Still one box: neither the stale Play(1) nor the reload reported anything.
    EXPECT_EQ(Boxes().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SoundLoadFailure, testing::ValuesIn(kLoadFailCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoundBank, FailingToPlaceASoundOrTheListenerEmptiesTheBank) {
    WriteFile("sounds/good.wav", WaveBytes(Tone(700, 0.05)));
    StartAudio();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(bank->LoadSound(L"sounds/good.wav"), i);
    audio::InjectFailure(audio::FailPoint::SetBufferPosition, audio::kErrInvalidArg);
    bank->SetSoundPosition(1, 5, 5, 5);
    // A failed placement reports like a failed load and also empties the bank.
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].caption, audio::ErrorName(audio::kErrInvalidArg));
    EXPECT_EQ(bank->GetCount(), 0);

    for (int i = 0; i < 3; ++i) ASSERT_EQ(bank->LoadSound(L"sounds/good.wav"), i);
    // The listener is reached through each sound in turn; the second fails.
    audio::InjectFailure(audio::FailPoint::GetListener, audio::kErrNoInterface, 1, 1);
    bank->SetListenerPosition(1, 2, 3);
    // The earlier box plus exactly one new one.
    ASSERT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(Boxes()[1].caption, audio::ErrorName(audio::kErrNoInterface));
    EXPECT_EQ(bank->GetCount(), 0);
}

// ---- the sound device and the DirectMusic holder ---------------------------------

struct DeviceFailCase {
    const char* name;
    audio::FailPoint point;
    audio::Result code;
    int times;
    audio::Result expected;
    // NoSoundHardware fails OpenDevice twice and expects two boxes. The other cases fail once and
    // expect one box.
    size_t boxes;  // one per failing manager
};

void PrintTo(const DeviceFailCase& c, std::ostream* os) { *os << c.name; }

const DeviceFailCase kDeviceFailCases[] = {
    {"NoSoundHardware", audio::FailPoint::OpenDevice, audio::kErrNoDevice, 2, audio::kErrNoDevice, 2},
    {"ComponentsDoNotStart", audio::FailPoint::StartComponents, audio::kErrFail, 1, audio::kErrFail, 1},
    {"NoLoader", audio::FailPoint::CreateLoader, audio::kErrOutOfMemory, 1, audio::kErrOutOfMemory, 1},
    {"NoPerformance", audio::FailPoint::CreatePerformance, audio::kErrOutOfMemory, 1, audio::kErrOutOfMemory, 1},
    {"MixerDoesNotStart", audio::FailPoint::InitAudio, audio::kErrNoDevice, 1, audio::kErrNoDevice, 1},
};

class SoundDeviceFailure : public SoundBank, public testing::WithParamInterface<DeviceFailCase> {};

TEST_P(SoundDeviceFailure, ReportsAndTheGameGoesOnSilently) {
    const DeviceFailCase& c = GetParam();
    WriteFile("sounds/good.wav", WaveBytes(Tone(700, 0.05)));
    const int componentsBefore = audio::ComponentStartCount();
    audio::InjectFailure(c.point, c.code, c.times);
    StartAudio();
    ASSERT_EQ(Boxes().size(), c.boxes);
    for (const auto& box : Boxes()) {
        EXPECT_EQ(box.caption, audio::ErrorName(c.expected));
        EXPECT_EQ(box.text, audio::ErrorDescription(c.expected));
    }
    CDS3DAudio* holder = CDS3DAudio::GetInstance();
    EXPECT_EQ(holder->GetPerformance(), nullptr);
    EXPECT_EQ(holder->GetLoader(), nullptr);
    // A failed start leaves the component start count where it was before StartAudio.
    EXPECT_EQ(audio::ComponentStartCount(), componentsBefore);
    // The bank got nothing to work with: it loads nothing and says nothing.
    EXPECT_EQ(bank->LoadSound(L"sounds/good.wav"), -1);
    bank->Play(0);
    // Loading and playing with null performance and loader add no boxes.
    EXPECT_EQ(Boxes().size(), c.boxes);
}

INSTANTIATE_TEST_SUITE_P(Cases, SoundDeviceFailure, testing::ValuesIn(kDeviceFailCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoundBank, HolderEndsComponentUseOnceThoughShutDownTwice) {
    // This extra start is balanced by StopComponents at 366.
    ASSERT_EQ(audio::StartComponents(), audio::kOk);  // someone else's use on this thread
    StartAudio();
    EXPECT_NE(CDS3DAudio::GetInstance()->GetPerformance(), nullptr);
    // The holder's own start brings the count to 2.
    EXPECT_EQ(audio::ComponentStartCount(), 2);
    CDS3DAudio::GetInstance()->Shutdown();
    EXPECT_EQ(CDS3DAudio::GetInstance()->GetPerformance(), nullptr);
    EXPECT_EQ(audio::ComponentStartCount(), 1);
    CDS3DAudio::Release();  // its destructor shuts down again
    // The second shutdown, in the destructor, does not end the component use again; the count
    // stays at 1.
    EXPECT_EQ(audio::ComponentStartCount(), 1);
    audio::StopComponents();
    EXPECT_TRUE(Boxes().empty());
}

}  // namespace
