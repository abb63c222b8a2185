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

// ENet's connect data: a stray connection from anything else is dropped at once.
constexpr uint32_t kConnectMagic = 0x4B525631;  // "KRV1"
constexpr size_t kMaxWaitingData = 256 * 1024;
constexpr size_t kMaxPeers = 4;
constexpr uint32_t kMaxCounter = (1u << kStationShift) - 1;
constexpr int kFlushIntervalMs = 2;
// A station holds a few dozen objects; these bound what a misbehaving one
// can make the other keep in memory.
constexpr size_t kMaxDuplicasPerStation = 4096;
constexpr size_t kMaxQueuedUpdates = 65536;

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

struct PeerState {
    ENetPeer* peer;
    uint32_t station;
    bool accepted;
    uint64_t since;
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
    ClassShapes shapes;  // fixed before the thread starts

    // Game thread only.
    std::map<uint32_t, ClassEntry> classes;
    std::vector<Replica*> graveyard;
    uint32_t nextCounter = 1;
    std::map<uint32_t, size_t> duplicas;  // per station
    std::function<void(const std::vector<uint8_t>&, bool)> tap;
    std::function<void(const Operation&, int)> observer;

    // Shared, under mu.
    std::mutex mu;
    std::condition_variable cv;
    std::vector<OutMsg> out;
    std::deque<InEvent> in;
    std::map<uint32_t, std::vector<uint8_t>> cache;  // object id -> creation message
    std::vector<std::function<void()>> commands;
    KitStats stats;
    int joinState = 0;  // 0 waiting, 1 joined, -1 failed
    std::atomic<int> role{kRoleNone};
    std::atomic<uint32_t> station{kStationOffline};
    std::atomic<bool> connected{false};

    // Network thread only.
    std::thread thread;
    std::atomic<bool> running{false};
    int wakeFd = -1;
    ENetHost* host = nullptr;
    std::vector<PeerState> peers;
    std::unique_ptr<DiscoveryResponder> responder;
    std::string sessionName;
    uint16_t sessionPort = 0;

    void Wake() {
        uint64_t one = 1;
        if (write(wakeFd, &one, sizeof one) < 0) {
        }
    }
    // Updates are not woken for: the thread flushes every couple of
    // milliseconds, so the pushes of one game frame travel in one bundle.
    void Queue(std::vector<uint8_t> bytes, bool reliable) {
        std::lock_guard<std::mutex> lock(mu);
        out.push_back({std::move(bytes), reliable});
    }
    template <class F>
    auto RunOnThread(F f) -> decltype(f()) {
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
    void HandlePacket(PeerState& ps, const uint8_t* p, size_t n);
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
    void RemoveObject(ClassEntry& ce, std::map<uint32_t, Replica*>::iterator it);
};

}  // namespace netkit
