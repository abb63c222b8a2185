// The networking kit: sessions between stations on the local network and
// replicated objects (a master on the station that made it, a duplica on every
// other station), described to the kit by class descriptors that registered
// namespaces provide.
//
// Threads: the kit runs its own network thread. Everything in this header is
// called on the game thread; incoming creations, values and deletions are
// queued by the network thread and applied by Kit::Dispatch, the game's fixed
// point, so the game never sees an object change in the middle of its frame.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <string>
#include <vector>

#include "platform/netkit/Message.h"
#include "platform/netkit/Schema.h"

namespace netkit {

// Handle layout: class identifier in the top 10 bits, object identifier in the
// low 22. The object identifier holds the owning station's index in its top 5
// bits, so one station's objects ascend in creation order and every station
// sorts all objects alike.
constexpr uint32_t kObjectIdBits = 22;
constexpr uint32_t kObjectIdMask = (1u << kObjectIdBits) - 1;
constexpr uint32_t kMaxClassId = (1u << (32 - kObjectIdBits)) - 1;
constexpr uint32_t kStationShift = 17;
constexpr uint32_t kMaxStations = 1u << (kObjectIdBits - kStationShift);
constexpr uint32_t kStationOffline = 0;  // objects made outside a session
constexpr uint32_t kStationHost = 1;

inline uint32_t StationOf(uint32_t objectId) { return objectId >> kStationShift; }

// The kit's own classes take the first ten identifiers of the counter.
constexpr uint32_t kFirstClassId = 2;
constexpr uint32_t kKitClassCount = 10;
constexpr uint32_t kRootClassId = kFirstClassId;       // every replicated object
constexpr uint32_t kGlobalClassId = kFirstClassId + 1;  // objects shared by the whole session

// The process-wide class identifier counter: kFirstClassId when the program
// starts and again once a kit is destroyed.
uint32_t& ClassIdCounter();

// The name that identifies the application to other stations. The kit keeps
// the pointer. Called by the start-up hook.
void SetApplicationName(const char* name);

struct StationUrl {
    uint32_t ipv4 = 0;  // host byte order
    uint16_t port = 0;
    bool IsSet() const { return port != 0; }
    std::string ToString() const;
};

class Replica;
class Kit;

// An operation on an object, announced to the kit's observer in two phases
// (0 before the values change, 1 after).
struct Operation {
    enum Kind { kRefresh = 0, kBufferRefresh = 1 };
    Kind kind = kRefresh;
    Replica* object = nullptr;
    int dataSetId = 0;
    uint32_t station = 0;  // the station the values came from
    bool creation = false;
};
void NotifyOperation(const Operation& op, int phase);

// Per dataset type: how many updates went out and came in.
class DataSetCounters {
public:
    explicit DataSetCounters(const char* name) : m_name(name) {}
    const char* Name() const { return m_name; }
    // 0: registers unless registered; 1: resets and unregisters if registered.
    void Init(int release);
    bool IsRegistered() const { return m_registered; }
    void CountSent() { ++m_sent; }
    void CountReceived() { ++m_received; }
    uint64_t Sent() const { return m_sent; }
    uint64_t Received() const { return m_received; }
    // Registered records in the order of their registration.
    static const std::vector<const DataSetCounters*>& Registered();

private:
    const char* m_name;
    bool m_registered = false;
    uint64_t m_sent = 0;
    uint64_t m_received = 0;
};

// Class descriptor: the kit creates, serialises and updates objects of one
// class only through it. A descriptor is owned by the kit from Register on.
class ReplicaClass {
public:
    explicit ReplicaClass(uint32_t classId) : m_classId(classId) {}
    virtual ~ReplicaClass() = default;
    uint32_t ClassId() const { return m_classId; }

    // Adds the descriptor to the kit's class table and calls InitializeClass(0).
    // False (and the descriptor deleted) without a kit or for a taken identifier.
    bool Register();

    virtual void InitializeClass(int release) = 0;
    virtual Replica* CreateObject() = 0;
    virtual void DeleteObject(Replica* object) = 0;
    virtual void SerializeDataSets(Replica& object, MsgWriter& msg) = 0;
    virtual void DeserializeDataSets(Replica& object, MsgReader& msg, uint32_t station) = 0;
    virtual bool ReceiveDataSet(Replica& object, MsgReader& msg, int dataSetId, uint32_t station) = 0;
    // dataSet null: all datasets. False for a dataset the object does not hold.
    virtual bool UpdateDataSets(Replica& object, const void* dataSet) = 0;
    virtual bool RefreshDataSets(Replica& object, const void* dataSet) { return dataSet == nullptr; }
    virtual bool IsAKindOf(uint32_t classId) const {
        return classId == m_classId || classId == kGlobalClassId || classId == kRootClassId;
    }
    virtual bool IsA(uint32_t classId) const { return classId == m_classId; }
    virtual const char* GetClassName() const = 0;
    virtual bool GetDataSetFieldText(Replica& object, const char* member, const char* field, std::string& out) = 0;
    // Serialised size of each dataset in memory order (dataset identifier
    // n is entry n - 1): the kit checks every received message against it.
    virtual std::vector<uint16_t> DataSetSizes() const = 0;
    // The datasets' layouts as the code reads and writes them (types, field
    // names and kinds in wire order); part of the join check. By default
    // the sizes alone.
    virtual std::string LayoutText() const {
        std::string s;
        for (uint16_t n : DataSetSizes()) s += std::to_string(n) + ';';
        return s;
    }

private:
    uint32_t m_classId;
};

// A replicated object. The generated base class of each replicated class
// derives from it.
class Replica {
public:
    virtual ~Replica() = default;
    Replica(const Replica&) = delete;
    Replica& operator=(const Replica&) = delete;

    uint32_t Handle() const { return m_handle; }
    uint32_t ClassIdOf() const { return m_handle >> kObjectIdBits; }
    uint32_t ObjectId() const { return m_handle & kObjectIdMask; }

    // Every station of the session, also one joining later, gets a duplica.
    // False outside a session, on a duplica, after Delete, and for an object
    // made before the session (its identifier names no station).
    bool Publish(int32_t timeoutMs = -1);
    bool IsPublished() const { return m_published; }
    bool IsADuplicationMaster() const { return m_master; }
    bool IsADuplica() const { return !m_master; }
    bool IsBeingDeleted() const { return m_deleting; }

    // Master: one update message per dataset goes to the duplicas. Duplica: false.
    bool Update();
    // Master: an update of the one given dataset member.
    bool UpdateDataSet(const void* dataSet);
    // Duplica: true, the values are already in place. Master: false.
    bool Refresh();
    // Master: removes the object here and its duplicas everywhere. Duplica: false.
    bool Delete();

    // For generated code: starts an update message of one dataset (false when
    // the object has no identifier yet), then sends the finished message.
    bool BeginUpdate(MsgWriter& msg, uint8_t dataSetId) const;
    void SendUpdate(const MsgWriter& msg, bool reliable);

protected:
    Replica() = default;
    void SetClassId(uint32_t classId) { m_handle = (classId << kObjectIdBits) | (m_handle & kObjectIdMask); }

private:
    friend class Kit;
    uint32_t m_handle = 0;
    bool m_master = true;
    bool m_published = false;
    bool m_deleting = false;
};

// A namespace record: registered once into the kit's process-wide list, then
// asked to register its classes and to describe its schema.
class NamespaceRecord {
public:
    explicit NamespaceRecord(uint8_t flags) : m_flags(flags) {}
    virtual ~NamespaceRecord() = default;
    virtual void RegisterClasses() = 0;
    virtual bool Describe(ByteRep& rep) = 0;

    // Links the record at the head of the list; a second call does nothing.
    void Register();
    bool IsRegistered() const { return m_registered; }
    int UseCount() const { return m_useCount; }
    uint8_t Flags() const { return m_flags; }
    NamespaceRecord* Next() const { return m_next; }
    static NamespaceRecord* Head();
    // Removes a record from the list (the game never does; test stations do).
    void Unlink();

private:
    friend class Kit;
    int m_useCount = 0;
    bool m_registered = false;
    NamespaceRecord* m_next = nullptr;
    uint8_t m_flags;
};

using StartupHook = void (*)();

// Allocation of kit-owned objects and descriptors. The tag and line name the
// allocating code; null when the allocation fails.
void* TaggedAlloc(size_t size, const char* tag, int line);
// Test support: makes TaggedAlloc fail while the predicate answers true.
void SetAllocFailure(std::function<bool(const char* tag, int line)> fail);
template <class T, class... Args>
T* TaggedNew(const char* tag, int line, Args&&... args) {
    void* p = TaggedAlloc(sizeof(T), tag, line);
    return p ? new (p) T(std::forward<Args>(args)...) : nullptr;
}

struct KitOptions {
    // Discovery and the session socket on 127.0.0.1 only (tests); otherwise
    // every interface, probing every broadcast-capable one and loopback.
    bool loopbackOnly = false;
    uint16_t discoveryPort = 9103;  // where a hosting station answers
    uint32_t peerTimeoutMs = 10000;  // silence after which a station counts as gone
    uint32_t joinTimeoutMs = 5000;  // how long a joining station waits for the host
    // No network thread: for a harness that feeds packets and dispatches on
    // its own thread (fuzzing), so that nothing runs beside it and the same
    // inputs run the same code. No session can be hosted or joined.
    bool withoutThread = false;
};

struct KitStats {
    uint64_t wireBytesSent = 0;  // UDP payload bytes
    uint64_t wireBytesReceived = 0;
    uint64_t packetsSent = 0;  // transport packets (bundles)
    uint64_t datagramsSent = 0;
    uint64_t messagesReceived = 0;
    uint64_t messagesDropped = 0;
    // Most messages and bytes waiting at once for Kit::Dispatch.
    uint64_t queuePeak = 0;
    uint64_t queuePeakBytes = 0;
};

// The part a station plays in a session.
enum class StationRole { kHost = 0, kJoiner = 1 };

class Kit {
public:
    // Calls the hook, registers the kit's own namespace, initialises every
    // registered namespace, builds the schema database and starts the thread.
    explicit Kit(StartupHook hook, const KitOptions& options = {});
    ~Kit();
    Kit(const Kit&) = delete;
    Kit& operator=(const Kit&) = delete;

    static Kit* Get();
    bool IsCreated() const;
    const KitOptions& Options() const;

    // Sessions.
    bool CreateSession(const char* name, bool host = true);
    // Probes for a host offering the session until one answers or the time-out
    // ends; fills in the host's address.
    bool FindSession(const char* name, StationUrl& url, uint16_t port, uint32_t timeoutMs);
    // Connects, exchanges application name and schema, receives every object
    // the host has published; true once they exist here as duplicas.
    bool JoinSession(const StationUrl& url);
    bool InSession() const;
    bool IsHost() const;
    uint32_t StationIndex() const;

    // The game's fixed point: applies what arrived since the last call, then
    // decides on a held joiner (SetJoins).
    void Dispatch();
    // Hosting: what becomes of a station that introduces itself with the
    // right application, schema and version while no other is in the
    // session. kAtOnce: the network thread takes it then and there. Under
    // kOpen it is taken then and there too while no duplica is left here
    // (no station joined since this game's last Dispatch or SetJoins saw
    // none); otherwise it waits for the next Dispatch, which takes it once
    // the departed station's duplicas are gone. Under kClosed that Dispatch
    // refuses it ("the host is in a battle"). A game whose objects are not
    // fit for a newcomer's snapshot says kClosed before it changes them.
    enum class Joins { kAtOnce, kOpen, kClosed };
    void SetJoins(Joins joins);
    // Stations whose departure a Dispatch has applied (their duplicas
    // removed) since the kit was made: the notice that the other station
    // left, whatever arrived in the same Dispatch.
    uint64_t Departures() const;
    // Test support: a station that introduced itself waits for a Dispatch.
    bool JoinerWaiting() const;
    // Sends the pushes made so far at once instead of at the network
    // thread's next tick; the game calls it once its frame has made them.
    void Flush();
    // Blocks until something arrived or the time passed (tests, tools).
    bool WaitForIncoming(uint32_t timeoutMs);

    // Objects.
    // Declares the classes a station of the role may master. A creation
    // from the other station of a class outside its role's list is dropped;
    // a role without a declaration may master every class. A namespace
    // declares its classes' roles when it registers them.
    void DeclareMasteredClasses(StationRole role, std::vector<uint32_t> classIds);
    // A new master here. Objects made outside a session cannot be published.
    Replica* CreateObject(uint32_t classId, int32_t objectId);
    ReplicaClass* FindClass(uint32_t classId) const;
    Replica* First(uint32_t classId) const;
    Replica* Next(uint32_t classId, uint32_t afterObjectId) const;
    Replica* Find(uint32_t handle) const;

    const SchemaDb& Schema() const;
    const char* ApplicationName() const;
    KitStats Stats() const;

    // Test support: sees every update message built on this station; an
    // observer of the operations applied to duplicas.
    void SetSendTap(std::function<void(const std::vector<uint8_t>&, bool reliable)> tap);
    void SetOperationObserver(std::function<void(const Operation&, int phase)> observer);
    // Test support: sends the bytes as they are to every other station, as a
    // misbehaving station would.
    void SendRaw(std::vector<uint8_t> bytes, bool reliable);

    // Fuzz and test support, for a kit outside a session: runs bytes through
    // the received-packet handling on the calling thread as if the peer had
    // sent them (handshake, owner and class checks, queue bounds; nothing is
    // sent back); Dispatch applies them. EndFedPeer applies what is queued
    // and removes the peer's objects as if it had gone.
    struct FedPeer {
        bool asHost = true;  // this station hosts; otherwise it is joining
        bool accepted = false;
        uint32_t station = 0;  // the peer's index once accepted (a host: 1)
    };
    void FeedPacket(FedPeer& peer, const uint8_t* p, size_t n);
    void EndFedPeer(FedPeer& peer);

    struct Impl;

private:
    friend class Replica;
    friend class ReplicaClass;
    friend void NotifyOperation(const Operation&, int);
    friend void StopKitAtExit();
    std::unique_ptr<Impl> m;
};

// Walks the objects of one class present on this station, masters and
// duplicas alike, in ascending order of their identifiers; objects being
// deleted are skipped. Reading at the end yields null.
template <class T>
class Selection {
public:
    Selection() { GotoStart(); }
    void GotoStart() { Set(Kit::Get() ? Kit::Get()->First(T::StaticClassId()) : nullptr); }
    Selection& operator++() {
        if (m_cur && Kit::Get()) Set(Kit::Get()->Next(T::StaticClassId(), m_id));
        return *this;
    }
    bool EndReached() const { return m_cur == nullptr; }
    T* operator*() const { return static_cast<T*>(m_cur); }

private:
    void Set(Replica* r) {
        m_cur = r;
        m_id = r ? r->ObjectId() : 0;
    }
    Replica* m_cur = nullptr;
    uint32_t m_id = 0;
};

}  // namespace netkit
