/*
 * Checks and splits incoming packets against the class shapes, and writes the handshake and
 * refusal messages. A handle's top ten bits choose the class shape and its low 22 bits the object.
 * The lengths of create and update messages come from that shape, so ParsePacket walks a whole
 * packet trusting no length field except the application name's. Each message is checked before it
 * joins out, and the first bad one stops the walk with a reason. WriteHandshake emits exactly what
 * ParsePacket reads for hello and welcome.
 */
#include "platform/netkit/Wire.h"

namespace netkit {

namespace {

bool Fail(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
}

const std::vector<uint16_t>* ShapeOf(const ClassShapes& shapes, uint32_t handle) {
    auto it = shapes.find(handle >> 22);
    return it == shapes.end() ? nullptr : &it->second;
}

}  // namespace

bool ParsePacket(const uint8_t* p, size_t n, const ClassShapes& shapes, std::vector<WireMsg>& out,
                 std::string* why) {
    // An oversized packet is refused whole, before any message is read.
    if (n > kMaxPacket) return Fail(why, "oversized packet of " + std::to_string(n) + " bytes");
    MsgReader r(p, n);
    while (r.Remaining() > 0) {
        WireMsg m;
        m.kind = r.GetU8();
        switch (m.kind) {
        case kWireCreate:
        case kWireUpdate:
        case kWireDelete: {
            m.handle = r.GetU32();
            if (r.Failed()) return Fail(why, "truncated message header");
            const std::vector<uint16_t>* shape = ShapeOf(shapes, m.handle);
            if (!shape) return Fail(why, "unknown class id " + std::to_string(m.handle >> 22));
            // Object id 0 is refused, just as BeginUpdate refuses it on the sending side.
            if ((m.handle & 0x3FFFFF) == 0) return Fail(why, "object id 0");
            // body is the reader's cursor into p, so the parsed messages point into the caller's
            // buffer and are usable only while it lives.
            m.body = r.Cursor();
            if (m.kind == kWireCreate) {
                size_t total = 0;
                // A create carries every dataset: with a shape of {8, 4} it skips 12 bytes.
                for (uint16_t s : *shape) total += s;
                if (!r.Skip(total)) return Fail(why, "truncated creation");
            } else if (m.kind == kWireUpdate) {
                // One dataset an update, as the kit sends them: a message
                // cannot make the receiver apply an unbounded list.
                uint8_t id = r.GetU8();
                if (r.Failed()) return Fail(why, "update without its closing byte");
                // Dataset ids are 1-based: with a shape of {8, 4}, id 2 skips 4 bytes, while id 0
                // or 3 is refused.
                if (id == 0 || id > shape->size())
                    return Fail(why, "Received an update message for an invalid DataSet (" + std::to_string(id) +
                                         ")");
                if (!r.Skip((*shape)[id - 1])) return Fail(why, "truncated dataset");
                uint8_t end = r.GetU8();
                if (r.Failed()) return Fail(why, "update without its closing byte");
                if (end != 0) return Fail(why, "an update carries one dataset");
            }
            // bodyLen spans everything after the handle: for an update the id, the dataset and the
            // closing 0; for a delete, nothing.
            m.bodyLen = static_cast<size_t>(r.Cursor() - m.body);
            break;
        }
        case kWireHello:
        case kWireWelcome: {
            m.version = r.GetU8();
            uint8_t len = r.GetU8();
            // A name longer than kMaxAppName is refused before the resize, so a forged length
            // cannot allocate more than 63 bytes.
            if (r.Failed() || len > kMaxAppName) return Fail(why, "bad application name");
            m.app.resize(len);
            r.GetBytes(m.app.data(), len);
            m.digest = r.GetU64();
            // Only a welcome carries the station index, after the digest.
            if (m.kind == kWireWelcome) m.station = r.GetU8();
            if (r.Failed()) return Fail(why, "truncated handshake");
            break;
        }
        case kWireRefuse:
            m.reason = r.GetU8();
            if (r.Failed()) return Fail(why, "truncated refusal");
            break;
        case kWireSnapshotEnd:
            break;
        default:
            return Fail(why, "unknown message kind " + std::to_string(m.kind));
        }
        out.push_back(std::move(m));
    }
    return true;
}

void WriteHandshake(MsgWriter& w, WireKind kind, const std::string& app, uint64_t digest, uint8_t station) {
    w.PutU8(kind);
    w.PutU8(kWireVersion);
    // Longer names are cut to 63 bytes, so the receiver's length check always passes; a 70-byte
    // name is sent as its first 63.
    size_t len = app.size() < kMaxAppName ? app.size() : kMaxAppName;
    w.PutU8(static_cast<uint8_t>(len));
    w.PutBytes(app.data(), len);
    w.PutU64(digest);
    if (kind == kWireWelcome) w.PutU8(station);
}

void WriteRefuse(MsgWriter& w, RefuseReason reason) {
    w.PutU8(kWireRefuse);
    w.PutU8(reason);
}

// Any code outside RefuseReason gives the text for an unknown reason.
const char* RefuseText(uint8_t reason) {
    switch (reason) {
    case kRefuseApplication: return "another application";
    case kRefuseSchema: return "another schema";
    case kRefuseVersion: return "another protocol version";
    case kRefuseFull: return "the session is full";
    case kRefuseBusy: return "the host is in a battle";
    default: return "unknown reason";
    }
}

}  // namespace netkit
