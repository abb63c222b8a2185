// The OpenGL backend: a compatibility context on the SDL window, the frame
// drawn into an own back buffer (a framebuffer object of the requested size)
// and scaled into the window with its aspect kept at Present.
#include <SDL.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/gfx/Gfx.h"
#include "platform/gfx/GlText.h"

namespace plat::gfx {

namespace {

// Per-vertex lighting with each light's range and spot cone, diffuse and
// ambient terms only, evaluated in world space (the view is rigid, so
// distances and angles are those of camera space).
const char* kLitVertexShader = R"(#version 120
uniform mat4 uWorld;
uniform mat3 uNormalMatrix;
uniform vec4 uMatDiffuse;
uniform vec4 uMatAmbient;
uniform vec4 uMatEmissive;
uniform vec4 uGlobalAmbient;
uniform bool uVertexColour;
uniform int uLightType[3];    // 0 off, 1 point, 2 spot, 3 directional
uniform vec3 uLightPos[3];
uniform vec3 uLightDir[3];
uniform vec4 uLightDiffuse[3];
uniform vec4 uLightAmbient[3];
uniform vec4 uLightAtten[3];  // att0, att1, att2, range
uniform vec3 uLightCone[3];   // cos(theta / 2), cos(phi / 2), falloff
void main() {
    vec3 pos = (uWorld * gl_Vertex).xyz;
    vec3 n = uNormalMatrix * gl_Normal;
    vec4 diffuseSource = uVertexColour ? gl_Color : uMatDiffuse;
    vec3 ambientSum = vec3(0.0);
    vec3 diffuseSum = vec3(0.0);
    for (int i = 0; i < 3; ++i) {
        if (uLightType[i] == 0) continue;
        vec3 l;
        float factor = 1.0;
        if (uLightType[i] == 3) {
            l = -normalize(uLightDir[i]);
        } else {
            vec3 d = uLightPos[i] - pos;
            float dist = length(d);
            if (dist > uLightAtten[i].w) continue;
            l = dist > 0.0 ? d / dist : vec3(0.0);
            factor = 1.0 / (uLightAtten[i].x + uLightAtten[i].y * dist + uLightAtten[i].z * dist * dist);
            if (uLightType[i] == 2) {
                float rho = dot(normalize(uLightDir[i]), -l);
                float cosTheta = uLightCone[i].x, cosPhi = uLightCone[i].y;
                if (rho <= cosPhi) continue;
                if (rho <= cosTheta && uLightCone[i].z != 0.0)
                    factor *= pow((rho - cosPhi) / (cosTheta - cosPhi), uLightCone[i].z);
            }
        }
        ambientSum += factor * uLightAmbient[i].rgb;
        diffuseSum += max(dot(n, l), 0.0) * factor * uLightDiffuse[i].rgb;
    }
    vec3 c = uMatEmissive.rgb + uMatAmbient.rgb * (uGlobalAmbient.rgb + ambientSum) + diffuseSource.rgb * diffuseSum;
    gl_FrontColor = vec4(clamp(c, 0.0, 1.0), clamp(diffuseSource.a, 0.0, 1.0));
    gl_BackColor = gl_FrontColor;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
)";

// Stage 0: colour texture x lit colour, alpha from the texture.
const char* kLitFragmentShader = R"(#version 120
uniform sampler2D uTexture;
uniform bool uTextured;
void main() {
    vec4 c = gl_Color;
    if (uTextured) {
        vec4 t = texture2D(uTexture, gl_TexCoord[0].xy);
        c = vec4(c.rgb * t.rgb, t.a);
    }
    gl_FragColor = c;
}
)";

GLuint Compile(GLenum kind, const char* source) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        std::fprintf(stderr, "gfx: shader does not compile: %s\n", log);
        glDeleteShader(s);
        return 0;
    }
    return s;
}

GLenum BlendFactor(uint32_t b) {
    switch (b) {
        case kBlendZero: return GL_ZERO;
        case kBlendOne: return GL_ONE;
        case kBlendSrcAlpha: return GL_SRC_ALPHA;
        case kBlendInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
        default: return GL_ONE;
    }
}

GLenum DepthFunc(uint32_t f) {
    switch (f) {
        case kCmpLess: return GL_LESS;
        case kCmpAlways: return GL_ALWAYS;
        default: return GL_LEQUAL;
    }
}

GLenum GlPrimitive(PrimitiveType t, uint32_t count, uint64_t* vertexCount) {
    switch (t) {
        case PrimitiveType::PointList: *vertexCount = count; return GL_POINTS;
        case PrimitiveType::LineList: *vertexCount = uint64_t(count) * 2; return GL_LINES;
        case PrimitiveType::TriangleStrip: *vertexCount = uint64_t(count) + 2; return GL_TRIANGLE_STRIP;
        case PrimitiveType::TriangleList: default: *vertexCount = uint64_t(count) * 3; return GL_TRIANGLES;
    }
}

class GlDevice;

class GlTexture : public Texture {
public:
    GlTexture(GlDevice* device, int w, int h, GLuint name);
    ~GlTexture() override;
    GLuint Name() const { return m_name; }

private:
    GlDevice* m_device;
    GLuint m_name;
};

class GlVertexBuffer : public VertexBuffer {
public:
    GlVertexBuffer(GlDevice* device, uint32_t length, uint32_t fvf, bool stream);
    ~GlVertexBuffer() override;
    Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override {
        if (m_locked || offset > m_length) return kInvalidCall;
        *data = m_shadow.data() + offset;
        m_locked = true;
        return kOk;
    }
    Result Unlock() override;
    GLuint Name() const { return m_name; }

private:
    GlDevice* m_device;
    std::vector<uint8_t> m_shadow;
    GLuint m_name = 0;
    bool m_stream;
    bool m_locked = false;
};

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

class GlDevice : public Device {
public:
    GlDevice(SDL_Window* window, SDL_GLContext context, int width, int height)
        : m_window(window), m_context(context), m_width(width), m_height(height) {
        SetDefaultRenderStates(m_states);
        for (auto& m : m_transforms) m = plat::MatIdentity();
        for (bool& e : m_lightOn) e = false;
    }

    bool Create() {
        glGenFramebuffers(1, &m_fbo);
        glGenTextures(1, &m_colour);
        glBindTexture(GL_TEXTURE_2D, m_colour);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, m_width, m_height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glGenRenderbuffers(1, &m_depth);
        glBindRenderbuffer(GL_RENDERBUFFER, m_depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, m_width, m_height);
        glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_colour, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_depth);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;

        GLuint vs = Compile(GL_VERTEX_SHADER, kLitVertexShader);
        GLuint fs = Compile(GL_FRAGMENT_SHADER, kLitFragmentShader);
        if (!vs || !fs) return false;
        m_program = glCreateProgram();
        glAttachShader(m_program, vs);
        glAttachShader(m_program, fs);
        glLinkProgram(m_program);
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint ok = 0;
        glGetProgramiv(m_program, GL_LINK_STATUS, &ok);
        if (!ok) return false;
        auto loc = [this](const char* n) { return glGetUniformLocation(m_program, n); };
        u.world = loc("uWorld");
        u.normalMatrix = loc("uNormalMatrix");
        u.matDiffuse = loc("uMatDiffuse");
        u.matAmbient = loc("uMatAmbient");
        u.matEmissive = loc("uMatEmissive");
        u.globalAmbient = loc("uGlobalAmbient");
        u.vertexColour = loc("uVertexColour");
        u.lightType = loc("uLightType");
        u.lightPos = loc("uLightPos");
        u.lightDir = loc("uLightDir");
        u.lightDiffuse = loc("uLightDiffuse");
        u.lightAmbient = loc("uLightAmbient");
        u.lightAtten = loc("uLightAtten");
        u.lightCone = loc("uLightCone");
        u.texture = loc("uTexture");
        u.textured = loc("uTextured");
        glUseProgram(m_program);
        glUniform1i(u.texture, 0);
        glUseProgram(0);

        glViewport(0, 0, m_width, m_height);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        SDL_GL_SetSwapInterval(0);
        return glGetError() == GL_NO_ERROR;
    }

    ~GlDevice() override {
        MakeCurrent();
        if (m_program) glDeleteProgram(m_program);
        if (m_fbo) glDeleteFramebuffers(1, &m_fbo);
        if (m_colour) glDeleteTextures(1, &m_colour);
        if (m_depth) glDeleteRenderbuffers(1, &m_depth);
        SDL_GL_MakeCurrent(m_window, nullptr);
        SDL_GL_DeleteContext(m_context);
    }

    void MakeCurrent() {
        if (SDL_GL_GetCurrentContext() != m_context) SDL_GL_MakeCurrent(m_window, m_context);
    }

    Result Clear(uint32_t flags, Argb colour, float z, uint32_t) override {
        MakeCurrent();
        glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
        glViewport(0, 0, m_width, m_height);
        GLbitfield bits = 0;
        if (flags & kClearTarget) {
            glClearColor(((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, (colour & 0xFF) / 255.0f,
                         ((colour >> 24) & 0xFF) / 255.0f);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            bits |= GL_COLOR_BUFFER_BIT;
        }
        if (flags & kClearZBuffer) {
            // Clearing ignores the depth-write state.
            glDepthMask(GL_TRUE);
            glClearDepth(z);
            bits |= GL_DEPTH_BUFFER_BIT;
        }
        glDisable(GL_SCISSOR_TEST);
        glClear(bits);
        return kOk;
    }
    Result BeginScene() override {
        if (m_inScene) return kInvalidCall;
        m_inScene = true;
        return kOk;
    }
    Result EndScene() override {
        if (!m_inScene) return kInvalidCall;
        m_inScene = false;
        return kOk;
    }
    Result Present() override {
        MakeCurrent();
        BlitToWindow();
        SDL_GL_SwapWindow(m_window);
        glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
        return kOk;
    }

    // The back buffer scaled into the window's drawable with its aspect kept,
    // black bars beside or above it.
    void BlitToWindow() {
        int ww = 0, wh = 0;
        SDL_GL_GetDrawableSize(m_window, &ww, &wh);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_fbo);
        glDisable(GL_SCISSOR_TEST);
        glViewport(0, 0, ww, wh);
        glClearColor(0, 0, 0, 1);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT);
        int dw = ww, dh = int(int64_t(ww) * m_height / m_width);
        if (dh > wh) {
            dh = wh;
            dw = int(int64_t(wh) * m_width / m_height);
        }
        int dx = (ww - dw) / 2, dy = (wh - dh) / 2;
        glBlitFramebuffer(0, 0, m_width, m_height, dx, dy, dx + dw, dy + dh, GL_COLOR_BUFFER_BIT,
                          (dw == m_width && dh == m_height) ? GL_NEAREST : GL_LINEAR);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    Result SetTransform(TransformKind kind, const plat::Mat4& m) override {
        if (int(kind) < 0 || int(kind) > 2) return kInvalidCall;
        m_transforms[int(kind)] = m;
        return kOk;
    }
    Result GetTransform(TransformKind kind, plat::Mat4* m) override {
        if (int(kind) < 0 || int(kind) > 2) return kInvalidCall;
        *m = m_transforms[int(kind)];
        return kOk;
    }
    Result SetRenderState(RenderState state, uint32_t value) override {
        if (int(state) < 0 || state >= RenderState::Count) return kInvalidCall;
        m_states[int(state)] = value;
        return kOk;
    }
    uint32_t GetRenderState(RenderState state) override {
        return (int(state) < 0 || state >= RenderState::Count) ? 0 : m_states[int(state)];
    }
    Result SetLight(int index, const Light& light) override {
        if (index < 0 || index >= kMaxLights) return kInvalidCall;
        if (light.type == LightType::Point || light.type == LightType::Spot) {
            if (light.range < 0 || light.attenuation0 < 0 || light.attenuation1 < 0 || light.attenuation2 < 0 ||
                light.attenuation0 + light.attenuation1 + light.attenuation2 <= 0)
                return kInvalidCall;
        }
        if (light.type == LightType::Spot && (light.theta < 0 || light.phi < light.theta)) return kInvalidCall;
        m_lights[index] = light;
        m_lightSet[index] = true;
        return kOk;
    }
    Result LightEnable(int index, bool enable) override {
        if (index < 0 || index >= kMaxLights) return kInvalidCall;
        m_lightOn[index] = enable;
        return kOk;
    }
    Result SetMaterial(const Material& material) override {
        m_material = material;
        return kOk;
    }
    Result SetTexture(int stage, Texture* texture) override {
        if (stage != 0) return kInvalidCall;
        m_texture = static_cast<GlTexture*>(texture);
        return kOk;
    }
    Result CreateTexture(int width, int height, const uint32_t* pixels, Texture** out) override {
        *out = nullptr;
        if (width <= 0 || height <= 0) return kInvalidCall;
        MakeCurrent();
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        // Point sampling from the top level only, coordinates wrap.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
        if (glGetError() != GL_NO_ERROR) {
            glDeleteTextures(1, &name);
            return kOutOfMemory;
        }
        *out = new GlTexture(this, width, height, name);
        return kOk;
    }
    Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                              VertexBuffer** out) override {
        *out = nullptr;
        if (length == 0) return kInvalidCall;
        MakeCurrent();
        *out = new GlVertexBuffer(this, length, fvf, pool == Pool::Default);
        return kOk;
    }
    Result SetStreamSource(int stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) override {
        if (stream != 0) return kInvalidCall;
        m_stream = static_cast<GlVertexBuffer*>(buffer);
        m_streamOffset = offset;
        m_streamStride = stride;
        return kOk;
    }
    Result SetFVF(uint32_t fvf) override {
        if (FvfStride(fvf) == 0) return kInvalidCall;
        m_fvf = fvf;
        return kOk;
    }
    Result DrawPrimitive(PrimitiveType type, uint32_t start, uint32_t count) override {
        if (!m_stream || m_streamStride == 0 || count == 0) return kInvalidCall;
        uint64_t vertices = 0;
        GLenum mode = GlPrimitive(type, count, &vertices);
        if ((start + vertices) * m_streamStride + m_streamOffset > m_stream->Length()) return kInvalidCall;
        MakeCurrent();
        glBindBuffer(GL_ARRAY_BUFFER, m_stream->Name());
        ApplyState(reinterpret_cast<const uint8_t*>(uintptr_t(m_streamOffset)), m_streamStride);
        glDrawArrays(mode, GLint(start), GLsizei(vertices));
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return kOk;
    }
    Result DrawPrimitiveUP(PrimitiveType type, uint32_t count, const void* vertices, uint32_t stride) override {
        if (!vertices || stride == 0 || count == 0) return kInvalidCall;
        uint64_t n = 0;
        GLenum mode = GlPrimitive(type, count, &n);
        MakeCurrent();
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        ApplyState(static_cast<const uint8_t*>(vertices), stride);
        glDrawArrays(mode, 0, GLsizei(n));
        return kOk;
    }
    Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t vertexCount, uint32_t count,
                                  const void* indices, IndexFormat format, const void* vertices,
                                  uint32_t stride) override {
        if (!vertices || !indices || stride == 0 || count == 0) return kInvalidCall;
        uint64_t n = 0;
        GLenum mode = GlPrimitive(type, count, &n);
        MakeCurrent();
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        ApplyState(static_cast<const uint8_t*>(vertices), stride);
        glDrawRangeElements(mode, minIndex, minIndex + (vertexCount ? vertexCount - 1 : 0), GLsizei(n),
                            format == IndexFormat::U16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT, indices);
        return kOk;
    }
    Result CreateFont(int height, int weight, const char* face, Font** out) override {
        *out = nullptr;
        MakeCurrent();
        std::string why;
        GlyphAtlas* atlas = GlyphAtlas::Create(height, weight, face ? face : "", &why);
        if (!atlas) {
            std::fprintf(stderr, "gfx: font %s: %s\n", face ? face : "", why.c_str());
            return kFail;
        }
        *out = new GlFont(this, atlas);
        return kOk;
    }
    Result CreateSprite(Sprite** out) override {
        *out = new GlSprite(this);
        return kOk;
    }
    Result ReadBackBuffer(int* width, int* height, std::vector<uint32_t>* pixels) override {
        MakeCurrent();
        glFinish();
        glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
        *width = m_width;
        *height = m_height;
        ReadRows(m_width, m_height, pixels);
        return kOk;
    }
    Result ReadWindow(int* width, int* height, std::vector<uint32_t>* pixels) override {
        MakeCurrent();
        BlitToWindow();
        glFinish();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        SDL_GL_GetDrawableSize(m_window, width, height);
        ReadRows(*width, *height, pixels);
        glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
        return kOk;
    }

    // 2D drawing in back-buffer pixels for sprites and text: blended, no depth,
    // no lighting, no culling. Every draw of the device sets its own state
    // again, so nothing here leaks into it.
    void Begin2D(GLuint texture) {
        MakeCurrent();
        glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
        glViewport(0, 0, m_width, m_height);
        glUseProgram(0);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, m_width, m_height, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
        glDisable(GL_LIGHTING);
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GREATER, 0.0f);
        glDisable(GL_POINT_SPRITE);
        glShadeModel(GL_SMOOTH);
        glActiveTexture(GL_TEXTURE0);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        DisableArrays();
    }
    void End2D() { glDisable(GL_ALPHA_TEST); }

private:
    void DisableArrays() {
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }

    void ReadRows(int w, int h, std::vector<uint32_t>* pixels) {
        pixels->assign(size_t(w) * size_t(h), 0);
        std::vector<uint32_t> rows(pixels->size());
        glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, rows.data());
        for (int y = 0; y < h; ++y)
            std::memcpy(pixels->data() + size_t(y) * w, rows.data() + size_t(h - 1 - y) * w, size_t(w) * 4);
    }

    // Sets every piece of GL state a draw depends on from the device's own
    // state, then the vertex arrays of the current layout.
    void ApplyState(const uint8_t* base, uint32_t stride) {
        using RS = RenderState;
        auto st = [this](RS s) { return m_states[int(s)]; };
        auto stf = [this](RS s) { return BitsFloat(m_states[int(s)]); };
        glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
        glViewport(0, 0, m_width, m_height);
        glDisable(GL_ALPHA_TEST);
        if (st(RS::ZEnable)) glEnable(GL_DEPTH_TEST); else glDisable(GL_DEPTH_TEST);
        glDepthFunc(DepthFunc(st(RS::ZFunc)));
        glDepthMask(st(RS::ZWriteEnable) ? GL_TRUE : GL_FALSE);
        if (st(RS::AlphaBlendEnable)) glEnable(GL_BLEND); else glDisable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        glBlendFunc(BlendFactor(st(RS::SrcBlend)), BlendFactor(st(RS::DestBlend)));
        // Winding is judged as the viewer sees it in both APIs; the front face
        // is clockwise and the cull mode names the winding that is removed.
        glFrontFace(GL_CW);
        switch (st(RS::CullMode)) {
            case kCullNone: glDisable(GL_CULL_FACE); break;
            case kCullCw: glEnable(GL_CULL_FACE); glCullFace(GL_FRONT); break;
            default: glEnable(GL_CULL_FACE); glCullFace(GL_BACK); break;
        }
        glShadeModel(st(RS::ShadeMode) == kShadeFlat ? GL_FLAT : GL_SMOOTH);

        // Clip z runs from 0 to w here and from -w to w in GL: z' = 2z - w.
        plat::Mat4 depthFix = plat::MatIdentity();
        depthFix(2, 2) = 2.0f;
        depthFix(3, 2) = -1.0f;
        plat::Mat4 proj = plat::MatMultiply(m_transforms[2], depthFix);
        plat::Mat4 modelView = plat::MatMultiply(m_transforms[0], m_transforms[1]);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(proj.data());
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(modelView.data());

        glActiveTexture(GL_TEXTURE0);
        if (m_texture) {
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, m_texture->Name());
        } else {
            glDisable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

        // Points: size in pixels, or scaled by distance from the viewer with
        // the viewport height as the unit.
        float size = stf(RS::PointSize);
        if (st(RS::PointScaleEnable)) {
            glPointSize(std::fmax(size * float(m_height), 0.0f));
            GLfloat att[3] = {stf(RS::PointScaleA), stf(RS::PointScaleB), stf(RS::PointScaleC)};
            glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, att);
        } else {
            glPointSize(std::fmax(size, 0.0f));
            GLfloat att[3] = {1, 0, 0};
            glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, att);
        }
        glPointParameterf(GL_POINT_SIZE_MIN, stf(RS::PointSizeMin));
        glPointParameterf(GL_POINT_SIZE_MAX, stf(RS::PointSizeMax));
        if (st(RS::PointSpriteEnable)) {
            glEnable(GL_POINT_SPRITE);
            glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, GL_TRUE);
        } else {
            glDisable(GL_POINT_SPRITE);
            glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, GL_FALSE);
        }

        // Vertex arrays of the layout.
        uint32_t fvf = m_fvf;
        uint32_t offset = 0;
        DisableArrays();
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, GLsizei(stride), base + offset);
        offset += 12;
        if (fvf & kFvfNormal) {
            glEnableClientState(GL_NORMAL_ARRAY);
            glNormalPointer(GL_FLOAT, GLsizei(stride), base + offset);
            offset += 12;
        } else {
            glNormal3f(0, 0, 0);
        }
        if (fvf & kFvfDiffuse) {
            glEnableClientState(GL_COLOR_ARRAY);
            glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, GLsizei(stride), base + offset);
            offset += 4;
        } else {
            glColor4f(1, 1, 1, 1);
        }
        if (fvf & kFvfSpecular) offset += 4;  // specular lighting stays off
        if (fvf & kFvfTex1) {
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(2, GL_FLOAT, GLsizei(stride), base + offset);
        } else {
            glMultiTexCoord2f(GL_TEXTURE0, 0, 0);
        }

        if (st(RS::Lighting)) {
            glUseProgram(m_program);
            glUniformMatrix4fv(u.world, 1, GL_FALSE, m_transforms[0].data());
            plat::Mat4 inv;
            if (!plat::MatInverse(m_transforms[0], &inv)) inv = plat::MatIdentity();
            // Normals go through the inverse transpose of the world matrix.
            GLfloat nm[9];
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) nm[r * 3 + c] = inv(c, r);
            glUniformMatrix3fv(u.normalMatrix, 1, GL_FALSE, nm);
            auto col = [](GLint loc, const plat::ColorF& c) { glUniform4f(loc, c.r, c.g, c.b, c.a); };
            col(u.matDiffuse, m_material.diffuse);
            col(u.matAmbient, m_material.ambient);
            col(u.matEmissive, m_material.emissive);
            col(u.globalAmbient, plat::FromArgb(st(RS::Ambient)));
            glUniform1i(u.vertexColour, (fvf & kFvfDiffuse) ? 1 : 0);
            GLint types[3];
            GLfloat pos[9], dir[9], diff[12], amb[12], att[12], cone[9];
            for (int i = 0; i < 3; ++i) {
                const Light& l = m_lights[i];
                types[i] = (m_lightOn[i] && m_lightSet[i]) ? int(l.type) : 0;
                pos[3 * i] = l.position.x; pos[3 * i + 1] = l.position.y; pos[3 * i + 2] = l.position.z;
                dir[3 * i] = l.direction.x; dir[3 * i + 1] = l.direction.y; dir[3 * i + 2] = l.direction.z;
                const plat::ColorF* cs[2] = {&l.diffuse, &l.ambient};
                GLfloat* ds[2] = {diff, amb};
                for (int k = 0; k < 2; ++k) {
                    ds[k][4 * i] = cs[k]->r; ds[k][4 * i + 1] = cs[k]->g; ds[k][4 * i + 2] = cs[k]->b;
                    ds[k][4 * i + 3] = cs[k]->a;
                }
                att[4 * i] = l.attenuation0; att[4 * i + 1] = l.attenuation1; att[4 * i + 2] = l.attenuation2;
                att[4 * i + 3] = l.range;
                cone[3 * i] = std::cos(l.theta * 0.5f);
                cone[3 * i + 1] = std::cos(l.phi * 0.5f);
                cone[3 * i + 2] = l.falloff;
            }
            glUniform1iv(u.lightType, 3, types);
            glUniform3fv(u.lightPos, 3, pos);
            glUniform3fv(u.lightDir, 3, dir);
            glUniform4fv(u.lightDiffuse, 3, diff);
            glUniform4fv(u.lightAmbient, 3, amb);
            glUniform4fv(u.lightAtten, 3, att);
            glUniform3fv(u.lightCone, 3, cone);
            glUniform1i(u.textured, m_texture ? 1 : 0);
        } else {
            glUseProgram(0);
            glDisable(GL_LIGHTING);
        }
    }

    SDL_Window* m_window;
    SDL_GLContext m_context;
    int m_width, m_height;
    GLuint m_fbo = 0, m_colour = 0, m_depth = 0, m_program = 0;
    struct {
        GLint world, normalMatrix, matDiffuse, matAmbient, matEmissive, globalAmbient, vertexColour, lightType,
            lightPos, lightDir, lightDiffuse, lightAmbient, lightAtten, lightCone, texture, textured;
    } u{};
    uint32_t m_states[int(RenderState::Count)];
    plat::Mat4 m_transforms[3];
    Light m_lights[kMaxLights];
    bool m_lightSet[kMaxLights] = {};
    bool m_lightOn[kMaxLights];
    Material m_material;
    GlTexture* m_texture = nullptr;
    GlVertexBuffer* m_stream = nullptr;
    uint32_t m_streamOffset = 0, m_streamStride = 0;
    uint32_t m_fvf = kFvfXyz;
    bool m_inScene = false;

    friend class GlSprite;
    friend class GlFont;
};

GlTexture::GlTexture(GlDevice* device, int w, int h, GLuint name) : Texture(w, h), m_device(device), m_name(name) {
    m_device->AddRef();
}
GlTexture::~GlTexture() {
    m_device->MakeCurrent();
    glDeleteTextures(1, &m_name);
    m_device->Release();
}

GlVertexBuffer::GlVertexBuffer(GlDevice* device, uint32_t length, uint32_t fvf, bool stream)
    : VertexBuffer(length, fvf), m_device(device), m_shadow(length), m_stream(stream) {
    m_device->AddRef();
    glGenBuffers(1, &m_name);
    glBindBuffer(GL_ARRAY_BUFFER, m_name);
    glBufferData(GL_ARRAY_BUFFER, length, nullptr, stream ? GL_STREAM_DRAW : GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}
GlVertexBuffer::~GlVertexBuffer() {
    m_device->MakeCurrent();
    glDeleteBuffers(1, &m_name);
    m_device->Release();
}
Result GlVertexBuffer::Unlock() {
    if (!m_locked) return kInvalidCall;
    m_locked = false;
    m_device->MakeCurrent();
    glBindBuffer(GL_ARRAY_BUFFER, m_name);
    glBufferData(GL_ARRAY_BUFFER, m_length, m_shadow.data(), m_stream ? GL_STREAM_DRAW : GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return kOk;
}

GlSprite::GlSprite(GlDevice* device) : m_device(device) { m_device->AddRef(); }
GlSprite::~GlSprite() { m_device->Release(); }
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
    if (centre) {
        x -= centre->x;
        y -= centre->y;
    }
    float w = float(r.right - r.left), h = float(r.bottom - r.top);
    float u0 = r.left / tw, v0 = r.top / th, u1 = r.right / tw, v1 = r.bottom / th;
    m_device->Begin2D(tex->Name());
    glColor4ub(GLubyte(colour >> 16), GLubyte(colour >> 8), GLubyte(colour), GLubyte(colour >> 24));
    glBegin(GL_QUADS);
    glTexCoord2f(u0, v0); glVertex2f(x, y);
    glTexCoord2f(u1, v0); glVertex2f(x + w, y);
    glTexCoord2f(u1, v1); glVertex2f(x + w, y + h);
    glTexCoord2f(u0, v1); glVertex2f(x, y + h);
    glEnd();
    m_device->End2D();
    return kOk;
}

GlFont::GlFont(GlDevice* device, GlyphAtlas* atlas) : m_device(device), m_atlas(atlas) { m_device->AddRef(); }
GlFont::~GlFont() {
    m_device->MakeCurrent();
    delete m_atlas;
    m_device->Release();
}
int GlFont::DrawText(const char* text, int count, const Rect& rect, uint32_t format, Argb colour) {
    if (!text) return 0;
    size_t n = count < 0 ? std::strlen(text) : size_t(count);
    m_device->Begin2D(m_atlas->TextureName());
    glColor4ub(GLubyte(colour >> 16), GLubyte(colour >> 8), GLubyte(colour), GLubyte(colour >> 24));
    std::vector<GlyphQuad> quads;
    int height = m_atlas->Layout(text, n, rect.left, rect.top, &quads);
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

class GlSystem : public System {
public:
    Result CreateDevice(const PresentParameters& p, Device** out) override {
        *out = nullptr;
        auto* window = static_cast<SDL_Window*>(p.deviceWindow);
        if (!window || p.backBufferWidth <= 0 || p.backBufferHeight <= 0) return kInvalidCall;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        SDL_GLContext context = SDL_GL_CreateContext(window);
        if (!context) {
            std::fprintf(stderr, "gfx: no GL context: %s\n", SDL_GetError());
            return kFail;
        }
        SDL_GL_MakeCurrent(window, context);
        auto* device = new GlDevice(window, context, p.backBufferWidth, p.backBufferHeight);
        if (!device->Create()) {
            std::fprintf(stderr, "gfx: the GL device cannot be set up\n");
            device->Release();
            return kFail;
        }
        *out = device;
        return kOk;
    }
};

}  // namespace

System* CreateGlSystem() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return nullptr;
    return new GlSystem();
}

}  // namespace plat::gfx
