// The game side of NetObject: a station's chosen character and its fighter's
// location; at battle start this station's object creates both fighters.
#include <cstring>

#include "app/MemoryTracker.h"
#include "net/NetClasses.h"
#include "net/NetworkMgr.h"
#include "net/RemoteValues.h"

#include "world/Player.h"


namespace {

// True only while the manager exists and hosts or has joined. A missing manager, NS_NONE and
// NS_FAILED all count as out of session.
bool InSession() {
    const CNetworkMgr* net = CNetworkMgr::Get();
    return net && (net->GetState() == NS_HOST || net->GetState() == NS_CLIENT);
}

// The log prefix for Note: "H: " only when hosting, and "C: " for every other state, a missing
// manager included.
const char* Prefix() {
    const CNetworkMgr* net = CNetworkMgr::Get();
    return net && net->GetState() == NS_HOST ? "H: " : "C: ";
}

}  // namespace

// Frees the fighter only while this object still holds it. The network manager clears m_pPlayer
// first whenever the game object frees the fighter.
NetObject::~NetObject() {
    if (m_pPlayer) {
        if (g_pMemoryTracker) g_pMemoryTracker->Unregister(m_pPlayer);
        delete m_pPlayer;
        m_pPlayer = nullptr;
    }
}


// Takes the character from the caller and zeroes every state. The location gets a default forward
// of (0,0,1) at position (1,0,1).
void NetObject::Init(int32_t character) {
    dsStates.nType = character;
    dsStates.nState = 0;
    dsStates.cMove = 0;
    dsStates.nAction = 0;
    dsStates.fTime = 0.0f;
    dsStates.bEngaged = false;
    dsLoc._31 = 0.0f;
    dsLoc._32 = 0.0f;
    dsLoc._33 = 1.0f;
    dsLoc._41 = 1.0f;
    dsLoc._42 = 0.0f;
    dsLoc._43 = 1.0f;
}


// Builds both fighters and the published start location. For example, the host's fighter starts at
// (20,0,1.1) and publishes (20,0,1), while a client's fighter is at (-10,0,-5) in both.
void NetObject::CreatePlayers() {
    Mat4 m = plat::MatIdentity();
    m._41 = 1.1f;
    m._42 = 0.0f;
    m._43 = 1.1f;
    dsLoc._31 = 0.0f;
    dsLoc._32 = 0.0f;
    dsLoc._33 = 1.0f;
    dsLoc._41 = 1.0f;
    dsLoc._42 = 0.0f;
    dsLoc._43 = 1.0f;
    const CNetworkMgr* net = CNetworkMgr::Get();
    if (net && net->GetState() == NS_HOST) {
        m._41 = 20.0f;
        dsLoc._41 = 20.0f;
    } else {
        m._41 = -10.0f;
        m._43 = -5.0f;
        dsLoc._41 = -10.0f;
        dsLoc._43 = -5.0f;
    }
    m_pPlayer = new CPlayer();
    if (g_pMemoryTracker) g_pMemoryTracker->Register(m_pPlayer, static_cast<int>(sizeof(CPlayer)), "NetObject", 75);
    // A character outside 0..2 falls back to 0.
    m_pPlayer->Init(remote::IsCharacter(dsStates.nType) ? dsStates.nType : 0, m);
    // g_pPlayer1 is this station's own fighter, and SendLocation reads it for the master object.
    g_pPlayer1 = m_pPlayer;

    // The opponent gets character 1 at (-5,0,-5) until a duplica supplies its own values.
    g_pPlayer2 = new CPlayer();
    if (g_pMemoryTracker) g_pMemoryTracker->Register(g_pPlayer2, static_cast<int>(sizeof(CPlayer)), "NetObject", 88);
    g_pPlayer2->Init(1, m);
    m._41 = -5.0f;
    m._42 = 0.0f;
    m._43 = -5.0f;
    g_pPlayer2->SetMatrix(m);

    // Each duplica is the other station's object. Its character re-initialises g_pPlayer2, and its
    // location places that fighter only if all six values are finite. Bad values are noted as a
    // run and skipped.
    for (netkit::Selection<NetObject> it; !it.EndReached(); ++it) {
        NetObject* other = *it;
        if (!other->IsADuplica()) continue;
        const bool goodType = remote::IsCharacter(other->dsStates.nType);
        remote::Note(remote::kCharacter, goodType, Prefix());
        g_pPlayer2->Init(goodType ? other->dsStates.nType : 1, m);
        const Loc& loc = other->dsLoc;
        const float values[] = {loc._31, loc._32, loc._33, loc._41, loc._42, loc._43};
        const bool goodLoc = remote::AllFinite(values, 6);
        remote::Note(remote::kLocation, goodLoc, Prefix());
        if (goodLoc) {
            g_pPlayer2->SetPosition(loc._41, loc._42, loc._43);
            g_pPlayer2->BuildBasisFromForward(Vec3(loc._31, loc._32, loc._33));
        }
        other->Refresh();
    }
}

// Copies a fighter's world forward and position into each object's dsLoc. Only masters are pushed,
// with Update.
void NetObject::SendLocation() {
    if (!InSession()) return;
    const CNetworkMgr* net = CNetworkMgr::Get();
    for (netkit::Selection<NetObject> it; !it.EndReached(); ++it) {
        NetObject* o = *it;
        // Masters mirror this station's fighter and duplicas mirror the opponent's.
        CPlayer* fighter = o->IsADuplicationMaster() ? g_pPlayer1 : g_pPlayer2;
        // Only the host writes its own view of the opponent into a duplica. net cannot be null
        // here because InSession succeeded.
        if (o->IsADuplica() && net->GetState() != NS_HOST) continue;
        if (!fighter) continue;
        Mat4 world;
        fighter->GetMatrix(&world);
        o->dsLoc._31 = world._31;
        o->dsLoc._32 = world._32;
        o->dsLoc._33 = world._33;
        o->dsLoc._41 = world._41;
        o->dsLoc._42 = world._42;
        o->dsLoc._43 = world._43;
        // The host keeps its own view of the client's fighter (after its
        // collision pushes) until a newer location arrives; not pushed.
        if (o->IsADuplicationMaster()) o->Update();
    }
}

// Places the opponent from each duplica's dsLoc. A duplica with any non-finite value is skipped,
// so the fighter keeps its last good position.
void NetObject::ApplyRemote() {
    if (!InSession() || !g_pPlayer2) return;
    for (netkit::Selection<NetObject> it; !it.EndReached(); ++it) {
        const NetObject* o = *it;
        if (!o->IsADuplica()) continue;
        const Loc& loc = o->dsLoc;
        const float values[] = {loc._31, loc._32, loc._33, loc._41, loc._42, loc._43};
        const bool good = remote::AllFinite(values, 6);
        remote::Note(remote::kLocation, good, Prefix());
        if (!good) continue;
        g_pPlayer2->SetPosition(loc._41, loc._42, loc._43);
        g_pPlayer2->BuildBasisFromForward(Vec3(loc._31, loc._32, loc._33));
    }
}

