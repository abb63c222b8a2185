#include "world/LevelManager.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "app/ScriptParser.h"
#include "platform/os/Paths.h"
#include "render/Direct3D.h"

const SourcePoint CLevelManager::kRegisteredAt = KRV_HERE;

namespace {

constexpr const char* kItemListPath = "Visuals\\items.qz";
// The item list of a real level is a few kilobytes; anything far larger is not one.
constexpr long kMaxItemFileBytes = 16L << 20;
// Words of one item record.
constexpr int kItemWords = 13;

void LogLine(const std::string& line) {
    if (FILE* f = std::fopen(CLevelManager::kLogFile, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

template <class T>
T* NewTracked(size_t n, int line) {
    T* p = new T[n]();
    if (g_pMemoryTracker) g_pMemoryTracker->Register(p, int(std::min<size_t>(n * sizeof(T), INT_MAX)), CLevelManager::kSourceFile, line);
    return p;
}

template <class T>
void DeleteTracked(T*& p) {
    if (!p) return;
    if (g_pMemoryTracker) g_pMemoryTracker->Unregister(p);
    delete[] p;
    p = nullptr;
}

// A tracked array that frees itself, for the per-object lists that live only
// while their object is read.
template <class T>
class TempArray {
public:
    TempArray(size_t n, int line) : m_p(n ? NewTracked<T>(n, line) : nullptr), m_n(n) {}
    ~TempArray() { DeleteTracked(m_p); }
    TempArray(const TempArray&) = delete;
    TempArray& operator=(const TempArray&) = delete;
    T& operator[](size_t i) { return m_p[i]; }
    size_t Size() const { return m_n; }

private:
    T* m_p;
    size_t m_n;
};

// atoi's reading (sign, leading digits, 0 without any) without its overflow:
// values beyond the int32 range stop at its ends.
int32_t ParseInt(const char* s) {
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    int64_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        v = v * 10 + (*s - '0');
        if (v > int64_t(INT_MAX) + 1) v = int64_t(INT_MAX) + 1;
    }
    if (negative) v = -v;
    return int32_t(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

float ParseReal(const char* s) { return float(std::strtod(s, nullptr)); }

struct TextEnded {};
struct CountRefused {
    std::string what;
    int32_t count;
};

// The level text as a stream of keyword-separated tokens (see LoadLevel).
class LevelText {
public:
    LevelText(char* text, size_t length) : m_end(text + length) { m_parser.SetBuffer(text); }

    // Takes the next token into the token buffer.
    void Advance() {
        if (!m_parser.NextToken()) throw TextEnded{};
        m_parser.GetToken(m_token, sizeof m_token);
    }
    // Passes over the next token without looking at it.
    void Skip() {
        if (!m_parser.NextToken()) throw TextEnded{};
    }
    // From the current token on, up to the first that is exactly keyword.
    void ScanTo(const char* keyword) {
        m_wanted = keyword;
        while (std::strcmp(m_token, keyword) != 0) Advance();
    }
    bool Is(const char* word) const { return std::strcmp(m_token, word) == 0; }
    const char* Token() const { return m_token; }
    int32_t Int() { Advance(); return ParseInt(m_token); }
    float Real() { Advance(); return ParseReal(m_token); }
    // A count token: a prefix character, then the number.
    int32_t PrefixedCount() {
        Advance();
        return m_token[0] ? ParseInt(m_token + 1) : 0;
    }
    // A count of records of `words` tokens each, 0 for a negative one;
    // refused when the rest of the text is too short to hold them.
    int32_t Checked(int32_t count, int words, const char* what) const {
        if (count <= 0) return 0;
        const char* pos = m_parser.GetPosition();
        const int64_t rest = pos ? int64_t(m_end - pos) : 0;
        // Each token takes a character and a separator, the last one no separator.
        if (int64_t(count) * words * 2 - 1 > rest) throw CountRefused{what, count};
        return count;
    }
    const char* Wanted() const { return m_wanted; }

private:
    CScriptParser m_parser;
    char m_token[CScriptParser::kTokenSize] = {};
    const char* m_end;
    const char* m_wanted = "NUMBER_OF_OBJECTS";
};

// The part of a texture token after its last "/".
const char* TextureName(const char* token) {
    const char* slash = std::strrchr(token, '/');
    return slash ? slash + 1 : token;
}

// A texture name stays inside the game's folders: no root, no step up.
bool StaysInside(const std::string& name) {
    if (name[0] == '/' || name[0] == '\\') return false;
    size_t start = 0;
    while (start <= name.size()) {
        const size_t end = name.find_first_of("/\\", start);
        const std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..") return false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return true;
}

int32_t LoadLevelTexture(const char* token, const std::string& file) {
    const char* name = TextureName(token);
    if (!*name) return 0;
    if (!StaysInside(name)) {
        LogLine(file + " - Texture name \"" + name + "\" leaves the game's folders; the error texture is used.");
        return 0;
    }
    CDirect3D* renderer = CDirect3D::Get();
    return renderer ? renderer->LoadTexture(name, nullptr, nullptr, 0) : 0;
}

}  // namespace

CLevelManager::~CLevelManager() {
    FreeItems();
    UnloadLevel();
}

void CLevelManager::LoadLevel(const char* path) {
    char* text = nullptr;
    try {
        text = CScriptParser::LoadFile(path);
        ReadLevelText(text, path ? path : "");
        DeleteTracked(text);
        CountPolygons();
        if (CDirect3D* renderer = CDirect3D::Get()) renderer->BuildLevel();
    } catch (const std::bad_alloc&) {
        // The file's size drives these allocations: a level too large for
        // the memory at hand goes the way of a missing one.
        DeleteTracked(text);
        LogLine(std::string(path ? path : "") + " - Not enough memory for the level; the level is empty.");
        UnloadLevel();
        if (CDirect3D* renderer = CDirect3D::Get()) renderer->BuildLevel();
    }
}

void CLevelManager::ReadLevelText(char* text, const char* name) {
    const std::string file = name ? name : "";
    // Reading over a loaded level would lose its arrays.
    if (m_pObjects || m_pMaterials) {
        LogLine(file + " - A level was still loaded; it is unloaded first.");
        UnloadLevel();
    }
    if (!text || !*text) {
        LogLine(file + " - Level file missing or empty; the level is empty.");
        return;
    }

    LevelText t(text, std::strlen(text));
    bool badIndex = false, badMaterial = false;
    try {
        // Header.
        t.Advance();
        t.ScanTo("NUMBER_OF_OBJECTS");
        // An object is at least twelve tokens (keywords, name, two counts, material).
        const int32_t nObjects = t.Checked(t.Int(), 12, "objects");
        m_pObjects = nObjects ? NewTracked<LevelObject>(size_t(nObjects), __LINE__) : nullptr;
        m_nObjects = nObjects;
        bool* flags[] = {&m_bVertNorms, &m_bVertColors, &m_bTexCoords, &m_bIndexCounters, &m_bMaterials};
        const char* flagNames[] = {"OUTPUT_VERT_NORMS", "OUTPUT_VERT_COLORS", "OUTPUT_TEX_COORDS",
                                   "SHOW_INDEX_COUNTERS", "OUTPUT_MATERIALS"};
        for (int i = 0; i < 5; ++i) {
            t.ScanTo(flagNames[i]);
            t.Advance();
            *flags[i] = t.Is("on");
        }
        if (m_bMaterials) t.ScanTo("MATERIAL_LIST");
        // A declared material may be missing from the list, so only a token each is asked of the text.
        const int32_t nMaterials = t.Checked(t.Int(), 1, "materials");
        m_pMaterials = nMaterials ? NewTracked<LevelMaterial>(size_t(nMaterials), __LINE__) : nullptr;
        m_nMaterials = nMaterials;
        t.ScanTo("MATERIAL");

        // Materials: properties up to the next "MATERIAL"; the end of the list
        // leaves this and every later material as it is.
        for (int32_t i = 0; i < m_nMaterials; ++i) {
            LevelMaterial& m = m_pMaterials[i];
            while (!t.Is("END_MATERIAL_LIST")) {
                t.Advance();
                float* colour = t.Is("AMBIENT") ? m.ambient
                                : t.Is("DIFFUSE") ? m.diffuse
                                : t.Is("SPECULAR") ? m.specular
                                : t.Is("EMMISION") ? m.emission
                                                   : nullptr;
                if (colour) {
                    for (int c = 0; c < 3; ++c) colour[c] = t.Real();
                } else if (t.Is("SHININESS")) {
                    m.shininess = t.Real();
                } else if (t.Is("TRANSPARENCY")) {
                    m.transparency = t.Real();
                } else if (t.Is("TEXTURE_FILENAME")) {
                    t.Advance();
                    m.nTexture = LoadLevelTexture(t.Token(), file);
                } else if (t.Is("DIFFUSE_FILENAME")) {
                    t.Advance();
                    m.nDiffuseTexture = LoadLevelTexture(t.Token(), file);
                } else if (t.Is("MATERIAL")) {
                    break;
                }
            }
        }

        const int counter = m_bIndexCounters ? 1 : 0;
        for (int32_t j = 0; j < m_nObjects; ++j) {
            LevelObject& o = m_pObjects[j];
            t.ScanTo("OBJECT_START");
            t.Advance();
            const int32_t nV = t.Checked(t.PrefixedCount(), 3 + counter, "vertices");
            TempArray<Vec3> positions(size_t(nV), __LINE__);
            const int32_t nN = m_bVertNorms ? t.Checked(t.PrefixedCount(), 3 + counter, "normals") : 0;
            TempArray<Vec3> normals(size_t(nN), __LINE__);
            const int32_t nT = m_bTexCoords ? t.Checked(t.PrefixedCount(), 2 + counter, "texture coordinates") : 0;
            TempArray<Vec2> pairs(size_t(nT), __LINE__);
            const int polygonWords = 4 + counter + (m_bVertNorms ? 4 : 0) + (m_bTexCoords ? 4 : 0);
            const int32_t nP = t.Checked(t.PrefixedCount(), polygonWords, "polygons");
            o.pPolygons = nP ? NewTracked<LevelPolygon>(size_t(nP), __LINE__) : nullptr;
            o.nPolygons = nP;

            t.ScanTo("USES_MATERIAL");
            o.nMaterial = t.Int();
            if (o.nMaterial < 0 || o.nMaterial >= m_nMaterials) badMaterial = true;

            t.ScanTo("VERTEX");
            t.Advance();
            for (int32_t i = 0; i < nV; ++i) {
                if (counter) t.Skip();
                const float x = t.Real(), y = t.Real(), z = t.Real();
                positions[size_t(i)] = Vec3(x, y, -z);
            }
            t.ScanTo("NORMAL");
            for (int32_t i = 0; i < nN; ++i) {
                if (counter) t.Skip();
                const float x = t.Real(), y = t.Real(), z = t.Real();
                normals[size_t(i)] = Vec3(x, y, z);
            }
            t.ScanTo("TEXCOORD");
            for (int32_t i = 0; i < nT; ++i) {
                if (counter) t.Skip();
                const float u = t.Real(), v = t.Real();
                pairs[size_t(i)] = Vec2(u, -v);
            }
            t.ScanTo("POLYGON");
            // An index outside its list gives that vertex the zero record.
            auto indices = [&](int32_t size, int32_t out[3]) {
                t.Advance();
                for (int k = 0; k < 3; ++k) {
                    out[k] = t.Int();
                    if (out[k] < 0 || out[k] >= size) {
                        out[k] = -1;
                        badIndex = true;
                    }
                }
            };
            for (int32_t p = 0; p < nP; ++p) {
                LevelPolygon& poly = o.pPolygons[p];
                if (counter) t.Skip();
                int32_t idx[3];
                indices(nV, idx);
                for (int k = 0; k < 3; ++k)
                    if (idx[k] >= 0) poly.v[k].pos = positions[size_t(idx[k])];
                if (m_bVertNorms) {
                    indices(nN, idx);
                    for (int k = 0; k < 3; ++k)
                        if (idx[k] >= 0) poly.v[k].normal = normals[size_t(idx[k])];
                }
                if (m_bTexCoords) {
                    indices(nT, idx);
                    for (int k = 0; k < 3; ++k) {
                        if (idx[k] < 0) continue;
                        poly.v[k].tu = pairs[size_t(idx[k])].x;
                        poly.v[k].tv = pairs[size_t(idx[k])].y;
                    }
                }
            }
            t.ScanTo("OBJECT_END");
        }
    } catch (const TextEnded&) {
        LogLine(file + " - Level text ended while looking for \"" + t.Wanted() + "\"; what was read is kept.");
    } catch (const CountRefused& refused) {
        LogLine(file + " - " + std::to_string(refused.count) + " " + refused.what +
                " is more than the file can hold; the level is empty.");
        UnloadLevel();
    }
    if (badIndex) LogLine(file + " - Polygon indices outside their lists; those vertices are zero.");
    if (badMaterial) LogLine(file + " - Material indices outside the material list; those objects draw with the error texture.");
}

void CLevelManager::CountPolygons() {
    int64_t total = m_nTotalPolygons;
    for (int32_t j = 0; j < m_nObjects; ++j) total += m_pObjects[j].nPolygons;
    m_nTotalPolygons = int32_t(std::min<int64_t>(total, INT_MAX));
}

void CLevelManager::UnloadLevel() {
    for (int32_t j = 0; m_pObjects && j < m_nObjects; ++j) DeleteTracked(m_pObjects[j].pPolygons);
    DeleteTracked(m_pMaterials);
    DeleteTracked(m_pObjects);
    m_nTotalPolygons = 0;
    m_nMaterials = 0;
    m_nObjects = 0;
    m_bVertNorms = m_bVertColors = m_bTexCoords = m_bIndexCounters = m_bMaterials = false;
}

void CLevelManager::Shutdown() {
    FreeItems();
    UnloadLevel();
}

// ---- item list ----

void CLevelManager::LoadItems() { LoadItems(kItemListPath); }

void CLevelManager::LoadItems(const char* path) {
    FreeItems();
    const std::string name = path ? path : "";
    std::string text;
    // Only a regular file of a sensible size is read; anything else is an empty list.
    FILE* f = path ? plat::OpenDataFile(path) : nullptr;
    struct stat info {};
    if (!f || fstat(fileno(f), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxItemFileBytes) {
        LogLine(name + " - Item list missing or unreadable; no items.");
        if (f) std::fclose(f);
        return;
    }
    try {
        text.resize(size_t(info.st_size));
        text.resize(std::fread(text.data(), 1, text.size(), f));
        std::fclose(f);
        f = nullptr;
        ReadItemText(text.data(), text.size(), name.c_str());
    } catch (const std::bad_alloc&) {
        if (f) std::fclose(f);
        FreeItems();
        LogLine(name + " - Not enough memory for the item list; no items.");
    }
}

void CLevelManager::ReadItemText(const char* text, size_t length, const char* name) {
    FreeItems();
    std::istringstream in(std::string(text ? text : "", text ? length : 0));
    std::string label;
    int32_t count = 0;
    in >> label >> label >> count;
    if (!in || count < 0) {
        if (length > 0) LogLine(std::string(name) + " - Item list has no item count; no items.");
        return;
    }
    // Each record is thirteen words of a character and a separator at least.
    const int64_t fits = (int64_t(length) + 1) / (2 * kItemWords);
    const int32_t capacity = int32_t(std::min<int64_t>(count, fits));
    if (capacity == 0) {
        if (count > 0) LogLine(std::string(name) + " - Item list holds none of its " + std::to_string(count) + " items.");
        return;
    }
    m_pItems = NewTracked<LevelItem>(size_t(capacity), __LINE__);
    int32_t read = 0;
    for (; read < capacity; ++read) {
        LevelItem item{};
        float x = 0, y = 0, z = 0;
        in >> label >> label >> label >> item.nItemType >> label >> item.vAngles.y >> label >> item.vAngles.x >>
            label >> x >> y >> z >> label;
        if (!in) break;
        item.vAngles.z = 0;
        item.vPosition = Vec3(x, y, z);
        m_pItems[read] = item;
    }
    m_nItems = read;
    if (read < count)
        LogLine(std::string(name) + " - Item list ends after " + std::to_string(read) + " of its " +
                std::to_string(count) + " items.");
    if (read == 0) FreeItems();
}

void CLevelManager::FreeItems() {
    DeleteTracked(m_pItems);
    m_nItems = 0;
}
