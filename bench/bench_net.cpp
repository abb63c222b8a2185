// The kit on loopback: join time, wire bytes of one battle frame's pushes and
// the round trip of an update. The other station is a forked child process.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "net/KestrivalNamespace.h"
#include "net/NetClasses.h"
#include "platform/netkit/Discovery.h"
#include "platform/netkit/Kit.h"
#include "platform/netkit/Log.h"

namespace {

netkit::KitOptions Options(uint16_t port) {
    netkit::KitOptions o;
    o.loopbackOnly = true;
    o.discoveryPort = port;
    return o;
}

// A second station in a child process: hosts, or joins and echoes the host's
// player action back through its own player object (flush: sent at once).
pid_t StartStation(bool host, uint16_t port, bool flush = false) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    netkit::SetLogSink([](const std::string&) {});
    netkit::Kit kit(&InitKestrivalNetworking, Options(port));
    NetObject* own = nullptr;
    if (host) {
        if (!kit.CreateSession("KestrivalTest")) _exit(1);
        own = NetObject::Create(-1);
        own->Publish(-1);
    } else {
        netkit::StationUrl url;
        if (!kit.FindSession("KestrivalTest", url, port, 5000) || !kit.JoinSession(url)) _exit(1);
        own = NetObject::Create(-1);
        own->Publish(-1);
    }
    int last = 0;
    for (;;) {
        kit.WaitForIncoming(5);
        kit.Dispatch();
        if (!host && !kit.InSession()) _exit(0);
        for (netkit::Selection<NetObject> it; !it.EndReached(); ++it) {
            if ((*it)->IsADuplica() && (*it)->dsStates.nAction != last) {
                last = (*it)->dsStates.nAction;
                own->dsStates.nAction = last;
                own->Update();
                if (flush) kit.Flush();
            }
        }
    }
}

void StopStation(pid_t pid) {
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
}

NetObject* PeerObject() {
    for (netkit::Selection<NetObject> it; !it.EndReached(); ++it)
        if ((*it)->IsADuplica()) return *it;
    return nullptr;
}

// Discovery to joined, with the host already up.
void BM_JoinLoopback(benchmark::State& state) {
    netkit::SetLogSink([](const std::string&) {});
    uint16_t port = netkit::FreeLoopbackPort();
    pid_t host = StartStation(true, port);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int failed = 0;
    double findMs = 0, joinMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto kit = std::make_unique<netkit::Kit>(&InitKestrivalNetworking, Options(port));
        state.ResumeTiming();
        netkit::StationUrl url;
        auto t0 = std::chrono::steady_clock::now();
        bool ok = kit->FindSession("KestrivalTest", url, port, 5000);
        auto t1 = std::chrono::steady_clock::now();
        ok = ok && kit->JoinSession(url);
        auto t2 = std::chrono::steady_clock::now();
        state.PauseTiming();
        findMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
        joinMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
        failed += !ok || !PeerObject();
        kit.reset();
        // Let the host see this station leave before the next one comes, and
        // stay under the host's discovery answer rate (four a second a source).
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        state.ResumeTiming();
    }
    state.counters["failed"] = failed;
    state.counters["find_ms"] = findMs / static_cast<double>(state.iterations());
    state.counters["join_ms"] = joinMs / static_cast<double>(state.iterations());
    StopStation(host);
}
BENCHMARK(BM_JoinLoopback)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

struct HostWithPeer {
    uint16_t port = netkit::FreeLoopbackPort();
    std::unique_ptr<netkit::Kit> kit;
    pid_t peer = -1;
    NetObject* own = nullptr;
    bool ok = false;
    explicit HostWithPeer(bool flush = false) {
        netkit::SetLogSink([](const std::string&) {});
        // Forked before this process has a kit (and its thread); the child
        // keeps probing until the session below exists.
        peer = StartStation(false, port, flush);
        kit = std::make_unique<netkit::Kit>(&InitKestrivalNetworking, Options(port));
        if (!kit->CreateSession("KestrivalTest")) return;
        own = NetObject::Create(-1);
        own->Publish(-1);
        for (int i = 0; i < 500 && !PeerObject(); ++i) {
            kit->WaitForIncoming(10);
            kit->Dispatch();
        }
        ok = PeerObject() != nullptr;
    }
    ~HostWithPeer() {
        kit.reset();
        if (peer > 0) StopStation(peer);
    }
};

// One battle frame's pushes on the host: the player object twice, a state
// object, a health object, an event object and twenty crates.
void BM_BattleFrameWireBytes(benchmark::State& state) {
    HostWithPeer s;
    if (!s.ok) {
        state.SkipWithError("no peer");
        return;
    }
    NetStates* states = NetStates::Create(-1);
    NetHealth* health = NetHealth::Create(-1);
    NetEvent* event = NetEvent::Create(-1);
    std::vector<NetCrate*> crates;
    for (int i = 0; i < 20; ++i) crates.push_back(NetCrate::Create(-1));
    for (netkit::Replica* r : std::initializer_list<netkit::Replica*>{states, health, event}) r->Publish(-1);
    for (NetCrate* c : crates) c->Publish(-1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    netkit::KitStats before = s.kit->Stats();
    const double datasetBytes = 2 * (Loc::kSize + States::kSize) + States::kSize + 2 * Health::kSize +
                                2 * Effect::kSize + 20 * NetMatrix::kSize;
    float t = 0;
    for (auto _ : state) {
        t += 0.01f;
        s.own->dsLoc._41 = t;
        s.own->Update();
        states->dsLocal.fTime = t;
        states->Update();
        health->dsHost.fFat = t;
        health->Update();
        event->dsClient.nType = 8;
        event->Update();
        for (NetCrate* c : crates) {
            c->dsMat._42 = t;
            c->Update();
        }
        s.own->Update();
        s.kit->Dispatch();
        // The frame's pushes leave together; the next frame comes later.
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    netkit::KitStats after = s.kit->Stats();
    double frames = static_cast<double>(state.iterations());
    double wire = static_cast<double>(after.wireBytesSent - before.wireBytesSent) / frames;
    double datagrams = static_cast<double>(after.datagramsSent - before.datagramsSent) / frames;
    state.counters["dataset_bytes"] = datasetBytes;
    state.counters["kit_message_bytes"] = datasetBytes + 29 * 7;
    state.counters["wire_bytes"] = wire;
    state.counters["datagrams"] = datagrams;
    state.counters["overhead_ratio"] = wire / datasetBytes;
    state.counters["ratio_with_ip_udp"] = (wire + 28 * datagrams) / datasetBytes;
}
BENCHMARK(BM_BattleFrameWireBytes)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// A value pushed here, echoed by the other station, applied here again.
// Argument 0: the pushes wait for the network thread's tick; 1: both
// stations flush once they have pushed, as the game does after its frame.
void BM_UpdateRoundTrip(benchmark::State& state) {
    const bool flush = state.range(0) != 0;
    HostWithPeer s(flush);
    if (!s.ok) {
        state.SkipWithError("no peer");
        return;
    }
    NetObject* peer = PeerObject();
    int n = 0, lost = 0;
    for (auto _ : state) {
        s.own->dsStates.nAction = ++n;
        s.own->Update();
        if (flush) s.kit->Flush();
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (peer->dsStates.nAction != n && std::chrono::steady_clock::now() < end) {
            s.kit->WaitForIncoming(1);
            s.kit->Dispatch();
        }
        lost += peer->dsStates.nAction != n;
    }
    state.counters["lost"] = lost;
}
BENCHMARK(BM_UpdateRoundTrip)->Arg(0)->Arg(1)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// A line of a throttled category once its first lines are out, as a flood
// of bad probes or packets produces them.
void BM_ThrottledLogLine(benchmark::State& state) {
    netkit::SetLogSink([](const std::string&) {});
    for (int i = 0; i < 100; ++i) netkit::LogLimited("bench", "warm-up %d", i);
    uint32_t n = 0;
    for (auto _ : state)
        netkit::LogLimited("bench", "discovery: dropped a malformed probe of %u bytes from %s", ++n, "127.0.0.1");
    netkit::SetLogSink({});
}
BENCHMARK(BM_ThrottledLogLine);

}  // namespace
