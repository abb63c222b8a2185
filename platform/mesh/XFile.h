// Reader of .x files (text, binary and zlib-compressed "MSZIP" forms) into a
// tree of data objects that callers enumerate the way the game walks them:
// top-level objects in file order, each with its template, name, packed data,
// child objects and references to named objects.
//
// Template declarations in a file are skipped; the member layouts of the
// standard templates the game reads are known by name, so their data can be
// packed. Objects of any other template keep their values in file order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace plat {

enum class XTemplate {
    Unknown,
    Header,
    Frame,
    FrameTransformMatrix,
    Mesh,
    MeshNormals,
    MeshTextureCoords,
    MeshVertexColors,
    MeshMaterialList,
    Material,
    TextureFilename,
    XSkinMeshHeader,
    SkinWeights,
    VertexDuplicationIndices,
};
XTemplate XTemplateFromName(std::string_view name);

// One primitive of an object's data as the file gives it: a number (the text
// form does not say whether "1" is an integer or a real) or a string.
struct XValue {
    enum Kind : uint8_t { Integer, Real, String };
    Kind kind = Integer;
    uint32_t integer = 0;  // also the string's index into the object's strings
    float real = 0;
};

class XObject;

struct XChild {
    XObject* object = nullptr;  // a nested object; null for a reference
    std::string reference;      // the referenced object's name (references only)
    bool IsReference() const { return object == nullptr; }
};

class XObject {
public:
    const std::string& TemplateName() const { return m_Template; }
    XTemplate Type() const { return m_Type; }
    // Empty when the object has no name.
    const std::string& Name() const { return m_Name; }
    // The members packed as the template lays them out (32-bit integers and
    // floats, 16-bit words, strings as offsets into Strings()); for an unknown
    // template each value in file order as 4 bytes.
    const std::vector<uint8_t>& Data() const { return m_Data; }
    const std::vector<XValue>& Values() const { return m_Values; }
    const std::vector<std::string>& Strings() const { return m_Strings; }
    const std::vector<XChild>& Children() const { return m_Children; }

    // Sequential typed reading of the values; every call returns false once
    // the values run out or do not fit the asked type.
    class Reader {
    public:
        explicit Reader(const XObject& o) : m_Obj(o) {}
        bool Dword(uint32_t* out);
        bool Float(float* out);
        bool String(std::string* out);
        bool Floats(float* out, size_t n);
        // How many values are left; counts read from the file are checked
        // against it before anything is allocated for them.
        size_t Remaining() const { return m_Obj.m_Values.size() - m_Pos; }

    private:
        const XObject& m_Obj;
        size_t m_Pos = 0;
    };

private:
    friend class XFile;
    friend class XParser;
    void Pack();

    std::string m_Template;
    XTemplate m_Type = XTemplate::Unknown;
    std::string m_Name;
    std::vector<XValue> m_Values;
    std::vector<std::string> m_Strings;
    std::vector<uint8_t> m_Data;
    std::vector<XChild> m_Children;
};

enum class XEncoding { Text, Binary, CompressedText, CompressedBinary };

class XFile {
public:
    XFile();
    ~XFile();
    XFile(const XFile&) = delete;
    XFile& operator=(const XFile&) = delete;

    // Reads a whole file through the game's path resolver; false when it
    // cannot be opened or is not a well-formed .x file (see Error()).
    bool Open(const char* path);
    bool Parse(const uint8_t* bytes, size_t size);

    const std::vector<XObject*>& TopLevel() const { return m_TopLevel; }
    // The object a reference names (first object of that name in the file),
    // or null.
    XObject* Resolve(const XChild& child) const;
    XObject* FindNamed(std::string_view name) const;
    const std::string& Error() const { return m_Error; }
    XEncoding Encoding() const { return m_Encoding; }

    // Inputs beyond these are refused: a file can claim any count, and only
    // what it really holds is ever allocated.
    static constexpr size_t kMaxFileBytes = 64u << 20;
    static constexpr size_t kMaxDecompressedBytes = 64u << 20;
    static constexpr int kMaxDepth = 128;

private:
    friend class XParser;
    void Clear();

    std::vector<std::unique_ptr<XObject>> m_Objects;
    std::vector<XObject*> m_TopLevel;
    // First object of each name, for references.
    std::unordered_map<std::string, XObject*> m_Named;
    std::string m_Error;
    XEncoding m_Encoding = XEncoding::Text;
};

// MSZIP payload of a compressed .x file (everything after the 16-byte
// header) inflated; false on a damaged stream. Exposed for the tests and the
// fuzz target, and Deflate writes the same layout for fixtures.
bool XInflate(const uint8_t* bytes, size_t size, std::vector<uint8_t>* out);
std::vector<uint8_t> XDeflate(const uint8_t* bytes, size_t size);

}  // namespace plat
