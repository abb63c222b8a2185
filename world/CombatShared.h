// Small helpers the combat manager's two source files share.
#pragma once

#include "net/NetworkMgr.h"
#include "app/TimeManager.h"
#include "platform/maths/Maths.h"
#include "render/Model.h"
#include "world/Player.h"

namespace combat_detail {

inline int NetRole() {
    const CNetworkMgr* net = CNetworkMgr::Get();
    return net ? net->GetState() : NS_NONE;
}
// The effect event for the other station.
inline void QueueEvent(int code, const Vec3& at) {
    if (CNetworkMgr* net = CNetworkMgr::Get()) net->QueueEvent(code, at.x, at.y, at.z);
}
// A body hit's event, numbered when it struck the client's fighter.
inline void QueueBodyHitEvent(const Vec3& at, bool onClient) {
    if (CNetworkMgr* net = CNetworkMgr::Get())
        net->QueueEvent(EVT_BODY_HIT, at.x, at.y, at.z, false, net->CountBodyHit(onClient));
}
// A crate's kick: a pommel event that leaves a hit on a fighter in the slot.
inline void QueueKickEvent(const Vec3& at) {
    if (CNetworkMgr* net = CNetworkMgr::Get()) net->QueueEvent(EVT_POMMEL_HIT, at.x, at.y, at.z, true);
}
inline float FrameSeconds() {
    const CTimeManager* clock = CTimeManager::Get();
    return clock ? static_cast<float>(clock->GetDelta()) : 0.0f;
}
inline float DistanceSq(const Vec3& a, const Vec3& b) { return plat::LengthSq(a - b); }
// The striking foot of a pommel strike: Kelv kicks with the left.
inline Vec3 StrikingFoot(const CPlayer* fighter, const CModel* model) {
    return fighter->GetType() == 2 ? model->GetLeftFootPos() : model->GetRightFootPos();
}

}  // namespace combat_detail
