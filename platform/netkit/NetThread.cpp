// The kit's network thread: the transport host, its events, bundling and
// flushing of queued messages, and the discovery answers while hosting.
#include <arpa/inet.h>
#include <poll.h>
#include <pthread.h>

#include <algorithm>

#include "platform/netkit/KitImpl.h"
#include "platform/netkit/Log.h"

namespace netkit {

namespace {

// The kit whose thread this is, for the transport's datagram hook.
thread_local Kit::Impl* t_impl = nullptr;

// Transport events handled in one pass of the thread before it flushes and
// answers discovery again.
constexpr int kMaxEventsPerPass = 1024;

bool Handshaking(const ENetPeer& p) {
    switch (p.state) {
    case ENET_PEER_STATE_CONNECTING:
    case ENET_PEER_STATE_ACKNOWLEDGING_CONNECT:
    case ENET_PEER_STATE_CONNECTION_PENDING:
    case ENET_PEER_STATE_CONNECTION_SUCCEEDED: return true;
    default: return false;
    }
}

// Sees every datagram before the transport does. A connection attempt
// addresses no peer yet (the highest peer identifier); those are counted
// against their source before the transport gives them a slot.
int ENET_CALLBACK InterceptAttempts(ENetHost* host, ENetEvent*) {
    if (!t_impl || host->receivedDataLength < 2) return 0;
    uint16_t peerId = static_cast<uint16_t>((host->receivedData[0] << 8) | host->receivedData[1]);
    peerId &= ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK);
    if (peerId != ENET_PROTOCOL_MAXIMUM_PEER_ID) return 0;
    return t_impl->AdmitAttempt(ntohl(host->receivedAddress.host)) ? 0 : 1;
}

}  // namespace

bool Kit::Impl::AdmitAttempt(uint32_t source) {
    uint64_t now = NowMs();
    if (!attempts.Allow(source, now)) {
        in_addr a{};
        a.s_addr = htonl(source);
        LogLimited("attempts", "dropped a connection attempt from %s: too many attempts", inet_ntoa(a));
        return false;
    }
    // Keep a slot free for the next real joiner: when only one is left, the
    // oldest attempt still in progress gives its slot up.
    size_t busy = 0;
    ENetPeer* oldest = nullptr;
    for (size_t i = 0; i < host->peerCount; ++i) {
        ENetPeer& p = host->peers[i];
        if (p.state == ENET_PEER_STATE_DISCONNECTED) continue;
        ++busy;
        if (Handshaking(p) && handshakeSince[i] &&
            (!oldest || handshakeSince[i] < handshakeSince[static_cast<size_t>(oldest - host->peers)]))
            oldest = &p;
    }
    if (busy + 1 >= host->peerCount && oldest) {
        LogLimited("slots", "dropped an unfinished connection from %s to keep a slot free",
                   AddrText(oldest->address).c_str());
        handshakeSince[static_cast<size_t>(oldest - host->peers)] = 0;
        enet_peer_reset(oldest);
    }
    return true;
}

void Kit::Impl::ReapHandshakes(uint64_t now) {
    for (size_t i = 0; i < host->peerCount; ++i) {
        ENetPeer& p = host->peers[i];
        if (!Handshaking(p)) {
            handshakeSince[i] = 0;
            continue;
        }
        if (!handshakeSince[i]) {
            handshakeSince[i] = now;
        } else if (now - handshakeSince[i] > kHandshakeMs) {
            LogLimited("half-open", "dropped a connection from %s that did not finish its handshake",
                       AddrText(p.address).c_str());
            handshakeSince[i] = 0;
            enet_peer_reset(&p);
        }
    }
    // Connected but silent: the introduction did not come in time.
    for (auto it = peers.begin(); it != peers.end();) {
        // A held joiner waits for the game's next frame, not for this.
        if (!it->accepted && !it->held && role == kRoleHost && now - it->since > kHandshakeMs) {
            LogLimited("silent", "dropped a station that did not introduce itself");
            // An immediate disconnect raises no event: forget the peer here.
            enet_peer_disconnect_now(it->peer, 0);
            it = peers.erase(it);
        } else {
            ++it;
        }
    }
}

bool Kit::Impl::OpenHost(bool hosting) {
    ENetAddress addr{};
    addr.host = opt.loopbackOnly ? htonl(INADDR_LOOPBACK) : ENET_HOST_ANY;
    addr.port = 0;
    host = enet_host_create(hosting ? &addr : nullptr, hosting ? kHostPeers : 1, 2, 0, 0);
    if (!host) return false;
    host->maximumPacketSize = kMaxPacket;
    host->maximumWaitingData = kMaxWaitingData;
    handshakeSince.assign(host->peerCount, 0);
    if (hosting) host->intercept = &InterceptAttempts;
    ENetAddress bound{};
    if (enet_socket_get_address(host->socket, &bound) == 0) sessionPort = bound.port;
    return true;
}

// Bundles the messages of one delivery kind into packets for one peer. Called
// with mu held (it counts into stats).
void Kit::Impl::SendTo(ENetPeer* peer, const std::vector<OutMsg>& msgs, bool reliable) {
    if (!peer) return;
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
        if (ps) HandlePacket(*ps, ev.packet->data, ev.packet->dataLength, role == kRoleHost);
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
                joinState = kJoinLost;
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
    t_impl = this;
    pthread_setname_np(pthread_self(), "netkit");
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
            for (int n = 0; n < kMaxEventsPerPass && host && enet_host_service(host, &ev, 0) > 0; ++n)
                HandleEvent(ev);
            if (host && role == kRoleHost) ReapHandshakes(NowMs());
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
