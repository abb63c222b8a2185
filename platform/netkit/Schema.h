// Schema descriptions of replicated namespaces: the byte stream a namespace
// hands to the kit, its encoder, and the database the kit parses it into.
//
// Stream grammar: u32 are big-endian; a text is a u32 length and its bytes; a
// list is a u32 count and that many declarations; a declaration is a kind
// byte, its name twice, then a body chosen by the kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace netkit {

enum SchemaKind : uint8_t {
    kDeclClass = 3,
    kDeclDataset = 4,
    kDeclVariable = 6,
    kDeclProperty = 11,
    kDeclTemplate = 16,
    kDeclSimpleType = 17,
    kDeclTemplateInstance = 18,
};

// The byte representation a namespace describes itself into.
class ByteRep {
public:
    // Appends one byte per group of three characters, each group a
    // right-aligned decimal number; a trailing partial group is ignored and a
    // group is never joined with the next text.
    void LoadDecimalText(std::string_view text);
    void Append(const void* p, size_t n);
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    void Clear() { m_bytes.clear(); }

private:
    std::vector<uint8_t> m_bytes;
};

struct SchemaDecl {
    uint8_t kind = 0;
    std::string name;
    std::string nameAgain;
    std::string nameSpace;  // all kinds but Variable
    std::string text;       // the text after the namespace name
    std::vector<SchemaDecl> inner;  // the list after that text
    std::string base;               // class
    std::vector<uint32_t> words;    // property (2), template (1), class (1)
    std::vector<SchemaDecl> members;  // class members, dataset fields
    uint8_t typeKind = 0;             // variable
    std::string typeName;             // variable
    uint32_t count = 0;               // variable
    size_t offset = 0;  // in the stream
    size_t length = 0;  // including the kind byte
    uint32_t classId = 0;  // set for classes once the database is complete
};

// Parses one stream (a list of declarations). Fails on any short read, an
// unknown kind, nesting deeper than a few levels or bytes left over.
bool ParseSchemaStream(const uint8_t* p, size_t n, std::vector<SchemaDecl>& out, std::string* error);

// Encoder of the same grammar.
class SchemaWriter {
public:
    struct Field {
        std::string_view name;
        std::string_view typeName;
        uint32_t count;
        uint8_t typeKind = kDeclSimpleType;
    };
    void BeginList(uint32_t count) { PutU32(count); }
    void SimpleType(std::string_view name, std::string_view ns);
    void Property(std::string_view name, std::string_view ns, uint32_t w1, uint32_t w2);
    void Template(std::string_view name, std::string_view ns, uint32_t w);
    void Dataset(std::string_view name, std::string_view ns, const std::vector<Field>& fields);
    void Class(std::string_view name, std::string_view ns, std::string_view base, const std::vector<Field>& members);
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    void PutU32(uint32_t v);
    void PutText(std::string_view s);
    void Head(uint8_t kind, std::string_view name, std::string_view ns);
    void Variable(const Field& f);
    std::vector<uint8_t> m_bytes;
};

// The kit's schema database: declarations of every registered namespace,
// a name held once.
class SchemaDb {
public:
    // Adds the declarations of one stream; those whose name is already held
    // are dropped. False (and nothing added) when the stream does not parse.
    bool AddStream(const std::vector<uint8_t>& bytes, std::string* error);
    const std::vector<SchemaDecl>& Decls() const { return m_decls; }
    SchemaDecl* Find(std::string_view name);
    // A fingerprint of names, kinds, namespaces, bodies and class identifiers:
    // two stations with equal digests agree on the schema.
    uint64_t Digest() const;
    void Clear() {
        m_decls.clear();
        m_raw.clear();
    }

private:
    std::vector<SchemaDecl> m_decls;
    std::vector<std::vector<uint8_t>> m_raw;  // bytes of each kept declaration
};

}  // namespace netkit
