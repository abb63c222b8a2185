// Schema descriptions: the stream parser and the kit's database, and the
// decimal text carriage.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/netkit/Schema.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    netkit::SchemaDb db;
    std::string error;
    if (db.AddStream(bytes, &error)) {
        db.AddStream(bytes, &error);
        db.Digest();
    }
    netkit::ByteRep rep;
    rep.LoadDecimalText(std::string(reinterpret_cast<const char*>(data), size));
    std::vector<netkit::SchemaDecl> decls;
    netkit::ParseSchemaStream(rep.Bytes().data(), rep.Bytes().size(), decls, &error);
    return 0;
}
