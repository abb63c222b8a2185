// The minimal program that draws a captured frame: everything that can be
// worked out once (GL enums, matrices, light uniforms, text layout, static
// buffers, textures) is, and a frame is only the GL calls for the state that
// changes, the dynamic buffers' uploads and the draws. It is one file past the
// usual size on purpose: the benchmark compares the game's device with this
// whole program, so it is read best in one piece (its shaders, state and
// preparation beside the frame loop they serve).
#include <SDL.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/gfx/Capture.h"

namespace plat::gfx::capture {

namespace {

// The lighting the device evaluates per vertex, so the replay does the same
// arithmetic per vertex as the game's frame.
const char* kLitVertex = R"(#version 120
uniform mat4 uWorld;
uniform mat3 uNormalMatrix;
uniform vec4 uMatDiffuse;
uniform vec4 uMatAmbient;
uniform vec4 uMatEmissive;
uniform vec4 uGlobalAmbient;
uniform bool uVertexColour;
uniform int uLightType[3];
uniform vec3 uLightPos[3];
uniform vec3 uLightDir[3];
uniform vec4 uLightDiffuse[3];
uniform vec4 uLightAmbient[3];
uniform vec4 uLightAtten[3];
uniform vec3 uLightCone[3];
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

// Unlit points sized by their distance from the eye, as the device sizes
// them: the viewport height as the unit, clamped to the minimum and maximum.
const char* kPointVertex = R"(#version 120
uniform float uPointSize;
uniform vec3 uPointScale;
uniform vec2 uPointClamp;
void main() {
    vec4 eye = gl_ModelViewMatrix * gl_Vertex;
    float d = length(eye.xyz);
    float k = uPointScale.x + uPointScale.y * d + uPointScale.z * d * d;
    float s = k > 0.0 ? uPointSize * sqrt(1.0 / k) : uPointClamp.y;
    gl_PointSize = clamp(s, uPointClamp.x, uPointClamp.y);
    gl_FrontColor = gl_Color;
    gl_BackColor = gl_Color;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
)";

const char* kLitFragment = R"(#version 120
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

GLuint CompileStage(GLenum kind, const char* source, std::string* why) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024];
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        *why = std::string("replay shader: ") + log;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

GLenum Blend(uint32_t b) {
    switch (b) {
        case kBlendZero: return GL_ZERO;
        case kBlendOne: return GL_ONE;
        case kBlendSrcAlpha: return GL_SRC_ALPHA;
        case kBlendInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
        default: return GL_ONE;
    }
}

GLenum Depth(uint32_t f) {
    switch (f) {
        case kCmpLess: return GL_LESS;
        case kCmpAlways: return GL_ALWAYS;
        default: return GL_LEQUAL;
    }
}

GLenum Mode(PrimitiveType t, uint32_t count, GLsizei* vertices) {
    switch (t) {
        case PrimitiveType::PointList: *vertices = GLsizei(count); return GL_POINTS;
        case PrimitiveType::LineList: *vertices = GLsizei(count * 2); return GL_LINES;
        case PrimitiveType::TriangleStrip: *vertices = GLsizei(count + 2); return GL_TRIANGLE_STRIP;
        case PrimitiveType::TriangleList: default: *vertices = GLsizei(count * 3); return GL_TRIANGLES;
    }
}

// The light uniforms of one draw, compared as a block.
struct LitBlock {
    GLfloat world[16], normal[9], matDiffuse[4], matAmbient[4], matEmissive[4], globalAmbient[4];
    GLint vertexColour, textured, types[3];
    GLfloat pos[9], dir[9], diffuse[12], ambient[12], atten[12], cone[9];
};

// The fixed state of one draw, compared field by field with what is set.
struct Fixed {
    bool depthTest = true, depthWrite = true, blend = false, pointSprite = false, lit = false, textured = false;
    bool scaledPoints = false;  // sized by the point program
    GLenum depthFunc = GL_LEQUAL, src = GL_ONE, dst = GL_ZERO, shade = GL_SMOOTH;
    int cull = 0;  // 0 none, else the GL face removed
    GLuint texture = 0;
    GLfloat pointSize = 1, pointMin = 0, pointMax = 64;
    bool operator==(const Fixed&) const = default;
};

// The point program's uniforms of one draw.
struct PointBlock {
    GLfloat size = 0, scale[3] = {}, clamp[2] = {};
    bool operator==(const PointBlock&) const = default;
};

struct Step {
    CommandKind kind;
    // Clear.
    GLbitfield clearBits = 0;
    GLfloat clearColour[4] = {};
    GLfloat clearZ = 1;
    // Draw.
    Fixed fixed;
    GLfloat projection[16], modelView[16];
    int lit = -1;  // index into the light blocks
    PointBlock point;  // for unlit points sized by distance
    GLenum mode = GL_TRIANGLES;
    GLsizei count = 0;
    GLint first = 0;
    GLuint buffer = 0;              // 0: caller memory
    const uint8_t* base = nullptr;  // in the buffer (as an offset) or in memory
    GLsizei stride = 0;
    uint32_t fvf = kFvfXyz;
    const void* indices = nullptr;
    GLenum indexType = GL_UNSIGNED_SHORT;
    GLuint minIndex = 0, maxIndex = 0;
    // Text and sprites: quads of x, y, u, v.
    GLuint quadTexture = 0;
    GLubyte colour[4] = {};
    std::vector<GLfloat> quads;
};

}  // namespace

struct Replay::Impl {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;  // its own, on the window
    int width = 0, height = 0;
    GLuint fbo = 0, colour = 0, depth = 0, program = 0, pointProgram = 0;
    struct {
        GLint size, scale, clamp;
    } pu{};
    struct {
        GLint world, normal, matDiffuse, matAmbient, matEmissive, globalAmbient, vertexColour, textured, types, pos,
            dir, diffuse, ambient, atten, cone;
    } u{};
    std::map<int, GLuint> textures;
    std::vector<GLuint> buffers;  // per snapshot
    std::vector<const BufferData*> dynamic;
    std::vector<GLuint> dynamicNames;
    std::vector<std::unique_ptr<GlyphAtlas>> fonts;
    std::vector<LitBlock> litBlocks;
    std::vector<std::vector<uint8_t>> memory;  // vertices and indices of the caller-memory draws
    std::vector<Step> steps;
    Frame frame;

    // What is set now; unknown at the start of a frame.
    bool known = false;
    bool in2D = false;
    bool matricesKnown = false;
    Fixed current;
    int currentLit = -2;  // -1 unlit, -2 unknown
    int currentProgram = -1;  // 0 none, 1 lit, 2 points, -1 unknown
    PointBlock currentPoint;
    bool pointKnown = false;
    GLfloat currentProjection[16], currentModelView[16];
    uint32_t currentFvf = 0;
    const uint8_t* currentBase = nullptr;
    GLuint currentBuffer = 0;

    bool Build(std::string* why);
    void Prepare();
    void ApplyFixed(const Fixed& f);
    void Draw(const Step& s);
    void Quads(const Step& s);
    void Show();
    void MakeCurrent() {
        if (context && SDL_GL_GetCurrentContext() != context) SDL_GL_MakeCurrent(window, context);
    }
    ~Impl();
};

Replay::~Replay() { delete m_impl; }

Replay::Impl::~Impl() {
    MakeCurrent();
    for (auto& [id, name] : textures) glDeleteTextures(1, &name);
    if (!buffers.empty()) glDeleteBuffers(GLsizei(buffers.size()), buffers.data());
    fonts.clear();
    if (program) glDeleteProgram(program);
    if (pointProgram) glDeleteProgram(pointProgram);
    if (fbo) glDeleteFramebuffers(1, &fbo);
    if (colour) glDeleteTextures(1, &colour);
    if (depth) glDeleteRenderbuffers(1, &depth);
    if (context) {
        SDL_GL_MakeCurrent(window, nullptr);
        SDL_GL_DeleteContext(context);
    }
}

bool Replay::Impl::Build(std::string* why) {
    if (window) {
        // The context the game's device asks for.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        context = SDL_GL_CreateContext(window);
        if (!context) {
            *why = std::string("replay: no GL context: ") + SDL_GetError();
            return false;
        }
        SDL_GL_MakeCurrent(window, context);
        SDL_GL_SetSwapInterval(0);
    } else if (!SDL_GL_GetCurrentContext()) {
        *why = "replay: no window and no current GL context";
        return false;
    }
    glGenFramebuffers(1, &fbo);
    glGenTextures(1, &colour);
    glBindTexture(GL_TEXTURE_2D, colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        *why = "replay: no framebuffer";
        return false;
    }
    GLuint vs = CompileStage(GL_VERTEX_SHADER, kLitVertex, why);
    GLuint fs = vs ? CompileStage(GL_FRAGMENT_SHADER, kLitFragment, why) : 0;
    if (!vs || !fs) return false;
    program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        *why = "replay: the lit program does not link";
        return false;
    }
    auto loc = [this](const char* n) { return glGetUniformLocation(program, n); };
    u = {loc("uWorld"), loc("uNormalMatrix"), loc("uMatDiffuse"), loc("uMatAmbient"), loc("uMatEmissive"),
         loc("uGlobalAmbient"), loc("uVertexColour"), loc("uTextured"), loc("uLightType"), loc("uLightPos"),
         loc("uLightDir"), loc("uLightDiffuse"), loc("uLightAmbient"), loc("uLightAtten"), loc("uLightCone")};
    glUseProgram(program);
    glUniform1i(loc("uTexture"), 0);
    glUseProgram(0);
    GLuint pvs = CompileStage(GL_VERTEX_SHADER, kPointVertex, why);
    if (!pvs) return false;
    pointProgram = glCreateProgram();
    glAttachShader(pointProgram, pvs);
    glLinkProgram(pointProgram);
    glDeleteShader(pvs);
    glGetProgramiv(pointProgram, GL_LINK_STATUS, &ok);
    if (!ok) {
        *why = "replay: the point program does not link";
        return false;
    }
    pu = {glGetUniformLocation(pointProgram, "uPointSize"), glGetUniformLocation(pointProgram, "uPointScale"),
          glGetUniformLocation(pointProgram, "uPointClamp")};

    for (const auto& [id, t] : frame.textures) {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.width, t.height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                     t.pixels.data());
        textures[id] = name;
    }
    buffers.assign(frame.buffers.size(), 0);
    if (!buffers.empty()) glGenBuffers(GLsizei(buffers.size()), buffers.data());
    for (size_t i = 0; i < frame.buffers.size(); ++i) {
        const BufferData& b = frame.buffers[i];
        glBindBuffer(GL_ARRAY_BUFFER, buffers[i]);
        if (b.dynamic) {
            dynamic.push_back(&b);
            dynamicNames.push_back(buffers[i]);
        } else {
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(b.bytes.size()), b.bytes.data(), GL_STATIC_DRAW);
        }
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    for (const FontData& f : frame.fonts) {
        std::string fontWhy;
        fonts.emplace_back(GlyphAtlas::Create(f.height, f.weight, f.face, &fontWhy));
    }
    Prepare();
    if (glGetError() != GL_NO_ERROR) {
        *why = "replay: GL error while loading";
        return false;
    }
    return true;
}

void Replay::Impl::Prepare() {
    for (const Command& c : frame.commands) {
        Step s;
        s.kind = c.kind;
        if (c.kind == CommandKind::Clear) {
            if (c.clearFlags & kClearTarget) s.clearBits |= GL_COLOR_BUFFER_BIT;
            if (c.clearFlags & kClearZBuffer) s.clearBits |= GL_DEPTH_BUFFER_BIT;
            s.clearColour[0] = ((c.colour >> 16) & 0xFF) / 255.0f;
            s.clearColour[1] = ((c.colour >> 8) & 0xFF) / 255.0f;
            s.clearColour[2] = (c.colour & 0xFF) / 255.0f;
            s.clearColour[3] = ((c.colour >> 24) & 0xFF) / 255.0f;
            s.clearZ = c.clearZ;
        } else if (c.kind == CommandKind::Text || c.kind == CommandKind::Sprite) {
            s.colour[0] = GLubyte(c.colour >> 16);
            s.colour[1] = GLubyte(c.colour >> 8);
            s.colour[2] = GLubyte(c.colour);
            s.colour[3] = GLubyte(c.colour >> 24);
            std::vector<GlyphQuad> quads;
            if (c.kind == CommandKind::Text) {
                if (c.font < 0 || c.font >= int(fonts.size()) || !fonts[c.font]) continue;
                s.quadTexture = fonts[c.font]->TextureName();
                fonts[c.font]->Layout(c.text.data(), c.text.size(), c.x, c.y, &quads);
            } else {
                auto t = textures.find(c.state.texture);
                if (t == textures.end()) continue;
                s.quadTexture = t->second;
                quads.push_back(c.quad);
            }
            for (const GlyphQuad& q : quads) {
                const GLfloat v[16] = {q.x0, q.y0, q.u0, q.v0, q.x1, q.y0, q.u1, q.v0,
                                       q.x1, q.y1, q.u1, q.v1, q.x0, q.y1, q.u0, q.v1};
                s.quads.insert(s.quads.end(), v, v + 16);
            }
        } else {
            using RS = RenderState;
            const DrawState& d = c.state;
            auto st = [&d](RS r) { return d.states[int(r)]; };
            auto stf = [&d](RS r) { return BitsFloat(d.states[int(r)]); };
            Fixed& f = s.fixed;
            f.depthTest = st(RS::ZEnable) != 0;
            f.depthFunc = Depth(st(RS::ZFunc));
            f.depthWrite = st(RS::ZWriteEnable) != 0;
            f.blend = st(RS::AlphaBlendEnable) != 0;
            f.src = Blend(st(RS::SrcBlend));
            f.dst = Blend(st(RS::DestBlend));
            f.cull = st(RS::CullMode) == kCullNone ? 0 : st(RS::CullMode) == kCullCw ? GL_FRONT : GL_BACK;
            f.shade = st(RS::ShadeMode) == kShadeFlat ? GL_FLAT : GL_SMOOTH;
            auto t = textures.find(d.texture);
            f.textured = t != textures.end();
            f.texture = f.textured ? t->second : 0;
            f.pointSize = std::fmax(stf(RS::PointSize), 0.0f);
            f.pointMin = stf(RS::PointSizeMin);
            f.pointMax = stf(RS::PointSizeMax);
            f.pointSprite = st(RS::PointSpriteEnable) != 0;
            f.lit = st(RS::Lighting) != 0;
            f.scaledPoints = !f.lit && st(RS::PointScaleEnable) != 0;
            if (f.scaledPoints) {
                s.point.size = stf(RS::PointSize) * float(height);
                s.point.scale[0] = stf(RS::PointScaleA);
                s.point.scale[1] = stf(RS::PointScaleB);
                s.point.scale[2] = stf(RS::PointScaleC);
                s.point.clamp[0] = std::fmax(f.pointMin, 0.0f);
                s.point.clamp[1] = f.pointMax;
            }

            plat::Mat4 depthFix = plat::MatIdentity();
            depthFix(2, 2) = 2.0f;
            depthFix(3, 2) = -1.0f;
            plat::Mat4 proj = plat::MatMultiply(d.transforms[2], depthFix);
            plat::Mat4 mv = plat::MatMultiply(d.transforms[0], d.transforms[1]);
            std::memcpy(s.projection, proj.data(), sizeof s.projection);
            std::memcpy(s.modelView, mv.data(), sizeof s.modelView);

            if (f.lit) {
                LitBlock b{};
                std::memcpy(b.world, d.transforms[0].data(), sizeof b.world);
                plat::Mat4 inv;
                if (!plat::MatInverse(d.transforms[0], &inv)) inv = plat::MatIdentity();
                for (int r = 0; r < 3; ++r)
                    for (int k = 0; k < 3; ++k) b.normal[r * 3 + k] = inv(k, r);
                auto col = [](GLfloat* out, const plat::ColorF& x) {
                    out[0] = x.r, out[1] = x.g, out[2] = x.b, out[3] = x.a;
                };
                col(b.matDiffuse, d.material.diffuse);
                col(b.matAmbient, d.material.ambient);
                col(b.matEmissive, d.material.emissive);
                col(b.globalAmbient, plat::FromArgb(st(RS::Ambient)));
                b.vertexColour = (d.fvf & kFvfDiffuse) ? 1 : 0;
                b.textured = f.textured ? 1 : 0;
                for (int i = 0; i < 3; ++i) {
                    const Light& l = d.lights[i];
                    b.types[i] = d.lightOn[i] ? int(l.type) : 0;
                    b.pos[3 * i] = l.position.x, b.pos[3 * i + 1] = l.position.y, b.pos[3 * i + 2] = l.position.z;
                    b.dir[3 * i] = l.direction.x, b.dir[3 * i + 1] = l.direction.y, b.dir[3 * i + 2] = l.direction.z;
                    col(b.diffuse + 4 * i, l.diffuse);
                    col(b.ambient + 4 * i, l.ambient);
                    b.atten[4 * i] = l.attenuation0, b.atten[4 * i + 1] = l.attenuation1;
                    b.atten[4 * i + 2] = l.attenuation2, b.atten[4 * i + 3] = l.range;
                    b.cone[3 * i] = std::cos(l.theta * 0.5f), b.cone[3 * i + 1] = std::cos(l.phi * 0.5f);
                    b.cone[3 * i + 2] = l.falloff;
                }
                // Draws in a row with the same lights and material share a block.
                if (!litBlocks.empty() && std::memcmp(&litBlocks.back(), &b, sizeof b) == 0)
                    s.lit = int(litBlocks.size()) - 1;
                else {
                    litBlocks.push_back(b);
                    s.lit = int(litBlocks.size()) - 1;
                }
            }

            s.mode = Mode(c.type, c.primitiveCount, &s.count);
            s.stride = GLsizei(c.stride);
            s.fvf = d.fvf;
            if (c.buffer >= 0) {
                s.buffer = buffers[c.buffer];
                s.base = reinterpret_cast<const uint8_t*>(uintptr_t(c.bufferOffset));
                s.first = GLint(c.startVertex);
            } else {
                memory.push_back(c.vertices);
                s.base = memory.back().data();
                if (c.indexed) {
                    memory.push_back(c.indices);
                    s.indices = memory.back().data();
                    s.indexType = c.indexFormat == IndexFormat::U16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
                    s.minIndex = c.minIndex;
                    s.maxIndex = c.minIndex + (c.vertexCount ? c.vertexCount - 1 : 0);
                }
            }
        }
        steps.push_back(std::move(s));
    }
}

void Replay::Impl::ApplyFixed(const Fixed& f) {
    const bool all = !known;
    Fixed& c = current;
    if (all || f.depthTest != c.depthTest) f.depthTest ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    if (all || f.depthFunc != c.depthFunc) glDepthFunc(f.depthFunc);
    if (all || f.depthWrite != c.depthWrite) glDepthMask(f.depthWrite ? GL_TRUE : GL_FALSE);
    if (all || f.blend != c.blend) f.blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    if (all || f.src != c.src || f.dst != c.dst) glBlendFunc(f.src, f.dst);
    if (all || f.cull != c.cull) {
        if (f.cull) {
            glEnable(GL_CULL_FACE);
            glCullFace(GLenum(f.cull));
        } else {
            glDisable(GL_CULL_FACE);
        }
    }
    if (all || f.shade != c.shade) glShadeModel(f.shade);
    if (all || f.textured != c.textured) f.textured ? glEnable(GL_TEXTURE_2D) : glDisable(GL_TEXTURE_2D);
    if (all || f.texture != c.texture) glBindTexture(GL_TEXTURE_2D, f.texture);
    if (all || f.pointSize != c.pointSize) glPointSize(f.pointSize);
    if (all || f.scaledPoints != c.scaledPoints)
        f.scaledPoints ? glEnable(GL_VERTEX_PROGRAM_POINT_SIZE) : glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
    if (all || f.pointMin != c.pointMin) glPointParameterf(GL_POINT_SIZE_MIN, f.pointMin);
    if (all || f.pointMax != c.pointMax) glPointParameterf(GL_POINT_SIZE_MAX, f.pointMax);
    if (all || f.pointSprite != c.pointSprite) {
        f.pointSprite ? glEnable(GL_POINT_SPRITE) : glDisable(GL_POINT_SPRITE);
        glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, f.pointSprite ? GL_TRUE : GL_FALSE);
    }
    c = f;
    known = true;
}

void Replay::Impl::Draw(const Step& s) {
    if (in2D) {
        // Back from text and sprites: their state is set again below.
        glDisable(GL_ALPHA_TEST);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        matricesKnown = false;
        known = false;
        currentFvf = 0;
        currentBase = nullptr;
        in2D = false;
    }
    ApplyFixed(s.fixed);
    if (!matricesKnown || std::memcmp(currentProjection, s.projection, sizeof s.projection) != 0) {
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(s.projection);
        std::memcpy(currentProjection, s.projection, sizeof s.projection);
    }
    if (!matricesKnown || std::memcmp(currentModelView, s.modelView, sizeof s.modelView) != 0) {
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(s.modelView);
        std::memcpy(currentModelView, s.modelView, sizeof s.modelView);
    }
    matricesKnown = true;
    const int wanted = s.lit >= 0 ? 1 : s.fixed.scaledPoints ? 2 : 0;
    if (wanted != currentProgram) {
        glUseProgram(wanted == 1 ? program : wanted == 2 ? pointProgram : 0);
        currentProgram = wanted;
        currentLit = -2;
        pointKnown = false;
    }
    if (wanted == 1 && s.lit != currentLit) {
        const LitBlock& b = litBlocks[s.lit];
        glUniformMatrix4fv(u.world, 1, GL_FALSE, b.world);
        glUniformMatrix3fv(u.normal, 1, GL_FALSE, b.normal);
        glUniform4fv(u.matDiffuse, 1, b.matDiffuse);
        glUniform4fv(u.matAmbient, 1, b.matAmbient);
        glUniform4fv(u.matEmissive, 1, b.matEmissive);
        glUniform4fv(u.globalAmbient, 1, b.globalAmbient);
        glUniform1i(u.vertexColour, b.vertexColour);
        glUniform1i(u.textured, b.textured);
        glUniform1iv(u.types, 3, b.types);
        glUniform3fv(u.pos, 3, b.pos);
        glUniform3fv(u.dir, 3, b.dir);
        glUniform4fv(u.diffuse, 3, b.diffuse);
        glUniform4fv(u.ambient, 3, b.ambient);
        glUniform4fv(u.atten, 3, b.atten);
        glUniform3fv(u.cone, 3, b.cone);
        currentLit = s.lit;
    }
    if (wanted == 2 && (!pointKnown || !(s.point == currentPoint))) {
        glUniform1f(pu.size, s.point.size);
        glUniform3fv(pu.scale, 1, s.point.scale);
        glUniform2fv(pu.clamp, 1, s.point.clamp);
        currentPoint = s.point;
        pointKnown = true;
    }
    if (s.buffer != currentBuffer || s.base != currentBase || s.fvf != currentFvf) {
        glBindBuffer(GL_ARRAY_BUFFER, s.buffer);
        uint32_t offset = 12;
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, s.stride, s.base);
        if (s.fvf & kFvfNormal) {
            glEnableClientState(GL_NORMAL_ARRAY);
            glNormalPointer(GL_FLOAT, s.stride, s.base + offset);
            offset += 12;
        } else {
            glDisableClientState(GL_NORMAL_ARRAY);
            glNormal3f(0, 0, 0);
        }
        if (s.fvf & kFvfDiffuse) {
            glEnableClientState(GL_COLOR_ARRAY);
            glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, s.stride, s.base + offset);
            offset += 4;
        } else {
            glDisableClientState(GL_COLOR_ARRAY);
            glColor4f(1, 1, 1, 1);
        }
        if (s.fvf & kFvfSpecular) offset += 4;
        if (s.fvf & kFvfTex1) {
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(2, GL_FLOAT, s.stride, s.base + offset);
        } else {
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            glMultiTexCoord2f(GL_TEXTURE0, 0, 0);
        }
        currentBuffer = s.buffer;
        currentBase = s.base;
        currentFvf = s.fvf;
    }
    if (s.indices)
        glDrawRangeElements(s.mode, s.minIndex, s.maxIndex, s.count, s.indexType, s.indices);
    else
        glDrawArrays(s.mode, s.first, s.count);
}

void Replay::Impl::Quads(const Step& s) {
    if (!in2D) {
        glUseProgram(0);
        currentProgram = 0;
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, width, height, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        Fixed f;
        f.depthTest = false;
        f.depthWrite = false;
        f.blend = true;
        f.src = GL_SRC_ALPHA;
        f.dst = GL_ONE_MINUS_SRC_ALPHA;
        f.textured = true;
        f.texture = s.quadTexture;
        f.pointSize = current.pointSize;
        f.pointMin = current.pointMin;
        f.pointMax = current.pointMax;
        ApplyFixed(f);
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GREATER, 0.0f);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        currentBuffer = 0;
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        in2D = true;
    }
    if (current.texture != s.quadTexture) {
        glBindTexture(GL_TEXTURE_2D, s.quadTexture);
        current.texture = s.quadTexture;
    }
    glColor4ubv(s.colour);
    glVertexPointer(2, GL_FLOAT, 16, s.quads.data());
    glTexCoordPointer(2, GL_FLOAT, 16, s.quads.data() + 2);
    currentBase = nullptr;
    glDrawArrays(GL_QUADS, 0, GLsizei(s.quads.size() / 4));
}

void Replay::Impl::Show() {
    if (!window) return;
    int ww = 0, wh = 0;
    SDL_GL_GetDrawableSize(window, &ww, &wh);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glViewport(0, 0, ww, wh);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    int dw = ww, dh = int(int64_t(ww) * height / width);
    if (dh > wh) {
        dh = wh;
        dw = int(int64_t(wh) * width / height);
    }
    int dx = (ww - dw) / 2, dy = (wh - dh) / 2;
    glBlitFramebuffer(0, 0, width, height, dx, dy, dx + dw, dy + dh, GL_COLOR_BUFFER_BIT,
                      (dw == width && dh == height) ? GL_NEAREST : GL_LINEAR);
    SDL_GL_SwapWindow(window);
}

bool Replay::Load(const Frame& frame, void* window, std::string* why) {
    delete m_impl;
    m_impl = new Impl();
    m_impl->frame = frame;
    m_impl->window = static_cast<SDL_Window*>(window);
    m_impl->width = frame.width;
    m_impl->height = frame.height;
    if (frame.width <= 0 || frame.height <= 0) {
        *why = "replay: a frame without a size";
        delete m_impl;
        m_impl = nullptr;
        return false;
    }
    if (!m_impl->Build(why)) {
        delete m_impl;
        m_impl = nullptr;
        return false;
    }
    return true;
}

void Replay::DrawFrame() {
    if (!m_impl) return;
    Impl& r = *m_impl;
    r.MakeCurrent();
    glBindFramebuffer(GL_FRAMEBUFFER, r.fbo);
    glViewport(0, 0, r.width, r.height);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_ALPHA_TEST);
    glBlendEquation(GL_FUNC_ADD);
    glFrontFace(GL_CW);
    glActiveTexture(GL_TEXTURE0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    r.known = false;
    r.matricesKnown = false;
    r.in2D = false;
    r.currentLit = -2;
    r.currentProgram = -1;
    r.pointKnown = false;
    const GLfloat noAttenuation[3] = {1, 0, 0};
    glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, noAttenuation);
    r.currentFvf = 0;
    r.currentBase = nullptr;
    r.currentBuffer = 0;
    // The buffers the game wrote during its frame are written again.
    for (size_t i = 0; i < r.dynamic.size(); ++i) {
        glBindBuffer(GL_ARRAY_BUFFER, r.dynamicNames[i]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(r.dynamic[i]->bytes.size()), r.dynamic[i]->bytes.data(),
                     GL_STREAM_DRAW);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    for (const Step& s : r.steps) {
        switch (s.kind) {
            case CommandKind::Clear:
                glClearColor(s.clearColour[0], s.clearColour[1], s.clearColour[2], s.clearColour[3]);
                if (s.clearBits & GL_DEPTH_BUFFER_BIT) {
                    glDepthMask(GL_TRUE);
                    r.current.depthWrite = true;
                    glClearDepth(s.clearZ);
                }
                glClear(s.clearBits);
                break;
            case CommandKind::Draw: r.Draw(s); break;
            case CommandKind::Text:
            case CommandKind::Sprite: r.Quads(s); break;
        }
    }
    if (r.in2D) glDisable(GL_ALPHA_TEST);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glUseProgram(0);
    r.Show();
    glBindFramebuffer(GL_FRAMEBUFFER, r.fbo);
}

void Replay::Read(int* width, int* height, std::vector<uint32_t>* pixels) {
    *width = *height = 0;
    pixels->clear();
    if (!m_impl) return;
    const int w = m_impl->width, h = m_impl->height;
    m_impl->MakeCurrent();
    glFinish();
    glBindFramebuffer(GL_FRAMEBUFFER, m_impl->fbo);
    std::vector<uint32_t> rows(size_t(w) * size_t(h));
    glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, rows.data());
    pixels->resize(rows.size());
    for (int y = 0; y < h; ++y)
        std::memcpy(pixels->data() + size_t(y) * w, rows.data() + size_t(h - 1 - y) * w, size_t(w) * 4);
    *width = w;
    *height = h;
}

}  // namespace plat::gfx::capture
