// The OpenGL backend's classes, private to platform/gfx: the device, its
// resources and its shader programs. Callers reach them through Gfx.h.
//
// Files: GlDevice.cpp (the device's frame, transforms, lights and draws, and
// the system), GlTarget.cpp (where the frame is drawn: the window or an own
// back buffer, and reading it back), GlProgram.cpp (the lit and point
// programs and their uniforms), GlState.cpp (GL state set from the device's
// state before each draw, 2D drawing), GlResources.cpp (textures, vertex
// buffers, sprites, fonts and the bindings of the first two); GlCommon.cpp
// holds what the capture's replay shares with the device.
#pragma once

#include <SDL.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/Gfx.h"
#include "platform/gfx/GlCommon.h"
#include "platform/gfx/GlText.h"

namespace plat::gfx {

// The GL context and its window. Textures and vertex buffers hold it, not the
// device: the device holds them while they are bound, and a reference back
// would keep both alive for ever.
class GlContext {
public:
    GlContext(SDL_Window* window, SDL_GLContext context) : m_window(window), m_context(context) {}
    void AddRef() { ++m_refs; }
    void Release() {
        if (--m_refs == 0) delete this;
    }
    void MakeCurrent() {
        if (SDL_GL_GetCurrentContext() != m_context) SDL_GL_MakeCurrent(m_window, m_context);
    }
    SDL_Window* Window() const { return m_window; }

private:
    ~GlContext();
    SDL_Window* m_window;
    SDL_GLContext m_context;
    int m_refs = 1;
};

class GlTexture : public Texture {
public:
    GlTexture(GlContext* context, int w, int h, GLuint name);
    ~GlTexture() override;
    GLuint Name() const { return m_name; }

private:
    GlContext* m_context;
    GLuint m_name;
};

class GlVertexBuffer : public VertexBuffer {
public:
    GlVertexBuffer(GlContext* context, uint32_t length, uint32_t fvf, bool stream);
    ~GlVertexBuffer() override;
    Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override;
    Result Unlock() override;
    GLuint Name() const { return m_name; }

private:
    GlContext* m_context;
    std::vector<uint8_t> m_shadow;
    GLuint m_name = 0;
    bool m_stream;
    bool m_locked = false;
};

class GlDevice;

class GlSprite : public Sprite {
public:
    explicit GlSprite(GlDevice* device);
    ~GlSprite() override;
    Result Begin(uint32_t flags) override;
    Result Draw(Texture* texture, const Rect* source, const plat::Vec3* centre, const plat::Vec3* position,
                Argb colour) override;
    Result End() override;

private:
    GlDevice* m_device;
    bool m_inBatch = false;
};

class GlFont : public Font {
public:
    GlFont(GlDevice* device, GlyphAtlas* atlas);
    ~GlFont() override;
    int DrawText(const char* text, int count, const Rect& rect, uint32_t format, Argb colour) override;
    std::string FaceFile() const override { return m_atlas->FaceFile(); }

private:
    GlDevice* m_device;
    GlyphAtlas* m_atlas;
};

// Uniform locations of the lit program.
struct LitUniforms {
    GLint world, normalMatrix, matDiffuse, matAmbient, matEmissive, globalAmbient, vertexColour, lightPos, lightDir,
        lightDiffuse, lightAmbient, lightAtten, lightCone, texture, textured;
};
// Uniform locations of the point size, present in both programs.
struct PointUniforms {
    GLint scaled, size, scale, clamp;
};

class GlDevice : public Device {
public:
    GlDevice(SDL_Window* window, SDL_GLContext context, int width, int height);
    ~GlDevice() override;
    bool Create();
    // Every draw starts here: the context, and the window asked for when its
    // buffer is drawn into for the first time since a swap (see AskWindow).
    void MakeCurrent() {
        m_context->MakeCurrent();
        if (m_askWindow && m_direct) AskWindow();
    }
    // MakeCurrent for a draw, and whether to draw at all (see GlTarget.cpp).
    bool BeginDraw();

    Result Clear(uint32_t flags, Argb colour, float z, uint32_t stencil) override;
    Result BeginScene() override;
    Result EndScene() override;
    Result Present() override;

    Result SetTransform(TransformKind kind, const plat::Mat4& matrix) override;
    Result GetTransform(TransformKind kind, plat::Mat4* matrix) override;
    Result SetRenderState(RenderState state, uint32_t value) override;
    uint32_t GetRenderState(RenderState state) override;
    Result SetLight(int index, const Light& light) override;
    Result LightEnable(int index, bool enable) override;
    Result SetMaterial(const Material& material) override;

    Result SetTexture(int stage, Texture* texture) override;
    Result CreateTexture(int width, int height, const uint32_t* pixels, Texture** out) override;
    int MaxTextureSize() override;
    Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool, VertexBuffer** out) override;
    Result SetStreamSource(int stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) override;
    Result SetFVF(uint32_t fvf) override;
    Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override;
    Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices, uint32_t stride) override;
    Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minVertexIndex, uint32_t vertexCount,
                                  uint32_t primitiveCount, const void* indices, IndexFormat format,
                                  const void* vertices, uint32_t stride) override;
    Result CreateFont(int height, int weight, const char* face, Font** out) override;
    Result CreateSprite(Sprite** out) override;
    Result ReadBackBuffer(int* width, int* height, std::vector<uint32_t>* pixels) override;
    Result ReadWindow(int* width, int* height, std::vector<uint32_t>* pixels) override;

    // 2D drawing in back-buffer pixels for sprites and text: blended, no depth,
    // no lighting, no culling. Every draw of the device sets its own state
    // again, so nothing here leaks into it.
    void Begin2D(GLuint texture);
    void End2D();

private:
    // GlProgram.cpp
    bool CreatePrograms();
    void DeletePrograms();
    struct LitProgram {
        GLuint program = 0;
        bool failed = false;  // does not link: never tried again
        LitUniforms uniforms{};
        PointUniforms point{};
    };
    // The lit program of the light types (in use on return); null when it
    // does not link.
    LitProgram* UseLitProgram(const int (&types)[3]);
    void ApplyLighting(uint32_t fvf);
    void ApplyPointSize(const PointUniforms& p);
    // GlState.cpp
    void ApplyState(const uint8_t* base, uint32_t stride);
    void DisableArrays();
    void ReadRows(int x, int y, int w, int h, std::vector<uint32_t>* pixels);
    // GlTarget.cpp
    void ChooseTarget();
    void BindTarget();
    bool AskWindow();
    void ClearBars();
    void BlitToWindow();
    // Back-buffer pixels to target pixels (1 when the frame is drawn 1:1).
    float TargetScale() const { return float(m_target.h) / float(m_height); }

    GlContext* m_context;
    SDL_Window* m_window;
    int m_width, m_height;
    // A shown window gets the frame straight into its own back buffer, in
    // the rectangle that keeps the aspect (the player sees nothing else, and
    // a scaled copy at Present costs more than the scene). A hidden one, as
    // the image tests use, gets it in the framebuffer object of the back
    // buffer's size, copied into the window at Present.
    bool m_direct = false;
    bool m_windowDepth = false;  // the window has a depth buffer to draw into
    bool m_askWindow = true;     // swapped since the window was last asked for
    bool m_windowGone = false;   // the window or its display went away: never drawn again
    Viewport m_target{};         // the back buffer's place in the target
    int m_windowWidth = 0, m_windowHeight = 0;
    GLuint m_fbo = 0, m_colour = 0, m_depth = 0;
    // By light types: first + 4 x second + 16 x third.
    LitProgram m_litPrograms[64];
    GLuint m_pointProgram = 0;
    PointUniforms m_point{};
    uint32_t m_states[int(RenderState::Count)];
    plat::Mat4 m_transforms[3];
    Light m_lights[kMaxLights];
    bool m_lightSet[kMaxLights] = {};
    bool m_lightOn[kMaxLights];
    Material m_material;
    // Bound resources, each holding one reference while bound.
    GlTexture* m_texture = nullptr;
    GlVertexBuffer* m_stream = nullptr;
    uint32_t m_streamOffset = 0, m_streamStride = 0;
    uint32_t m_fvf = kFvfXyz;
    bool m_inScene = false;
};

}  // namespace plat::gfx
