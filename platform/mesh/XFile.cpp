/*
 * Parses .x files in text, binary and compressed form into XObjects that the XFile owns. Parse
 * checks the 16-byte header and inflates a compressed body, then gives the bytes to a TextLexer or
 * a BinaryLexer. Both lexers produce the same tokens, and XParser builds objects from them,
 * collecting each object's numbers and strings into its value list in file order. When an object's
 * closing brace is read, Pack lays out those values as bytes, following the layout of a known
 * template. After a successful parse the named objects are indexed for FindNamed and Resolve; a
 * failed parse leaves no objects, only the error text.
 */
#include "platform/mesh/XFile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/os/Paths.h"

namespace plat {

namespace {

// Member layouts of the standard templates, in a small notation: w word,
// d dword (each d is a counter of its scope, numbered from 0), f float,
// s string, [N ...] an array whose length is counter N of the enclosing scope.
struct KnownTemplate {
    const char* name;
    XTemplate id;
    // PackScope walks this notation; an empty layout, as for Frame, packs nothing.
    const char* layout;
};
// FindKnown searches this table in order. A template not listed here maps to XTemplate::Unknown
// and packs one 4-byte word per value. For example, Mesh's layout reads a vertex count, that many
// xyz triples and a face count; then, for each face, an index count and that many indices.
constexpr KnownTemplate kKnown[] = {
    {"Header", XTemplate::Header, "wwd"},
    {"Frame", XTemplate::Frame, ""},
    {"FrameTransformMatrix", XTemplate::FrameTransformMatrix, "ffffffffffffffff"},
    {"Mesh", XTemplate::Mesh, "d[0fff]d[1d[0d]]"},
    {"MeshNormals", XTemplate::MeshNormals, "d[0fff]d[1d[0d]]"},
    {"MeshTextureCoords", XTemplate::MeshTextureCoords, "d[0ff]"},
    {"MeshVertexColors", XTemplate::MeshVertexColors, "d[0dffff]"},
    {"MeshMaterialList", XTemplate::MeshMaterialList, "dd[1d]"},
    {"Material", XTemplate::Material, "fffffffffff"},
    {"TextureFilename", XTemplate::TextureFilename, "s"},
    {"XSkinMeshHeader", XTemplate::XSkinMeshHeader, "www"},
    {"SkinWeights", XTemplate::SkinWeights, "sd[0d][0f]ffffffffffffffff"},
    {"VertexDuplicationIndices", XTemplate::VertexDuplicationIndices, "dd[0d]"},
};

// Exact, case-sensitive comparison of the template name; null when no entry matches.
const KnownTemplate* FindKnown(std::string_view name) {
    for (const auto& k : kKnown)
        if (name == k.name) return &k;
    return nullptr;
}

// Grows the vector and copies into the new room. A range insert of a few
// bytes makes GCC's inlined copy look like an overflow of a smaller block
// (-Wstringop-overflow) although it is not one.
void Append(std::vector<uint8_t>& out, const void* bytes, size_t n) {
    // An empty append returns before the copy, so data() of an empty vector is never handed to
    // memcpy.
    if (n == 0) return;
    const size_t at = out.size();
    out.resize(at + n);
    std::memcpy(out.data() + at, bytes, n);
}

// Writes the four bytes in host byte order.
void PutU32(std::vector<uint8_t>& out, uint32_t v) { Append(out, &v, 4); }

// Writes one scope of a layout; returns false when the values run out.
bool PackScope(const char*& p, XObject::Reader& r, std::vector<uint8_t>& out) {
    // Counters are local to each call, so a nested scope's [N refers to its own d values. In
    // Mesh's face scope d[0d], the [0 is that face's index count, not the vertex count.
    std::vector<uint32_t> counters;
    while (*p && *p != ']') {
        const char c = *p++;
        if (c == 'w' || c == 'd') {
            uint32_t v;
            if (!r.Dword(&v)) return false;
            // A w member still reads a whole dword and keeps only its low 16 bits: 70000 packs as
            // 4464.
            if (c == 'w') {
                const uint16_t w = static_cast<uint16_t>(v);
                uint8_t b[2];
                std::memcpy(b, &w, 2);
                Append(out, b, 2);
            } else {
                PutU32(out, v);
                // Only d members become counters, never w, f or s. So in SkinWeights the d that
                // follows the string is counter 0.
                counters.push_back(v);
            }
        } else if (c == 'f') {
            float f;
            if (!r.Float(&f)) return false;
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            PutU32(out, bits);
        } else if (c == 's') {
            std::string s;
            // Strings are kept aside; the packed member is the string's index.
            if (!r.String(&s)) return false;
            PutU32(out, 0);
        } else if (c == '[') {
            // The counter number is a single character; a counter not yet read gives a repeat
            // count of zero.
            const size_t which = static_cast<size_t>(*p++ - '0');
            const uint32_t n = which < counters.size() ? counters[which] : 0;
            const char* body = p;
            // Each repetition rewinds to the start of the body. The nested call stops on the
            // body's closing bracket without consuming it, so after the loop p is there.
            for (uint32_t i = 0; i < n; ++i) {
                p = body;
                if (!PackScope(p, r, out)) return false;
            }
            if (n == 0) {
                // Skip the body without reading.
                int depth = 0;
                // depth counts inner arrays, so the ']' of a nested array such as the [0d] in
                // d[0d] does not end the skip early.
                while (*p && !(*p == ']' && depth == 0)) {
                    if (*p == '[') ++depth;
                    if (*p == ']') --depth;
                    ++p;
                }
            }
            // Consumes the array's own closing bracket, so the enclosing scope continues after it.
            if (*p == ']') ++p;
        }
    }
    // Also true when the layout ends before the values do; any values left over are not packed.
    return true;
}

}  // namespace

XTemplate XTemplateFromName(std::string_view name) {
    const KnownTemplate* k = FindKnown(name);
    return k ? k->id : XTemplate::Unknown;
}

// A String value makes this return false without advancing, so the caller can try String at the
// same position. For example, 3.7 gives 3, while -1.5 and NaN give 0.
bool XObject::Reader::Dword(uint32_t* out) {
    if (m_Pos >= m_Obj.m_Values.size()) return false;
    const XValue& v = m_Obj.m_Values[m_Pos];
    if (v.kind == XValue::String) return false;
    ++m_Pos;
    if (v.kind == XValue::Integer) {
        *out = v.integer;
    } else {
        // A real where an integer belongs: truncate, negative and NaN give 0.
        *out = (v.real >= 0.0f && v.real < 4294967296.0f) ? static_cast<uint32_t>(v.real) : 0u;
    }
    return true;
}

// An integer is read back as signed: stored bits 0xFFFFFFFF give -1.0f.
bool XObject::Reader::Float(float* out) {
    if (m_Pos >= m_Obj.m_Values.size()) return false;
    const XValue& v = m_Obj.m_Values[m_Pos];
    if (v.kind == XValue::String) return false;
    ++m_Pos;
    *out = v.kind == XValue::Real ? v.real : static_cast<float>(static_cast<int32_t>(v.integer));
    return true;
}

// For a String value, integer is its index in the object's m_Strings, set by the parser when it
// stored the string.
bool XObject::Reader::String(std::string* out) {
    if (m_Pos >= m_Obj.m_Values.size()) return false;
    const XValue& v = m_Obj.m_Values[m_Pos];
    if (v.kind != XValue::String) return false;
    ++m_Pos;
    *out = m_Obj.m_Strings[v.integer];
    return true;
}

// Stops at the first value that is not a number; entries already written stay in out, and the
// reader has moved past them.
bool XObject::Reader::Floats(float* out, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!Float(out + i)) return false;
    return true;
}

// m_Data is rebuilt from m_Values on each call, so packing twice gives the same bytes.
void XObject::Pack() {
    m_Data.clear();
    const KnownTemplate* k = FindKnown(m_Template);
    if (!k) {
        // With no known layout, each value is one word: integers as stored, reals as their float
        // bits, strings as their index.
        for (const XValue& v : m_Values) {
            uint32_t bits = v.integer;
            if (v.kind == XValue::Real) std::memcpy(&bits, &v.real, 4);
            PutU32(m_Data, bits);
        }
        return;
    }
    Reader r(*this);
    const char* p = k->layout;
    // The result is ignored, so an object whose values run out keeps the bytes packed up to that
    // point.
    PackScope(p, r, m_Data);
}

// ---------------------------------------------------------------------------
// Lexers: the text and binary forms produce the same tokens for one grammar.

namespace {

// Numbers carries no text: its values go into the caller's list. Other marks characters or binary
// codes that objects and template bodies pass over.
enum class Tok { End, Error, Name, String, Numbers, Guid, OBrace, CBrace, Template, Other };

// text is filled only for Name and String tokens.
struct Token {
    Tok kind = Tok::End;
    std::string text;
};

class Lexer {
public:
    Lexer(const uint8_t* p, size_t n) : m_P(p), m_End(p + n) {}
    virtual ~Lexer() = default;
    // Numbers tokens append their values to *values (may be null to drop them).
    virtual Token Next(std::vector<XValue>* values) = 0;
    // Set by Fail; XParser copies it into the file's error when it sees Tok::Error.
    std::string error;

protected:
    // Every later token is the end: a lexer does not resume after an error.
    Token Fail(const char* why) {
        error = why;
        m_P = m_End;
        return {Tok::Error, {}};
    }

    const uint8_t* m_P;
    const uint8_t* m_End;
};

class TextLexer : public Lexer {
public:
    TextLexer(const uint8_t* p, size_t n) : Lexer(p, n) {}

    Token Next(std::vector<XValue>* values) override {
        for (;;) {
            while (m_P < m_End && (IsSpace(*m_P) || *m_P == ',' || *m_P == ';')) ++m_P;
            if (m_P >= m_End) return {Tok::End, {}};
            // A # or // comment runs to the end of the line. The loop then skips space again, so
            // several comment lines in a row are passed over.
            if (*m_P == '#' || (*m_P == '/' && m_P + 1 < m_End && m_P[1] == '/')) {
                while (m_P < m_End && *m_P != '\n') ++m_P;
                continue;
            }
            break;
        }
        const uint8_t c = *m_P;
        if (c == '{') { ++m_P; return {Tok::OBrace, {}}; }
        if (c == '}') { ++m_P; return {Tok::CBrace, {}}; }
        // The GUID's contents are not checked; only the closing '>' is needed.
        if (c == '<') {
            while (m_P < m_End && *m_P != '>') ++m_P;
            if (m_P >= m_End) return Fail("unterminated <guid>");
            ++m_P;
            return {Tok::Guid, {}};
        }
        // Strings have no escapes: the next quote ends them.
        if (c == '"') {
            const uint8_t* s = ++m_P;
            while (m_P < m_End && *m_P != '"') ++m_P;
            if (m_P >= m_End) return Fail("unterminated string");
            Token t{Tok::String, std::string(reinterpret_cast<const char*>(s), m_P - s)};
            ++m_P;
            return t;
        }
        // A word ends at white space, at punctuation or where a // comment starts, so abc{ gives
        // abc and then {.
        const uint8_t* s = m_P;
        while (m_P < m_End && !IsSpace(*m_P) && !IsPunct(*m_P) &&
               !(*m_P == '/' && m_P + 1 < m_End && m_P[1] == '/'))
            ++m_P;
        // Only a stray '>' reaches this point, because every other punctuation character was
        // consumed or skipped above.
        if (m_P == s) {
            ++m_P;  // a lone character that starts nothing
            return {Tok::Other, {}};
        }
        std::string word(reinterpret_cast<const char*>(s), m_P - s);
        // Decided by the first characters only: 1abc counts as a number, and ToValue keeps its
        // leading digits.
        if (IsNumber(word)) {
            if (values) values->push_back(ToValue(word));
            return {Tok::Numbers, {}};
        }
        if (word == "template") return {Tok::Template, {}};
        return {Tok::Name, std::move(word)};
    }

private:
    static bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
    static bool IsPunct(uint8_t c) {
        return c == '{' || c == '}' || c == '<' || c == '>' || c == ',' || c == ';' || c == '"' || c == '#';
    }
    // The word is never empty here, so w[0] exists. A sign, an optional dot, then a digit: -.5 and
    // +3 are numbers, while - and . alone are not.
    static bool IsNumber(const std::string& w) {
        size_t i = 0;
        if (w[i] == '-' || w[i] == '+') ++i;
        if (i < w.size() && w[i] == '.') ++i;
        return i < w.size() && w[i] >= '0' && w[i] <= '9';
    }
    static XValue ToValue(const std::string& w) {
        XValue v;
        // A word without '.', 'e' or 'E' is an integer, and strtoll's result is cut to 32 bits: -1
        // is stored as 0xFFFFFFFF.
        if (w.find_first_of(".eE") == std::string::npos) {
            errno = 0;
            const long long n = std::strtoll(w.c_str(), nullptr, 10);
            v.kind = XValue::Integer;
            v.integer = static_cast<uint32_t>(n);
        } else {
            v.kind = XValue::Real;
            v.real = std::strtof(w.c_str(), nullptr);
        }
        return v;
    }
};

class BinaryLexer : public Lexer {
public:
    // doubles is true when the header's float size is 0064, which makes float lists 8 bytes per
    // entry.
    BinaryLexer(const uint8_t* p, size_t n, bool doubles) : Lexer(p, n), m_Doubles(doubles) {}

    // Each token is a 16-bit code followed by its payload; the code selects the token kind.
    Token Next(std::vector<XValue>* values) override {
        for (;;) {
            if (m_P >= m_End) return {Tok::End, {}};
            uint16_t tok;
            if (!Read(&tok, 2)) return Fail("truncated token");
            switch (tok) {
                // A name or string is a 32-bit byte count followed by that many bytes.
                case 1:  // name
                case 2: {  // string
                    uint32_t n;
                    if (!Read(&n, 4)) return Fail("truncated name");
                    // The count is checked against the bytes left before the string is built.
                    if (n > static_cast<size_t>(m_End - m_P)) return Fail("name runs past the end");
                    Token t{tok == 1 ? Tok::Name : Tok::String,
                            std::string(reinterpret_cast<const char*>(m_P), n)};
                    m_P += n;
                    return t;
                }
                case 3: {  // one integer
                    uint32_t v;
                    if (!Read(&v, 4)) return Fail("truncated integer");
                    if (values) values->push_back({XValue::Integer, v, 0.0f});
                    return {Tok::Numbers, {}};
                }
                // A GUID's 16 bytes are skipped unread.
                case 5:  // guid
                    if (m_End - m_P < 16) return Fail("truncated guid");
                    m_P += 16;
                    return {Tok::Guid, {}};
                case 6:
                case 7: {  // integer list, float list
                    uint32_t n;
                    if (!Read(&n, 4)) return Fail("truncated list");
                    // Integer lists always take 4 bytes per entry. Float lists take 8 bytes per
                    // entry in 0064 files, and those doubles are narrowed to float.
                    const size_t each = (tok == 6 || !m_Doubles) ? 4 : 8;
                    // Checked against what the file really holds before anything grows.
                    if (n > static_cast<size_t>(m_End - m_P) / each) return Fail("list runs past the end");
                    if (values) {
                        values->reserve(values->size() + n);
                        for (uint32_t i = 0; i < n; ++i, m_P += each) {
                            XValue v;
                            if (tok == 6) {
                                std::memcpy(&v.integer, m_P, 4);
                            } else if (each == 4) {
                                v.kind = XValue::Real;
                                std::memcpy(&v.real, m_P, 4);
                            } else {
                                double d;
                                std::memcpy(&d, m_P, 8);
                                v.kind = XValue::Real;
                                v.real = static_cast<float>(d);
                            }
                            values->push_back(v);
                        }
                    } else {
                        // With no value list, the payload is skipped in one step.
                        m_P += static_cast<size_t>(n) * each;
                    }
                    return {Tok::Numbers, {}};
                }
                case 10: return {Tok::OBrace, {}};
                case 11: return {Tok::CBrace, {}};
                case 19:
                case 20: continue;  // comma and semicolon only separate strings
                case 31: return {Tok::Template, {}};
                default:
                    // Codes 12 to 18 and 40 to 52 become Other; any other code ends lexing with an
                    // error.
                    if ((tok >= 12 && tok <= 18) || (tok >= 40 && tok <= 52)) return {Tok::Other, {}};
                    return Fail("unknown binary token");
            }
        }
    }

private:
    bool Read(void* out, size_t n) {
        // A short read moves the cursor to the end, so a later call returns End.
        if (static_cast<size_t>(m_End - m_P) < n) {
            m_P = m_End;
            return false;
        }
        std::memcpy(out, m_P, n);
        m_P += n;
        return true;
    }

    bool m_Doubles;
};

}  // namespace

// Grammar over the tokens: top level is template declarations (skipped) and
// data objects; an object is  identifier [name] { [guid] parts }  where parts
// are numbers, strings, nested objects and references  { name [guid] }.
class XParser {
public:
    XParser(XFile& file, Lexer& lex) : m_File(file), m_Lex(lex) {}

    // Tokens here are read with no value list, since a number at the top level is an error anyway.
    bool Run() {
        for (;;) {
            Token t = m_Lex.Next(nullptr);
            switch (t.kind) {
                case Tok::End: return true;
                case Tok::Error: return Fail(m_Lex.error);
                case Tok::Template:
                    if (!SkipTemplate()) return false;
                    break;
                case Tok::Name: {
                    XObject* o = Object(std::move(t.text), 0);
                    if (!o) return false;
                    m_File.m_TopLevel.push_back(o);
                    break;
                }
                default: return Fail("unexpected token at the top level");
            }
        }
    }

private:
    // Only the first reason is kept. The later calls made as the failure returns up through nested
    // Object calls leave it unchanged. A 200-character reason keeps 160 characters followed by
    // "...".
    bool Fail(const std::string& why) {
        if (!m_File.m_Error.empty()) return false;
        // The reason can quote the file's own bytes and goes into log lines:
        // only printable characters, and not too many of them.
        constexpr size_t kMaxReason = 160;
        std::string& error = m_File.m_Error;
        for (char c : why.substr(0, kMaxReason)) error.push_back(c >= 0x20 && c < 0x7F ? c : '?');
        if (why.size() > kMaxReason) error += "...";
        return false;
    }

    // Called after the template keyword. Tokens are counted by brace depth until the brace that
    // closes the first one opened; tokens before that first brace are skipped as well.
    bool SkipTemplate() {
        int depth = 0;
        for (;;) {
            Token t = m_Lex.Next(nullptr);
            if (t.kind == Tok::End) return Fail("unterminated template");
            if (t.kind == Tok::Error) return Fail(m_Lex.error);
            if (t.kind == Tok::OBrace) ++depth;
            if (t.kind == Tok::CBrace && --depth == 0) return true;
        }
    }

    // The identifier has been read; reads the rest of the object.
    XObject* Object(std::string templ, int depth) {
        // depth is 0 for top-level objects, so no more than kMaxDepth levels of nesting are
        // parsed.
        if (depth >= XFile::kMaxDepth) {
            Fail("objects nested too deeply");
            return nullptr;
        }
        // m_File.m_Objects owns the object from the start, so it is freed with the file even if
        // parsing fails partway. The pointer o stays valid as the vector grows because the vector
        // holds unique_ptrs.
        auto owned = std::make_unique<XObject>();
        XObject* o = owned.get();
        m_File.m_Objects.push_back(std::move(owned));
        o->m_Template = std::move(templ);
        o->m_Type = XTemplateFromName(o->m_Template);
        Token t = m_Lex.Next(nullptr);
        // The object name is optional; without one, the next token must be the opening brace.
        if (t.kind == Tok::Name) {
            o->m_Name = std::move(t.text);
            t = m_Lex.Next(nullptr);
        }
        if (t.kind != Tok::OBrace) {
            Fail(t.kind == Tok::Error ? m_Lex.error : "expected { after " + o->m_Template);
            return nullptr;
        }
        for (;;) {
            // Numbers are appended to this object's value list as they are lexed. GUIDs and Other
            // tokens in the body are ignored.
            t = m_Lex.Next(&o->m_Values);
            switch (t.kind) {
                case Tok::End: Fail("unterminated object " + o->m_Template); return nullptr;
                case Tok::Error: Fail(m_Lex.error); return nullptr;
                // Packing waits for the closing brace, when all the object's values are in.
                case Tok::CBrace: o->Pack(); return o;
                case Tok::Numbers:
                case Tok::Guid:
                case Tok::Other: break;
                case Tok::String:
                    // A string becomes a String value whose integer is its index in m_Strings, so
                    // numbers and strings keep one shared file order.
                    o->m_Values.push_back({XValue::String, static_cast<uint32_t>(o->m_Strings.size()), 0.0f});
                    o->m_Strings.push_back(std::move(t.text));
                    break;
                // A brace inside an object opens a reference: at most one name plus any GUIDs, up
                // to the closing brace. A second name or a nested brace is an error, and an empty
                // {} adds a child whose reference is empty.
                case Tok::OBrace: {
                    XChild ref;
                    for (;;) {
                        t = m_Lex.Next(nullptr);
                        if (t.kind == Tok::CBrace) break;
                        if (t.kind == Tok::Name && ref.reference.empty()) {
                            ref.reference = std::move(t.text);
                        } else if (t.kind != Tok::Guid) {
                            Fail(t.kind == Tok::Error ? m_Lex.error : "malformed reference");
                            return nullptr;
                        }
                    }
                    o->m_Children.push_back(std::move(ref));
                    break;
                }
                // A name inside an object starts a nested object, which becomes a child in file
                // order.
                case Tok::Name: {
                    XObject* child = Object(std::move(t.text), depth + 1);
                    if (!child) return nullptr;
                    XChild c;
                    c.object = child;
                    o->m_Children.push_back(std::move(c));
                    break;
                }
                case Tok::Template: Fail("template inside an object"); return nullptr;
            }
        }
    }

    XFile& m_File;
    Lexer& m_Lex;
};

XFile::XFile() = default;
XFile::~XFile() = default;

// Frees every object, so pointers from earlier lookups or top-level lists no longer point to live
// objects.
void XFile::Clear() {
    m_Objects.clear();
    m_TopLevel.clear();
    m_Named.clear();
    m_Error.clear();
}

// Reads the whole file in 64 KiB pieces and stops with an error once the total would pass
// kMaxFileBytes; the bytes are then parsed.
bool XFile::Open(const char* path) {
    Clear();
    if (!path) {
        m_Error = "no path";
        return false;
    }
    FILE* f = OpenDataFile(path);
    if (!f) {
        m_Error = std::string("cannot open ") + path;
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        if (bytes.size() + n > kMaxFileBytes) {
            std::fclose(f);
            m_Error = "file too large";
            return false;
        }
        bytes.insert(bytes.end(), buf, buf + n);
    }
    std::fclose(f);
    return Parse(bytes.data(), bytes.size());
}

// The header holds "xof " in bytes 0 to 3, the format in bytes 8 to 11 and the float size in bytes
// 12 to 15. Bytes 4 to 7 are not examined.
bool XFile::Parse(const uint8_t* bytes, size_t size) {
    Clear();
    if (size < 16 || std::memcmp(bytes, "xof ", 4) != 0) {
        m_Error = "not an .x file";
        return false;
    }
    const std::string_view format(reinterpret_cast<const char*>(bytes) + 8, 4);
    const std::string_view floats(reinterpret_cast<const char*>(bytes) + 12, 4);
    if (floats != "0032" && floats != "0064") {
        m_Error = "bad float size";
        return false;
    }
    const bool doubles = floats == "0064";
    const uint8_t* body = bytes + 16;
    size_t bodySize = size - 16;
    std::vector<uint8_t> inflated;
    // A compressed body keeps its inner form: tzip is then lexed as text and bzip as binary.
    // inflated lives until Parse returns, so it outlasts the lexer that reads it.
    if (format == "tzip" || format == "bzip") {
        if (!XInflate(body, bodySize, &inflated)) {
            m_Error = "damaged compressed data";
            return false;
        }
        body = inflated.data();
        bodySize = inflated.size();
        m_Encoding = format == "tzip" ? XEncoding::CompressedText : XEncoding::CompressedBinary;
    } else if (format == "txt ") {
        m_Encoding = XEncoding::Text;
    } else if (format == "bin ") {
        m_Encoding = XEncoding::Binary;
    } else {
        m_Error = "unknown format";
        return false;
    }
    std::unique_ptr<Lexer> lex;
    if (m_Encoding == XEncoding::Text || m_Encoding == XEncoding::CompressedText)
        lex = std::make_unique<TextLexer>(body, bodySize);
    else
        lex = std::make_unique<BinaryLexer>(body, bodySize, doubles);
    XParser parser(*this, *lex);
    // On failure the object lists are emptied and m_Error holds the reason; m_Named is still empty
    // from Clear.
    if (!parser.Run()) {
        m_TopLevel.clear();
        m_Objects.clear();
        return false;
    }
    // Names are indexed only after a full parse. Objects are stored in the order their identifiers
    // appear in the file, so for a repeated name try_emplace keeps the first one.
    for (const auto& o : m_Objects)
        if (!o->m_Name.empty()) m_Named.try_emplace(o->m_Name, o.get());
    return true;
}

XObject* XFile::FindNamed(std::string_view name) const {
    // An empty name never matches, even though unnamed objects are not indexed.
    if (name.empty()) return nullptr;
    const auto it = m_Named.find(std::string(name));
    return it == m_Named.end() ? nullptr : it->second;
}

XObject* XFile::Resolve(const XChild& child) const {
    // A reference is looked up by name and gives null when no object has that name; otherwise the
    // child's own object pointer is returned.
    return child.IsReference() ? FindNamed(child.reference) : child.object;
}

}  // namespace plat
