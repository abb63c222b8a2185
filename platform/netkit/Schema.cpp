/*
 * Reads and writes the big-endian schema stream and keeps the parsed declarations in SchemaDb.
 * StreamReader walks the bytes recursively, List calling Decl and Decl calling List again for
 * nested bodies, and records each declaration's offset and length so AddStream can keep the exact
 * bytes behind it; only the first failure is kept as the error. SchemaWriter emits the same
 * grammar, and every head it writes has an empty text and an empty inner list, so its output
 * parses back into matching declarations. Digest hashes the kept bytes together with each class
 * identifier, in the order the declarations were added.
 */
#include "platform/netkit/Schema.h"

#include <cstdlib>
#include <cstring>

namespace netkit {

// Each group goes through strtol, so 007 and two spaces then 7 both give 7, and a group that is
// not a number gives 0; the cast keeps only the low byte, so 300 gives 44. Seven characters make
// two groups.
void ByteRep::LoadDecimalText(std::string_view text) {
    for (size_t i = 0; i + 3 <= text.size(); i += 3) {
        char group[4] = {text[i], text[i + 1], text[i + 2], 0};
        m_bytes.push_back(static_cast<uint8_t>(std::strtol(group, nullptr, 10)));
    }
}

void ByteRep::Append(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    m_bytes.insert(m_bytes.end(), b, b + n);
}

namespace {

// Declarations nest only as class/dataset bodies holding variables; a real
// description never goes deeper than this.
constexpr int kMaxDepth = 4;

class StreamReader {
public:
    StreamReader(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
    bool U8(uint8_t& v) {
        if (m_pos >= m_n) return Fail("stream ends inside a declaration");
        v = m_p[m_pos++];
        return true;
    }
    bool U32(uint32_t& v) {
        // m_pos never exceeds m_n, so the subtraction cannot wrap; the four bytes are read most
        // significant first.
        if (m_n - m_pos < 4) return Fail("stream ends inside a number");
        v = (uint32_t(m_p[m_pos]) << 24) | (uint32_t(m_p[m_pos + 1]) << 16) | (uint32_t(m_p[m_pos + 2]) << 8) |
            uint32_t(m_p[m_pos + 3]);
        m_pos += 4;
        return true;
    }
    bool Text(std::string& s) {
        uint32_t len = 0;
        if (!U32(len)) return false;
        // The length is compared with what remains instead of being added to m_pos, so a huge
        // length cannot overflow the sum.
        if (len > m_n - m_pos) return Fail("text longer than the stream");
        s.assign(reinterpret_cast<const char*>(m_p + m_pos), len);
        m_pos += len;
        return true;
    }
    bool List(std::vector<SchemaDecl>& out, int depth) {
        uint32_t count = 0;
        if (!U32(count)) return false;
        // The depth check comes after the count is read, so a list at depth 5 fails even when it
        // is empty; top-level declarations sit at depth 0 and every nested list is one level
        // deeper.
        if (depth > kMaxDepth) return Fail("declarations nested too deeply");
        // No reserve: a forged count must not allocate; a short stream fails
        // on the first missing declaration.
        for (uint32_t i = 0; i < count; ++i) {
            SchemaDecl d;
            if (!Decl(d, depth)) return false;
            out.push_back(std::move(d));
        }
        return true;
    }
    bool Decl(SchemaDecl& d, int depth) {
        // The offset is taken at the kind byte and the length after the body, so together they
        // span the whole declaration as AddStream copies it.
        d.offset = m_pos;
        if (!U8(d.kind) || !Text(d.name) || !Text(d.nameAgain)) return false;
        bool ok = false;
        switch (d.kind) {
        case kDeclVariable:
            ok = U8(d.typeKind) && TypeRef(d) && U32(d.count);
            break;
        case kDeclClass: {
            // A class body is the scope, the base name, one word and the member list; the word is
            // kept only when all of these were read.
            uint32_t w = 0;
            ok = Scope(d, depth) && Text(d.base) && U32(w) && List(d.members, depth + 1);
            if (ok) d.words.push_back(w);
            break;
        }
        case kDeclDataset:
            ok = Scope(d, depth) && List(d.members, depth + 1);
            break;
        case kDeclProperty:
        case kDeclTemplate: {
            ok = Scope(d, depth);
            // A property carries two words and a template one; a word is pushed even when its read
            // failed, but ok is then false and the whole parse fails.
            int n = d.kind == kDeclProperty ? 2 : 1;
            for (int i = 0; ok && i < n; ++i) {
                uint32_t w = 0;
                ok = U32(w);
                d.words.push_back(w);
            }
            break;
        }
        case kDeclSimpleType:
            ok = Scope(d, depth);
            break;
        default:
            return Fail("unknown declaration kind");
        }
        d.length = m_pos - d.offset;
        return ok;
    }
    size_t Position() const { return m_pos; }
    const std::string& Error() const { return m_error; }
    // Only the first failure is recorded, with the position where it happened, so later calls
    // cannot overwrite it.
    bool Fail(const char* why) {
        if (m_error.empty()) m_error = std::string(why) + " at offset " + std::to_string(m_pos);
        return false;
    }

private:
    // Every kind but Variable has this scope: namespace name, text, then an inner list one level
    // deeper.
    bool Scope(SchemaDecl& d, int depth) { return Text(d.nameSpace) && Text(d.text) && List(d.inner, depth + 1); }
    bool TypeRef(SchemaDecl& d) {
        // A template instance carries arguments whose form no description
        // here uses: refuse it rather than guess.
        if (d.typeKind == kDeclTemplateInstance) return Fail("template instances are not supported");
        return Text(d.typeName);
    }
    const uint8_t* m_p;
    size_t m_n;
    size_t m_pos = 0;
    std::string m_error;
};

}  // namespace

// out is replaced only on success; a list that parses but leaves bytes behind is refused too, for
// example a top-level count of 1 followed by two declarations.
bool ParseSchemaStream(const uint8_t* p, size_t n, std::vector<SchemaDecl>& out, std::string* error) {
    StreamReader r(p, n);
    std::vector<SchemaDecl> decls;
    bool ok = r.List(decls, 0);
    if (ok && r.Position() != n) ok = r.Fail("bytes left after the declarations");
    if (!ok) {
        if (error) *error = r.Error();
        return false;
    }
    out = std::move(decls);
    return true;
}

void SchemaWriter::PutU32(uint32_t v) {
    // Big-endian, matching StreamReader::U32: 0x01020304 becomes the bytes 01 02 03 04.
    for (int s = 24; s >= 0; s -= 8) m_bytes.push_back(static_cast<uint8_t>(v >> s));
}

void SchemaWriter::PutText(std::string_view s) {
    PutU32(static_cast<uint32_t>(s.size()));
    m_bytes.insert(m_bytes.end(), s.begin(), s.end());
}

// The name is written twice to fill both name fields, then the namespace, an empty text and an
// inner count of 0, exactly what Scope reads back.
void SchemaWriter::Head(uint8_t kind, std::string_view name, std::string_view ns) {
    m_bytes.push_back(kind);
    PutText(name);
    PutText(name);
    PutText(ns);
    PutText("");
    PutU32(0);
}

// A variable has no scope: kind, name twice, type kind, type name and count, in the order Decl
// reads them for kDeclVariable.
void SchemaWriter::Variable(const Field& f) {
    m_bytes.push_back(kDeclVariable);
    PutText(f.name);
    PutText(f.name);
    m_bytes.push_back(f.typeKind);
    PutText(f.typeName);
    PutU32(f.count);
}

void SchemaWriter::SimpleType(std::string_view name, std::string_view ns) { Head(kDeclSimpleType, name, ns); }

void SchemaWriter::Property(std::string_view name, std::string_view ns, uint32_t w1, uint32_t w2) {
    Head(kDeclProperty, name, ns);
    PutU32(w1);
    PutU32(w2);
}

void SchemaWriter::Template(std::string_view name, std::string_view ns, uint32_t w) {
    Head(kDeclTemplate, name, ns);
    PutU32(w);
}

// Fields become the dataset's member list, so their count goes before them; the caller's BeginList
// count must match the number of declarations written, or the stream will not parse.
void SchemaWriter::Dataset(std::string_view name, std::string_view ns, const std::vector<Field>& fields) {
    Head(kDeclDataset, name, ns);
    PutU32(static_cast<uint32_t>(fields.size()));
    for (const Field& f : fields) Variable(f);
}

void SchemaWriter::Class(std::string_view name, std::string_view ns, std::string_view base,
                         const std::vector<Field>& members) {
    // A class writes its base name and a word of 0 before its members, the order Decl reads them
    // in.
    Head(kDeclClass, name, ns);
    PutText(base);
    PutU32(0);
    PutU32(static_cast<uint32_t>(members.size()));
    for (const Field& m : members) Variable(m);
}

bool SchemaDb::AddStream(const std::vector<uint8_t>& bytes, std::string* error) {
    std::vector<SchemaDecl> decls;
    if (!ParseSchemaStream(bytes.data(), bytes.size(), decls, error)) return false;
    for (SchemaDecl& d : decls) {
        // Find also sees declarations kept earlier in this loop, so within one stream the first of
        // two equal names wins too; the kept declaration's bytes are copied by offset and length
        // into m_raw at the same index as m_decls.
        if (Find(d.name)) continue;
        m_raw.emplace_back(bytes.begin() + static_cast<long>(d.offset),
                           bytes.begin() + static_cast<long>(d.offset + d.length));
        m_decls.push_back(std::move(d));
    }
    return true;
}

SchemaDecl* SchemaDb::Find(std::string_view name) {
    for (SchemaDecl& d : m_decls)
        if (d.name == name) return &d;
    return nullptr;
}

uint64_t SchemaDb::Digest() const {
    // FNV-1a over 64 bits: each byte is XORed in and the hash then multiplied by the prime.
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            h ^= p[i];
            h *= 1099511628211ull;
        }
    };
    for (size_t i = 0; i < m_decls.size(); ++i) {
        mix(m_raw[i].data(), m_raw[i].size());
        uint32_t id = m_decls[i].classId;
        // The identifier is hashed in the machine's own byte order, and declaration order counts,
        // so the same declarations added in another order give another digest.
        mix(reinterpret_cast<const uint8_t*>(&id), sizeof id);
    }
    return h;
}

}  // namespace netkit
