// The capturing device: passes every call to the device it wraps, keeps
// what a replay needs (texture pixels, buffer bytes, font faces, its own
// copy of the device state) and writes a frame's calls down while a capture
// runs.
#include "platform/gfx/Capture.h"

#include <algorithm>
#include <cstring>

namespace plat::gfx::capture {

namespace {

class CapDevice;

// Process-wide capture state shared by the factory, the capturing device and the free functions
// below. serial rises by one at each Start, so marks that buffers left in earlier captures stop
// matching.
struct Session {
    SystemFactory inner = nullptr;
    bool installed = false;
    CapDevice* device = nullptr;  // the last device made, while it lives
    // active holds from Start until the next Present or until the device is destroyed. done is set
    // by that Present and cleared by Take or by the next Start.
    bool active = false, done = false;
    uint64_t serial = 0;  // which capture a buffer's snapshot belongs to
    Frame frame;
};
Session g_session;

// Keeps a copy of the width×height pixels given at creation, because a frame stores texture
// contents and not handles. Destroying the wrapper releases the inner texture.
class CapTexture : public Texture {
public:
    CapTexture(Texture* inner, int width, int height, const uint32_t* pixels)
        : Texture(width, height), m_inner(inner), m_pixels(pixels, pixels + size_t(width) * size_t(height)) {}
    ~CapTexture() override { m_inner->Release(); }
    Texture* Inner() const { return m_inner; }
    const std::vector<uint32_t>& Pixels() const { return m_pixels; }

private:
    Texture* m_inner;
    std::vector<uint32_t> m_pixels;
};

// Shadows the inner buffer's bytes in m_bytes, refreshed at every Unlock, so a recorded draw can
// copy the contents the device was given.
class CapBuffer : public VertexBuffer {
public:
    explicit CapBuffer(VertexBuffer* inner)
        : VertexBuffer(inner->Length(), inner->Fvf()), m_inner(inner), m_bytes(inner->Length()) {}
    ~CapBuffer() override { m_inner->Release(); }
    Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override {
        Result r = m_inner->Lock(offset, size, data, flags);
        if (r == kOk) {
            // The mapped pointer and offset are kept so that Unlock can copy out what was written.
            m_lockedAt = static_cast<uint8_t*>(*data);
            m_lockOffset = offset;
        }
        return r;
    }
    Result Unlock() override {
        // The whole buffer is writable from the locked offset on.
        if (m_lockedAt && m_lockOffset < m_bytes.size())
            std::memcpy(m_bytes.data() + m_lockOffset, m_lockedAt, m_bytes.size() - m_lockOffset);
        // Clearing the pointer means an Unlock without a successful Lock copies nothing, but it
        // still counts as a write.
        m_lockedAt = nullptr;
        ++m_writes;
        // A buffer written during the running capture is recorded as dynamic by Snapshot.
        if (g_session.active) m_writtenIn = g_session.serial;
        return m_inner->Unlock();
    }
    VertexBuffer* Inner() const { return m_inner; }

    // The snapshot of this buffer in the running capture's frame: a new one
    // after every write during the capture.
    int Snapshot(Frame* frame) {
        const bool written = m_writtenIn == g_session.serial;
        // An unchanged buffer reuses its snapshot within a capture. For example, two draws from it
        // share one BufferData index, while a draw after another Unlock appends a fresh copy.
        if (m_snapshotIn == g_session.serial && m_snapshotWrite == m_writes) return m_snapshot;
        BufferData data;
        data.fvf = m_fvf;
        // A buffer filled only before Start is recorded as not dynamic.
        data.dynamic = written;
        data.bytes = m_bytes;
        frame->buffers.push_back(std::move(data));
        m_snapshot = int(frame->buffers.size()) - 1;
        m_snapshotIn = g_session.serial;
        m_snapshotWrite = m_writes;
        return m_snapshot;
    }

private:
    VertexBuffer* m_inner;
    std::vector<uint8_t> m_bytes;
    uint8_t* m_lockedAt = nullptr;
    uint32_t m_lockOffset = 0;
    // Serials of the capture that last wrote this buffer and the one that last snapshotted it. The
    // initial 0 never matches during a capture, because Start raises the serial to at least 1
    // first.
    uint64_t m_writtenIn = 0, m_snapshotIn = 0;
    uint64_t m_writes = 0, m_snapshotWrite = 0;
    // Index into the frame's buffers list, valid only while m_snapshotIn equals the running
    // serial.
    int m_snapshot = -1;
};

// m_index is this font's position in the device's font list, which Begin copies into each frame,
// so a Text command names its face by that index.
class CapFont : public Font {
public:
    CapFont(Font* inner, int index) : m_inner(inner), m_index(index) {}
    ~CapFont() override { m_inner->Release(); }
    int DrawText(const char* text, int count, const Rect& rect, uint32_t format, Argb colour) override;
    std::string FaceFile() const override { return m_inner->FaceFile(); }

private:
    Font* m_inner;
    int m_index;
};

class CapSprite : public Sprite {
public:
    explicit CapSprite(Sprite* inner) : m_inner(inner) {}
    ~CapSprite() override { m_inner->Release(); }
    Result Begin(uint32_t flags) override { return m_inner->Begin(flags); }
    Result Draw(Texture* texture, const Rect* source, const plat::Vec3* centre, const plat::Vec3* position,
                Argb colour) override;
    Result End() override { return m_inner->End(); }

private:
    Sprite* m_inner;
};

// Forwards every call to the inner device and, on success, mirrors the state a draw depends on in
// m_state, so each recorded draw carries the full state in effect. Clear and the three draw calls
// record commands here, and text and sprites record theirs in their own wrappers. Getters read the
// inner device, not the mirror.
class CapDevice : public Device {
public:
    explicit CapDevice(Device* inner) : m_inner(inner) {
        // The mirror starts from default render states and identity transforms, so draws made
        // before any Set call still record a complete state.
        SetDefaultRenderStates(m_state.states);
        for (auto& m : m_state.transforms) m = plat::MatIdentity();
        // Only the most recently created device is the capture target, and Start fails while none
        // is alive.
        g_session.device = this;
    }
    ~CapDevice() override {
        // Destroying the target device ends any running capture, so later draws and Start do not
        // reach a freed device.
        if (g_session.device == this) {
            g_session.device = nullptr;
            g_session.active = false;
        }
        m_inner->Release();
    }

    Result Clear(uint32_t flags, Argb colour, float z, uint32_t stencil) override {
        Result r = m_inner->Clear(flags, colour, z, stencil);
        if (r == kOk && g_session.active) {
            Command c;
            c.kind = CommandKind::Clear;
            c.clearFlags = flags;
            c.colour = colour;
            c.clearZ = z;
            g_session.frame.commands.push_back(std::move(c));
        }
        return r;
    }
    Result BeginScene() override { return m_inner->BeginScene(); }
    Result EndScene() override { return m_inner->EndScene(); }
    Result Present() override {
        Result r = m_inner->Present();
        // Present ends the capture whatever the inner call returns, so a frame covers the calls
        // from Start through this Present.
        if (g_session.active) {
            g_session.active = false;
            g_session.done = true;
        }
        return r;
    }
    Result SetTransform(TransformKind kind, const plat::Mat4& matrix) override {
        Result r = m_inner->SetTransform(kind, matrix);
        if (r == kOk) m_state.transforms[int(kind)] = matrix;
        return r;
    }
    Result GetTransform(TransformKind kind, plat::Mat4* matrix) override { return m_inner->GetTransform(kind, matrix); }
    Result SetRenderState(RenderState state, uint32_t value) override {
        Result r = m_inner->SetRenderState(state, value);
        if (r == kOk) m_state.states[int(state)] = value;
        return r;
    }
    uint32_t GetRenderState(RenderState state) override { return m_inner->GetRenderState(state); }
    Result SetLight(int index, const Light& light) override {
        Result r = m_inner->SetLight(index, light);
        // Only lights 0 to 2 are mirrored. Higher indices reach the device but not the recorded
        // state.
        if (r == kOk && index < 3) {
            m_state.lights[index] = light;
            m_lightSet[index] = true;
        }
        return r;
    }
    Result LightEnable(int index, bool enable) override {
        Result r = m_inner->LightEnable(index, enable);
        if (r == kOk && index < 3) m_lightOn[index] = enable;
        return r;
    }
    Result SetMaterial(const Material& material) override {
        Result r = m_inner->SetMaterial(material);
        if (r == kOk) m_state.material = material;
        return r;
    }
    Result SetTexture(int stage, Texture* texture) override {
        // The cast is unchecked, so any texture passed here must have come from this device's
        // CreateTexture.
        auto* t = static_cast<CapTexture*>(texture);
        Result r = m_inner->SetTexture(stage, t ? t->Inner() : nullptr);
        if (r == kOk) {
            // The state names the texture by id, with 0 for none. m_texture keeps the wrapper so
            // that a draw can add its pixels to the frame.
            m_state.texture = t ? t->Id() : 0;
            m_texture = t;
        }
        return r;
    }
    Result CreateTexture(int width, int height, const uint32_t* pixels, Texture** out) override {
        Texture* inner = nullptr;
        Result r = m_inner->CreateTexture(width, height, pixels, &inner);
        *out = nullptr;
        if (r != kOk) return r;
        *out = new CapTexture(inner, width, height, pixels);
        return kOk;
    }
    int MaxTextureSize() override { return m_inner->MaxTextureSize(); }
    Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool, VertexBuffer** out) override {
        VertexBuffer* inner = nullptr;
        Result r = m_inner->CreateVertexBuffer(length, usage, fvf, pool, &inner);
        *out = nullptr;
        if (r != kOk) return r;
        *out = new CapBuffer(inner);
        return kOk;
    }
    Result SetStreamSource(int stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) override {
        // The cast is unchecked, so buffers must have come from this device's CreateVertexBuffer.
        auto* b = static_cast<CapBuffer*>(buffer);
        Result r = m_inner->SetStreamSource(stream, b ? b->Inner() : nullptr, offset, stride);
        if (r == kOk) {
            // The wrapper is kept so that DrawPrimitive can snapshot its bytes at the offset and
            // stride set here.
            m_stream = b;
            m_streamOffset = offset;
            m_streamStride = stride;
        }
        return r;
    }
    Result SetFVF(uint32_t fvf) override {
        Result r = m_inner->SetFVF(fvf);
        if (r == kOk) m_state.fvf = fvf;
        return r;
    }
    Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override {
        Result r = m_inner->DrawPrimitive(type, startVertex, primitiveCount);
        // With no stream set, the draw still reaches the device but nothing is recorded.
        if (r == kOk && g_session.active && m_stream) {
            Command c = DrawCommand(type, primitiveCount, m_streamStride);
            c.buffer = m_stream->Snapshot(&g_session.frame);
            c.bufferOffset = m_streamOffset;
            c.startVertex = startVertex;
            g_session.frame.commands.push_back(std::move(c));
        }
        return r;
    }
    Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices, uint32_t stride) override {
        Result r = m_inner->DrawPrimitiveUP(type, primitiveCount, vertices, stride);
        if (r == kOk && g_session.active) {
            Command c = DrawCommand(type, primitiveCount, stride);
            const auto* v = static_cast<const uint8_t*>(vertices);
            // Exactly the vertices the count uses are copied. For example, a 2-triangle strip at
            // stride 20 copies 4×20 = 80 bytes.
            c.vertices.assign(v, v + VertexCount(type, primitiveCount) * stride);
            g_session.frame.commands.push_back(std::move(c));
        }
        return r;
    }
    Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t vertexCount, uint32_t primitiveCount,
                                  const void* indices, IndexFormat format, const void* vertices,
                                  uint32_t stride) override {
        Result r = m_inner->DrawIndexedPrimitiveUP(type, minIndex, vertexCount, primitiveCount, indices, format,
                                                   vertices, stride);
        if (r == kOk && g_session.active) {
            Command c = DrawCommand(type, primitiveCount, stride);
            c.indexed = true;
            c.indexFormat = format;
            c.minIndex = minIndex;
            c.vertexCount = vertexCount;
            const size_t indexSize = format == IndexFormat::U16 ? 2 : 4;
            const auto* ix = static_cast<const uint8_t*>(indices);
            // For example, a 4-triangle list with 16-bit indices copies 12×2 = 24 bytes of
            // indices.
            c.indices.assign(ix, ix + VertexCount(type, primitiveCount) * indexSize);
            // The vertices the indices can reach: up to the largest one used.
            uint64_t highest = 0;
            for (size_t i = 0; i < c.indices.size(); i += indexSize) {
                uint32_t k = 0;
                if (indexSize == 2) {
                    uint16_t s;
                    std::memcpy(&s, &c.indices[i], 2);
                    k = s;
                } else {
                    std::memcpy(&k, &c.indices[i], 4);
                }
                highest = std::max<uint64_t>(highest, k);
            }
            const auto* v = static_cast<const uint8_t*>(vertices);
            // Vertices from 0 through the highest index are copied whatever minIndex and
            // vertexCount say. For example, a highest index of 7 at stride 24 copies 192 bytes.
            c.vertices.assign(v, v + (highest + 1) * stride);
            g_session.frame.commands.push_back(std::move(c));
        }
        return r;
    }
    Result CreateFont(int height, int weight, const char* face, Font** out) override {
        Font* inner = nullptr;
        Result r = m_inner->CreateFont(height, weight, face, &inner);
        *out = nullptr;
        if (r != kOk) return r;
        // Fonts are only ever appended, so a CapFont's index stays valid. A null face is stored as
        // an empty name.
        m_fonts.push_back({height, weight, face ? face : ""});
        *out = new CapFont(inner, int(m_fonts.size()) - 1);
        return kOk;
    }
    Result CreateSprite(Sprite** out) override {
        Sprite* inner = nullptr;
        Result r = m_inner->CreateSprite(&inner);
        *out = nullptr;
        if (r != kOk) return r;
        *out = new CapSprite(inner);
        return kOk;
    }
    Result ReadBackBuffer(int* width, int* height, std::vector<uint32_t>* pixels) override {
        return m_inner->ReadBackBuffer(width, height, pixels);
    }
    Result ReadWindow(int* width, int* height, std::vector<uint32_t>* pixels) override {
        return m_inner->ReadWindow(width, height, pixels);
    }

    // Replaces the previous frame and copies the current font list, so the Text commands of this
    // capture can index it.
    void Begin(int width, int height) {
        g_session.frame = Frame();
        g_session.frame.width = width;
        g_session.frame.height = height;
        g_session.frame.fonts = m_fonts;
    }
    // The texture's pixels join the frame the first time it is drawn with.
    void NoteTexture(const CapTexture* t) {
        // Keyed by texture id, so a texture's pixels enter a frame only once however often it is
        // drawn.
        if (!t || g_session.frame.textures.count(t->Id())) return;
        TextureData& d = g_session.frame.textures[t->Id()];
        d.width = t->Width();
        d.height = t->Height();
        d.pixels = t->Pixels();
    }

private:
    // Vertices used by count primitives, which sizes the copies above. For example, 5 lines use
    // 10, a 5-triangle strip uses 7 and a 5-triangle list uses 15, and unlisted kinds count as
    // lists.
    static uint64_t VertexCount(PrimitiveType type, uint32_t count) {
        switch (type) {
            case PrimitiveType::PointList: return count;
            case PrimitiveType::LineList: return uint64_t(count) * 2;
            case PrimitiveType::TriangleStrip: return uint64_t(count) + 2;
            case PrimitiveType::TriangleList: default: return uint64_t(count) * 3;
        }
    }
    // The part every draw command shares. A light counts as on only if it was both enabled and
    // given parameters, and the bound texture's pixels join the frame here.
    Command DrawCommand(PrimitiveType type, uint32_t count, uint32_t stride) {
        Command c;
        c.kind = CommandKind::Draw;
        c.state = m_state;
        for (int i = 0; i < 3; ++i) c.state.lightOn[i] = m_lightOn[i] && m_lightSet[i];
        c.type = type;
        c.primitiveCount = count;
        c.stride = stride;
        NoteTexture(m_texture);
        return c;
    }

    Device* m_inner;
    DrawState m_state;
    bool m_lightSet[3] = {}, m_lightOn[3] = {};
    CapTexture* m_texture = nullptr;
    CapBuffer* m_stream = nullptr;
    uint32_t m_streamOffset = 0, m_streamStride = 0;
    std::vector<FontData> m_fonts;
};

int CapFont::DrawText(const char* text, int count, const Rect& rect, uint32_t format, Argb colour) {
    int height = m_inner->DrawText(text, count, rect, format, colour);
    // Text is recorded whatever height the inner call returned. A negative count means the string
    // runs to its terminating zero.
    if (g_session.active && text) {
        Command c;
        c.kind = CommandKind::Text;
        c.font = m_index;
        c.text.assign(text, count < 0 ? std::strlen(text) : size_t(count));
        // Only the rectangle's top-left corner is kept, along with the font index, text and
        // colour.
        c.x = rect.left;
        c.y = rect.top;
        c.colour = colour;
        g_session.frame.commands.push_back(std::move(c));
    }
    return height;
}

Result CapSprite::Draw(Texture* texture, const Rect* source, const plat::Vec3* centre, const plat::Vec3* position,
                       Argb colour) {
    auto* t = static_cast<CapTexture*>(texture);
    Result r = m_inner->Draw(t ? t->Inner() : nullptr, source, centre, position, colour);
    // A null texture still draws but is not recorded, and recording needs the capture device for
    // NoteTexture.
    if (r == kOk && g_session.active && t && g_session.device) {
        // The quad as the device lays it out: top-left at the position less
        // the centre, the source rectangle's size, texels by the rectangle.
        float tw = float(t->Width()), th = float(t->Height());
        // For example, position (100,50), centre (32,16) and source {0,0,64,32} on a 128×64
        // texture give a quad from 68,34 to 132,66 with texels 0,0 to 0.5,0.5. A null source uses
        // the whole texture.
        Rect s = source ? *source : Rect{0, 0, t->Width(), t->Height()};
        float x = position ? position->x : 0, y = position ? position->y : 0;
        if (centre) {
            x -= centre->x;
            y -= centre->y;
        }
        Command c;
        c.kind = CommandKind::Sprite;
        // Apart from the texture id, the sprite's state keeps its defaults.
        c.state.texture = t->Id();
        c.colour = colour;
        c.quad = {x, y, x + float(s.right - s.left), y + float(s.bottom - s.top),
                  s.left / tw, s.top / th, s.right / tw, s.bottom / th};
        g_session.device->NoteTexture(t);
        g_session.frame.commands.push_back(std::move(c));
    }
    return r;
}

// Wraps the system so that every device it creates is a capturing one, and keeps that device's
// back-buffer size for Start.
class CapSystem : public System {
public:
    explicit CapSystem(System* inner) : m_inner(inner) {}
    ~CapSystem() override { m_inner->Release(); }
    Result CreateDevice(const PresentParameters& params, Device** out) override {
        Device* inner = nullptr;
        Result r = m_inner->CreateDevice(params, &inner);
        *out = nullptr;
        if (r != kOk) return r;
        g_width = params.backBufferWidth;
        g_height = params.backBufferHeight;
        *out = new CapDevice(inner);
        return kOk;
    }
    static int g_width, g_height;

private:
    System* m_inner;
};
int CapSystem::g_width = 0;
int CapSystem::g_height = 0;

// Builds the system through the factory that was in place before Install, or through the GL system
// when there was none. A null result is passed on unwrapped.
System* CapFactory(uint32_t sdkVersion) {
    System* inner = g_session.inner ? g_session.inner(sdkVersion) : CreateGlSystem();
    return inner ? new CapSystem(inner) : nullptr;
}

}  // namespace

int Frame::Count(CommandKind kind) const {
    return int(std::count_if(commands.begin(), commands.end(), [kind](const Command& c) { return c.kind == kind; }));
}

namespace {
// The same counting as CapDevice::VertexCount, applied to a recorded command.
uint64_t Vertices(const Command& c) {
    switch (c.type) {
        case PrimitiveType::PointList: return c.primitiveCount;
        case PrimitiveType::LineList: return uint64_t(c.primitiveCount) * 2;
        case PrimitiveType::TriangleStrip: return uint64_t(c.primitiveCount) + 2;
        case PrimitiveType::TriangleList: default: return uint64_t(c.primitiveCount) * 3;
    }
}
}  // namespace

uint64_t Frame::DrawnVertices() const {
    uint64_t n = 0;
    for (const Command& c : commands)
        if (c.kind == CommandKind::Draw) n += Vertices(c);
    return n;
}

// Counts only point-list draws, one vertex per point.
uint64_t Frame::DrawnPoints() const {
    uint64_t n = 0;
    for (const Command& c : commands)
        if (c.kind == CommandKind::Draw && c.type == PrimitiveType::PointList) n += Vertices(c);
    return n;
}

// Repeated calls do nothing. The factory that was replaced is kept, so CapFactory can chain to it
// and Uninstall can put it back.
void Install() {
    if (g_session.installed) return;
    g_session.inner = SetSystemFactory(&CapFactory);
    g_session.installed = true;
}

// Restores the earlier factory and stops recording. Wrappers already created stay in place.
void Uninstall() {
    if (!g_session.installed) return;
    SetSystemFactory(g_session.inner);
    g_session.inner = nullptr;
    g_session.installed = false;
    g_session.active = false;
}

// Fails without a live capturing device. Raising the serial makes write and snapshot marks from
// earlier captures stale, so the first draw from each buffer copies it afresh.
bool Start() {
    if (!g_session.device) return false;
    g_session.device->Begin(CapSystem::g_width, CapSystem::g_height);
    ++g_session.serial;
    g_session.active = true;
    g_session.done = false;
    return true;
}

bool Done() { return g_session.done; }

// Clears done, so Done stays false until the next Present ends a capture. The next Start resets
// the frame that was moved out.
Frame Take() {
    g_session.done = false;
    return std::move(g_session.frame);
}

}  // namespace plat::gfx::capture
