// The battle's frame rate against the least any program could spend on the
// same pixels. The game runs a real battle (the warehouse, the crates, the
// fire, bursts of sparks, both fighters, the HUD) with its 1024 x 768 back
// buffer on real GL, presenting into a shown window that covers the screen
// as the game's full-screen one does (on a 1280 x 1024 screen the frame is
// drawn at 1280 x 960), hosting a session whose other station is a forked
// child; one of its frames is captured and replayed by the minimal GL
// program in the same run, into the same window. Both sides are pinned to two cores and
// llvmpipe to two threads, so the figures are those of a small machine. The
// peer is no part of either figure: it runs on a core of its own, or, when
// there is no other core, the replay runs beside it too, so that both sides
// share the measured cores with it alike. The output says which, and says
// when there is no display: SDL's offscreen driver then stands in, whose swap
// waits for nothing, so the figures are not a player's frame rate.
//
// BM_BattleFrame: one main-loop pass of the battle (game logic, network
// exchange, drawing, present). BM_BattleFrameReplay: the captured frame,
// drawn and presented by the minimal program; its counters put the two side
// by side (ratio: the game's frame rate over the replay's).
#include <benchmark/benchmark.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/GameMain.h"
#include "app/ModuleMgr.h"
#include "app/WinMain.h"
#include "net/KestrivalNamespace.h"
#include "net/NetClasses.h"
#include "net/NetworkMgr.h"
#include "platform/gfx/Capture.h"
#include "platform/gfx/Offscreen.h"
#include "platform/netkit/Discovery.h"
#include "platform/netkit/Log.h"
#include "platform/os/Headless.h"
#include "platform/os/Os.h"
#include "render/ParticleManager.h"

namespace {

namespace fs = std::filesystem;
namespace cap = plat::gfx::capture;

// Two cores, before any thread of the GL library exists, and the first
// other core this process may use, for the peer (-1: there is none).
struct TwoCores {
    TwoCores() {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
            cpu_set_t two;
            CPU_ZERO(&two);
            for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE; ++cpu) {
                if (!CPU_ISSET(cpu, &allowed)) continue;
                if (taken < 2) {
                    CPU_SET(cpu, &two);
                    if (taken++) measured += ',';
                    measured += std::to_string(cpu);
                } else if (peerCore < 0) {
                    peerCore = cpu;
                }
            }
            sched_setaffinity(0, sizeof two, &two);
        }
        setenv("LP_NUM_THREADS", "2", 1);
        setenv("ALSOFT_DRIVERS", "null", 0);
    }
    std::string measured;
    int peerCore = -1;
} g_twoCores;

// Where the peer runs, for the output.
std::string PeerArrangement() {
    if (g_twoCores.peerCore >= 0)
        return "on cpu " + std::to_string(g_twoCores.peerCore) + ", apart from the measured cpus " +
               g_twoCores.measured;
    return "on the measured cpus " + g_twoCores.measured +
           " (no other cpu): the replay runs beside it, the game idle in its session";
}

constexpr const char* kNoDisplay =
    "none: SDL's offscreen driver, whose swap waits for nothing; not a player's frame rate";

// What the output says beside each figure of the battle and its replay.
std::string Label() {
    std::string label = g_twoCores.peerCore >= 0 ? "peer on cpu " + std::to_string(g_twoCores.peerCore)
                                                 : "peer on the measured cpus";
    if (plat::gfx::offscreen::WithoutDisplay()) label += "; no display: no real swap, not a player's frame rate";
    return label;
}

class RunFolder {
public:
    RunFolder() {
        m_old = fs::current_path();
        m_dir = fs::temp_directory_path() / ("krv-bench-battle-" + std::to_string(::getpid()));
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

constexpr const char* kSession = "KestrivalBench";
constexpr int kWarmFrames = 180;   // the fire at full height, the pools of sparks in use
constexpr int kSparkPeriod = 10;   // frames between two bursts of sparks
constexpr double kFrameSeconds = 1.0 / 60.0;

// The host's fighter stands at (20, 0, 1.1) looking along its camera, whose
// yaw starts at 3.15. The mouse turns it to 5.0, towards the fire at
// (-27, 5, 15); the peer's fighter stands 4 units down that line facing the
// host, and the sparks fly between the two, where blades would meet.
constexpr int kTurnMouseUnits = 370;  // (5.0 - 3.15) / 0.005 per mouse unit
constexpr float kLookX = -0.958f, kLookZ = 0.285f;
constexpr float kHostX = 20.0f, kHostZ = 1.1f;

// The other station: joins with the second fighter and answers the
// exchanges until the session ends.
pid_t StartPeer(uint16_t port) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // Its own core, before its network thread starts and takes the affinity
    // over; a peer that cannot have it does not join, rather than run on the
    // measured cores unsaid.
    if (g_twoCores.peerCore >= 0) {
        cpu_set_t own;
        CPU_ZERO(&own);
        CPU_SET(g_twoCores.peerCore, &own);
        if (sched_setaffinity(0, sizeof own, &own) != 0) _exit(1);
    }
    netkit::SetLogSink([](const std::string&) {});
    netkit::Kit kit(&InitKestrivalNetworking, Options(port));
    netkit::StationUrl url;
    // The host offers the session once the game has loaded, which takes
    // seconds on a busy machine.
    if (!kit.FindSession(kSession, url, port, 30000) || !kit.JoinSession(url)) _exit(1);
    NetObject* own = NetObject::Create(-1);
    own->Init(2);
    own->dsLoc._41 = kHostX + 4.0f * kLookX;
    own->dsLoc._42 = 0.0f;
    own->dsLoc._43 = kHostZ + 4.0f * kLookZ;
    own->dsLoc._31 = -kLookX;
    own->dsLoc._32 = 0.0f;
    own->dsLoc._33 = -kLookZ;
    own->Publish(-1);
    for (;;) {
        kit.WaitForIncoming(5);
        kit.Dispatch();
        if (!kit.InSession()) _exit(0);
        own->Update();
    }
}

int g_instance;

// The game hosting a battle against the forked peer; frames on a virtual
// clock of 1/60 s each, sparks at the fire's crate stack every few frames.
class Battle {
public:
    bool Start(benchmark::State& state, bool capture) {
        netkit::SetLogSink([](const std::string&) {});
        const uint16_t port = netkit::FreeLoopbackPort();
        m_peer = StartPeer(port);
        std::string why;
        if (!plat::gfx::offscreen::OpenFullScreen(&why)) {
            state.SkipWithError(("no offscreen GL: " + why).c_str());
            return false;
        }
        plat::gfx::offscreen::Install();
        if (capture) cap::Install();
        plat::OsStartup(plat::OsBackendKind::Headless);
        plat::headless::Reset();
        CNetworkMgr::SetKitOptions(Options(port));
        MainStart(&g_instance, 1);
        m_started = true;
        m_game = CGameMain::GetInstance();
        CNetworkMgr* net = CNetworkMgr::Get();
        if (!net || !net->Connect(kSession, true)) {
            state.SkipWithError("no session");
            return false;
        }
        if (NetObject* own = net->GetLocalPlayer()) own->Init(1);
        // The peer's player object, before the battle starts.
        bool peerSeen = false;
        for (int i = 0; i < 500 && !peerSeen; ++i) {
            Pass();
            for (netkit::Selection<NetObject> it; !it.EndReached(); ++it) peerSeen |= (*it)->IsADuplica();
            if (!peerSeen) usleep(5000);
        }
        if (!peerSeen) {
            state.SkipWithError("the peer did not join");
            return false;
        }
        m_game->SetState(GS_BATTLE_INIT);
        for (int i = 0; i < kWarmFrames; ++i) {
            if (i == 2) plat::headless::MouseMove(kTurnMouseUnits, 0);
            Frame();
        }
        if (m_game->GetState() != GS_BATTLE) {
            state.SkipWithError("not in battle");
            return false;
        }
        return true;
    }
    void Frame() {
        if (m_frame++ % kSparkPeriod == 0)
            if (CParticleManager* particles = CParticleManager::Get())
                particles->SpawnSparks(kHostX + 2.0f * kLookX, 1.5f, kHostZ + 2.0f * kLookZ);
        Pass();
    }
    void Stop() {
        if (m_started) MainStop();
        m_started = false;
        cap::Uninstall();
        plat::gfx::offscreen::Uninstall();
        plat::OsShutdown();
        CNetworkMgr::SetKitOptions({});
        if (m_peer > 0) {
            kill(m_peer, SIGKILL);
            int status;
            waitpid(m_peer, &status, 0);
        }
        m_peer = -1;
    }
    ~Battle() { Stop(); }
    bool PeerRunning() {
        if (m_peer > 0 && waitpid(m_peer, nullptr, WNOHANG) != 0) m_peer = -1;  // gone, and reaped
        return m_peer > 0;
    }

private:
    static void Pass() {
        plat::headless::AdvanceCounter(kFrameSeconds);
        MainLoopPass();
    }
    CGameMain* m_game = nullptr;
    pid_t m_peer = -1;
    bool m_started = false;
    int m_frame = 0;
};

double g_gameFrameSeconds = 0;
// The frame the replay captured, for the breakdown below.
cap::Frame g_frame;

void BM_BattleFrame(benchmark::State& state) {
    state.SetLabel(Label());
    RunFolder folder;
    Battle battle;
    if (!battle.Start(state, false)) return;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) battle.Frame();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    g_gameFrameSeconds = seconds / double(state.iterations());
    state.counters["fps"] = 1.0 / g_gameFrameSeconds;
}
BENCHMARK(BM_BattleFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_BattleFrameReplay(benchmark::State& state) {
    state.SetLabel(Label());
    cap::Frame frame;
    RunFolder folder;
    std::optional<Battle> battle(std::in_place);
    if (!battle->Start(state, true)) return;
    // The frame half-way between two bursts, as most frames are.
    for (int i = 0; i < kSparkPeriod / 2; ++i) battle->Frame();
    cap::Start();
    battle->Frame();
    if (!cap::Done()) {
        state.SkipWithError("no frame captured");
        return;
    }
    frame = cap::Take();
    // A peer on a core of its own goes with the game; one on the measured
    // cores stays in the session through the replay, as it ran through the
    // game's frames.
    if (g_twoCores.peerCore >= 0) battle.reset();
    std::string why;
    if (!plat::gfx::offscreen::OpenFullScreen(&why)) {
        state.SkipWithError(("no offscreen GL: " + why).c_str());
        return;
    }
    cap::Replay replay;
    if (!replay.Load(frame, plat::gfx::offscreen::Window(), &why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    // KRV_BATTLE_FRAME_PNG names a file for the replayed frame, to look at.
    if (const char* png = std::getenv("KRV_BATTLE_FRAME_PNG")) {
        replay.DrawFrame();
        int w = 0, h = 0;
        std::vector<uint32_t> pixels;
        replay.Read(&w, &h, &pixels);
        plat::gfx::offscreen::WritePng(png, w, h, pixels);
    }
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) replay.DrawFrame();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (battle && !battle->PeerRunning()) {
        state.SkipWithError("the peer left the session during the replay");
        return;
    }
    const double replayFrame = seconds / double(state.iterations());
    state.counters["fps"] = 1.0 / replayFrame;
    if (g_gameFrameSeconds > 0) {
        state.counters["game_fps"] = 1.0 / g_gameFrameSeconds;
        state.counters["ratio"] = replayFrame / g_gameFrameSeconds;
    }
    state.counters["draws"] = frame.Count(cap::CommandKind::Draw);
    state.counters["texts"] = frame.Count(cap::CommandKind::Text);
    state.counters["sprites"] = frame.Count(cap::CommandKind::Sprite);
    state.counters["vertices"] = double(frame.DrawnVertices());
    state.counters["points"] = double(frame.DrawnPoints());
    state.counters["textures"] = double(frame.textures.size());
    g_frame = std::move(frame);
}
BENCHMARK(BM_BattleFrameReplay)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Where the replayed frame's time goes: the clear and the present alone, then
// each kind of work alone on top of them (the level and other drawing from
// buffers, the models drawn from memory, the points, the sprites and text).
enum Part { kPresentOnly, kBufferDraws, kMemoryDraws, kPoints, kOverlay, kPartCount };
const char* const kPartNames[kPartCount] = {"present_only", "buffer_draws", "memory_draws", "points", "sprites_text"};

bool InPart(const cap::Command& c, int part) {
    using K = cap::CommandKind;
    if (c.kind == K::Clear) return true;
    const bool points = c.kind == K::Draw && c.type == plat::gfx::PrimitiveType::PointList;
    switch (part) {
        case kBufferDraws: return c.kind == K::Draw && !points && c.buffer >= 0;
        case kMemoryDraws: return c.kind == K::Draw && !points && c.buffer < 0;
        case kPoints: return points;
        case kOverlay: return c.kind == K::Text || c.kind == K::Sprite;
        default: return false;
    }
}

void BM_BattleFrameParts(benchmark::State& state) {
    const int part = int(state.range(0));
    state.SetLabel(kPartNames[part]);
    if (g_frame.commands.empty()) {
        state.SkipWithError("no captured frame");
        return;
    }
    cap::Frame frame = g_frame;
    std::erase_if(frame.commands, [part](const cap::Command& c) { return !InPart(c, part); });
    std::string why;
    cap::Replay replay;
    if (!replay.Load(frame, plat::gfx::offscreen::Window(), &why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    for (auto _ : state) replay.DrawFrame();
    state.counters["commands"] = double(frame.commands.size());
}
BENCHMARK(BM_BattleFrameParts)->DenseRange(0, kPartCount - 1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace

// The window opens before the first figure, so that the context printed above
// the figures can say what its swap is.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::AddCustomContext("peer", PeerArrangement());
    std::string why;
    if (plat::gfx::offscreen::OpenFullScreen(&why) && plat::gfx::offscreen::WithoutDisplay())
        benchmark::AddCustomContext("display", kNoDisplay);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
