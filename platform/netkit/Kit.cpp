#include "platform/netkit/Kit.h"

#include <arpa/inet.h>
#include <enet/enet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "platform/netkit/Discovery.h"
#include "platform/netkit/Log.h"
#include "platform/netkit/Wire.h"

namespace netkit {

namespace {

Kit* g_kit = nullptr;
const char* g_appName = "";
NamespaceRecord* g_namespaces = nullptr;
std::vector<const DataSetCounters*> g_registeredCounters;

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

// The kit's own namespace: reserves the identifiers of its ten classes and
// describes its built-in types and properties.
class KitNamespace : public NamespaceRecord {
public:
    KitNamespace() : NamespaceRecord(0) {}
    void RegisterClasses() override { ClassIdCounter() += kKitClassCount; }
    bool Describe(ByteRep& rep) override {
        static const std::vector<uint8_t> bytes = Build();
        rep.Append(bytes.data(), bytes.size());
        return true;
    }

private:
    static std::vector<uint8_t> Build() {
        struct Entry {
            const char* name;
            uint8_t kind;
            uint32_t w1, w2;
        };
        static const Entry kEntries[] = {
            {"concrete", kDeclProperty, 1, 4}, {"buffered", kDeclProperty, 1, 1},
            {"loopback", kDeclProperty, 1, 1}, {"int64", kDeclSimpleType, 0, 0},
            {"uint64", kDeclSimpleType, 0, 0}, {"int32", kDeclSimpleType, 0, 0},
            {"uint32", kDeclSimpleType, 0, 0}, {"int16", kDeclSimpleType, 0, 0},
            {"uint16", kDeclSimpleType, 0, 0}, {"byte", kDeclSimpleType, 0, 0},
            {"bool", kDeclSimpleType, 0, 0}, {"float", kDeclSimpleType, 0, 0},
            {"double", kDeclSimpleType, 0, 0}, {"real", kDeclSimpleType, 0, 0},
            {"dohandle", kDeclSimpleType, 0, 0}, {"char", kDeclSimpleType, 0, 0},
            {"unicodechar", kDeclSimpleType, 0, 0}, {"ansichar", kDeclSimpleType, 0, 0},
            {"string", kDeclSimpleType, 0, 0}, {"buffer", kDeclSimpleType, 0, 0},
            {"buffertail", kDeclSimpleType, 0, 0}, {"cstr", kDeclSimpleType, 0, 0},
            {"vector", kDeclTemplate, 1, 0}, {"list", kDeclTemplate, 1, 0},
            {"queue", kDeclTemplate, 1, 0}, {"constant", kDeclProperty, 16, 1},
            {"update_upon_request", kDeclProperty, 16, 1}, {"unreliable", kDeclProperty, 2, 1},
            {"extrapolation_filter", kDeclProperty, 80, 1}, {"station_filter", kDeclProperty, 64, 1},
            {"upon_request_filter", kDeclProperty, 16, 1}, {"reliable", kDeclProperty, 2, 1},
            {"variable", kDeclProperty, 2, 1},
        };
        SchemaWriter w;
        w.BeginList(static_cast<uint32_t>(std::size(kEntries)));
        for (const Entry& e : kEntries) {
            if (e.kind == kDeclProperty)
                w.Property(e.name, "DOCore", e.w1, e.w2);
            else if (e.kind == kDeclTemplate)
                w.Template(e.name, "DOCore", e.w1);
            else
                w.SimpleType(e.name, "DOCore");
        }
        return w.Bytes();
    }
};
KitNamespace g_kitNamespace;

std::string AddrText(const ENetAddress& a) {
    in_addr in{};
    in.s_addr = a.host;
    return std::string(inet_ntoa(in)) + ":" + std::to_string(a.port);
}

}  // namespace

uint32_t& ClassIdCounter() {
    static uint32_t counter = kFirstClassId;
    return counter;
}

namespace {
std::function<bool(const char*, int)> g_allocFailure;
}

void* TaggedAlloc(size_t size, const char* tag, int line) {
    if (g_allocFailure && g_allocFailure(tag, line)) return nullptr;
    return ::operator new(size, std::nothrow);
}

void SetAllocFailure(std::function<bool(const char* tag, int line)> fail) { g_allocFailure = std::move(fail); }

void SetApplicationName(const char* name) { g_appName = name ? name : ""; }

std::string StationUrl::ToString() const {
    in_addr in{};
    in.s_addr = htonl(ipv4);
    return "prudp:/address=" + std::string(inet_ntoa(in)) + ";port=" + std::to_string(port);
}

void DataSetCounters::Init(int release) {
    auto& list = g_registeredCounters;
    if (release == 0) {
        if (m_registered) return;
        m_registered = true;
        list.push_back(this);
    } else if (m_registered) {
        m_registered = false;
        m_sent = m_received = 0;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

const std::vector<const DataSetCounters*>& DataSetCounters::Registered() { return g_registeredCounters; }

void NamespaceRecord::Register() {
    if (m_registered) return;
    m_registered = true;
    m_next = g_namespaces;
    g_namespaces = this;
}

NamespaceRecord* NamespaceRecord::Head() { return g_namespaces; }

void NamespaceRecord::Unlink() {
    for (NamespaceRecord** p = &g_namespaces; *p; p = &(*p)->m_next) {
        if (*p == this) {
            *p = m_next;
            break;
        }
    }
    m_next = nullptr;
    m_registered = false;
    m_useCount = 0;
}

// ---------------------------------------------------------------------------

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

// ---------------------------------------------------------------------------
// Network thread

bool Kit::Impl::OpenHost(bool hosting) {
    ENetAddress addr{};
    addr.host = opt.loopbackOnly ? htonl(INADDR_LOOPBACK) : ENET_HOST_ANY;
    addr.port = 0;
    host = enet_host_create(hosting ? &addr : nullptr, hosting ? kMaxPeers : 1, 2, 0, 0);
    if (!host) return false;
    host->maximumPacketSize = kMaxPacket;
    host->maximumWaitingData = kMaxWaitingData;
    ENetAddress bound{};
    if (enet_socket_get_address(host->socket, &bound) == 0) sessionPort = bound.port;
    return true;
}

// Bundles the messages of one delivery kind into packets for one peer. Called
// with mu held (it counts into stats).
void Kit::Impl::SendTo(ENetPeer* peer, const std::vector<OutMsg>& msgs, bool reliable) {
    std::vector<uint8_t> bundle;
    auto send = [&] {
        if (bundle.empty()) return;
        ENetPacket* pkt =
            enet_packet_create(bundle.data(), bundle.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
        if (pkt && enet_peer_send(peer, reliable ? 0 : 1, pkt) != 0) enet_packet_destroy(pkt);
        ++stats.packetsSent;
        bundle.clear();
    };
    for (const OutMsg& m : msgs) {
        if (m.reliable != reliable) continue;
        if (!bundle.empty() && bundle.size() + m.bytes.size() > kBundleTarget) send();
        bundle.insert(bundle.end(), m.bytes.begin(), m.bytes.end());
    }
    send();
}

void Kit::Impl::FlushLocked(const PeerState* except) {
    if (out.empty()) return;
    if (host) {
        for (PeerState& ps : peers) {
            if (!ps.accepted || &ps == except) continue;
            SendTo(ps.peer, out, true);
            SendTo(ps.peer, out, false);
        }
    }
    out.clear();
}

void Kit::Impl::AcceptLocked(PeerState& ps) {
    // What was queued before the joiner counted goes to the others only; the
    // joiner gets the current state of every published object instead.
    FlushLocked(&ps);
    ps.accepted = true;
    std::vector<OutMsg> snapshot;
    for (auto& [id, bytes] : cache) snapshot.push_back({bytes, true});
    MsgWriter end;
    end.PutU8(kWireSnapshotEnd);
    snapshot.push_back({end.Bytes(), true});
    SendTo(ps.peer, snapshot, true);
}

void Kit::Impl::HandlePacket(PeerState& ps, const uint8_t* p, size_t n) {
    std::vector<WireMsg> msgs;
    std::string why;
    bool whole = ParsePacket(p, n, shapes, msgs, &why);
    std::string from = AddrText(ps.peer->address);
    if (!whole) {
        std::lock_guard<std::mutex> lock(mu);
        ++stats.messagesDropped;
        LogLimited("bad-packet", "dropped the rest of a packet from %s: %s", from.c_str(), why.c_str());
    }
    bool isHost = role == kRoleHost;
    for (WireMsg& m : msgs) {
        std::lock_guard<std::mutex> lock(mu);
        ++stats.messagesReceived;
        if (m.kind == kWireCreate || m.kind == kWireUpdate || m.kind == kWireDelete) {
            if (!ps.accepted) {
                ++stats.messagesDropped;
                LogLimited("early", "dropped an object message from %s before its handshake", from.c_str());
                continue;
            }
            uint32_t owner = StationOf(m.handle & kObjectIdMask);
            if (owner != ps.station) {
                ++stats.messagesDropped;
                LogLimited("owner", "dropped a message from station %u about an object of station %u",
                           ps.station, owner);
                continue;
            }
            if (m.kind == kWireUpdate && in.size() >= kMaxQueuedUpdates) {
                ++stats.messagesDropped;
                LogLimited("queue", "dropped an update from station %u: too many waiting", ps.station);
                continue;
            }
            InEvent ev;
            ev.station = ps.station;
            ev.kind = m.kind;
            ev.handle = m.handle;
            ev.body.assign(m.body, m.body + m.bodyLen);
            in.push_back(std::move(ev));
            cv.notify_all();
            continue;
        }
        if (isHost && m.kind == kWireHello && !ps.accepted) {
            uint8_t reason = 0;
            bool taken = false;
            for (PeerState& other : peers) taken |= other.accepted;
            if (m.version != kWireVersion)
                reason = kRefuseVersion;
            else if (m.app != app)
                reason = kRefuseApplication;
            else if (m.digest != digest)
                reason = kRefuseSchema;
            else if (taken)
                reason = kRefuseFull;
            if (reason) {
                Log("refused the station at %s: %s", from.c_str(), RefuseText(reason));
                MsgWriter w;
                WriteRefuse(w, static_cast<RefuseReason>(reason));
                SendTo(ps.peer, {{w.Bytes(), true}}, true);
                enet_peer_disconnect_later(ps.peer, reason);
                continue;
            }
            // The joiner takes the lowest free index: the duplicas of an
            // earlier holder are removed by the game thread before anything
            // of the new one is applied, as both go through one queue.
            ps.station = kStationHost + 1;
            MsgWriter w;
            WriteHandshake(w, kWireWelcome, app, digest, static_cast<uint8_t>(ps.station));
            SendTo(ps.peer, {{w.Bytes(), true}}, true);
            AcceptLocked(ps);
            Log("station %u joined from %s", ps.station, from.c_str());
            continue;
        }
        if (!isHost && m.kind == kWireWelcome && !ps.accepted && joinState == 0) {
            const char* problem = nullptr;
            if (m.version != kWireVersion)
                problem = RefuseText(kRefuseVersion);
            else if (m.app != app)
                problem = RefuseText(kRefuseApplication);
            else if (m.digest != digest)
                problem = RefuseText(kRefuseSchema);
            else if (m.station <= kStationHost || m.station >= kMaxStations)
                problem = "an invalid station index";
            if (problem) {
                Log("refused the host at %s: %s", from.c_str(), problem);
                enet_peer_disconnect_later(ps.peer, 0);
                joinState = -1;
                cv.notify_all();
                continue;
            }
            ps.accepted = true;
            station = m.station;
            continue;
        }
        if (!isHost && m.kind == kWireRefuse && joinState == 0) {
            Log("the host at %s refused the join: %s", from.c_str(), RefuseText(m.reason));
            joinState = -1;
            cv.notify_all();
            continue;
        }
        if (!isHost && m.kind == kWireSnapshotEnd && ps.accepted && joinState == 0) {
            joinState = 1;
            connected = true;
            cv.notify_all();
            continue;
        }
        ++stats.messagesDropped;
        LogLimited("unexpected", "dropped an unexpected message of kind %u from %s", m.kind, from.c_str());
    }
}

void Kit::Impl::HandleEvent(ENetEvent& ev) {
    switch (ev.type) {
    case ENET_EVENT_TYPE_CONNECT: {
        if (role == kRoleHost && ev.data != kConnectMagic) {
            LogLimited("stray", "dropped a connection from %s that is not a station",
                       AddrText(ev.peer->address).c_str());
            enet_peer_reset(ev.peer);
            break;
        }
        uint32_t t = opt.peerTimeoutMs;
        enet_peer_timeout(ev.peer, 0, t, t);
        enet_peer_ping_interval(ev.peer, std::max<uint32_t>(50, std::min<uint32_t>(500, t / 4)));
        // The traffic is a few kilobytes a frame between two stations: never
        // throttle unreliable updates away because of jitter.
        enet_peer_throttle_configure(ev.peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_ACCELERATION, 0);
        peers.push_back({ev.peer, role == kRoleHost ? 0u : kStationHost, false, NowMs()});
        if (role == kRoleClient) {
            MsgWriter w;
            WriteHandshake(w, kWireHello, app, digest, 0);
            std::lock_guard<std::mutex> lock(mu);  // SendTo counts into stats
            SendTo(ev.peer, {{w.Bytes(), true}}, true);
        }
        break;
    }
    case ENET_EVENT_TYPE_RECEIVE: {
        PeerState* ps = FindPeer(ev.peer);
        if (ps) HandlePacket(*ps, ev.packet->data, ev.packet->dataLength);
        enet_packet_destroy(ev.packet);
        break;
    }
    case ENET_EVENT_TYPE_DISCONNECT: {
        PeerState* ps = FindPeer(ev.peer);
        if (!ps) break;
        std::lock_guard<std::mutex> lock(mu);
        if (ps->accepted) {
            Log("station %u at %s is gone", ps->station, AddrText(ev.peer->address).c_str());
            InEvent gone;
            gone.peerGone = true;
            gone.station = ps->station;
            in.push_back(std::move(gone));
        }
        if (role == kRoleClient) {
            connected = false;
            if (joinState == 0) {
                Log("lost the host at %s while joining", AddrText(ev.peer->address).c_str());
                joinState = -1;
            }
        }
        cv.notify_all();
        peers.erase(peers.begin() + (ps - peers.data()));
        break;
    }
    default:
        break;
    }
}

void Kit::Impl::ThreadMain() {
    while (running) {
        std::vector<pollfd> fds{{wakeFd, POLLIN, 0}};
        if (host) fds.push_back({host->socket, POLLIN, 0});
        if (responder) fds.push_back({responder->Fd(), POLLIN, 0});
        poll(fds.data(), fds.size(), kFlushIntervalMs);
        uint64_t drained;
        if (read(wakeFd, &drained, sizeof drained) < 0) {
        }
        std::vector<std::function<void()>> cmds;
        {
            std::lock_guard<std::mutex> lock(mu);
            cmds.swap(commands);
        }
        for (auto& c : cmds) c();
        if (host) {
            ENetEvent ev;
            while (host && enet_host_service(host, &ev, 0) > 0) HandleEvent(ev);
            uint64_t now = NowMs();
            for (auto it = peers.begin(); it != peers.end();) {
                if (!it->accepted && role == kRoleHost && now - it->since > opt.joinTimeoutMs) {
                    LogLimited("silent", "dropped a station that did not introduce itself");
                    // An immediate disconnect raises no event: forget the peer here.
                    enet_peer_disconnect_now(it->peer, 0);
                    it = peers.erase(it);
                } else {
                    ++it;
                }
            }
        }
        {
            std::lock_guard<std::mutex> lock(mu);
            FlushLocked(nullptr);
            if (host) {
                stats.wireBytesSent = host->totalSentData;
                stats.wireBytesReceived = host->totalReceivedData;
                stats.datagramsSent = host->totalSentPackets;
            }
        }
        if (host) enet_host_flush(host);
        if (responder && role == kRoleHost) responder->Serve(sessionName, app, sessionPort, NowMs());
    }
    DropHost();
    responder.reset();
}

// ---------------------------------------------------------------------------
// Game thread

Kit::Kit(StartupHook hook, const KitOptions& options) : m(std::make_unique<Impl>()) {
    m->opt = options;
    if (g_kit) {
        Log("a second kit object is not usable");
        return;
    }
    static std::once_flag enetOnce;
    static bool enetOk = false;
    std::call_once(enetOnce, [] { enetOk = enet_initialize() == 0; });
    if (!enetOk) {
        Log("the transport library failed to start");
        return;
    }
    g_kit = this;
    if (hook) hook();
    m->app = g_appName;
    g_kitNamespace.Register();
    for (NamespaceRecord* ns = g_namespaces; ns; ns = ns->m_next)
        if (++ns->m_useCount == 1) ns->RegisterClasses();

    for (NamespaceRecord* ns = g_namespaces; ns; ns = ns->m_next) {
        ByteRep rep;
        std::string error;
        if (!ns->Describe(rep) || !m->schema.AddStream(rep.Bytes(), &error))
            Log("a namespace's schema description does not parse: %s", error.c_str());
    }
    for (const SchemaDecl& d : m->schema.Decls()) {
        if (d.kind != kDeclClass) continue;
        for (auto& [id, ce] : m->classes)
            if (d.name == ce.desc->GetClassName()) const_cast<SchemaDecl&>(d).classId = id;
    }
    m->digest = m->schema.Digest();
    for (auto& [id, ce] : m->classes) m->shapes[id] = ce.desc->DataSetSizes();

    m->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m->wakeFd < 0) return;
    m->running = true;
    m->thread = std::thread([this] { m->ThreadMain(); });
    m->created = true;
}

Kit::~Kit() {
    if (g_kit != this) return;
    if (m->running) {
        m->running = false;
        m->Wake();
        m->thread.join();
    }
    if (m->wakeFd >= 0) close(m->wakeFd);
    for (Replica* r : m->graveyard) {
        if (ReplicaClass* d = FindClass(r->ClassIdOf())) d->DeleteObject(r);
    }
    m->graveyard.clear();
    for (auto& [id, ce] : m->classes) {
        for (auto& [oid, obj] : ce.objects) ce.desc->DeleteObject(obj);
        ce.objects.clear();
        ce.desc->InitializeClass(1);
        delete ce.desc;
    }
    m->classes.clear();
    for (NamespaceRecord* ns = g_namespaces; ns; ns = ns->m_next) ns->m_useCount = 0;
    ClassIdCounter() = kFirstClassId;
    g_kit = nullptr;
}

Kit* Kit::Get() { return g_kit; }
bool Kit::IsCreated() const { return m->created; }
const KitOptions& Kit::Options() const { return m->opt; }
bool Kit::InSession() const { return m->role == kRoleHost || (m->role == kRoleClient && m->connected); }
bool Kit::IsHost() const { return m->role == kRoleHost; }
uint32_t Kit::StationIndex() const { return m->station; }
const SchemaDb& Kit::Schema() const { return m->schema; }
const char* Kit::ApplicationName() const { return m->app.c_str(); }

KitStats Kit::Stats() const {
    std::lock_guard<std::mutex> lock(m->mu);
    return m->stats;
}

void Kit::SetSendTap(std::function<void(const std::vector<uint8_t>&, bool)> tap) { m->tap = std::move(tap); }
void Kit::SetOperationObserver(std::function<void(const Operation&, int)> observer) {
    m->observer = std::move(observer);
}

void Kit::SendRaw(std::vector<uint8_t> bytes, bool reliable) {
    m->Queue(std::move(bytes), reliable);
    m->Wake();
}

void NotifyOperation(const Operation& op, int phase) {
    if (g_kit && g_kit->m->observer) g_kit->m->observer(op, phase);
}

bool Kit::CreateSession(const char* name, bool hostIt) {
    if (!m->created || !hostIt || m->role != kRoleNone || !name) return false;
    std::string session = name;
    bool ok = m->RunOnThread([this, session] {
        auto responder = std::make_unique<DiscoveryResponder>();
        if (!responder->Open(m->opt.discoveryPort, m->opt.loopbackOnly)) return false;
        if (!m->OpenHost(true)) {
            Log("cannot open the session socket");
            return false;
        }
        m->responder = std::move(responder);
        m->sessionName = session;
        m->role = kRoleHost;
        m->station = kStationHost;
        return true;
    });
    if (ok) Log("hosting session \"%s\"", name);
    return ok;
}

bool Kit::FindSession(const char* name, StationUrl& url, uint16_t port, uint32_t timeoutMs) {
    if (!m->created || !name) return false;
    return netkit::FindHost(name, m->app, port, timeoutMs, m->opt.loopbackOnly, url);
}

bool Kit::JoinSession(const StationUrl& url) {
    if (!m->created || m->role != kRoleNone || !url.IsSet()) return false;
    {
        std::lock_guard<std::mutex> lock(m->mu);
        m->joinState = 0;
    }
    bool started = m->RunOnThread([this, url] {
        if (!m->OpenHost(false)) return false;
        m->role = kRoleClient;
        ENetAddress addr{};
        addr.host = htonl(url.ipv4);
        addr.port = url.port;
        if (!enet_host_connect(m->host, &addr, 2, kConnectMagic)) {
            m->DropHost();
            m->role = kRoleNone;
            return false;
        }
        return true;
    });
    if (!started) return false;
    int state;
    {
        std::unique_lock<std::mutex> lock(m->mu);
        m->cv.wait_for(lock, std::chrono::milliseconds(m->opt.joinTimeoutMs), [this] { return m->joinState != 0; });
        state = m->joinState;
        if (state == 0) m->joinState = -1;
    }
    if (state != 1) {
        if (state == 0) Log("no answer from the host at %s", url.ToString().c_str());
        m->RunOnThread([this] {
            m->DropHost();
            m->role = kRoleNone;
            m->connected = false;
            return true;
        });
        m->station = kStationOffline;
        std::lock_guard<std::mutex> lock(m->mu);
        m->in.clear();
        return false;
    }
    Dispatch();
    Log("joined the session at %s as station %u", url.ToString().c_str(), m->station.load());
    return true;
}

bool Kit::WaitForIncoming(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m->mu);
    return m->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m->in.empty(); });
}

void Kit::Impl::RemoveObject(ClassEntry& ce, std::map<uint32_t, Replica*>::iterator it) {
    Replica* r = it->second;
    --duplicas[StationOf(it->first)];
    r->m_deleting = true;
    ce.objects.erase(it);
    ce.desc->DeleteObject(r);
}

void Kit::Impl::ApplyEvent(InEvent& ev) {
    if (ev.peerGone) {
        size_t removed = 0;
        for (auto& [id, ce] : classes) {
            for (auto it = ce.objects.begin(); it != ce.objects.end();) {
                auto next = std::next(it);
                if (!it->second->m_master && StationOf(it->first) == ev.station) {
                    RemoveObject(ce, it);
                    ++removed;
                }
                it = next;
            }
        }
        Log("removed %zu duplicas of station %u", removed, ev.station);
        return;
    }
    uint32_t classId = ev.handle >> kObjectIdBits;
    uint32_t objectId = ev.handle & kObjectIdMask;
    auto cit = classes.find(classId);
    if (cit == classes.end()) {
        Log("DOClass for class ID %x cannot be found.", classId);
        return;
    }
    ClassEntry& ce = cit->second;
    auto oit = ce.objects.find(objectId);
    MsgReader r(ev.body.data(), ev.body.size());
    switch (ev.kind) {
    case kWireCreate: {
        if (oit != ce.objects.end()) {
            LogLimited("dup-create", "ignored a second creation of object %x", ev.handle);
            return;
        }
        if (duplicas[ev.station] >= kMaxDuplicasPerStation) {
            LogLimited("too-many", "ignored object %x: station %u has too many objects", ev.handle, ev.station);
            return;
        }
        Replica* obj = ce.desc->CreateObject();
        if (!obj) {
            Log("cannot create a duplica of class %s", ce.desc->GetClassName());
            return;
        }
        obj->m_handle = ev.handle;
        obj->m_master = false;
        obj->m_published = true;
        ce.desc->DeserializeDataSets(*obj, r, ev.station);
        ce.objects.emplace(objectId, obj);
        ++duplicas[ev.station];
        break;
    }
    case kWireUpdate: {
        if (oit == ce.objects.end() || oit->second->m_master) {
            LogLimited("unknown-object", "dropped an update for unknown object %x", ev.handle);
            return;
        }
        for (;;) {
            uint8_t id = r.GetU8();
            if (id == 0 || r.Failed()) break;
            if (!ce.desc->ReceiveDataSet(*oit->second, r, id, ev.station)) {
                Log("Received an update message for an invalid DataSet (%d)", id);
                break;
            }
        }
        break;
    }
    case kWireDelete:
        if (oit != ce.objects.end() && !oit->second->m_master) RemoveObject(ce, oit);
        break;
    default:
        break;
    }
}

void Kit::Dispatch() {
    for (Replica* r : m->graveyard)
        if (ReplicaClass* d = FindClass(r->ClassIdOf())) d->DeleteObject(r);
    m->graveyard.clear();
    std::deque<InEvent> events;
    {
        std::lock_guard<std::mutex> lock(m->mu);
        events.swap(m->in);
    }
    for (InEvent& ev : events) m->ApplyEvent(ev);
}

ReplicaClass* Kit::FindClass(uint32_t classId) const {
    auto it = m->classes.find(classId);
    return it == m->classes.end() ? nullptr : it->second.desc;
}

Replica* Kit::CreateObject(uint32_t classId, int32_t objectId) {
    auto cit = m->classes.find(classId);
    if (cit == m->classes.end()) {
        Log("DOClass for class ID %x cannot be found.", classId);
        return nullptr;
    }
    ClassEntry& ce = cit->second;
    uint32_t station = m->station;
    uint32_t id;
    if (objectId == -1) {
        if (m->nextCounter > kMaxCounter) {
            Log("no object identifiers left on this station");
            return nullptr;
        }
        id = (station << kStationShift) | m->nextCounter;
    } else {
        // A chosen identifier must be this station's and not in use.
        id = static_cast<uint32_t>(objectId);
        if (objectId <= 0 || id > kObjectIdMask || StationOf(id) != station || (id & kMaxCounter) == 0 ||
            ce.objects.count(id)) {
            Log("object identifier %x is not available", id);
            return nullptr;
        }
    }
    Replica* obj = ce.desc->CreateObject();
    if (!obj) return nullptr;
    if (objectId == -1) ++m->nextCounter;
    obj->m_handle = (classId << kObjectIdBits) | id;
    obj->m_master = true;
    ce.objects.emplace(id, obj);
    return obj;
}

Replica* Kit::First(uint32_t classId) const {
    auto cit = m->classes.find(classId);
    if (cit == m->classes.end() || cit->second.objects.empty()) return nullptr;
    return cit->second.objects.begin()->second;
}

Replica* Kit::Next(uint32_t classId, uint32_t afterObjectId) const {
    auto cit = m->classes.find(classId);
    if (cit == m->classes.end()) return nullptr;
    auto it = cit->second.objects.upper_bound(afterObjectId);
    return it == cit->second.objects.end() ? nullptr : it->second;
}

Replica* Kit::Find(uint32_t handle) const {
    auto cit = m->classes.find(handle >> kObjectIdBits);
    if (cit == m->classes.end()) return nullptr;
    auto it = cit->second.objects.find(handle & kObjectIdMask);
    return it == cit->second.objects.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------------------
// Descriptors and objects

bool ReplicaClass::Register() {
    Kit* kit = Kit::Get();
    uint32_t id = m_classId;
    if (!kit || id > kMaxClassId || kit->m->classes.count(id)) {
        Log("class %s cannot be registered with identifier %u", GetClassName(), id);
        delete this;
        return false;
    }
    kit->m->classes[id].desc = this;
    InitializeClass(0);
    return true;
}

bool Replica::Publish(int32_t) {
    Kit* kit = Kit::Get();
    if (!kit || !m_master || m_deleting || !kit->InSession()) return false;
    ReplicaClass* desc = kit->FindClass(ClassIdOf());
    if (!desc) return false;
    MsgWriter w;
    w.PutU8(kWireCreate);
    w.PutU32(m_handle);
    desc->SerializeDataSets(*this, w);
    m_published = true;
    {
        std::lock_guard<std::mutex> lock(kit->m->mu);
        kit->m->cache[ObjectId()] = w.Bytes();
        kit->m->out.push_back({w.Bytes(), true});
    }
    kit->m->Wake();
    return true;
}

bool Replica::Update() {
    Kit* kit = Kit::Get();
    if (!kit || !m_master || m_deleting) return false;
    ReplicaClass* desc = kit->FindClass(ClassIdOf());
    if (!desc || !desc->UpdateDataSets(*this, nullptr)) return false;
    if (m_published) {
        // A station joining later gets the values last pushed.
        MsgWriter w;
        w.PutU8(kWireCreate);
        w.PutU32(m_handle);
        desc->SerializeDataSets(*this, w);
        std::lock_guard<std::mutex> lock(kit->m->mu);
        kit->m->cache[ObjectId()] = std::move(w.Bytes());
    }
    return true;
}

bool Replica::UpdateDataSet(const void* dataSet) {
    Kit* kit = Kit::Get();
    if (!kit || !m_master || m_deleting || !dataSet) return false;
    ReplicaClass* desc = kit->FindClass(ClassIdOf());
    if (!desc) return false;
    if (!desc->UpdateDataSets(*this, dataSet)) {
        Log("update of object %x: the dataset is not one of its members", m_handle);
        return false;
    }
    return true;
}

bool Replica::Refresh() { return !m_master && !m_deleting; }

bool Replica::Delete() {
    Kit* kit = Kit::Get();
    if (!kit || !m_master || m_deleting) return false;
    auto cit = kit->m->classes.find(ClassIdOf());
    if (cit == kit->m->classes.end()) return false;
    m_deleting = true;
    cit->second.objects.erase(ObjectId());
    kit->m->graveyard.push_back(this);
    if (m_published) {
        MsgWriter w;
        w.PutU8(kWireDelete);
        w.PutU32(m_handle);
        {
            std::lock_guard<std::mutex> lock(kit->m->mu);
            kit->m->cache.erase(ObjectId());
            kit->m->out.push_back({w.Bytes(), true});
        }
        kit->m->Wake();
    }
    return true;
}

bool Replica::BeginUpdate(MsgWriter& msg, uint8_t dataSetId) const {
    if (ObjectId() == 0) {
        Log("update of an object without an identifier");
        return false;
    }
    msg.PutU8(kWireUpdate);
    msg.PutU32(m_handle);
    msg.PutU8(dataSetId);
    return true;
}

void Replica::SendUpdate(const MsgWriter& msg, bool reliable) {
    Kit* kit = Kit::Get();
    if (!kit) return;
    if (kit->m->tap) kit->m->tap(msg.Bytes(), reliable);
    if (m_published && kit->InSession()) kit->m->Queue(msg.Bytes(), reliable);
}

}  // namespace netkit
