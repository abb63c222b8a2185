// Received packets on the network thread, by message kind: object messages
// are checked and queued for the game thread, handshakes answered here.
#include <algorithm>

#include "platform/netkit/KitImpl.h"
#include "platform/netkit/Log.h"

namespace netkit {

void Kit::Impl::Reply(PeerState& ps, const MsgWriter& w) {
    if (ps.peer) SendTo(ps.peer, {{w.Bytes(), true}}, true);
}

void Kit::Impl::Disconnect(PeerState& ps, uint32_t data) {
    if (ps.peer) enet_peer_disconnect_later(ps.peer, data);
}

// Looks up the classes mastered by the sender's role (host for station kStationHost, joiner
// otherwise); a role with no entry may master any class.
bool Kit::Impl::MayMasterLocked(uint32_t fromStation, uint32_t classId) const {
    auto it = mastered.find(fromStation == kStationHost ? static_cast<int>(StationRole::kHost)
                                                        : static_cast<int>(StationRole::kJoiner));
    if (it == mastered.end()) return true;
    return std::find(it->second.begin(), it->second.end(), classId) != it->second.end();
}

void Kit::Impl::HandlePacket(PeerState& ps, const uint8_t* p, size_t n, bool isHost) {
    std::vector<WireMsg> msgs;
    std::string why;
    // Messages parsed before a bad spot are still handled below; only the rest of the packet is
    // lost.
    bool whole = ParsePacket(p, n, shapes, msgs, &why);
    std::string from = ps.peer ? AddrText(ps.peer->address) : "a fed peer";
    if (!whole) {
        std::lock_guard<std::mutex> lock(mu);
        ++stats.messagesDropped;
        LogLimited("bad-packet", "dropped the rest of a packet from %s: %s", from.c_str(), why.c_str());
    }
    for (WireMsg& m : msgs) {
        // Taken per message, because each handler below expects mu held.
        std::lock_guard<std::mutex> lock(mu);
        ++stats.messagesReceived;
        switch (m.kind) {
        case kWireCreate:
        case kWireUpdate:
        // A continue marks a message as handled; a break falls through to the drop count and the
        // log after the switch.
        case kWireDelete: OnObjectMessage(ps, m, from); continue;
        case kWireHello:
            if (isHost && !ps.accepted) {
                OnHello(ps, m, from);
                continue;
            }
            break;
        case kWireWelcome:
            // Only the first welcome is used: after it the peer is accepted, and a repeat falls
            // through to the drop.
            if (!isHost && !ps.accepted && joinState == 0) {
                OnWelcome(ps, m, from);
                continue;
            }
            break;
        case kWireRefuse:
            if (!isHost && joinState == 0) {
                Log("the host at %s refused the join: %s", from.c_str(), RefuseText(m.reason));
                joinState = -1;
                cv.notify_all();
                continue;
            }
            break;
        case kWireSnapshotEnd:
            // The snapshot end completes the join only after the welcome has set accepted, so an
            // end arriving out of order is dropped.
            if (!isHost && ps.accepted && joinState == 0) {
                joinState = 1;
                connected = true;
                cv.notify_all();
                continue;
            }
            break;
        default: break;
        }
        ++stats.messagesDropped;
        LogLimited("unexpected", "dropped an unexpected message of kind %u from %s", m.kind, from.c_str());
    }
}

// Called with mu held.
void Kit::Impl::OnObjectMessage(PeerState& ps, const WireMsg& m, const std::string& from) {
    if (!ps.accepted) {
        ++stats.messagesDropped;
        LogLimited("early", "dropped an object message from %s before its handshake", from.c_str());
        return;
    }
    // The owning station comes from the object identifier bits, so a peer can only create, update
    // or delete objects of its own station.
    uint32_t owner = StationOf(m.handle & kObjectIdMask);
    if (owner != ps.station) {
        ++stats.messagesDropped;
        LogLimited("owner", "dropped a message from station %u about an object of station %u", ps.station,
                   owner);
        return;
    }
    uint32_t classId = m.handle >> kObjectIdBits;
    if (m.kind == kWireCreate && !MayMasterLocked(ps.station, classId)) {
        ++stats.messagesDropped;
        auto name = classNames.find(classId);
        LogLimited("master", "dropped a creation of class %s from station %u: that station never masters it",
                   name != classNames.end() ? name->second.c_str() : "?", ps.station);
        return;
    }
    // Each queued event is charged its body plus a fixed overhead, so a flood of empty messages
    // still reaches the byte limit.
    size_t cost = m.bodyLen + kQueuedEventCost;
    if (in.size() >= kMaxQueuedEvents || inBytes + cost > kMaxQueuedBytes) {
        ++stats.messagesDropped;
        // Logged once while queueFull stays set, not once per dropped message.
        if (!queueFull) {
            queueFull = true;
            Log("incoming queue full (%zu messages, %zu bytes): dropping messages from station %u", in.size(),
                inBytes, ps.station);
        }
        return;
    }
    if (m.kind == kWireCreate) {
        // Only creations are counted here. The limit is checked before the increment, so no more
        // than kMaxDuplicasPerStation creations pass while the count stands.
        size_t& held = charged[ps.station];
        if (held >= kMaxDuplicasPerStation) {
            ++stats.messagesDropped;
            LogLimited("too-many", "ignored object %x: station %u has too many objects", m.handle, ps.station);
            return;
        }
        ++held;
    }
    InEvent ev;
    ev.station = ps.station;
    ev.kind = m.kind;
    ev.handle = m.handle;
    ev.body.assign(m.body, m.body + m.bodyLen);
    in.push_back(std::move(ev));
    inBytes += cost;
    stats.queuePeak = std::max<uint64_t>(stats.queuePeak, in.size());
    stats.queuePeakBytes = std::max<uint64_t>(stats.queuePeakBytes, inBytes);
    cv.notify_all();
}

// Called with mu held.
void Kit::Impl::OnHello(PeerState& ps, const WireMsg& m, const std::string& from) {
    uint8_t reason = 0;
    bool taken = false;
    // Any accepted peer means the joiner slot is taken: the host admits only one other station at
    // a time.
    for (PeerState& other : peers) taken |= other.accepted;
    if (ps.held) return;  // introduced already: its second hello changes nothing
    // The first failing check decides the reason: version, then application, then schema digest,
    // then a full session.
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
        Reply(ps, w);
        // The refusal is queued before the disconnect, and disconnect_later lets queued reliable
        // data go out first.
        Disconnect(ps, reason);
        return;
    }
    // A fed peer (fuzzing, tests) has no game to wait for.
    if (joins == static_cast<int>(Kit::Joins::kAtOnce) || !ps.peer || openNow.exchange(false)) {
        WelcomeLocked(ps, from);
        return;
    }
    // A held peer is let in later through WelcomeLocked; any repeated hello from it returns early
    // above.
    ps.held = true;
    joinerHeld = true;
    Log("the station at %s waits for the game to let it in", from.c_str());
}

// Called with mu held.
void Kit::Impl::WelcomeLocked(PeerState& ps, const std::string& from) {
    // The joiner takes the lowest free index: the duplicas of an earlier
    // holder are removed by the game thread before anything of the new one
    // is applied, as both go through one queue.
    ps.held = false;
    // Because OnHello admits no second joiner while one is accepted, the joiner's index is always
    // the first one after the host's.
    ps.station = kStationHost + 1;
    MsgWriter w;
    WriteHandshake(w, kWireWelcome, app, digest, static_cast<uint8_t>(ps.station));
    // The welcome is queued before AcceptLocked sends the snapshot, and both use the reliable
    // channel. The joiner is therefore accepted before the objects and the snapshot end arrive.
    Reply(ps, w);
    AcceptLocked(ps);
    Log("station %u joined from %s", ps.station, from.c_str());
}

// Called with mu held.
void Kit::Impl::OnWelcome(PeerState& ps, const WireMsg& m, const std::string& from) {
    const char* problem = nullptr;
    // The first failing check wins. The station index must lie strictly between kStationHost and
    // kMaxStations, so a welcome naming the host's own index is rejected too.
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
        Disconnect(ps, 0);
        joinState = -1;
        cv.notify_all();
        return;
    }
    // The join stays pending (joinState 0) until the snapshot end arrives; this step only opens
    // the way for object messages.
    ps.accepted = true;
    station = m.station;
}

}  // namespace netkit
