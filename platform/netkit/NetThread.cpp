// The kit's network thread: the transport host, its events, bundling and
// flushing of queued messages, and the discovery answers while hosting.
#include <arpa/inet.h>
#include <poll.h>

#include <algorithm>

#include "platform/netkit/KitImpl.h"
#include "platform/netkit/Log.h"

namespace netkit {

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

}  // namespace netkit
