/*
 * Stands in for the graphics backend in unit tests. The recording system, its devices and the
 * textures, vertex buffers, fonts and sprites they create turn most calls into one formatted log
 * line. Each line goes to Record, which appends it to g_log and checks g_failures to decide
 * whether the call fails; failing calls still appear in the log. Devices keep render states and
 * transforms so getters can answer, and vertex buffers keep their bytes. g_buffers maps a buffer
 * pointer back to its recording object for SetStreamSource and BufferContents. Install resets the
 * log, the failures and the texture size limit before installing the factory.
 */
#include "platform/gfx/Recording.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace plat::gfx::recording {

namespace {

// Grows until ClearLog or Install. Log hands out a reference, so tests may also edit it.
std::vector<std::string> g_log;
// Maps a prefix to its remaining failures. A positive count counts down, zero is spent, and a
// negative count never runs out.
std::map<std::string, int> g_failures;
constexpr int kDefaultMaxTextureSize = 4096;
int g_maxTextureSize = kDefaultMaxTextureSize;

// Logs the line and answers whether the call is to fail.
bool Record(const std::string& line) {
    g_log.push_back(line);
    // Entries are visited in key order, so with both "Set" and "SetTexture" registered, a
    // SetTexture line is decided by "Set" while it has count left. Example: after
    // FailCalls("Lock", 2), the first two Lock lines fail; the third finds 0, skips the entry and
    // returns false.
    for (auto it = g_failures.begin(); it != g_failures.end(); ++it) {
        if (line.compare(0, it->first.size(), it->first) != 0) continue;
        if (it->second == 0) continue;
        if (it->second > 0) --it->second;
        return true;
    }
    return false;
}

// vsnprintf cuts output longer than 511 characters. The attribute lets the compiler check the
// arguments against the format.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
    char buf[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

std::string TexName(const Texture* t) { return t ? Format("tex:%d", t->Id()) : std::string("null"); }

// Indexed by RenderState's value, so the order must follow the enum. The static_assert checks only
// the count.
const char* kStateNames[] = {"ZEnable",          "ZWriteEnable",      "ZFunc",        "AlphaBlendEnable",
                             "SrcBlend",         "DestBlend",         "CullMode",     "Lighting",
                             "Ambient",          "ShadeMode",         "SpecularEnable", "NormalizeNormals",
                             "PointSpriteEnable", "PointScaleEnable", "PointSize",    "PointSizeMin",
                             "PointSizeMax",     "PointScaleA",       "PointScaleB",  "PointScaleC"};
static_assert(sizeof(kStateNames) / sizeof(kStateNames[0]) == size_t(RenderState::Count));

const char* PrimName(PrimitiveType t) {
    switch (t) {
        case PrimitiveType::PointList: return "PointList";
        case PrimitiveType::LineList: return "LineList";
        case PrimitiveType::TriangleList: return "TriangleList";
        case PrimitiveType::TriangleStrip: return "TriangleStrip";
    }
    // Reached for any value outside the four named ones.
    return "?";
}

class RecTexture : public Texture {
public:
    RecTexture(int w, int h) : Texture(w, h) {}
    // Logging in the destructor puts a line in the log at the point where the code under test
    // releases a texture.
    ~RecTexture() override { Record(Format("ReleaseTexture tex:%d", Id())); }
};

class RecVertexBuffer;
// Live recording buffers, keyed by their base pointer. Entries are added in the constructor and
// erased in the destructor, so a released buffer is no longer found.
std::map<const VertexBuffer*, RecVertexBuffer*> g_buffers;

class RecVertexBuffer : public VertexBuffer {
public:
    RecVertexBuffer(uint32_t length, uint32_t fvf, int id) : VertexBuffer(length, fvf), m_data(length), m_id(id) {
        g_buffers[this] = this;
    }
    ~RecVertexBuffer() override {
        g_buffers.erase(this);
        Record(Format("ReleaseVertexBuffer vb:%d", m_id));
    }
    Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override {
        // Lock hands out a copy of the bytes starting at offset. Size and flags are ignored, and
        // an offset equal to m_length is accepted.
        if (Record(Format("Lock vb:%d", m_id)) || offset > m_length) return kFail;
        m_scratch = m_data;
        *data = m_scratch.data() + offset;
        m_locked = true;
        return kOk;
    }
    Result Unlock() override {
        // Only Unlock copies the scratch bytes back, so writes made while locked show in
        // BufferContents only after it. Unlock without a prior Lock fails.
        if (Record(Format("Unlock vb:%d", m_id)) || !m_locked) return kFail;
        m_data = m_scratch;
        m_locked = false;
        return kOk;
    }
    int Id() const { return m_id; }
    std::vector<uint8_t> m_data, m_scratch;
    int m_id;
    bool m_locked = false;
};

class RecFont : public Font {
public:
    RecFont(int id, int height, int weight, const std::string& face)
        : m_id(id), m_height(height), m_weight(weight), m_face(face) {}
    ~RecFont() override { Record(Format("ReleaseFont font:%d", m_id)); }
    int DrawText(const char* text, int count, const Rect& rect, uint32_t format, Argb colour) override {
        // A negative count means a null-terminated string. A null text is logged as empty.
        std::string s = text ? (count < 0 ? std::string(text) : std::string(text, size_t(count))) : "";
        if (Record(Format("DrawText font:%d \"%s\" %d %d %d %d 0x%X 0x%08X", m_id, s.c_str(), rect.left, rect.top,
                          rect.right, rect.bottom, format, colour)))
            return 0;
        // Reports the font height as the drawn height, or 0 when the call is made to fail.
        return m_height;
    }
    std::string FaceFile() const override { return {}; }
    int m_id, m_height, m_weight;
    std::string m_face;
};

class RecSprite : public Sprite {
public:
    explicit RecSprite(int id) : m_id(id) {}
    ~RecSprite() override { Record(Format("ReleaseSprite sprite:%d", m_id)); }
    Result Begin(uint32_t flags) override {
        // A nested Begin is still logged, then refused.
        if (Record(Format("SpriteBegin sprite:%d 0x%X", m_id, flags)) || m_inBatch) return kFail;
        m_inBatch = true;
        return kOk;
    }
    Result Draw(Texture* texture, const Rect* source, const plat::Vec3* centre, const plat::Vec3* position,
                Argb colour) override {
        std::string src = source ? Format("%d %d %d %d", source->left, source->top, source->right, source->bottom)
                                 : std::string("null");
        float x = position ? position->x : 0, y = position ? position->y : 0;
        if (Record(Format("SpriteDraw sprite:%d %s src %s pos %g %g colour 0x%08X", m_id, TexName(texture).c_str(),
                          src.c_str(), x, y, colour)))
            return kFail;
        // Drawing outside a batch or without a texture is logged, then returns kInvalidCall.
        return (m_inBatch && texture) ? kOk : kInvalidCall;
    }
    Result End() override {
        if (Record(Format("SpriteEnd sprite:%d", m_id)) || !m_inBatch) return kFail;
        m_inBatch = false;
        return kOk;
    }
    int m_id;
    bool m_inBatch = false;
};

class RecDevice : public Device {
public:
    RecDevice() {
        // Starts from the default render states and identity transforms, so getters can answer
        // before any setter is called.
        SetDefaultRenderStates(m_states);
        for (auto& m : m_transforms) m = plat::MatIdentity();
    }
    ~RecDevice() override { Record("ReleaseDevice"); }

    Result Clear(uint32_t flags, Argb colour, float z, uint32_t stencil) override {
        return Record(Format("Clear %u 0x%08X %g %u", flags, colour, z, stencil)) ? kFail : kOk;
    }
    Result BeginScene() override { return Record("BeginScene") ? kFail : kOk; }
    Result EndScene() override { return Record("EndScene") ? kFail : kOk; }
    Result Present() override { return Record("Present") ? kFail : kOk; }
    Result SetTransform(TransformKind kind, const plat::Mat4& m) override {
        // Indexed by TransformKind's value: World, View and Projection, in that order.
        static const char* names[] = {"World", "View", "Projection"};
        if (Record(Format("SetTransform %s", names[int(kind)]))) return kFail;
        m_transforms[int(kind)] = m;
        return kOk;
    }
    Result GetTransform(TransformKind kind, plat::Mat4* m) override {
        *m = m_transforms[int(kind)];
        return kOk;
    }
    Result SetRenderState(RenderState state, uint32_t value) override {
        // An out-of-range state is refused before Record, so it leaves no line and cannot be made
        // to fail.
        if (int(state) < 0 || state >= RenderState::Count) return kInvalidCall;
        if (Record(Format("SetRenderState %s %u", kStateNames[int(state)], value))) return kFail;
        m_states[int(state)] = value;
        return kOk;
    }
    uint32_t GetRenderState(RenderState state) override {
        return (int(state) < 0 || state >= RenderState::Count) ? 0 : m_states[int(state)];
    }
    Result SetLight(int index, const Light& light) override {
        // The index is logged before its range check, so an out-of-range light still adds a line.
        if (Record(Format("SetLight %d", index)) || index < 0 || index >= kMaxLights) return kFail;
        return kOk;
    }
    Result LightEnable(int index, bool enable) override {
        return (Record(Format("LightEnable %d %d", index, enable ? 1 : 0)) || index < 0 || index >= kMaxLights)
                   ? kFail
                   : kOk;
    }
    Result SetMaterial(const Material&) override { return Record("SetMaterial") ? kFail : kOk; }
    Result SetTexture(int stage, Texture* texture) override {
        return Record(Format("SetTexture %d %s", stage, TexName(texture).c_str())) ? kFail : kOk;
    }
    int MaxTextureSize() override { return g_maxTextureSize; }
    Result CreateTexture(int width, int height, const uint32_t* pixels, Texture** out) override {
        *out = nullptr;
        // The pixels are neither logged nor kept; the texture carries only its size.
        if (Record(Format("CreateTexture %dx%d", width, height)) || width <= 0 || height <= 0) return kFail;
        *out = new RecTexture(width, height);
        return kOk;
    }
    Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                              VertexBuffer** out) override {
        *out = nullptr;
        if (Record(Format("CreateVertexBuffer %u 0x%X 0x%X %d", length, usage, fvf, int(pool))) || length == 0)
            return kFail;
        *out = new RecVertexBuffer(length, fvf, ++m_nextBuffer);
        return kOk;
    }
    Result SetStreamSource(int stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) override {
        auto it = g_buffers.find(buffer);
        int id = it == g_buffers.end() ? 0 : it->second->Id();
        return Record(Format("SetStreamSource %d vb:%d %u %u", stream, id, offset, stride)) ? kFail : kOk;
    }
    Result SetFVF(uint32_t fvf) override { return Record(Format("SetFVF 0x%X", fvf)) ? kFail : kOk; }
    Result DrawPrimitive(PrimitiveType type, uint32_t start, uint32_t count) override {
        return Record(Format("DrawPrimitive %s %u %u", PrimName(type), start, count)) ? kFail : kOk;
    }
    Result DrawPrimitiveUP(PrimitiveType type, uint32_t count, const void*, uint32_t stride) override {
        return Record(Format("DrawPrimitiveUP %s %u %u", PrimName(type), count, stride)) ? kFail : kOk;
    }
    Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t vertexCount, uint32_t count,
                                  const void*, IndexFormat format, const void*, uint32_t stride) override {
        return Record(Format("DrawIndexedPrimitiveUP %s %u %u %u %s %u", PrimName(type), minIndex, vertexCount, count,
                             format == IndexFormat::U16 ? "U16" : "U32", stride))
                   ? kFail
                   : kOk;
    }
    Result CreateFont(int height, int weight, const char* face, Font** out) override {
        *out = nullptr;
        // Unlike buffer ids, font and sprite ids are taken before Record, so a failed create still
        // uses one. If the first CreateFont fails, the next font is font:2.
        int id = ++m_nextFont;
        if (Record(Format("CreateFont font:%d %d %d %s", id, height, weight, face ? face : ""))) return kFail;
        *out = new RecFont(id, height, weight, face ? face : "");
        return kOk;
    }
    Result CreateSprite(Sprite** out) override {
        *out = nullptr;
        int id = ++m_nextSprite;
        if (Record(Format("CreateSprite sprite:%d", id))) return kFail;
        *out = new RecSprite(id);
        return kOk;
    }
    // A recording device holds no pixels, so both reads always fail.
    Result ReadBackBuffer(int*, int*, std::vector<uint32_t>*) override { return kFail; }
    Result ReadWindow(int*, int*, std::vector<uint32_t>*) override { return kFail; }

private:
    uint32_t m_states[int(RenderState::Count)];
    plat::Mat4 m_transforms[3];
    int m_nextBuffer = 0, m_nextFont = 0, m_nextSprite = 0;
};

class RecSystem : public System {
public:
    ~RecSystem() override { Record("ReleaseSystem"); }
    Result CreateDevice(const PresentParameters& p, Device** out) override {
        *out = nullptr;
        if (Record(Format("CreateDevice %dx%d windowed %d", p.backBufferWidth, p.backBufferHeight, p.windowed ? 1 : 0)))
            return kFail;
        *out = new RecDevice();
        return kOk;
    }
};

System* CreateRecordingSystem(uint32_t sdkVersion) {
    // Failing the "CreateSystem" prefix makes the factory return null.
    if (Record(Format("CreateSystem %u", sdkVersion))) return nullptr;
    return new RecSystem();
}

}  // namespace

void Install() {
    // Resets all shared state first, so one test's log, failures or texture limit do not carry
    // into the next.
    ClearLog();
    ClearFailures();
    g_maxTextureSize = kDefaultMaxTextureSize;
    SetSystemFactory(&CreateRecordingSystem);
}

void Uninstall() { SetSystemFactory(nullptr); }

std::vector<std::string>& Log() { return g_log; }
void ClearLog() { g_log.clear(); }

// An empty prefix matches every line.
std::vector<std::string> LinesStartingWith(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : g_log)
        if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
    return out;
}

int CountLinesStartingWith(const std::string& prefix) { return int(LinesStartingWith(prefix).size()); }

// Replaces any count already set for the same prefix. A count of 0 leaves the entry inert.
void FailCalls(const std::string& prefix, int times) { g_failures[prefix] = times; }
void ClearFailures() { g_failures.clear(); }
// The value is not checked. Devices report it as given until the next Install.
void SetMaxTextureSize(int size) { g_maxTextureSize = size; }

// Returns the bytes as last unlocked, or null for a buffer that is no longer alive or was not made
// by a recording device.
const std::vector<uint8_t>* BufferContents(const VertexBuffer* buffer) {
    auto it = g_buffers.find(buffer);
    return it == g_buffers.end() ? nullptr : &it->second->m_data;
}

}  // namespace plat::gfx::recording
