// A third station that misbehaves: it sends forged and malformed datagrams at
// the UDP ports named on its command line, all on 127.0.0.1. Random bytes,
// discovery probes cut short or padded, and over real transport connections
// kit messages before any handshake, handshakes with the wrong version,
// application or schema, a welcome sent to a host, and messages cut short.
// Usage: badinput_forger seed port...
#include <arpa/inet.h>
#include <enet/enet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "platform/netkit/Discovery.h"
#include "platform/netkit/KitImpl.h"
#include "platform/netkit/Message.h"
#include "platform/netkit/Wire.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::mt19937 g_random;

Bytes RandomBytes(size_t n) {
    Bytes b(n);
    for (uint8_t& c : b) c = uint8_t(g_random());
    return b;
}

void SendUdp(int fd, uint16_t port, const Bytes& b) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    sendto(fd, b.data(), b.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// Plain datagrams: noise, and discovery probes whole, cut and padded.
int PlainDatagrams(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return 0;
    int sent = 0;
    for (int i = 0; i < 200; ++i, ++sent) SendUdp(fd, port, RandomBytes(g_random() % 1400));
    netkit::DiscoveryPacket probe;
    probe.session = "KestrivalTest";
    probe.app = "Kestrival";
    const Bytes whole = netkit::EncodeDiscovery(probe);
    for (size_t n = 0; n <= whole.size(); ++n, ++sent) SendUdp(fd, port, Bytes(whole.begin(), whole.begin() + long(n)));
    Bytes padded = whole;
    padded.resize(4000, 0xFF);
    SendUdp(fd, port, padded);
    netkit::DiscoveryPacket answer = probe;
    answer.answer = true;
    answer.port = 1;
    SendUdp(fd, port, netkit::EncodeDiscovery(answer));
    close(fd);
    return sent + 2;
}

Bytes Message(void (*write)(netkit::MsgWriter&)) {
    netkit::MsgWriter w;
    write(w);
    return w.Bytes();
}

using Scenario = std::vector<Bytes>;

// What goes over each transport connection, one connection a scenario: a
// station that is refused or dropped never reaches the next one.
std::vector<Scenario> Scenarios() {
    std::vector<Scenario> out;
    // Object messages before any handshake, whole and cut.
    Scenario early;
    for (uint8_t kind : {netkit::kWireCreate, netkit::kWireUpdate, netkit::kWireDelete}) {
        netkit::MsgWriter w;
        w.PutU8(kind);
        w.PutU32(uint32_t(g_random()));
        w.PutU8(0);
        w.PutBytes(RandomBytes(64).data(), 64);
        for (size_t n : {size_t(1), size_t(3), w.Bytes().size()})
            early.emplace_back(w.Bytes().begin(), w.Bytes().begin() + long(n));
    }
    out.push_back(early);
    // Handshakes that must be refused: another application, the wrong schema,
    // another version, a welcome sent to a host.
    const uint64_t digest = (uint64_t(g_random()) << 32) | g_random();
    out.push_back({Message([](netkit::MsgWriter& w) { netkit::WriteHandshake(w, netkit::kWireHello, "Intruder", 1, 0); })});
    netkit::MsgWriter schema;
    netkit::WriteHandshake(schema, netkit::kWireHello, "Kestrival", digest, 0);
    out.push_back({schema.Bytes()});
    Bytes version = schema.Bytes();
    version[1] = uint8_t(netkit::kWireVersion + 7);
    out.push_back({version});
    out.push_back({Message([](netkit::MsgWriter& w) { netkit::WriteHandshake(w, netkit::kWireWelcome, "Kestrival", 2, 1); })});
    // Handshakes cut short, a name length past the packet's end.
    Scenario cut;
    for (size_t n = 1; n < schema.Bytes().size(); n += 5)
        cut.emplace_back(schema.Bytes().begin(), schema.Bytes().begin() + long(n));
    cut.push_back(Bytes{netkit::kWireHello, netkit::kWireVersion, 0xFF, 'K'});
    out.push_back(cut);
    // Every kind byte alone, noise, a packet past the largest size.
    Scenario noise;
    for (int kind = 0; kind < 256; kind += 17) noise.push_back(Bytes{uint8_t(kind)});
    for (int i = 0; i < 40; ++i) noise.push_back(RandomBytes(1 + g_random() % 2000));
    noise.push_back(Bytes(netkit::kMaxPacket + 100, netkit::kWireUpdate));
    out.push_back(noise);
    return out;
}

// One transport connection: the scenario's messages on both channels, then
// gone. -1 when nothing answered the connection.
int Connection(ENetHost* host, uint16_t port, const Scenario& scenario, uint32_t connectData) {
    ENetAddress address{};
    address.host = htonl(INADDR_LOOPBACK);
    address.port = port;
    ENetPeer* peer = enet_host_connect(host, &address, 2, connectData);
    if (!peer) return -1;
    ENetEvent event;
    bool connected = false;
    for (int i = 0; i < 10 && !connected; ++i)
        while (!connected && enet_host_service(host, &event, 20) > 0) {
            if (event.type == ENET_EVENT_TYPE_CONNECT) connected = true;
            if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        }
    if (!connected) {
        enet_peer_reset(peer);
        return -1;
    }
    int sent = 0;
    for (const Bytes& b : scenario) {
        const bool reliable = sent % 2 == 0;
        ENetPacket* packet = enet_packet_create(b.data(), b.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
        if (packet && enet_peer_send(peer, reliable ? 0 : 1, packet) != 0) enet_packet_destroy(packet);
        ++sent;
    }
    enet_host_flush(host);
    while (enet_host_service(host, &event, 50) > 0)
        if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
    enet_peer_disconnect_now(peer, 0);
    return sent;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || enet_initialize() != 0) return 2;
    g_random.seed(uint32_t(std::strtoul(argv[1], nullptr, 10)));
    ENetHost* host = enet_host_create(nullptr, 4, 2, 0, 0);
    if (!host) return 2;
    int datagrams = 0, messages = 0, connections = 0;
    const std::vector<Scenario> scenarios = Scenarios();
    for (int round = 0; round < 2; ++round)
        for (int i = 2; i < argc; ++i) {
            const uint16_t port = uint16_t(std::atoi(argv[i]));
            datagrams += PlainDatagrams(port);
            // A port that takes no connection is not a session's. The first
            // round's connections carry the kit's connect word, as a station's do.
            for (const Scenario& scenario : scenarios) {
                const int sent = Connection(host, port, scenario, round == 0 ? netkit::kConnectMagic : 0);
                if (sent < 0) break;
                messages += sent;
                ++connections;
            }
        }
    enet_host_destroy(host);
    enet_deinitialize();
    std::printf("%d datagrams, %d messages over %d connections\n", datagrams, messages, connections);
    return 0;
}
