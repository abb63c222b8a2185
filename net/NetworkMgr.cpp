#include "net/NetworkMgr.h"
#include "net/RemoteValues.h"

#include <cstdio>
#include <string>

#include "app/GameMain.h"
#include "net/ChatBox.h"
#include "net/KestrivalNamespace.h"
#include "net/NetClasses.h"
#include "platform/os/Paths.h"

int32_t g_nCrateCount = 0;

namespace {

netkit::KitOptions& TestKitOptions() {
    static netkit::KitOptions options;
    return options;
}
netkit::StationUrl g_JoinOverride;

template <class T>
bool HasMaster() {
    for (netkit::Selection<T> it; !it.EndReached(); ++it)
        if ((*it)->IsADuplicationMaster()) return true;
    return false;
}

// The other station changed: its last line is no reason to drop the next
// one's greeting.
void ForgetOpponentsLine() {
    if (CChatBox* chat = CChatBox::Get()) chat->ForgetOpponent();
}

}  // namespace

void CNetworkMgr::SetKitOptions(const netkit::KitOptions& options) { TestKitOptions() = options; }
void CNetworkMgr::SetJoinOverride(const netkit::StationUrl& url) { g_JoinOverride = url; }

CNetworkMgr::~CNetworkMgr() {
    // The kit's threads stop here, before the process's static destruction.
    // The fighter belongs to the game object by now (the battle end or the
    // program end freed it), so the player object frees nothing.
    if (m_pLocalPlayer) m_pLocalPlayer->m_pPlayer = nullptr;
    m_pNetZ.reset();
}

void CNetworkMgr::Log(const char* message) {
    if (FILE* f = plat::OpenFile("NetLog.txt", "a")) {
        std::fprintf(f, "%s\n", message);
        std::fclose(f);
    }
}

const char* CNetworkMgr::Prefix() const { return m_nNetState == NS_HOST ? "H: " : "C: "; }

bool CNetworkMgr::MakeKit() {
    if (m_pLocalPlayer) m_pLocalPlayer->m_pPlayer = nullptr;  // the game object frees the fighter
    m_pNetZ.reset();
    m_pLocalPlayer = nullptr;
    m_pChatLine = nullptr;
    m_pHealth = nullptr;
    m_pEventObject = nullptr;
    m_pStates = nullptr;
    for (NetCrate*& crate : m_pCrates) crate = nullptr;
    g_nCrateCount = 0;
    m_bKitUsed = false;
    m_nDeparturesSeen = 0;
    // A fresh kit is a new session: a run of bad values from the last one
    // does not end in this one.
    remote::ResetNotes();
    m_pNetZ = std::make_unique<netkit::Kit>(&InitKestrivalNetworking, TestKitOptions());
    // A station that joins is taken between two frames, once the game is fit
    // for it (Update), never by the network thread in the middle of a frame.
    m_pNetZ->SetJoins(netkit::Kit::Joins::kClosed);
    // The port where hosts answer searches: 9103 unless a test chose its own.
    m_nPort = m_pNetZ->Options().discoveryPort;
    return m_pNetZ->IsCreated();
}

bool CNetworkMgr::Init() {
    Log("\n\n//\n// NEW SESSION\n//\n");
    if (MakeKit()) {
        m_nNetState = NS_NONE;
        Log("Net-Z object created successfully");
        return true;
    }
    m_nNetState = NS_FAILED;
    Log("Failed to create Net-Z object.");
    return false;
}

template <class T>
T* CNetworkMgr::CreatePublished(const char* created, const char* published, const char* failed) {
    const std::string prefix = Prefix();
    T* object = T::Create(-1);
    if (!object) {
        Log((prefix + failed).c_str());
        m_nNetState = NS_FAILED;
        return nullptr;
    }
    Log((prefix + created).c_str());
    // A refused publication is not acted on: the object still works here.
    if (object->Publish(-1)) Log((prefix + published).c_str());
    return object;
}

bool CNetworkMgr::Connect(const char* name, bool bHost) {
    // Whoever is met in this session, it is not the last one's station.
    ForgetOpponentsLine();
    // A kit that hosted or joined before (the session failed or the host went
    // away) takes no second session: start over on a fresh one.
    if (m_bKitUsed || !m_pNetZ || !m_pNetZ->IsCreated()) {
        if (!MakeKit()) {
            Log("Failed to create Net-Z object.");
            m_nNetState = NS_FAILED;
            return false;
        }
    }
    if (bHost) {
        if (!m_pNetZ->CreateSession(name, true)) {
            Log("H: Failed to create the session.");
            m_nNetState = NS_FAILED;
            return false;
        }
        m_bKitUsed = true;
        Log("H: You have just successfully initialized the server.");
        m_nNetState = NS_HOST;
    } else {
        if (!m_pNetZ->FindSession(name, m_SessionURL, m_nPort, 5000)) {
            Log("C: Failed to find the session.");
            return false;
        }
        Log("C: The session was found.");
        const netkit::StationUrl url = g_JoinOverride.IsSet() ? g_JoinOverride : m_SessionURL;
        if (!m_pNetZ->JoinSession(url)) {
            Log("C: Failed to join a session, though it was found.");
            m_nNetState = NS_FAILED;
            return false;
        }
        m_bKitUsed = true;
        Log("C: Successfully joined the session.");
        m_nNetState = NS_CLIENT;  // the log prefix of the lines below
    }
    const int role = bHost ? NS_HOST : NS_CLIENT;
    m_pLocalPlayer = CreatePublished<NetObject>("local player created created.", "local player Published.",
                                                "Failed to create local player object.");
    if (!m_pLocalPlayer) return false;
    m_pChatLine = CreatePublished<NetMessage>("Chat Line created.", "Chat Line Published.", "Failed to create Chat Line object.");
    if (!m_pChatLine) return false;
    m_nNetState = role;
    UpdateJoins();
    return true;
}

void CNetworkMgr::QueueEvent(int32_t code, float x, float y, float z, bool crateKick, int32_t hit) {
    // The client's fighter takes its stun or recoil from a hit's event; a
    // kick that the host's step finds after the hit only shows.
    if (crateKick && m_bEventIsHit) return;
    m_bEventIsHit = !crateKick && (code == EVT_BLADE_ON_BLADE || code == EVT_BODY_HIT || code == EVT_POMMEL_HIT);
    m_nEventType = code;
    m_nEventHit = code == EVT_BODY_HIT ? hit : 0;
    m_fEventX = x;
    m_fEventY = y;
    m_fEventZ = z;
}

int32_t CNetworkMgr::CountBodyHit(bool onClient) {
    if (m_nNetState != NS_HOST || !onClient) return 0;
    return ++m_nHitsOnClient;
}

void CNetworkMgr::CheckPeer() {
    CGameMain* game = CGameMain::Get();
    // A battle about to start has lost its opponent as much as a running one.
    const int state = game ? game->GetState() : GS_SPLASH;
    const bool inBattle = state == GS_BATTLE || state == GS_BATTLE_INIT;
    if (m_nNetState == NS_CLIENT && !m_pNetZ->InSession()) {
        // The host is gone: this station has no session any more. The lobby
        // offers Host and Join again, on a fresh kit object.
        Log("C: The host is gone.");
        m_nNetState = NS_FAILED;
        ForgetOpponentsLine();
        if (inBattle) game->SetState(GS_BATTLE_SHUTDOWN);
        return;
    }
    // The kit's notice, not the absence of the station's objects: a new
    // station's objects may arrive in the frame in which the last one left.
    const uint64_t departures = m_pNetZ->Departures();
    if (departures == m_nDeparturesSeen) return;
    m_nDeparturesSeen = departures;
    if (m_nNetState != NS_HOST && m_nNetState != NS_CLIENT) return;
    // A host keeps its session and takes the next station that joins. A run
    // of bad values from the station that left does not end in the next.
    Log((std::string(Prefix()) + "The other station is gone.").c_str());
    ForgetOpponentsLine();
    remote::ResetNotes();
    if (inBattle) game->SetState(GS_BATTLE_SHUTDOWN);
}

void CNetworkMgr::UpdateJoins() {
    if (m_nNetState == NS_HOST && m_pNetZ)
        m_pNetZ->SetJoins(FitForJoiner() ? netkit::Kit::Joins::kOpen : netkit::Kit::Joins::kClosed);
}

bool CNetworkMgr::FitForJoiner() const {
    // A joiner receives every object as it stands: nothing of a battle may be
    // among them (ready flags, health, events, crates), and none is made
    // until the battle's end has deleted it and cleared the ready flag.
    const CGameMain* game = CGameMain::Get();
    const int state = game ? game->GetState() : GS_SPLASH;
    if (state == GS_BATTLE_INIT || state == GS_BATTLE || state == GS_BATTLE_SHUTDOWN) return false;
    return !HasMaster<NetHealth>() && !HasMaster<NetStates>() && !HasMaster<NetEvent>() && !HasMaster<NetCrate>();
}

void CNetworkMgr::Update() {
    if (!m_pNetZ) return;
    // The fixed point of the frame: what the other station sent is applied
    // here, so nothing changes under the game's reads later in the frame. A
    // station waiting to join is taken there too when this one hosts and is
    // fit for it, and refused while a battle holds it.
    UpdateJoins();
    m_pNetZ->Dispatch();
    CheckPeer();
    const CGameMain* game = CGameMain::Get();
    const bool inBattle = game && game->GetState() == GS_BATTLE;
    if (inBattle) {
        // A client reads the host's events before its health: a push read
        // with a hit's event in one frame then finds that hit's stun given.
        if (m_nNetState == NS_CLIENT) {
            SyncEvents();
            SyncHealth();
        } else {
            SyncHealth();
            SyncEvents();
        }
        SyncStates();
    }
    for (netkit::Selection<NetObject> it; !it.EndReached(); ++it) {
        if ((*it)->IsADuplicationMaster()) (*it)->Update();
        else (*it)->Refresh();
    }
    if (m_nNetState == NS_HOST && inBattle) {
        for (netkit::Selection<NetCrate> it; !it.EndReached(); ++it) {
            if (!(*it)->IsADuplicationMaster()) continue;
            (*it)->UpdateDataset();
            (*it)->Update();
        }
    }
    // The pauses of the round end and the battle end run only this update.
    Flush();
}

void CNetworkMgr::Flush() {
    if (m_pNetZ) m_pNetZ->Flush();
}

void CNetworkMgr::CreateHealth() {
    if (m_nNetState != NS_HOST) return;
    m_pHealth = CreatePublished<NetHealth>("Health created.", "Health Published.", "Failed to create Health object.");
}

void CNetworkMgr::CreateEvents() {
    if (m_nNetState != NS_HOST && m_nNetState != NS_CLIENT) return;
    if (m_nNetState == NS_CLIENT) {
        // The client's own effect events travel in an event object of its
        // own, one a battle.
        for (netkit::Selection<NetEvent> it; !it.EndReached(); ++it)
            if ((*it)->IsADuplicationMaster()) return;
    }
    m_pEventObject = CreatePublished<NetEvent>("Event Object created.", "Event Object Published.", "Failed to create Event object.");
}

void CNetworkMgr::CreateStates() {
    if (m_nNetState != NS_HOST && m_nNetState != NS_CLIENT) return;
    m_pStates = CreatePublished<NetStates>("States created.", "States Published.", "Failed to create States object.");
}
