// The kit's stateful receive path: packets from one peer through the
// handshake, the owner and class checks and the queue bounds, applied to the
// game's replicated classes between packets.
//
// Input: a mode byte (bit 0: this station hosts; bit 1: the peer has already
// been accepted), then packets, each a little-endian u16 length whose top bit
// asks for the queue to be applied after it, and the packet's bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "net/KestrivalNamespace.h"
#include "net/NetClasses.h"
#include "platform/netkit/Kit.h"
#include "platform/netkit/Log.h"

namespace {

netkit::Kit& TheKit() {
    static std::unique_ptr<netkit::Kit> kit = [] {
        // Quiet: the per-input log lines would slow the fuzzer down.
        netkit::SetLogSink([](const std::string&) {});
        netkit::KitOptions o;
        o.loopbackOnly = true;
        // Its thread's own work, different in every run, would steer the fuzzer.
        o.withoutThread = true;
        return std::make_unique<netkit::Kit>(&InitKestrivalNetworking, o);
    }();
    return *kit;
}

size_t Count(netkit::Kit& kit) {
    size_t n = 0;
    for (uint32_t id = NetMessage::StaticClassId(); id <= NetStates::StaticClassId(); ++id)
        for (netkit::Replica* r = kit.First(id); r; r = kit.Next(id, r->ObjectId())) {
            if (r->IsBeingDeleted()) __builtin_trap();
            ++n;
        }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    netkit::Kit& kit = TheKit();
    if (!kit.IsCreated() || size == 0) return 0;
    netkit::Kit::FedPeer peer;
    peer.asHost = (data[0] & 1) != 0;
    if (data[0] & 2) {
        peer.accepted = true;
        peer.station = peer.asHost ? 2 : 1;
    }
    size_t pos = 1;
    for (int packets = 0; packets < 256 && pos + 2 <= size; ++packets) {
        uint16_t head = static_cast<uint16_t>(data[pos] | (data[pos + 1] << 8));
        pos += 2;
        size_t len = head & 0x7FFF;
        if (len > size - pos) len = size - pos;
        kit.FeedPacket(peer, data + pos, len);
        pos += len;
        if (head & 0x8000) kit.Dispatch();
    }
    kit.EndFedPeer(peer);
    // Everything of the peer is gone again; nothing else was ever made.
    if (Count(kit) != 0) __builtin_trap();
    return 0;
}
