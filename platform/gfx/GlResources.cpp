// The GL device's resources: textures, vertex buffers (a shadow copy that
// reaches GL at unlock), sprites and fonts; and the bindings of textures and
// vertex buffers, which hold a reference as long as they last, so that a
// resource released while bound stays drawable until it is unbound.
#include <cstdio>
#include <cstring>

#include "platform/gfx/GlDevice.h"
#include "platform/os/Os.h"

namespace plat::gfx {

GlContext::~GlContext() {
    // With the display gone the context goes with the process: its release
    // would talk to the dead connection.
    if (DisplayLost()) return;
    SDL_GL_MakeCurrent(m_window, nullptr);
    SDL_GL_DeleteContext(m_context);
}

// Each texture holds a reference on the context, so the context outlives every texture and can
// still be made current to delete the name.
GlTexture::GlTexture(GlContext* context, int w, int h, GLuint name) : Texture(w, h), m_context(context), m_name(name) {
    m_context->AddRef();
}
GlTexture::~GlTexture() {
    // GL names belong to the context current at the call, so it is made current first; the
    // reference is dropped only after the delete.
    m_context->MakeCurrent();
    glDeleteTextures(1, &m_name);
    m_context->Release();
}

// The caller must have the context current, as CreateVertexBuffer does; storage is sized here with
// no data and a stream or static usage hint.
GlVertexBuffer::GlVertexBuffer(GlContext* context, uint32_t length, uint32_t fvf, bool stream)
    : VertexBuffer(length, fvf), m_context(context), m_shadow(length), m_stream(stream) {
    m_context->AddRef();
    glGenBuffers(1, &m_name);
    glBindBuffer(GL_ARRAY_BUFFER, m_name);
    glBufferData(GL_ARRAY_BUFFER, length, nullptr, stream ? GL_STREAM_DRAW : GL_STATIC_DRAW);
    // The binding goes back to zero so that later client-side vertex pointers are read as
    // addresses, not as offsets into this buffer.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}
GlVertexBuffer::~GlVertexBuffer() {
    m_context->MakeCurrent();
    glDeleteBuffers(1, &m_name);
    m_context->Release();
}
// Returns a pointer into the shadow copy at offset, ignoring size and flags; only one lock may be
// open, and an offset equal to the length is accepted.
Result GlVertexBuffer::Lock(uint32_t offset, uint32_t, void** data, uint32_t) {
    if (m_locked || offset > m_length) return kInvalidCall;
    *data = m_shadow.data() + offset;
    m_locked = true;
    return kOk;
}
Result GlVertexBuffer::Unlock() {
    if (!m_locked) return kInvalidCall;
    m_locked = false;
    m_context->MakeCurrent();
    glBindBuffer(GL_ARRAY_BUFFER, m_name);
    // Each unlock uploads the whole shadow copy, m_length bytes, whatever range was locked,
    // reallocating the GL storage.
    glBufferData(GL_ARRAY_BUFFER, m_length, m_shadow.data(), m_stream ? GL_STREAM_DRAW : GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return kOk;
}

GlSprite::GlSprite(GlDevice* device) : m_device(device) { m_device->AddRef(); }
GlSprite::~GlSprite() { m_device->Release(); }
// Begin and End only mark a batch; flags are ignored and each Draw issues its quad at once.
Result GlSprite::Begin(uint32_t) {
    if (m_inBatch) return kInvalidCall;
    m_inBatch = true;
    return kOk;
}
Result GlSprite::End() {
    if (!m_inBatch) return kInvalidCall;
    m_inBatch = false;
    return kOk;
}
Result GlSprite::Draw(Texture* texture, const Rect* source, const plat::Vec3* centre, const plat::Vec3* position,
                      Argb colour) {
    if (!m_inBatch || !texture) return kInvalidCall;
    auto* tex = static_cast<GlTexture*>(texture);
    float tw = float(tex->Width()), th = float(tex->Height());
    Rect r = source ? *source : Rect{0, 0, tex->Width(), tex->Height()};
    float x = position ? position->x : 0, y = position ? position->y : 0;
    // For a 64x32 texture, source {16,0,48,32}, position (10,20) and centre (8,16): x=2, y=4,
    // w=h=32, u from 0.25 to 0.75, v from 0 to 1.
    if (centre) {
        x -= centre->x;
        y -= centre->y;
    }
    float w = float(r.right - r.left), h = float(r.bottom - r.top);
    float u0 = r.left / tw, v0 = r.top / th, u1 = r.right / tw, v1 = r.bottom / th;
    // With the window or display gone nothing is drawn, yet the call reports success.
    if (!m_device->BeginDraw()) return kOk;
    m_device->Begin2D(tex->Name());
    // 0x80FF0000 gives red 255, green 0, blue 0, alpha 128.
    glColor4ub(GLubyte(colour >> 16), GLubyte(colour >> 8), GLubyte(colour), GLubyte(colour >> 24));
    glBegin(GL_QUADS);
    glTexCoord2f(u0, v0); glVertex2f(x, y);
    glTexCoord2f(u1, v0); glVertex2f(x + w, y);
    glTexCoord2f(u1, v1); glVertex2f(x + w, y + h);
    glTexCoord2f(u0, v1); glVertex2f(x, y + h);
    glEnd();
    // End2D turns the alpha test back off and, for a scaled frame, nearest filtering back on.
    m_device->End2D();
    return kOk;
}

// The font owns the atlas and holds a device reference.
GlFont::GlFont(GlDevice* device, GlyphAtlas* atlas) : m_device(device), m_atlas(atlas) { m_device->AddRef(); }
GlFont::~GlFont() {
    // The atlas destructor deletes a GL texture, so the context must be current first.
    m_device->MakeCurrent();
    delete m_atlas;
    m_device->Release();
}
int GlFont::DrawText(const char* text, int count, const Rect& rect, uint32_t, Argb colour) {
    if (!text) return 0;
    // A negative count means the text runs to its NUL; Layout also stops at a NUL within count.
    size_t n = count < 0 ? std::strlen(text) : size_t(count);
    std::vector<GlyphQuad> quads;
    int height = m_atlas->Layout(text, n, rect.left, rect.top, &quads);
    // The height is returned even when nothing is drawn; only the rect's top-left corner is used.
    if (!m_device->BeginDraw()) return height;
    m_device->Begin2D(m_atlas->TextureName());
    glColor4ub(GLubyte(colour >> 16), GLubyte(colour >> 8), GLubyte(colour), GLubyte(colour >> 24));
    glBegin(GL_QUADS);
    for (const GlyphQuad& q : quads) {
        glTexCoord2f(q.u0, q.v0); glVertex2f(q.x0, q.y0);
        glTexCoord2f(q.u1, q.v0); glVertex2f(q.x1, q.y0);
        glTexCoord2f(q.u1, q.v1); glVertex2f(q.x1, q.y1);
        glTexCoord2f(q.u0, q.v1); glVertex2f(q.x0, q.y1);
    }
    glEnd();
    m_device->End2D();
    return height;
}

Result GlDevice::SetTexture(int stage, Texture* texture) {
    if (stage != 0) return kInvalidCall;
    auto* next = static_cast<GlTexture*>(texture);
    // The new texture is referenced before the old one is released, so rebinding the bound texture
    // never drops its last reference; null unbinds.
    if (next) next->AddRef();
    if (m_texture) m_texture->Release();
    m_texture = next;
    return kOk;
}

Result GlDevice::CreateTexture(int width, int height, const uint32_t* pixels, Texture** out) {
    *out = nullptr;
    if (width <= 0 || height <= 0) return kInvalidCall;
    MakeCurrent();
    const GLuint name = CreatePointTexture(width, height, pixels);
    // A zero name is reported as out of memory.
    if (!name) return kOutOfMemory;
    *out = new GlTexture(m_context, width, height, name);
    return kOk;
}

int GlDevice::MaxTextureSize() {
    MakeCurrent();
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    // A failed or non-positive query gives 0.
    return size > 0 ? int(size) : 0;
}

Result GlDevice::CreateVertexBuffer(uint32_t length, uint32_t, uint32_t fvf, Pool pool, VertexBuffer** out) {
    *out = nullptr;
    if (length == 0) return kInvalidCall;
    MakeCurrent();
    *out = new GlVertexBuffer(m_context, length, fvf, pool == Pool::Default);
    return kOk;
}

Result GlDevice::SetStreamSource(int stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) {
    if (stream != 0) return kInvalidCall;
    auto* next = static_cast<GlVertexBuffer*>(buffer);
    // The same reference order as SetTexture; offset and stride are kept for the draw.
    if (next) next->AddRef();
    if (m_stream) m_stream->Release();
    m_stream = next;
    m_streamOffset = offset;
    m_streamStride = stride;
    return kOk;
}

Result GlDevice::CreateFont(int height, int weight, const char* face, Font** out) {
    *out = nullptr;
    MakeCurrent();
    std::string why;
    // A null face asks for an empty family name; a failure prints the atlas's reason to stderr.
    GlyphAtlas* atlas = GlyphAtlas::Create(height, weight, face ? face : "", &why);
    if (!atlas) {
        std::fprintf(stderr, "gfx: font %s: %s\n", face ? face : "", why.c_str());
        return kFail;
    }
    *out = new GlFont(this, atlas);
    return kOk;
}

Result GlDevice::CreateSprite(Sprite** out) {
    *out = new GlSprite(this);
    return kOk;
}

}  // namespace plat::gfx
