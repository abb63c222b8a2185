// The game's one point of contact with the networking kit: the network state
// every subsystem tests, hosting and joining the lobby session, this
// station's lobby objects, the one pending effect event for the other
// station, the per-frame exchange during a battle and the network log
// "NetLog.txt".
#pragma once

#include <cstdint>
#include <memory>

#include "app/Singleton.h"
#include "platform/netkit/Kit.h"

class NetObject;
class NetMessage;
class NetHealth;
class NetEvent;
class NetStates;
class NetCrate;

enum NetState : int {
    NS_NONE = 0,
    NS_HOST = 1,
    NS_CLIENT = 2,
    NS_HOST_WAITING = 3,  // named by the window titles, never entered
    NS_FAILED = 4,
};

// Effect events sent from one station to the other.
enum EffectEvent : int32_t {
    EVT_BLADE_ON_BLADE = 1,
    EVT_BODY_HIT = 2,
    EVT_SWING = 8,
    EVT_POMMEL_HIT = 9,
};

constexpr int kMaxCrates = 20;
// Crate slots in use (0 to kMaxCrates).
extern int32_t g_nCrateCount;

class CNetworkMgr : public TSingleton<CNetworkMgr, false> {
public:
    static constexpr const char* kSourceFile = "NetworkMgr.cpp";
    static constexpr uint16_t kDiscoveryPort = 9103;

    ~CNetworkMgr();

    // Makes the kit's main object; false (state NS_FAILED) when it is unusable.
    bool Init();
    // Hosts (bHost) or finds and joins the named session, then makes and
    // publishes this station's player object and chat line.
    bool Connect(const char* name, bool bHost);
    // One line appended to "NetLog.txt".
    static void Log(const char* message);
    int GetState() const { return m_nNetState; }
    // Stores the effect event for the other station, replacing one not yet
    // sent; a crate's kick replaces no hit on a fighter (crateKick). hit: a
    // body hit's number from CountBodyHit.
    void QueueEvent(int32_t code, float x, float y, float z, bool crateKick = false, int32_t hit = 0);
    // Host: a body hit its hit tests found, on the client's fighter (onClient)
    // or its own. The count of the client's goes out with the health, so
    // that the client gives the stun of every hit once, whether or not the
    // hit's event arrives; the result, the hit's number (0 for the host's
    // fighter), goes out with the hit's event.
    int32_t CountBodyHit(bool onClient);

    // Every frame: applies what arrived, then the battle exchanges and the pushes.
    void Update();
    // Sends the pushes made so far now, not at the kit's next tick.
    void Flush();
    // Host: tells the kit whether a station may join now (no battle holds
    // this one); before each Dispatch, and once a battle's end has cleared
    // what a joiner must not see.
    void UpdateJoins();

    // Battle start, in this order.
    void CreateHealth();
    void CreateEvents();
    void CreateStates();
    void CreateCrates();
    // Battle frame, host: one physics step of every awake crate item.
    void UpdateCrates();
    // Battle end and program end: frees the crate items and deletes the crates.
    void DestroyCrates();

    // The battle's health, state and event objects were deleted (battle
    // start and end): nothing of it, an event not yet sent included, goes
    // into the next.
    void ForgetBattleObjects() {
        m_pHealth = nullptr;
        m_pStates = nullptr;
        m_pEventObject = nullptr;
        m_nHitsOnClient = 0;
        m_nHitsStunned = 0;
        m_nEventType = 0;
        m_nEventHit = 0;
        m_bEventIsHit = false;
        m_fEventX = m_fEventY = m_fEventZ = 0.0f;
    }

    // The battle exchanges, called by Update in the battle state.
    void SyncHealth();
    // Host: both fighters' health into the health object, for its next push.
    void WriteHealth();
    void SyncEvents();
    void SyncStates();

    NetObject* GetLocalPlayer() const { return m_pLocalPlayer; }
    NetMessage* GetChatLine() const { return m_pChatLine; }
    NetHealth* GetHealth() const { return m_pHealth; }
    NetStates* GetStates() const { return m_pStates; }
    NetCrate* GetCrate(int slot) const { return slot >= 0 && slot < kMaxCrates ? m_pCrates[slot] : nullptr; }
    int32_t GetPendingEvent() const { return m_nEventType; }
    void GetPendingEventPoint(float* x, float* y, float* z) const {
        *x = m_fEventX;
        *y = m_fEventY;
        *z = m_fEventZ;
    }
    // Effect events received from the other station and shown here.
    uint64_t GetEventsShown() const { return m_nEventsShown; }

    // Test support: the kit options of the next kit made (loopback only, a
    // discovery port of the test's own, a short peer time-out) and an address
    // that a join uses instead of the one the search found (a fault relay).
    static void SetKitOptions(const netkit::KitOptions& options);
    static void SetJoinOverride(const netkit::StationUrl& url);

private:
    friend class TSingleton<CNetworkMgr, false>;
    CNetworkMgr() = default;

    // The log prefix of this station's role: "H: " or "C: ".
    const char* Prefix() const;
    bool MakeKit();
    // Makes and publishes one lobby or battle object, with its log lines.
    template <class T>
    T* CreatePublished(const char* created, const char* published, const char* failed);
    // The other station went away: log it and fall back to what still works.
    void CheckPeer();
    // Host: no battle holds this station, so a station joining now gets a
    // lobby's objects only.
    bool FitForJoiner() const;

    NetObject* m_pLocalPlayer = nullptr;
    std::unique_ptr<netkit::Kit> m_pNetZ;
    NetCrate* m_pCrates[kMaxCrates] = {};
    NetMessage* m_pChatLine = nullptr;
    NetHealth* m_pHealth = nullptr;
    NetEvent* m_pEventObject = nullptr;
    int32_t m_nEventType = 0;
    int32_t m_nEventHit = 0;
    float m_fEventX = 0.0f, m_fEventY = 0.0f, m_fEventZ = 0.0f;
    // The queued event is a clash, body hit or pommel strike on a fighter.
    bool m_bEventIsHit = false;
    NetStates* m_pStates = nullptr;
    int32_t m_nNetState = NS_NONE;
    netkit::StationUrl m_SessionURL;
    uint16_t m_nPort = kDiscoveryPort;
    // A session was created or joined on the current kit object: the kit
    // takes a new session only on a fresh object.
    bool m_bKitUsed = false;
    // The kit's departures this station has acted on (peer-loss detection).
    uint64_t m_nDeparturesSeen = 0;
    uint64_t m_nEventsShown = 0;
    // Host: body hits found on the client's fighter this battle. Client: the
    // last of those hits whose stun its fighter was given, by the hit's event
    // or by a health push that counted it.
    int32_t m_nHitsOnClient = 0;
    int32_t m_nHitsStunned = 0;

    // Client: the stun of the host's body hits on this fighter up to the
    // given number, unless given already.
    void StunForHits(int32_t hits);
};
