// The kit's wire envelope. A transport packet carries one or more messages
// back to back; each starts with a kind byte:
//   create   kind, handle (u32), every dataset of the class back to back
//   update   kind, handle (u32), dataset id, the dataset, a 0 byte
//   delete   kind, handle (u32)
//   hello    kind, version, application name (u8 length + bytes), schema digest (u64)
//   welcome  as hello, then the station index given to the joiner
//   refuse   kind, reason
//   end      kind: every published object has been sent to the joiner
// Numbers are little-endian. Message lengths follow from the class shapes, so
// a packet is checked whole before anything in it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/netkit/Message.h"

namespace netkit {

enum WireKind : uint8_t {
    kWireCreate = 1,
    kWireUpdate = 2,
    kWireDelete = 3,
    kWireHello = 4,
    kWireWelcome = 5,
    kWireRefuse = 6,
    kWireSnapshotEnd = 7,
};

enum RefuseReason : uint8_t {
    kRefuseApplication = 1,
    kRefuseSchema = 2,
    kRefuseVersion = 3,
    kRefuseFull = 4,
    kRefuseBusy = 5,  // the host's game takes no newcomer now (a battle)
};

constexpr uint8_t kWireVersion = 1;
constexpr size_t kMaxAppName = 63;
constexpr size_t kWireHeader = 5;  // kind + handle
// Largest packet the kit sends or accepts; bundles are split below it.
constexpr size_t kMaxPacket = 16 * 1024;
constexpr size_t kBundleTarget = 1200;

// Serialised dataset sizes per class identifier.
using ClassShapes = std::map<uint32_t, std::vector<uint16_t>>;

struct WireMsg {
    uint8_t kind = 0;
    uint32_t handle = 0;
    const uint8_t* body = nullptr;  // create: the datasets; update: the id/dataset list and the 0
    size_t bodyLen = 0;
    // hello / welcome / refuse
    uint8_t version = 0;
    std::string app;
    uint64_t digest = 0;
    uint8_t station = 0;
    uint8_t reason = 0;
};

// Splits and checks a packet. Messages before the first bad one are kept in
// out; on a bad one the rest of the packet is dropped and why is filled in.
bool ParsePacket(const uint8_t* p, size_t n, const ClassShapes& shapes, std::vector<WireMsg>& out,
                 std::string* why);

void WriteHandshake(MsgWriter& w, WireKind kind, const std::string& app, uint64_t digest, uint8_t station);
void WriteRefuse(MsgWriter& w, RefuseReason reason);
const char* RefuseText(uint8_t reason);

}  // namespace netkit
