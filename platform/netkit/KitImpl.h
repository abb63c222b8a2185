// The kit's private parts shared by its files: the state behind Kit (one
// Impl per kit) and the limits that bound what another station can make this
// one hold. Registry.cpp holds the process-wide registries, NetThread.cpp the
// network thread and its transport events, Packets.cpp the received messages
// by kind, Kit.cpp the game thread's side (sessions and the object table) and
// Replica.cpp the methods of descriptors and objects.
#pragma once

#include <enet/enet.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/netkit/Discovery.h"
#include "platform/netkit/Kit.h"
#include "platform/netkit/Wire.h"

namespace netkit {

extern Kit* g_kit;
extern NamespaceRecord* g_namespaces;
const char* ApplicationNameSet();
NamespaceRecord& KitNamespaceRecord();
std::string AddrText(const ENetAddress& a);
// Stops the live kit's thread when the process ends without destroying it.
void StopKitAtExit();

// ENet's connect data: a stray connection from anything else is dropped at once.
constexpr uint32_t kConnectMagic = 0x4B525631;  // "KRV1"
constexpr size_t kMaxWaitingData = 256 * 1024;
// Transport peers while hosting: one joiner, refused ones on their way out
// and connection attempts in progress.
constexpr size_t kHostPeers = 8;
// A connection attempt and the introduction after it finish within this on a
// local network; what has not is dropped so it cannot keep a slot.
constexpr uint64_t kHandshakeMs = 1500;
// The join state of a connection the host dropped before it finished (a lost
// datagram made the handshake outlast the host's patience): worth another try.
constexpr int kJoinLost = -2;
constexpr int kJoinAttempts = 4;
// Connection attempts a source address may start: a burst, then a steady rate.
// A joining station makes one (ENet repeats it while unanswered).
constexpr double kAttemptBurst = 10;
constexpr double kAttemptsPerSec = 5;
constexpr uint32_t kMaxCounter = (1u << kStationShift) - 1;
constexpr int kFlushIntervalMs = 2;
// A station holds a few dozen objects and sends a few dozen messages a
// frame; these bound what a misbehaving one can make the other keep in
// memory. Objects waiting to be created count against the object bound.
constexpr size_t kMaxDuplicasPerStation = 4096;
constexpr size_t kMaxQueuedEvents = 16384;
constexpr size_t kMaxQueuedBytes = 4u << 20;
// Bookkeeping bytes charged per queued message beside its body.
constexpr size_t kQueuedEventCost = 64;

struct OutMsg {
    std::vector<uint8_t> bytes;
    bool reliable;
};

struct InEvent {
    bool peerGone = false;
    uint32_t station = 0;
    uint8_t kind = 0;
    uint32_t handle = 0;
    std::vector<uint8_t> body;
};

// A transport peer that has connected. peer is null for bytes fed in by the
// fuzz and test entry (nothing is sent back then).
struct PeerState {
    ENetPeer* peer;
    uint32_t station;
    bool accepted;
    uint64_t since;
    // Introduced itself and waits for the game's Dispatch (Kit::Joins).
    bool held = false;
};

struct ClassEntry {
    ReplicaClass* desc = nullptr;
    std::map<uint32_t, Replica*> objects;
};

enum Role { kRoleNone, kRoleHost, kRoleClient };

struct Kit::Impl {
    KitOptions opt;
    bool created = false;
    std::string app;
    SchemaDb schema;
    uint64_t digest = 0;
    // Fixed before the thread starts.
    ClassShapes shapes;
    std::map<uint32_t, std::string> classNames;

    // Game thread only.
    std::map<uint32_t, ClassEntry> classes;
    std::vector<Replica*> graveyard;
    uint32_t nextCounter = 1;
    uint64_t departures = 0;
    std::function<void(const std::vector<uint8_t>&, bool)> tap;
    std::function<void(const Operation&, int)> observer;

    // Shared, under mu.
    std::mutex mu;
    std::condition_variable cv;
    std::vector<OutMsg> out;
    std::deque<InEvent> in;
    size_t inBytes = 0;
    bool queueFull = false;  // for the log lines when the condition begins and ends
    // Per station: its duplicas here plus its creations waiting in the queue.
    std::map<uint32_t, size_t> charged;
    // Per role (host, joiner): the classes its stations may master; none
    // declared: every class.
    std::map<int, std::vector<uint32_t>> mastered;
    std::map<uint32_t, std::vector<uint8_t>> cache;  // handle -> creation message
    std::vector<std::function<void()>> commands;
    KitStats stats;
    int joinState = 0;  // 0 waiting, 1 joined, -1 refused or failed, kJoinLost the host let go
    std::atomic<int> role{kRoleNone};
    std::atomic<uint32_t> station{kStationOffline};
    std::atomic<bool> connected{false};
    std::atomic<int> joins{static_cast<int>(Kit::Joins::kAtOnce)};
    // A held joiner waits (set by the network thread, cleared once decided).
    std::atomic<bool> joinerHeld{false};
    // Under Joins::kOpen: the game has no duplica, so a joiner may be taken
    // at once; the network thread clears it when it takes one.
    std::atomic<bool> openNow{false};

    // Network thread only.
    std::thread thread;
    std::atomic<bool> running{false};
    int wakeFd = -1;
    ENetHost* host = nullptr;
    std::vector<PeerState> peers;
    std::unique_ptr<DiscoveryResponder> responder;
    std::string sessionName;
    uint16_t sessionPort = 0;
    // Connection attempts: since when each transport peer slot has been
    // handshaking (0: it is not), and the attempts per source address.
    std::vector<uint64_t> handshakeSince;
    RateLimiter attempts{kAttemptsPerSec, kAttemptBurst, 1e9, 1e9};

    void Wake() {
        uint64_t one = 1;
        if (write(wakeFd, &one, sizeof one) < 0) {
        }
    }
    // Updates are not woken for: the thread flushes every couple of
    // milliseconds, so the pushes of one game frame travel in one bundle
    // (Kit::Flush sends them at once).
    void Queue(std::vector<uint8_t> bytes, bool reliable) {
        std::lock_guard<std::mutex> lock(mu);
        out.push_back({std::move(bytes), reliable});
    }
    template <class F>
    auto RunOnThread(F f) -> decltype(f()) {
        // Without the thread (never started, or stopped) nothing would run it.
        if (!running) return decltype(f())();
        auto done = std::make_shared<std::promise<decltype(f())>>();
        auto result = done->get_future();
        {
            std::lock_guard<std::mutex> lock(mu);
            commands.push_back([done, f]() mutable { done->set_value(f()); });
        }
        Wake();
        return result.get();
    }

    void ThreadMain();
    void HandleEvent(ENetEvent& ev);
    void StopThread();
    // Received bytes, on the network thread (or the caller's, for the fuzz
    // and test entry); isHost: this station hosts.
    void HandlePacket(PeerState& ps, const uint8_t* p, size_t n, bool isHost);
    void OnObjectMessage(PeerState& ps, const WireMsg& m, const std::string& from);
    void OnHello(PeerState& ps, const WireMsg& m, const std::string& from);
    void OnWelcome(PeerState& ps, const WireMsg& m, const std::string& from);
    // Welcomes an introduced station and sends it the snapshot; mu held.
    void WelcomeLocked(PeerState& ps, const std::string& from);
    // Game thread: whether a duplica of another station is here.
    bool HasDuplicas() const;
    // Game thread, from Dispatch: takes or refuses the held joiners.
    void DecideHeldJoiners(bool closed);
    void Reply(PeerState& ps, const MsgWriter& w);
    void Disconnect(PeerState& ps, uint32_t data);
    bool MayMasterLocked(uint32_t station, uint32_t classId) const;
    // Connection attempts: admits or drops one at the transport level and
    // drops those that take too long.
    bool AdmitAttempt(uint32_t source);
    void ReapHandshakes(uint64_t now);
    void AcceptLocked(PeerState& ps);
    void FlushLocked(const PeerState* except);
    void SendTo(ENetPeer* peer, const std::vector<OutMsg>& msgs, bool reliable);
    PeerState* FindPeer(ENetPeer* peer) {
        for (PeerState& ps : peers)
            if (ps.peer == peer) return &ps;
        return nullptr;
    }
    void DropHost() {
        if (!host) return;
        for (PeerState& ps : peers) enet_peer_disconnect_now(ps.peer, 0);
        enet_host_flush(host);
        enet_host_destroy(host);
        host = nullptr;
        peers.clear();
    }
    bool OpenHost(bool hosting);

    void ApplyEvent(InEvent& ev);
    void Uncharge(uint32_t station) {
        std::lock_guard<std::mutex> lock(mu);
        auto it = charged.find(station);
        if (it != charged.end() && it->second > 0) --it->second;
    }
    void RemoveObject(ClassEntry& ce, std::map<uint32_t, Replica*>::iterator it);
};

}  // namespace netkit
