// Network play's costs: the battle start (from the loading image to the first
// battle frame, real GL drawing into a hidden window, the build's content, a
// hosted session), and a location from one station applied on the other over
// loopback (the other station is a forked child that echoes it back).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/GameMain.h"
#include "app/ModuleMgr.h"
#include "app/WinMain.h"
#include "net/KestrivalNamespace.h"
#include "net/NetClasses.h"
#include "net/NetworkMgr.h"
#include "platform/gfx/Offscreen.h"
#include "platform/netkit/Discovery.h"
#include "platform/netkit/Log.h"
#include "platform/os/Headless.h"
#include "platform/os/Os.h"

namespace {

namespace fs = std::filesystem;

class RunFolder {
public:
    RunFolder() {
        m_old = fs::current_path();
        m_dir = fs::temp_directory_path() / ("krv-bench-netplay-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        for (const char* d : {"Visuals", "sounds"})
            if (fs::exists(fs::path(KRV_RUN_DIR) / d)) fs::create_directory_symlink(fs::path(KRV_RUN_DIR) / d, m_dir / d);
        fs::current_path(m_dir);
    }
    ~RunFolder() {
        fs::current_path(m_old);
        fs::remove_all(m_dir);
    }

private:
    fs::path m_old, m_dir;
};

netkit::KitOptions Options(uint16_t port) {
    netkit::KitOptions o;
    o.loopbackOnly = true;
    o.discoveryPort = port;
    return o;
}

int g_instance;

void BM_BattleStartToFirstFrame(benchmark::State& state) {
    RunFolder folder;
    setenv("ALSOFT_DRIVERS", "null", 0);
    std::string why;
    if (!plat::gfx::offscreen::Open(1024, 768, &why)) {
        state.SkipWithError(("no offscreen GL: " + why).c_str());
        return;
    }
    plat::gfx::offscreen::Install();
    plat::OsStartup(plat::OsBackendKind::Headless);
    plat::headless::Reset();
    netkit::SetLogSink([](const std::string&) {});
    CNetworkMgr::SetKitOptions(Options(netkit::FreeLoopbackPort()));
    MainStart(&g_instance, 1);
    CGameMain* game = CGameMain::GetInstance();
    CNetworkMgr* net = CNetworkMgr::Get();
    if (!net || !net->Connect("KestrivalTest", true)) {
        state.SkipWithError("no session");
    } else {
        if (NetObject* own = net->GetLocalPlayer()) own->Init(1);
        for (auto _ : state) {
            game->SetState(GS_BATTLE_INIT);
            plat::headless::AdvanceCounter(1.0 / 60.0);
            MainLoopPass();  // the loading image, then the battle's objects
            plat::headless::AdvanceCounter(1.0 / 60.0);
            MainLoopPass();  // the first battle frame
            state.PauseTiming();
            if (game->GetState() != GS_BATTLE) state.SkipWithError("not in battle");
            game->ShutdownBattle();
            state.ResumeTiming();
        }
    }
    MainStop();
    plat::gfx::offscreen::Uninstall();
    plat::OsShutdown();
    CNetworkMgr::SetKitOptions({});
}
BENCHMARK(BM_BattleStartToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// The other station: joins and sends back, through its own player object,
// every location that the host's object carries.
pid_t StartEcho(uint16_t port) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    netkit::SetLogSink([](const std::string&) {});
    netkit::Kit kit(&InitKestrivalNetworking, Options(port));
    netkit::StationUrl url;
    if (!kit.FindSession("KestrivalTest", url, port, 5000) || !kit.JoinSession(url)) _exit(1);
    NetObject* own = NetObject::Create(-1);
    own->Publish(-1);
    float last = 0.0f;
    for (;;) {
        kit.WaitForIncoming(5);
        kit.Dispatch();
        if (!kit.InSession()) _exit(0);
        for (netkit::Selection<NetObject> it; !it.EndReached(); ++it) {
            if (!(*it)->IsADuplica() || (*it)->dsLoc._41 == last) continue;
            last = (*it)->dsLoc._41;
            own->dsLoc = (*it)->dsLoc;
            own->Update();
            kit.Flush();
        }
    }
}

// A location pushed here (reliable, as every battle frame's last network
// step sends it), applied by the other station and sent back at once: half
// the time is one way. frames_at_60: the one-way time in frames of 1/60 s.
void BM_LocationRoundTrip(benchmark::State& state) {
    netkit::SetLogSink([](const std::string&) {});
    const uint16_t port = netkit::FreeLoopbackPort();
    // Forked before this process has a kit and its thread.
    const pid_t peer = StartEcho(port);
    auto kit = std::make_unique<netkit::Kit>(&InitKestrivalNetworking, Options(port));
    NetObject* own = nullptr;
    NetObject* other = nullptr;
    if (kit->CreateSession("KestrivalTest")) {
        own = NetObject::Create(-1);
        own->Publish(-1);
        for (int i = 0; i < 800 && !other; ++i) {
            kit->WaitForIncoming(10);
            kit->Dispatch();
            for (netkit::Selection<NetObject> it; !it.EndReached(); ++it)
                if ((*it)->IsADuplica()) other = *it;
        }
    }
    if (!other) {
        state.SkipWithError("no peer");
    } else {
        float x = 0.0f;
        int lost = 0;
        double totalMs = 0;
        for (auto _ : state) {
            own->dsLoc._41 = x += 1.0f;
            const auto t0 = std::chrono::steady_clock::now();
            own->Update();
            // As the game does once its frame made its pushes.
            if (state.range(0)) kit->Flush();
            const auto end = t0 + std::chrono::seconds(1);
            while (other->dsLoc._41 != x && std::chrono::steady_clock::now() < end) {
                kit->WaitForIncoming(1);
                kit->Dispatch();
            }
            totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            lost += other->dsLoc._41 != x;
        }
        const double oneWay = totalMs / 2.0 / static_cast<double>(state.iterations());
        state.counters["one_way_ms"] = oneWay;
        state.counters["frames_at_60"] = oneWay / (1000.0 / 60.0);
        state.counters["lost"] = lost;
    }
    kit.reset();
    kill(peer, SIGKILL);
    int status;
    waitpid(peer, &status, 0);
}
// Argument 1: the frame's pushes flushed at once; 0: left to the kit's tick.
BENCHMARK(BM_LocationRoundTrip)->Arg(0)->Arg(1)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

// Bytes of the datasets pushed so far, by the kit's counters of each type.
double DataSetBytesSent() {
    double bytes = 0;
    for (const auto& [counters, size] : {std::pair{&Loc::Counters(), Loc::kSize}, {&States::Counters(), States::kSize},
                                         {&Health::Counters(), Health::kSize}, {&Effect::Counters(), Effect::kSize},
                                         {&NetMatrix::Counters(), NetMatrix::kSize},
                                         {&TextLine::Counters(), TextLine::kSize}})
        bytes += static_cast<double>(counters->Sent()) * size;
    return bytes;
}

// The host's real battle frames against a joined station: the UDP payload
// bytes the kit sends per frame against the dataset bytes they carry.
void BM_HostBattleFrameWireBytes(benchmark::State& state) {
    RunFolder folder;
    setenv("ALSOFT_DRIVERS", "null", 0);
    netkit::SetLogSink([](const std::string&) {});
    const uint16_t port = netkit::FreeLoopbackPort();
    // Forked before this process has a kit; it keeps searching until the session exists.
    const pid_t peer = StartEcho(port);
    std::string why;
    if (!plat::gfx::offscreen::Open(1024, 768, &why)) {
        state.SkipWithError(("no offscreen GL: " + why).c_str());
        kill(peer, SIGKILL);
        waitpid(peer, nullptr, 0);
        return;
    }
    plat::gfx::offscreen::Install();
    plat::OsStartup(plat::OsBackendKind::Headless);
    plat::headless::Reset();
    CNetworkMgr::SetKitOptions(Options(port));
    MainStart(&g_instance, 1);
    CGameMain* game = CGameMain::GetInstance();
    CNetworkMgr* net = CNetworkMgr::Get();
    bool joined = false;
    if (net && net->Connect("KestrivalTest", true)) {
        net->GetLocalPlayer()->Init(1);
        game->SetState(GS_LOBBY);
        for (int i = 0; i < 600 && !joined; ++i) {
            plat::headless::AdvanceCounter(1.0 / 60.0);
            MainLoopPass();
            for (netkit::Selection<NetObject> it; !it.EndReached(); ++it) joined |= (*it)->IsADuplica();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (!joined) {
        state.SkipWithError("no peer");
    } else {
        game->SetState(GS_BATTLE_INIT);
        MainLoopPass();
        for (int i = 0; i < 5; ++i) MainLoopPass();
        const netkit::KitStats before = netkit::Kit::Get()->Stats();
        const double datasetsBefore = DataSetBytesSent();
        for (auto _ : state) {
            plat::headless::AdvanceCounter(1.0 / 60.0);
            MainLoopPass();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const netkit::KitStats after = netkit::Kit::Get()->Stats();
        const double frames = static_cast<double>(state.iterations());
        const double wire = static_cast<double>(after.wireBytesSent - before.wireBytesSent) / frames;
        const double datasets = (DataSetBytesSent() - datasetsBefore) / frames;
        const double datagrams = static_cast<double>(after.datagramsSent - before.datagramsSent) / frames;
        state.counters["crates"] = g_nCrateCount;
        state.counters["dataset_bytes"] = datasets;
        state.counters["wire_bytes"] = wire;
        state.counters["datagrams"] = datagrams;
        state.counters["ratio"] = wire / datasets;
        state.counters["ratio_with_ip_udp"] = (wire + 28 * datagrams) / datasets;
    }
    MainStop();
    plat::gfx::offscreen::Uninstall();
    plat::OsShutdown();
    CNetworkMgr::SetKitOptions({});
    kill(peer, SIGKILL);
    waitpid(peer, nullptr, 0);
}
BENCHMARK(BM_HostBattleFrameWireBytes)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
