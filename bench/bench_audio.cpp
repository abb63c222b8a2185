// Sound cost per frame while music streams and eight effects sound: the game
// thread's calls alone, and all threads of the process (mixer and streaming
// included) at 60 frames a second. OpenAL Soft mixes into its null device.
#include <benchmark/benchmark.h>
#include <lame/lame.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/DS3DAudio.h"
#include "app/DirectShow.h"
#include "app/DirectSound.h"
#include "app/Sound3D.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 44100;
constexpr int kEffects = 8;

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

void Put(std::vector<uint8_t>& v, uint32_t x, int bytes) {
    for (int i = 0; i < bytes; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

std::vector<uint8_t> NoiseWave(double seconds, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(-6000, 6000);
    const uint32_t frames = static_cast<uint32_t>(seconds * kRate);
    std::vector<uint8_t> out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    Put(out, 36 + frames * 2, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put(out, 16, 4);
    Put(out, 1, 2);
    Put(out, 1, 2);
    Put(out, kRate, 4);
    Put(out, kRate * 2, 4);
    Put(out, 2, 2);
    Put(out, 16, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    Put(out, frames * 2, 4);
    for (uint32_t i = 0; i < frames; ++i) Put(out, static_cast<uint16_t>(value(random)), 2);
    return out;
}

std::vector<uint8_t> ToneMp3(double seconds) {
    std::vector<int16_t> pcm(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>(9000 * std::sin(2 * std::numbers::pi * (220.0 + (i / kRate) * 55.0) * i / kRate));
    lame_global_flags* lame = lame_init();
    lame_set_in_samplerate(lame, kRate);
    lame_set_num_channels(lame, 2);
    lame_set_brate(lame, 128);
    lame_init_params(lame);
    std::vector<uint8_t> out(pcm.size() * 5 / 4 + 7200);
    const int n = lame_encode_buffer(lame, pcm.data(), pcm.data(), static_cast<int>(pcm.size()), out.data(),
                                     static_cast<int>(out.size()));
    const int tail = lame_encode_flush(lame, out.data() + n, static_cast<int>(out.size()) - n);
    lame_close(lame);
    out.resize(static_cast<size_t>(n + tail));
    return out;
}

// The sound managers up as the module manager starts them, with a battle's
// worth of effects loaded and the music running; a scratch folder holds the files.
class AudioScene {
public:
    AudioScene() {
        std::string pattern = (fs::temp_directory_path() / "krv-bench-audio-XXXXXX").string();
        m_dir = mkdtemp(pattern.data());
        std::ofstream(m_dir / "alsoft.conf") << "[general]\ndrivers = null\nchannels = stereo\nfrequency = 44100\n";
        setenv("ALSOFT_CONF", (m_dir / "alsoft.conf").c_str(), 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        m_previous = fs::current_path();
        fs::current_path(m_dir);
        fs::create_directories("sounds");
        for (int i = 0; i < kEffects; ++i) WriteBytes("sounds/effect" + std::to_string(i) + ".wav", NoiseWave(0.5, i + 1));
        WriteBytes("sounds/theme.mp3", ToneMp3(60.0));

        CDirectSound::GetInstance()->Init(nullptr);
        CDS3DAudio::GetInstance()->Init();
        m_bank = CSound3D::GetInstance();
        m_bank->Init(CDS3DAudio::GetInstance()->GetPerformance(), CDS3DAudio::GetInstance()->GetLoader());
        for (int i = 0; i < kEffects; ++i)
            m_bank->LoadSound((L"sounds/effect" + std::to_wstring(i) + L".wav").c_str());
        m_music = CDirectShow::GetInstance();
        m_music->Init();
        m_music->SetCurrentTrack(m_music->LoadMp3("sounds//theme.mp3"));
        m_music->Update();
    }
    ~AudioScene() {
        CDirectShow::GetInstance()->Shutdown();
        CDirectShow::Release();
        CDirectSound::GetInstance()->Shutdown();
        CDirectSound::Release();
        CSound3D::GetInstance()->ReleaseAll();
        CSound3D::Release();
        CDS3DAudio::GetInstance()->Shutdown();
        CDS3DAudio::Release();
        fs::current_path(m_previous);
        fs::remove_all(m_dir);
    }
    bool Ready() const { return m_bank->GetCount() == kEffects && m_music->GetTrackCount() == 1; }

    // One frame's sound work: the music update and the positioned effects,
    // each restarted so that all eight keep sounding (each lasts 30 frames);
    // or, in the worst case, all eight placed and started in this one frame.
    void Frame(int frame, bool allStart = false) {
        m_music->Update();
        const float t = frame * 0.016f;
        for (int i = 0; i < kEffects; ++i) {
            if (!allStart && (frame + i * 4) % 30 != 0) continue;
            m_bank->SetSoundPosition(i, 3.0f * std::cos(t + i), 1.0f, 3.0f * std::sin(t + i));
            m_bank->SetListenerPosition(std::sin(t), 0.0f, std::cos(t));
            m_bank->Play(i);
        }
    }

private:
    fs::path m_dir, m_previous;
    CSound3D* m_bank = nullptr;
    CDirectShow* m_music = nullptr;
};

// The game thread's cost alone, frames back to back.
void BM_AudioFrameGameThread(benchmark::State& state) {
    AudioScene scene;
    if (!scene.Ready()) {
        state.SkipWithError("sound set-up failed");
        return;
    }
    int frame = 0;
    for (auto _ : state) scene.Frame(frame++);
}
BENCHMARK(BM_AudioFrameGameThread)->Unit(benchmark::kMicrosecond);

// The game thread in a frame where all eight effects are placed and started.
void BM_AudioFrameAllEightStart(benchmark::State& state) {
    AudioScene scene;
    if (!scene.Ready()) {
        state.SkipWithError("sound set-up failed");
        return;
    }
    int frame = 0;
    for (auto _ : state) scene.Frame(frame++, true);
}
BENCHMARK(BM_AudioFrameAllEightStart)->Unit(benchmark::kMicrosecond);

// Every thread of the process, paced at 60 frames a second: CPU per frame is
// the whole cost of sound beside the 16.7 ms budget.
void BM_AudioFrameWholeProcessAt60Hz(benchmark::State& state) {
    AudioScene scene;
    if (!scene.Ready()) {
        state.SkipWithError("sound set-up failed");
        return;
    }
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::microseconds(16667);
    auto next = Clock::now();
    int frame = 0;
    for (auto _ : state) {
        scene.Frame(frame++);
        next += period;
        std::this_thread::sleep_until(next);
    }
}
BENCHMARK(BM_AudioFrameWholeProcessAt60Hz)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(300);

}  // namespace
