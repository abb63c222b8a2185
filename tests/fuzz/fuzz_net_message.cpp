// Received packets: the envelope decoder, the dataset records the decoded
// bodies are read into, and discovery packets.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/DataSets.h"
#include "platform/netkit/Discovery.h"
#include "platform/netkit/Wire.h"

namespace {

// The game's classes by identifier with their datasets' sizes.
const netkit::ClassShapes kShapes = {
    {12, {TextLine::kSize}},           {13, {Health::kSize, Health::kSize}},
    {14, {Loc::kSize, States::kSize}}, {15, {NetMatrix::kSize}},
    {16, {Effect::kSize, Effect::kSize}}, {17, {States::kSize}},
};

template <class T>
void Read(netkit::MsgReader& r) {
    T rec{};
    rec.Deserialize(r);
    netkit::MsgWriter w;
    rec.Serialize(w);
}

void ReadDataSet(uint32_t classId, int id, netkit::MsgReader& r) {
    switch (classId * 4 + static_cast<uint32_t>(id)) {
    case 12 * 4 + 1: Read<TextLine>(r); break;
    case 13 * 4 + 1:
    case 13 * 4 + 2: Read<Health>(r); break;
    case 14 * 4 + 1: Read<Loc>(r); break;
    case 14 * 4 + 2:
    case 17 * 4 + 1: Read<States>(r); break;
    case 15 * 4 + 1: Read<NetMatrix>(r); break;
    case 16 * 4 + 1:
    case 16 * 4 + 2: Read<Effect>(r); break;
    default: __builtin_trap();  // the decoder let an unknown dataset through
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<netkit::WireMsg> msgs;
    std::string why;
    netkit::ParsePacket(data, size, kShapes, msgs, &why);
    for (const netkit::WireMsg& m : msgs) {
        uint32_t classId = m.handle >> 22;
        netkit::MsgReader r(m.body, m.bodyLen);
        if (m.kind == netkit::kWireCreate) {
            const auto& sizes = kShapes.at(classId);
            for (size_t i = 0; i < sizes.size(); ++i) ReadDataSet(classId, static_cast<int>(i + 1), r);
        } else if (m.kind == netkit::kWireUpdate) {
            for (uint8_t id = r.GetU8(); id != 0 && !r.Failed(); id = r.GetU8()) ReadDataSet(classId, id, r);
        }
        if (r.Failed()) __builtin_trap();  // a checked message read past its end
    }
    netkit::DiscoveryPacket pkt;
    netkit::DecodeDiscovery(data, size, pkt);
    return 0;
}
