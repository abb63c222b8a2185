// The OpenGL backend: a compatibility context on the SDL window, the frame
// shown in the window with its aspect kept (GlTarget.cpp tells how). The
// classes are declared in GlDevice.h, which lists the files of the backend.
#include "platform/gfx/GlDevice.h"

#include <cstdio>

#include "platform/os/Os.h"

namespace plat::gfx {

namespace {

// Maps a primitive count to the GL mode and the number of vertices it takes, in 64 bits so that a
// count near the 32-bit limit times three cannot wrap. For example, 10 triangles take 30 vertices
// as a list and 12 as a strip. Any unknown type is drawn as a triangle list.
GLenum GlPrimitive(PrimitiveType t, uint32_t count, uint64_t* vertexCount) {
    switch (t) {
        case PrimitiveType::PointList: *vertexCount = count; return GL_POINTS;
        case PrimitiveType::LineList: *vertexCount = uint64_t(count) * 2; return GL_LINES;
        case PrimitiveType::TriangleStrip: *vertexCount = uint64_t(count) + 2; return GL_TRIANGLE_STRIP;
        case PrimitiveType::TriangleList: default: *vertexCount = uint64_t(count) * 3; return GL_TRIANGLES;
    }
}

}  // namespace

// The GlContext made here starts with the one reference the device owns, dropped in the
// destructor. Every light starts off, and m_lightSet is already all false.
GlDevice::GlDevice(SDL_Window* window, SDL_GLContext context, int width, int height)
    : m_context(new GlContext(window, context)), m_window(window), m_width(width), m_height(height) {
    SetDefaultRenderStates(m_states);
    for (auto& m : m_transforms) m = plat::MatIdentity();
    for (bool& e : m_lightOn) e = false;
}

// The order matters. CreateFrameBuffer leaves its object bound, so the default framebuffer is
// bound again before GL_DEPTH_BITS is read. Otherwise the depth query would describe the
// framebuffer object instead of the window.
bool GlDevice::Create() {
    if (!CreateFrameBuffer(m_width, m_height, &m_fbo, &m_colour, &m_depth)) return false;
    if (!CreatePrograms()) return false;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GLint depthBits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    m_windowDepth = depthBits > 0;
    ChooseTarget();
    BindTarget();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Interval 0 means a swap does not wait for the display's vertical sync.
    SDL_GL_SetSwapInterval(0);
    // An error flag left by any of the setup calls above fails the creation.
    return glGetError() == GL_NO_ERROR;
}

// The context is made current first, because the deletions below act on the current context.
GlDevice::~GlDevice() {
    MakeCurrent();
    // Bound resources lose the device's reference; the context outlives the
    // device while any resource still holds it.
    SetTexture(0, nullptr);
    SetStreamSource(0, nullptr, 0, 0);
    DeletePrograms();
    if (m_fbo) glDeleteFramebuffers(1, &m_fbo);
    if (m_colour) glDeleteTextures(1, &m_colour);
    if (m_depth) glDeleteRenderbuffers(1, &m_depth);
    // This drops only the device's reference; the context lives on while any texture or vertex
    // buffer still holds one.
    m_context->Release();
}

// The stencil value is ignored.
Result GlDevice::Clear(uint32_t flags, Argb colour, float z, uint32_t) {
    // A clear fills the whole target: the window is asked for right before.
    m_askWindow = true;
    // When BeginDraw declines to draw, the clear is skipped but still reported as done.
    if (!BeginDraw()) return kOk;
    BindTarget();
    GLbitfield bits = 0;
    if (flags & kClearTarget) {
        // Argb is 0xAARRGGBB. For example, 0x80FF0000 clears to red 1, green 0, blue 0, alpha
        // 128/255.
        glClearColor(((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, (colour & 0xFF) / 255.0f,
                     ((colour >> 24) & 0xFF) / 255.0f);
        // A colour write mask left by earlier state would otherwise keep the clear from reaching
        // some channels.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & kClearZBuffer) {
        // Clearing ignores the depth-write state.
        glDepthMask(GL_TRUE);
        glClearDepth(z);
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    ClearFrame(m_direct, bits);
    return kOk;
}

// The scene flags only check that BeginScene and EndScene pair up. A nested BeginScene or an
// unmatched EndScene is refused, and the draws never look at m_inScene.
Result GlDevice::BeginScene() {
    if (m_inScene) return kInvalidCall;
    m_inScene = true;
    return kOk;
}

Result GlDevice::EndScene() {
    if (!m_inScene) return kInvalidCall;
    m_inScene = false;
    return kOk;
}

Result GlDevice::Present() {
    // Swapping into a display that is gone writes into Xlib's dead
    // connection, which Mesa's software path does not survive for long.
    if (DisplayLost()) return kFail;
    m_context->MakeCurrent();
    if (!AskWindow()) return kFail;
    // A direct frame's clears covered the whole window, so the bars are blackened again here. A
    // hidden window's frame is instead scaled in from the framebuffer object.
    if (m_direct) ClearBars();
    else BlitToWindow();
    SDL_GL_SwapWindow(m_window);
    // The next draw after the swap asks for the window again. The target is chosen again, since
    // the window may have been shown, hidden or resized since the last frame.
    m_askWindow = true;
    ChooseTarget();
    BindTarget();
    return kOk;
}

Result GlDevice::SetTransform(TransformKind kind, const plat::Mat4& m) {
    // Only kinds 0 to 2 fit m_transforms; ApplyLighting uses kind 0 as the world matrix.
    if (int(kind) < 0 || int(kind) > 2) return kInvalidCall;
    m_transforms[int(kind)] = m;
    return kOk;
}

Result GlDevice::GetTransform(TransformKind kind, plat::Mat4* m) {
    if (int(kind) < 0 || int(kind) > 2) return kInvalidCall;
    *m = m_transforms[int(kind)];
    return kOk;
}

Result GlDevice::SetRenderState(RenderState state, uint32_t value) {
    if (int(state) < 0 || state >= RenderState::Count) return kInvalidCall;
    m_states[int(state)] = value;
    return kOk;
}

uint32_t GlDevice::GetRenderState(RenderState state) {
    // An out-of-range state reads as 0, which cannot be told from a stored 0.
    return (int(state) < 0 || state >= RenderState::Count) ? 0 : m_states[int(state)];
}

Result GlDevice::SetLight(int index, const Light& light) {
    if (index < 0 || index >= kMaxLights) return kInvalidCall;
    // Point and spot lights need a non-negative range and attenuations whose sum is positive, so
    // factors 0,0,0 are refused and 1,0,0 are accepted. A spot also needs phi of at least theta. A
    // refused light leaves the previous light and its set flag as they were.
    if (light.type == LightType::Point || light.type == LightType::Spot) {
        if (light.range < 0 || light.attenuation0 < 0 || light.attenuation1 < 0 || light.attenuation2 < 0 ||
            light.attenuation0 + light.attenuation1 + light.attenuation2 <= 0)
            return kInvalidCall;
    }
    if (light.type == LightType::Spot && (light.theta < 0 || light.phi < light.theta)) return kInvalidCall;
    m_lights[index] = light;
    // Lighting uses a light only once it has been set here and is also enabled.
    m_lightSet[index] = true;
    return kOk;
}

Result GlDevice::LightEnable(int index, bool enable) {
    if (index < 0 || index >= kMaxLights) return kInvalidCall;
    // Enabling a light that was never set is accepted, but it stays out of the lighting until
    // SetLight stores it.
    m_lightOn[index] = enable;
    return kOk;
}

Result GlDevice::SetMaterial(const Material& material) {
    m_material = material;
    return kOk;
}

Result GlDevice::SetFVF(uint32_t fvf) {
    // An FVF with no stride is refused, and the previous FVF stays in use.
    if (FvfStride(fvf) == 0) return kInvalidCall;
    m_fvf = fvf;
    return kOk;
}

Result GlDevice::DrawPrimitive(PrimitiveType type, uint32_t start, uint32_t count) {
    if (!m_stream || m_streamStride == 0 || count == 0) return kInvalidCall;
    uint64_t vertices = 0;
    GLenum mode = GlPrimitive(type, count, &vertices);
    // The arithmetic is 64-bit because vertices is 64-bit. For example, start 4 with 2 list
    // triangles and stride 24 at offset 0 needs (4 + 6) x 24 = 240 bytes in the buffer.
    if ((start + vertices) * m_streamStride + m_streamOffset > m_stream->Length()) return kInvalidCall;
    if (!BeginDraw()) return kOk;
    glBindBuffer(GL_ARRAY_BUFFER, m_stream->Name());
    // With a buffer bound, GL reads the attribute pointers as byte offsets into it, so the offset
    // is passed disguised as a pointer.
    ApplyState(reinterpret_cast<const uint8_t*>(uintptr_t(m_streamOffset)), m_streamStride);
    glDrawArrays(mode, GLint(start), GLsizei(vertices));
    // The buffer is unbound so that later client-memory draws have their pointers read as
    // addresses.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return kOk;
}

Result GlDevice::DrawPrimitiveUP(PrimitiveType type, uint32_t count, const void* vertices, uint32_t stride) {
    if (!vertices || stride == 0 || count == 0) return kInvalidCall;
    uint64_t n = 0;
    GLenum mode = GlPrimitive(type, count, &n);
    if (!BeginDraw()) return kOk;
    // Vertices come from client memory, so no array buffer may stay bound, and their length cannot
    // be checked.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    ApplyState(static_cast<const uint8_t*>(vertices), stride);
    glDrawArrays(mode, 0, GLsizei(n));
    return kOk;
}

Result GlDevice::DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t vertexCount, uint32_t count,
                                        const void* indices, IndexFormat format, const void* vertices,
                                        uint32_t stride) {
    if (!vertices || !indices || stride == 0 || count == 0) return kInvalidCall;
    uint64_t n = 0;
    GLenum mode = GlPrimitive(type, count, &n);
    if (!BeginDraw()) return kOk;
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    ApplyState(static_cast<const uint8_t*>(vertices), stride);
    // The index range runs from minIndex through minIndex + vertexCount - 1, so minIndex 10 with 4
    // vertices gives 10 to 13. A vertexCount of 0 gives just minIndex. Any format other than U16
    // is read as 32-bit indices.
    glDrawRangeElements(mode, minIndex, minIndex + (vertexCount ? vertexCount - 1 : 0), GLsizei(n),
                        format == IndexFormat::U16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT, indices);
    return kOk;
}

namespace {

// The current context's version and renderer, for lines that say what the
// display offers.
std::string DescribeCurrentGl() {
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return std::string("OpenGL ") + (version ? version : "of no known version") + " on " +
           (renderer ? renderer : "an unknown renderer");
}

// What the display offers when it refused the context the game asks for: a
// context of no particular version, asked for the way old programs do.
std::string OfferedGl(SDL_Window* window) {
    // Profile 0 and version 1.0 accept a context of any version. These attributes stay set, but
    // CreateDevice sets its own again before every attempt.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    std::string offered;
    DisplayLossEndsProgram lossEndsProgram;
    if (SDL_GLContext probe = SDL_GL_CreateContext(window)) {
        offered = DescribeCurrentGl();
        // The description is read while the probe is current, and the probe is unbound before it
        // is deleted.
        SDL_GL_MakeCurrent(window, nullptr);
        SDL_GL_DeleteContext(probe);
    } else {
        offered = std::string("no OpenGL context (") + SDL_GetError() + ")";
    }
    return offered;
}

class GlSystem : public System {
public:
    Result CreateDevice(const PresentParameters& p, Device** out) override {
        *out = nullptr;
        auto* window = static_cast<SDL_Window*>(p.deviceWindow);
        if (!window || p.backBufferWidth <= 0 || p.backBufferHeight <= 0) return kInvalidCall;
        // The request is for a compatibility 2.1 context, double buffered, with 8-bit colour
        // channels. Depth is not requested, so Create checks whether the window has any.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        // SDL reads the window's attributes for the context; after a loss the
        // request fails and leaves them unset.
        if (DisplayLost()) {
            std::fprintf(stderr, "gfx: no GL context: the display is gone\n");
            return kFail;
        }
        SDL_GLContext context = nullptr;
        {
            // Mesa does not survive a display lost while it sets up a context.
            DisplayLossEndsProgram lossEndsProgram;
            context = SDL_GL_CreateContext(window);
            if (context) SDL_GL_MakeCurrent(window, context);
        }
        if (!context) {
            // The refusal is copied first, because OfferedGl's SDL calls can replace the error
            // text.
            const std::string refusal = SDL_GetError();
            std::fprintf(stderr, "gfx: no GL context: the game needs OpenGL 2.1, and the display offers %s (%s)\n",
                         OfferedGl(window).c_str(), refusal.c_str());
            return kFail;
        }
        auto* device = new GlDevice(window, context, p.backBufferWidth, p.backBufferHeight);
        // A device whose setup fails part way is released. Its destructor deletes only the GL
        // names that are nonzero.
        if (!device->Create()) {
            std::fprintf(stderr, "gfx: the GL device cannot be set up on %s\n", DescribeCurrentGl().c_str());
            device->Release();
            return kFail;
        }
        *out = device;
        return kOk;
    }
};

}  // namespace

System* CreateGlSystem() {
    // Without SDL video initialised there is no GL system, and the caller gets null.
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return nullptr;
    return new GlSystem();
}

}  // namespace plat::gfx
