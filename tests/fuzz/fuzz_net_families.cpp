// The replicated families' dataset readers: a creation's datasets and single
// dataset updates read into each of the game's classes, the field texts, and
// a write-read-write round trip that must give the same bytes.
//
// Input: a class byte, a dataset byte, then the bytes to read.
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
        netkit::SetLogSink([](const std::string&) {});
        netkit::KitOptions o;
        o.loopbackOnly = true;
        // Its thread's own work, different in every run, would steer the fuzzer.
        o.withoutThread = true;
        return std::make_unique<netkit::Kit>(&InitKestrivalNetworking, o);
    }();
    return *kit;
}

const char* const kMembers[] = {"dsText", "dsHost", "dsClient", "dsLoc", "dsStates", "dsMat", "dsLocal", "dsNone"};
const char* const kFields[] = {"bReady", "strChat", "fBody", "fFat", "nType", "fX", "_41", "cMove", "bEngaged", "x"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    netkit::Kit& kit = TheKit();
    if (!kit.IsCreated() || size < 2) return 0;
    uint32_t classId = NetMessage::StaticClassId() + data[0] % 6;
    netkit::ReplicaClass* desc = kit.FindClass(classId);
    if (!desc) return 0;
    netkit::Replica* obj = desc->CreateObject();
    if (!obj) return 0;
    netkit::MsgReader all(data + 2, size - 2);
    desc->DeserializeDataSets(*obj, all, 2);
    netkit::MsgReader one(all.Cursor(), all.Remaining());
    desc->ReceiveDataSet(*obj, one, data[1], 2);
    std::string text;
    for (const char* m : kMembers)
        for (const char* f : kFields) desc->GetDataSetFieldText(*obj, m, f, text);

    size_t expected = 0;
    for (uint16_t n : desc->DataSetSizes()) expected += n;
    netkit::MsgWriter first;
    desc->SerializeDataSets(*obj, first);
    if (first.Size() != expected) __builtin_trap();
    netkit::Replica* copy = desc->CreateObject();
    if (copy) {
        netkit::MsgReader r(first.Bytes().data(), first.Size());
        desc->DeserializeDataSets(*copy, r, 2);
        netkit::MsgWriter second;
        desc->SerializeDataSets(*copy, second);
        if (r.Failed() || r.Remaining() != 0 || second.Bytes() != first.Bytes()) __builtin_trap();
        desc->DeleteObject(copy);
    }
    desc->DeleteObject(obj);
    return 0;
}
