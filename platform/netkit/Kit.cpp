// The game thread's side of the kit: construction and shutdown, sessions,
// applying what arrived, and the table of objects present on this station.
#include "platform/netkit/Kit.h"

#include <arpa/inet.h>
#include <sys/eventfd.h>

#include <cstdlib>

#include "platform/netkit/KitImpl.h"
#include "platform/netkit/Log.h"

namespace netkit {

// m exists before any early return, so a kit that fails to start still answers IsCreated with
// false. Only the first live kit becomes g_kit.
Kit::Kit(StartupHook hook, const KitOptions& options) : m(std::make_unique<Impl>()) {
    m->opt = options;
    if (g_kit) {
        Log("a second kit object is not usable");
        return;
    }
    static std::once_flag enetOnce;
    static bool enetOk = false;
    // The transport library is started once per process, and its result is reused by every later
    // kit.
    std::call_once(enetOnce, [] { enetOk = enet_initialize() == 0; });
    if (!enetOk) {
        Log("the transport library failed to start");
        return;
    }
    // Set before the hook runs, so code called from the hook finds this kit through Get.
    g_kit = this;
    if (hook) hook();
    m->app = ApplicationNameSet();
    KitNamespaceRecord().Register();
    // Classes are registered only on a namespace's first use; the destructor resets the counts, so
    // the next kit registers them again.
    for (NamespaceRecord* ns = g_namespaces; ns; ns = ns->m_next)
        if (++ns->m_useCount == 1) ns->RegisterClasses();

    for (NamespaceRecord* ns = g_namespaces; ns; ns = ns->m_next) {
        ByteRep rep;
        std::string error;
        // A namespace whose description fails is logged and skipped; the other namespaces are
        // still added.
        if (!ns->Describe(rep) || !m->schema.AddStream(rep.Bytes(), &error))
            Log("a namespace's schema description does not parse: %s", error.c_str());
    }
    // Links each class declaration in the schema to the registered class id with the same name.
    for (const SchemaDecl& d : m->schema.Decls()) {
        if (d.kind != kDeclClass) continue;
        for (auto& [id, ce] : m->classes)
            if (d.name == ce.desc->GetClassName()) const_cast<SchemaDecl&>(d).classId = id;
    }
    // The join check covers the schema text and the layouts the code reads
    // and writes: a field order changed on one side alone refuses the join.
    uint64_t h = m->schema.Digest();
    // Mixes each byte into h by an xor followed by a multiply by a fixed odd prime.
    auto mix = [&h](const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            h ^= static_cast<const uint8_t*>(p)[i];
            h *= 1099511628211ull;
        }
    };
    for (auto& [id, ce] : m->classes) {
        std::string layout = std::string(ce.desc->GetClassName()) + '\n' + ce.desc->LayoutText();
        mix(&id, sizeof id);
        // The size + 1 includes the terminating zero byte, so the boundary between one layout text
        // and the next changes the digest.
        mix(layout.data(), layout.size() + 1);
        m->shapes[id] = ce.desc->DataSetSizes();
        m->classNames[id] = ce.desc->GetClassName();
    }
    m->digest = h;

    // Without a thread there is no wake descriptor or network thread; packets arrive through
    // FeedPacket.
    if (options.withoutThread) {
        m->created = true;
        return;
    }
    m->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // If the eventfd fails, created stays false.
    if (m->wakeFd < 0) return;
    // The thread must not outlive the program's static objects when the
    // process ends without destroying the kit: a handler registered now runs
    // before the destructors of everything constructed before it.
    static std::once_flag exitOnce;
    // Registered once per process, by the first kit that starts a thread.
    std::call_once(exitOnce, [] { std::atexit(&StopKitAtExit); });
    m->running = true;
    m->thread = std::thread([this] { m->ThreadMain(); });
    m->created = true;
}

void StopKitAtExit() {
    // Stops only the current kit's thread.
    if (g_kit) g_kit->m->StopThread();
}

void Kit::Impl::StopThread() {
    // Safe to call twice: the exit handler and the destructor may both reach it.
    if (!running) return;
    running = false;
    Wake();
    thread.join();
}

Kit::~Kit() {
    // A kit that never became g_kit owns nothing to release.
    if (g_kit != this) return;
    m->StopThread();
    if (m->wakeFd >= 0) close(m->wakeFd);
    // Deferred replicas are freed through their class while the classes still exist.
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
    // With use counts and the class-id counter reset, a later kit registers and numbers classes
    // from the start again.
    for (NamespaceRecord* ns = g_namespaces; ns; ns = ns->m_next) ns->m_useCount = 0;
    ClassIdCounter() = kFirstClassId;
    g_kit = nullptr;
}

Kit* Kit::Get() { return g_kit; }
bool Kit::IsCreated() const { return m->created; }
const KitOptions& Kit::Options() const { return m->opt; }
// A client counts as in a session only after its connection is confirmed.
bool Kit::InSession() const { return m->role == kRoleHost || (m->role == kRoleClient && m->connected); }
bool Kit::IsHost() const { return m->role == kRoleHost; }
uint32_t Kit::StationIndex() const { return m->station; }
const SchemaDb& Kit::Schema() const { return m->schema; }
const char* Kit::ApplicationName() const { return m->app.c_str(); }

KitStats Kit::Stats() const {
    // Returns a copy taken under mu.
    std::lock_guard<std::mutex> lock(m->mu);
    return m->stats;
}

void Kit::SetSendTap(std::function<void(const std::vector<uint8_t>&, bool)> tap) { m->tap = std::move(tap); }
void Kit::SetOperationObserver(std::function<void(const Operation&, int)> observer) {
    m->observer = std::move(observer);
}

void Kit::Flush() {
    // Does nothing before the kit is created.
    if (m->created) m->Wake();
}

void Kit::DeclareMasteredClasses(StationRole role, std::vector<uint32_t> classIds) {
    std::lock_guard<std::mutex> lock(m->mu);
    m->mastered[static_cast<int>(role)] = std::move(classIds);
}

void Kit::SendRaw(std::vector<uint8_t> bytes, bool reliable) {
    // Queues the bytes and then wakes the network thread to send them.
    m->Queue(std::move(bytes), reliable);
    m->Wake();
}

// Feeds a packet in directly, only while this kit has no session role. A host uses the caller's
// station; a client's peer is always the host. The results are copied back so the caller keeps
// them across calls.
void Kit::FeedPacket(FedPeer& fed, const uint8_t* p, size_t n) {
    if (!m->created || m->role != kRoleNone) return;
    PeerState ps{nullptr, fed.asHost ? fed.station : kStationHost, fed.accepted, NowMs()};
    m->HandlePacket(ps, p, n, fed.asHost);
    fed.station = ps.station;
    fed.accepted = ps.accepted;
}

void Kit::EndFedPeer(FedPeer& fed) {
    if (!m->created || m->role != kRoleNone) return;
    {
        std::lock_guard<std::mutex> lock(m->mu);
        InEvent gone;
        gone.peerGone = true;
        gone.station = fed.asHost ? fed.station : kStationHost;
        m->in.push_back(std::move(gone));
        m->joinState = 0;
        m->connected = false;
    }
    m->station = kStationOffline;
    // Dispatching at once removes the departed station's duplicas.
    Dispatch();
    // Resets the peer but keeps which side it plays.
    fed = FedPeer{fed.asHost};
}

void NotifyOperation(const Operation& op, int phase) {
    // The observer runs on whatever thread reports the operation.
    if (g_kit && g_kit->m->observer) g_kit->m->observer(op, phase);
}

bool Kit::CreateSession(const char* name, bool hostIt) {
    // Only hosting is supported here; hostIt false is refused.
    if (!m->created || !hostIt || m->role != kRoleNone || !name) return false;
    std::string session = name;
    // Sockets are set up on the network thread. If the session socket fails, the responder is
    // destroyed when its unique_ptr goes out of scope.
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
    // Blocks the caller for up to timeoutMs and needs no session role.
    return netkit::FindHost(name, m->app, port, timeoutMs, m->opt.loopbackOnly, url);
}

bool Kit::JoinSession(const StationUrl& url) {
    if (!m->created || m->role != kRoleNone || !url.IsSet()) return false;
    const auto leave = [this] {
        m->RunOnThread([this] {
            m->DropHost();
            m->role = kRoleNone;
            m->connected = false;
            return true;
        });
    };
    // A host drops handshakes that take too long; on a lossy link an honest
    // join can be among them, so it tries again until its own time runs out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m->opt.joinTimeoutMs);
    int state = 0;
    for (int attempt = 1;; ++attempt) {
        {
            std::lock_guard<std::mutex> lock(m->mu);
            // Cleared before each attempt so the previous attempt's result is not read.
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
        {
            std::unique_lock<std::mutex> lock(m->mu);
            // Waits until the network thread records a result or the deadline passes.
            m->cv.wait_until(lock, deadline, [this] { return m->joinState != 0; });
            state = m->joinState;
            // On time-out the state is set to -1 under the lock, which marks the attempt as
            // abandoned.
            if (state == 0) m->joinState = -1;
        }
        // Only a lost handshake is retried, and only up to kJoinAttempts attempts and while time
        // remains.
        if (state != kJoinLost || attempt == kJoinAttempts || std::chrono::steady_clock::now() >= deadline) break;
        leave();
        Log("trying to join the host at %s again", url.ToString().c_str());
    }
    // On failure the socket is dropped, the station goes offline, and events queued during the
    // attempt are discarded.
    if (state != 1) {
        if (state == 0) Log("no answer from the host at %s", url.ToString().c_str());
        leave();
        m->station = kStationOffline;
        std::lock_guard<std::mutex> lock(m->mu);
        m->in.clear();
        return false;
    }
    // Applies the events that arrived with the welcome before returning.
    Dispatch();
    Log("joined the session at %s as station %u", url.ToString().c_str(), m->station.load());
    return true;
}

bool Kit::WaitForIncoming(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m->mu);
    // True as soon as anything is queued; false when the time-out passes first.
    return m->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m->in.empty(); });
}

// Uncharges the station that owns the identifier and erases the entry before deleting the object;
// it is flagged as deleting first.
void Kit::Impl::RemoveObject(ClassEntry& ce, std::map<uint32_t, Replica*>::iterator it) {
    Replica* r = it->second;
    Uncharge(StationOf(it->first));
    r->m_deleting = true;
    ce.objects.erase(it);
    ce.desc->DeleteObject(r);
}

void Kit::Impl::ApplyEvent(InEvent& ev) {
    if (ev.peerGone) {
        size_t removed = 0;
        for (auto& [id, ce] : classes) {
            // The next iterator is taken first, because RemoveObject erases the current one.
            for (auto it = ce.objects.begin(); it != ce.objects.end();) {
                auto next = std::next(it);
                // Only duplicas created by the departed station go; masters stay.
                if (!it->second->m_master && StationOf(it->first) == ev.station) {
                    RemoveObject(ce, it);
                    ++removed;
                }
                it = next;
            }
        }
        Log("removed %zu duplicas of station %u", removed, ev.station);
        ++departures;
        return;
    }
    // The class id is taken from the handle's bits above kObjectIdBits, and the object id from the
    // bits below them.
    uint32_t classId = ev.handle >> kObjectIdBits;
    uint32_t objectId = ev.handle & kObjectIdMask;
    auto cit = classes.find(classId);
    if (cit == classes.end()) {
        // Each create that is dropped is uncharged, just as a removal is.
        if (ev.kind == kWireCreate) Uncharge(ev.station);
        Log("DOClass for class ID %x cannot be found.", classId);
        return;
    }
    ClassEntry& ce = cit->second;
    auto oit = ce.objects.find(objectId);
    MsgReader r(ev.body.data(), ev.body.size());
    switch (ev.kind) {
    case kWireCreate: {
        if (oit != ce.objects.end()) {
            Uncharge(ev.station);
            LogLimited("dup-create", "ignored a second creation of object %x", ev.handle);
            return;
        }
        Replica* obj = ce.desc->CreateObject();
        if (!obj) {
            Uncharge(ev.station);
            Log("cannot create a duplica of class %s", ce.desc->GetClassName());
            return;
        }
        obj->m_handle = ev.handle;
        obj->m_master = false;
        obj->m_published = true;
        ce.desc->DeserializeDataSets(*obj, r, ev.station);
        // The object is inserted only after its data sets are read.
        ce.objects.emplace(objectId, obj);
        break;
    }
    case kWireUpdate: {
        // Updates to an object mastered here are dropped.
        if (oit == ce.objects.end() || oit->second->m_master) {
            LogLimited("unknown-object", "dropped an update for unknown object %x", ev.handle);
            return;
        }
        // The body is a run of data-set ids, each followed by its data, ending at id 0; the first
        // failure stops the run.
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
        // Deletes for unknown objects or for masters are ignored.
        if (oit != ce.objects.end() && !oit->second->m_master) RemoveObject(ce, oit);
        break;
    default:
        break;
    }
}

void Kit::Dispatch() {
    // Replicas deferred by the previous pass are freed first.
    for (Replica* r : m->graveyard)
        if (ReplicaClass* d = FindClass(r->ClassIdOf())) d->DeleteObject(r);
    m->graveyard.clear();
    std::deque<InEvent> events;
    {
        std::lock_guard<std::mutex> lock(m->mu);
        // The whole queue is swapped out under the lock, and the events are applied without
        // holding it.
        events.swap(m->in);
        m->inBytes = 0;
        if (m->queueFull) {
            m->queueFull = false;
            Log("incoming queue has room again");
        }
    }
    for (InEvent& ev : events) m->ApplyEvent(ev);
    const auto joins = static_cast<Joins>(m->joins.load());
    if (joins == Joins::kAtOnce) return;
    // Held joiners are decided when joins are closed or no duplicas remain; otherwise openNow
    // records whether a joiner could be let in now.
    const bool clear = !m->HasDuplicas();
    if (m->joinerHeld && (joins == Joins::kClosed || clear)) m->DecideHeldJoiners(joins == Joins::kClosed);
    else m->openNow = joins == Joins::kOpen && clear;
}

void Kit::SetJoins(Joins joins) {
    m->joins = static_cast<int>(joins);
    // Uses the same test as Dispatch, applied at the moment the policy changes.
    m->openNow = joins == Joins::kOpen && !m->HasDuplicas();
}
uint64_t Kit::Departures() const { return m->departures; }
bool Kit::JoinerWaiting() const { return m->joinerHeld; }

bool Kit::Impl::HasDuplicas() const {
    for (const auto& [id, ce] : classes)
        for (const auto& [oid, obj] : ce.objects)
            if (!obj->m_master) return true;
    return false;
}

void Kit::Impl::DecideHeldJoiners(bool closed) {
    // The game thread waits here, so no object changes under the snapshot.
    RunOnThread([this, closed] {
        std::lock_guard<std::mutex> lock(mu);
        joinerHeld = false;
        openNow = false;
        bool taken = false;
        // If a peer is already accepted, every held joiner is refused as full; otherwise the first
        // held joiner is welcomed and the rest are refused.
        for (PeerState& ps : peers) taken |= ps.accepted;
        for (PeerState& ps : peers) {
            if (!ps.held) continue;
            const std::string from = AddrText(ps.peer->address);
            if (closed || taken) {
                // Closed joins refuse with busy; otherwise the refusal is full.
                const RefuseReason reason = closed ? kRefuseBusy : kRefuseFull;
                Log("refused the station at %s: %s", from.c_str(), RefuseText(reason));
                ps.held = false;
                MsgWriter w;
                WriteRefuse(w, reason);
                Reply(ps, w);
                Disconnect(ps, reason);
                continue;
            }
            WelcomeLocked(ps, from);
            taken = true;
        }
        return true;
    });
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
    // -1 asks the kit to pick the next free identifier.
    if (objectId == -1) {
        // Skips identifiers the game chose itself.
        for (;;) {
            // Stops once the counter passes kMaxCounter.
            if (m->nextCounter > kMaxCounter) {
                Log("no object identifiers left on this station");
                return nullptr;
            }
            // The station's index fills the high bits and the counter fills the low ones.
            id = (station << kStationShift) | m->nextCounter;
            if (!ce.objects.count(id)) break;
            ++m->nextCounter;
        }
    } else {
        // A chosen identifier must be this station's and not in use.
        id = static_cast<uint32_t>(objectId);
        // A chosen id must be positive, within kObjectIdMask, belong to this station, have a
        // nonzero counter part and be unused.
        if (objectId <= 0 || id > kObjectIdMask || StationOf(id) != station || (id & kMaxCounter) == 0 ||
            ce.objects.count(id)) {
            Log("object identifier %x is not available", id);
            return nullptr;
        }
    }
    Replica* obj = ce.desc->CreateObject();
    if (!obj) return nullptr;
    // The counter advances only after CreateObject succeeds, so a failed creation does not use up
    // an identifier.
    if (objectId == -1) ++m->nextCounter;
    // Find splits this handle back into class id and object id.
    obj->m_handle = (classId << kObjectIdBits) | id;
    obj->m_master = true;
    ce.objects.emplace(id, obj);
    return obj;
}

Replica* Kit::First(uint32_t classId) const {
    auto cit = m->classes.find(classId);
    if (cit == m->classes.end() || cit->second.objects.empty()) return nullptr;
    // Objects are ordered by id, so First returns the smallest.
    return cit->second.objects.begin()->second;
}

Replica* Kit::Next(uint32_t classId, uint32_t afterObjectId) const {
    auto cit = m->classes.find(classId);
    if (cit == m->classes.end()) return nullptr;
    // upper_bound finds the next larger id even when afterObjectId has been removed.
    auto it = cit->second.objects.upper_bound(afterObjectId);
    return it == cit->second.objects.end() ? nullptr : it->second;
}

Replica* Kit::Find(uint32_t handle) const {
    auto cit = m->classes.find(handle >> kObjectIdBits);
    if (cit == m->classes.end()) return nullptr;
    auto it = cit->second.objects.find(handle & kObjectIdMask);
    return it == cit->second.objects.end() ? nullptr : it->second;
}

}  // namespace netkit
