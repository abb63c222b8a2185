// Received packets on the network thread, by message kind: object messages
// are checked and queued for the game thread, handshakes answered here.
#include "platform/netkit/KitImpl.h"
#include "platform/netkit/Log.h"

namespace netkit {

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

}  // namespace netkit
