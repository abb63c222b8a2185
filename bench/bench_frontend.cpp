// The front end's costs: start-up to the first splash frame, one menu frame,
// and saving the profile file. Real GL drawing into a hidden window, with the
// build's generated content.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/GameMain.h"
#include "app/ModuleMgr.h"
#include "app/WinMain.h"
#include "frontend/ProfileIO.h"
#include "platform/gfx/Offscreen.h"
#include "platform/os/Headless.h"
#include "platform/os/Os.h"

namespace {

namespace fs = std::filesystem;

// A folder that sees the run directory's content, so the game's logs and
// profile file stay out of it.
class RunFolder {
public:
    // Saves the current folder, then makes a fresh one named by process id under the system temp
    // folder; remove_all first clears whatever an earlier run with the same id left there.
    RunFolder() {
        m_old = fs::current_path();
        m_dir = fs::temp_directory_path() / ("krv-bench-frontend-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        // Links Visuals and sounds only when the run directory has them; a missing one is simply
        // absent here.
        for (const char* d : {"Visuals", "sounds"})
            if (fs::exists(fs::path(KRV_RUN_DIR) / d)) fs::create_directory_symlink(fs::path(KRV_RUN_DIR) / d, m_dir / d);
        fs::current_path(m_dir);
    }
    // Steps back out before deleting, so the folder being removed is never the working one.
    ~RunFolder() {
        fs::current_path(m_old);
        fs::remove_all(m_dir);
    }

private:
    fs::path m_old, m_dir;
};

bool OpenGame(benchmark::State& state) {
    // The last argument 0 keeps any value already set in the environment.
    setenv("ALSOFT_DRIVERS", "null", 0);
    std::string why;
    // GL must open before Install and the headless start-up; on failure the benchmark is skipped,
    // and the callers return at once.
    if (!plat::gfx::offscreen::Open(1024, 768, &why)) {
        state.SkipWithError(("no offscreen GL: " + why).c_str());
        return false;
    }
    plat::gfx::offscreen::Install();
    plat::OsStartup(plat::OsBackendKind::Headless);
    plat::headless::Reset();
    return true;
}

void CloseGame() {
    plat::gfx::offscreen::Uninstall();
    plat::OsShutdown();
}

// Only its address is used, as the instance handle given to MainStart.
int g_instance;

void BM_StartToFirstSplashFrame(benchmark::State& state) {
    RunFolder folder;
    if (!OpenGame(state)) return;
    for (auto _ : state) {
        // Timed: start-up plus one loop pass. Stopping and resetting the headless state are left
        // out of the timing, so every iteration starts from scratch.
        MainStart(&g_instance, 1);
        MainLoopPass();
        state.PauseTiming();
        MainStop();
        plat::headless::Reset();
        state.ResumeTiming();
    }
    CloseGame();
}
BENCHMARK(BM_StartToFirstSplashFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_MainMenuFrame(benchmark::State& state) {
    RunFolder folder;
    if (!OpenGame(state)) return;
    MainStart(&g_instance, 1);
    CGameMain::GetInstance()->SetState(GS_MAIN_MENU);
    for (auto _ : state) {
        // Each pass sees one sixtieth of a second go by on the headless clock.
        plat::headless::AdvanceCounter(1.0 / 60.0);
        MainLoopPass();
    }
    MainStop();
    CloseGame();
}
BENCHMARK(BM_MainMenuFrame)->Unit(benchmark::kMicrosecond);

void BM_SaveProfiles(benchmark::State& state) {
    RunFolder folder;
    CProfileIO* profiles = CProfileIO::GetInstance();
    // Adds range minus one profiles: none for Arg(1), 99 for Arg(100).
    for (int i = 1; i < state.range(0); ++i) profiles->AddProfile("Tolvo");
    // The result goes through DoNotOptimize so the save is not dropped.
    for (auto _ : state) benchmark::DoNotOptimize(profiles->Save("PlayerProfiles.pfl"));
    CProfileIO::Release();
}
BENCHMARK(BM_SaveProfiles)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
