// The battle's per-frame exchange: health and crates from the host, effect
// events both ways, each station's fighter state; and the battle's crates.
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/GameMain.h"
#include "app/Sound3D.h"
#include "net/NetClasses.h"
#include "net/NetworkMgr.h"
#include "net/RemoteValues.h"
#include "render/ParticleManager.h"

#include "world/Player.h"
#include "world/CombatMgr.h"
#include "world/Item.h"
#include "world/LevelManager.h"

namespace {

template <class T>
T* FirstWhere(bool master) {
    for (netkit::Selection<T> it; !it.EndReached(); ++it)
        if ((*it)->IsADuplicationMaster() == master) return *it;
    return nullptr;
}

// Shows one effect event that arrived from the other station (a body hit's
// stun comes with its number, apart).
void ShowEvent(int32_t type, float x, float y, float z) {
    CParticleManager* particles = CParticleManager::Get();
    switch (type) {
        case EVT_BLADE_ON_BLADE:
            if (particles) particles->SpawnSparks(x, y, z);
            // Only the host finds clashes; one arriving at the host is not believed.
            if (CCombatMgr* combat = CCombatMgr::Get(); combat && CNetworkMgr::Get()->GetState() == NS_CLIENT)
                combat->RecoilFromClash();
            break;
        case EVT_BODY_HIT:
            if (particles) particles->SpawnBurst(x, y, z);
            break;
        case EVT_POMMEL_HIT:
            // A pommel strike shows nothing. Only the host finds hits, so its
            // event is what tells this client of the strike on its fighter.
            if (CCombatMgr* combat = CCombatMgr::Get(); combat && CNetworkMgr::Get()->GetState() == NS_CLIENT)
                combat->StunFromEvent(type, Vec3(x, y, z));
            break;
        case EVT_SWING: {
            CSound3D* sounds = CSound3D::Get();
            const CCombatMgr* combat = CCombatMgr::Get();
            if (!sounds || !combat) break;
            const int sound = combat->GetSwingSound();
            sounds->SetSoundPosition(sound, x, y, z);
            if (g_pPlayer1) {
                const Vec3 at = g_pPlayer1->GetPosition();
                sounds->SetListenerPosition(at.x, at.y, at.z);
            }
            sounds->Play(sound);
            break;
        }
        default: break;
    }
}

}  // namespace

void CNetworkMgr::StunForHits(int32_t hits) {
    // Each hit's stun once: by its event, or by the first push that counts it
    // when the event was lost. Hits first heard of together share one stun,
    // as the earlier ones' stuns on the host are over by then.
    if (hits <= m_nHitsStunned) return;
    m_nHitsStunned = hits;
    if (CCombatMgr* combat = CCombatMgr::Get()) combat->StunFromHit(CCombatMgr::kBodyHitStun);
}


void CNetworkMgr::WriteHealth() {
    if (m_nNetState != NS_HOST || !m_pHealth) return;
    const auto write = [](Health& h, const CPlayer* p) {
        if (!p) return;
        h.fBody = p->GetBody();
        h.fFat = p->GetFatigue();
        h.fHead = p->GetHead();
        h.fLArm = p->GetLArm();
        h.fLLeg = p->GetLLeg();
        h.fMaxFat = p->GetMaxFatigue();
        h.fRArm = p->GetRArm();
        h.fRLeg = p->GetRLeg();
    };
    write(m_pHealth->dsHost, g_pPlayer1);
    write(m_pHealth->dsClient, g_pPlayer2);
    m_pHealth->dsClient.nHits = m_nHitsOnClient;
    m_pHealth->dsHost.nHits = 0;
}

void CNetworkMgr::SyncHealth() {
    if (m_nNetState == NS_HOST) {
        if (!m_pHealth) return;
        // The push carries what the previous battle frame wrote.
        m_pHealth->Update();
        WriteHealth();
        return;
    }
    if (m_nNetState != NS_CLIENT) return;
    NetHealth* health = nullptr;
    for (netkit::Selection<NetHealth> it; !it.EndReached() && !health; ++it) health = *it;
    if (!health || !health->IsPublished()) return;
    // Out of the fighter's own bounds, health flings the fighter (the leg
    // factor scales its steps) and fatigue gives attacks negative durations.
    const auto good = [](const Health& h, bool hitsGood) {
        for (float part : {h.fHead, h.fBody, h.fRArm, h.fLArm, h.fRLeg, h.fLLeg})
            if (!remote::IsPartHealth(part)) return false;
        return remote::IsFatigue(h.fFat) && remote::IsMaxFatigue(h.fMaxFat) && hitsGood;
    };
    const auto apply = [](const Health& h, CPlayer* p) {
        if (p) p->SetHealth(h.fHead, h.fBody, h.fRArm, h.fLArm, h.fRLeg, h.fLLeg, h.fFat, h.fMaxFat);
    };
    // Only the host counts hits, and only the client's fighter's.
    const bool goodClient = good(health->dsClient, remote::IsHitCount(health->dsClient.nHits, m_nHitsStunned));
    const bool goodHost = good(health->dsHost, health->dsHost.nHits == 0);
    remote::Note(remote::kHealth, goodClient && goodHost, "C: ");
    // Hits counted here whose events were lost (or not read yet: the client
    // reads events first) get their stun now.
    if (goodClient && g_pPlayer1) StunForHits(health->dsClient.nHits);
    if (goodClient) apply(health->dsClient, g_pPlayer1);
    if (goodHost) apply(health->dsHost, g_pPlayer2);
}

void CNetworkMgr::SyncStates() {
    if (m_nNetState != NS_HOST && m_nNetState != NS_CLIENT) return;
    for (netkit::Selection<NetStates> it; !it.EndReached(); ++it) {
        NetStates* s = *it;
        States& ds = s->dsLocal;
        if (s->IsADuplicationMaster()) {
            if (!g_pPlayer1) continue;
            ds.cMove = static_cast<char>(g_pPlayer1->GetMovement());
            ds.nState = static_cast<int32_t>(static_cast<int8_t>(g_pPlayer1->GetState()));
            ds.nAction = static_cast<int32_t>(static_cast<uint8_t>(g_pPlayer1->GetAction()));
            ds.fTime = g_pPlayer1->GetActionTime();
            s->Update();
            continue;
        }
        const int32_t move = static_cast<signed char>(ds.cMove);
        const bool good = remote::IsMovement(move) && remote::IsFighterState(ds.nState) &&
                          remote::IsAction(ds.nAction) && std::isfinite(ds.fTime);
        remote::Note(remote::kStates, good, Prefix());
        if (!good || !g_pPlayer2) continue;
        g_pPlayer2->SetMovementState(static_cast<int8_t>(move));
        g_pPlayer2->SetState(static_cast<int8_t>(ds.nState));
        if (!g_pPlayer2->TakesReportedAction(ds.nAction)) continue;
        g_pPlayer2->SetAction(ds.nAction);
        g_pPlayer2->SetActionTime(ds.fTime);
    }
}


void CNetworkMgr::SyncEvents() {
    const bool host = m_nNetState == NS_HOST;
    if (host || m_nNetState == NS_CLIENT) {
        // The host's event object carries its events to the client (dsClient);
        // the client's own object carries the client's events to the host
        // (dsHost). Each station reads the other's object and clears the slot
        // once shown, so every event received is shown once.
        NetEvent* hostObject = FirstWhere<NetEvent>(host);
        NetEvent* clientObject = FirstWhere<NetEvent>(!host);
        NetEvent* incoming = host ? clientObject : hostObject;
        if (incoming) {
            Effect& slot = host ? incoming->dsHost : incoming->dsClient;
            if (slot.nType != 0) {
                const float at[] = {slot.fX, slot.fY, slot.fZ};
                // Only the host numbers hits, and only body hits.
                const bool numbered = !host && slot.nType == EVT_BODY_HIT;
                const bool good = remote::AllFinite(at, 3) &&
                                  (numbered ? remote::IsHitCount(slot.nHit, m_nHitsStunned) : slot.nHit == 0);
                remote::Note(remote::kEvent, good, Prefix());
                if (good) {
                    ShowEvent(slot.nType, slot.fX, slot.fY, slot.fZ);
                    // A body hit's stun, unless its count came first. Its point
                    // lies at this fighter, as the host found it: one that does
                    // not stuns nothing, and the hit's count stands in.
                    CCombatMgr* combat = CCombatMgr::Get();
                    if (numbered && combat && slot.nHit > m_nHitsStunned &&
                        combat->StunFromEvent(EVT_BODY_HIT, Vec3(slot.fX, slot.fY, slot.fZ)))
                        m_nHitsStunned = slot.nHit;
                    ++m_nEventsShown;
                }
                slot.nType = 0;
            }
        }
        NetEvent* outgoing = host ? hostObject : clientObject;
        if (m_nEventType != 0 && outgoing) {
            Effect& slot = host ? outgoing->dsClient : outgoing->dsHost;
            slot.nType = m_nEventType;
            slot.nHit = m_nEventHit;
            slot.fX = m_fEventX;
            slot.fY = m_fEventY;
            slot.fZ = m_fEventZ;
            outgoing->Update();
            // The sender's copy goes back to none, so that a later event with
            // the same values is still a change.
            slot.nType = 0;
            slot.nHit = 0;
        }
    }
    m_nEventType = 0;
    m_nEventHit = 0;
    m_bEventIsHit = false;
    m_fEventX = m_fEventY = m_fEventZ = 0.0f;
}


void CNetworkMgr::CreateCrates() {
    if (m_nNetState != NS_HOST) return;
    CLevelManager* level = CLevelManager::Get();
    if (!level) return;
    g_nCrateCount = std::min(level->GetItemCount(), kMaxCrates);
    for (int i = 0; i < g_nCrateCount; ++i) {
        m_pCrates[i] = NetCrate::Create(-1);
        if (!m_pCrates[i]) continue;
        const LevelItem& item = level->GetItems()[i];
        const float position[] = {item.vPosition.x, item.vPosition.y, item.vPosition.z};
        const float angles[] = {item.vAngles.x, item.vAngles.y, item.vAngles.z};
        m_pCrates[i]->CreateItem(item.nItemType, position, angles);
        if (!m_pCrates[i]->IsPublished()) m_pCrates[i]->Publish(-1);
    }
}

void CNetworkMgr::UpdateCrates() {
    for (int i = 0; i < g_nCrateCount; ++i) {
        CItem* item = m_pCrates[i] ? m_pCrates[i]->GetItem() : nullptr;
        if (!item || !item->IsAwake()) continue;
        item->Update();
        item->ApplyGravity();
    }
}


void CNetworkMgr::DestroyCrates() {
    // Items exist only where crates were made; they go in every state, so a
    // session that failed during the battle leaves none behind.
    for (int i = 0; i < g_nCrateCount; ++i)
        if (m_pCrates[i]) m_pCrates[i]->DeleteItem();
    for (NetCrate*& crate : m_pCrates) crate = nullptr;
    g_nCrateCount = 0;
    if (m_nNetState != NS_HOST) return;
    std::vector<NetCrate*> masters;
    for (netkit::Selection<NetCrate> it; !it.EndReached(); ++it)
        if ((*it)->IsADuplicationMaster()) masters.push_back(*it);
    for (NetCrate* crate : masters) crate->Delete();
}
