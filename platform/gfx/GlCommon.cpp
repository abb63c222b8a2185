/*
 * Helpers the OpenGL backend shares: compiling and linking GLSL programs, fitting the frame into
 * the window with letterbox bars, the offscreen frame and its blit to the window, point textures,
 * mapping device blend and compare codes to GL, and nearest-pixel scaling of read-back images. It
 * also holds the GLSL sources; the lit vertex shader is assembled per frame's light types from a
 * head, one block per light slot and a tail. BindFrameTarget chooses between drawing straight into
 * the window's letterbox and drawing into the offscreen frame, and ClearFrame must follow it with
 * the same choice.
 */
#include "platform/gfx/GlCommon.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "platform/gfx/Gfx.h"

namespace plat::gfx {

namespace {

// On failure the info log goes into why, the shader object is deleted and 0 is returned.
GLuint CompileStage(GLenum kind, const char* source, std::string* why) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        *why = std::string("shader does not compile: ") + log;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

}  // namespace

unsigned LinkProgram(const char* vertexSource, const char* fragmentSource, std::string* why) {
    GLuint vs = CompileStage(GL_VERTEX_SHADER, vertexSource, why);
    // The fragment stage is compiled only if the vertex stage compiled, so why holds the first
    // error; a null fragment source gives a vertex-only program.
    GLuint fs = fragmentSource && vs ? CompileStage(GL_FRAGMENT_SHADER, fragmentSource, why) : 0;
    if (!vs || (fragmentSource && !fs)) {
        if (vs) glDeleteShader(vs);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    if (fs) glAttachShader(program, fs);
    glLinkProgram(program);
    // Attached shaders are only flagged for deletion, so the linked program keeps working after
    // this.
    glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        *why = std::string("program does not link: ") + log;
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// Returns the largest rectangle with the frame's aspect that fits the window, centred; 64-bit
// products avoid overflow. For a 1920x1200 window and a 640x480 frame, h would be 1440, which is
// too tall, so h becomes 1200, w becomes 1600, and the result is {160, 0, 1600, 1200}. Any size
// that is not positive gives an all-zero viewport.
Viewport Letterbox(int windowWidth, int windowHeight, int width, int height) {
    if (windowWidth <= 0 || windowHeight <= 0 || width <= 0 || height <= 0) return {};
    int w = windowWidth, h = int(int64_t(windowWidth) * height / width);
    if (h > windowHeight) {
        h = windowHeight;
        w = int(int64_t(windowHeight) * width / height);
    }
    return {(windowWidth - w) / 2, (windowHeight - h) / 2, w, h};
}

// Builds an RGBA8 colour texture and a 24-bit depth renderbuffer and attaches both to the
// framebuffer, which is left bound. The names are written even when the framebuffer is incomplete
// and false is returned.
bool CreateFrameBuffer(int width, int height, unsigned* fbo, unsigned* colour, unsigned* depth) {
    glGenFramebuffers(1, fbo);
    glGenTextures(1, colour);
    glBindTexture(GL_TEXTURE_2D, *colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glGenRenderbuffers(1, depth);
    glBindRenderbuffer(GL_RENDERBUFFER, *depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *colour, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, *depth);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// One level only (max level 0), so the texture is complete without mipmaps; with nearest filtering
// and repeat wrapping. Any pending GL error makes it delete the texture and return 0.
unsigned CreatePointTexture(int width, int height, const uint32_t* pixels) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &name);
        return 0;
    }
    return name;
}

// Unknown blend codes fall back to GL_ONE.
unsigned BlendFactor(uint32_t b) {
    switch (b) {
        case kBlendZero: return GL_ZERO;
        case kBlendOne: return GL_ONE;
        case kBlendSrcAlpha: return GL_SRC_ALPHA;
        case kBlendInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
        default: return GL_ONE;
    }
}

// kCmpLessEqual and any unknown code map to GL_LEQUAL.
unsigned DepthFunc(uint32_t f) {
    switch (f) {
        case kCmpLess: return GL_LESS;
        case kCmpAlways: return GL_ALWAYS;
        default: return GL_LEQUAL;
    }
}

// When drawing directly into the window, the scissor keeps clears and draws inside the letterbox;
// the offscreen frame is the whole target, so no scissor is used there.
void BindFrameTarget(bool direct, unsigned fbo, const Viewport& target) {
    glBindFramebuffer(GL_FRAMEBUFFER, direct ? 0 : fbo);
    glViewport(target.x, target.y, target.w, target.h);
    if (direct) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(target.x, target.y, target.w, target.h);
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
}

// glClear honours the scissor, so in direct mode it is lifted for the clear and put back for the
// draws that follow.
void ClearFrame(bool direct, unsigned bits) {
    if (direct) glDisable(GL_SCISSOR_TEST);
    glClear(bits);
    if (direct) glEnable(GL_SCISSOR_TEST);
}

// Clears the whole window to opaque black, then blits the frame into its letterbox. The blit
// filters linearly only when it scales; the colour mask is reset first because glClear obeys it.
void BlitFrameToWindow(unsigned fbo, int width, int height, int ww, int wh) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, ww, wh);
    glClearColor(0, 0, 0, 1);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT);
    const Viewport d = Letterbox(ww, wh, width, height);
    glBlitFramebuffer(0, 0, width, height, d.x, d.y, d.x + d.w, d.y + d.h, GL_COLOR_BUFFER_BIT,
                      (d.w == width && d.h == height) ? GL_NEAREST : GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The four strips around t: the full-width strips beneath and above it, then the strips left and
// right of it. With t = {160, 0, 1600, 1200} in a 1920x1200 window, the first two have zero height
// and are skipped, and the side strips are 160 wide. The scissor test is left enabled afterwards.
void ClearBars(const Viewport& t, int ww, int wh) {
    const Viewport bars[4] = {{0, 0, ww, t.y},
                              {0, t.y + t.h, ww, wh - t.y - t.h},
                              {0, t.y, t.x, t.h},
                              {t.x + t.w, t.y, ww - t.x - t.w, t.h}};
    glEnable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    for (const Viewport& b : bars) {
        if (b.w <= 0 || b.h <= 0) continue;
        glScissor(b.x, b.y, b.w, b.h);
        glClear(GL_COLOR_BUFFER_BIT);
    }
}

// Each output pixel takes the source pixel under its centre: sy = (2y + 1) * height / (2 *
// toHeight). For 480 rows scaled to 1200, y = 0 reads row 0 and y = 1199 reads row 479, so indices
// stay in range.
std::vector<uint32_t> ScaleNearest(const std::vector<uint32_t>& pixels, int width, int height, int toWidth,
                                   int toHeight) {
    std::vector<uint32_t> out(size_t(toWidth) * size_t(toHeight));
    for (int y = 0; y < toHeight; ++y) {
        const size_t sy = size_t((int64_t(y) * 2 + 1) * height / (2 * int64_t(toHeight)));
        for (int x = 0; x < toWidth; ++x) {
            const size_t sx = size_t((int64_t(x) * 2 + 1) * width / (2 * int64_t(toWidth)));
            out[size_t(y) * size_t(toWidth) + size_t(x)] = pixels[sy * size_t(width) + sx];
        }
    }
    return out;
}

namespace {

// Point size from the eye-space distance (not the depth), with the viewport
// height as the unit, then clamped to the device's minimum and maximum.
#define KRV_POINT_SIZE_GLSL                                                            \
    "uniform bool uPointScaled;\n"                                                     \
    "uniform float uPointSize;   // size times the viewport height\n"                  \
    "uniform vec3 uPointScale;   // A, B, C\n"                                         \
    "uniform vec2 uPointClamp;   // minimum, maximum\n"                                \
    "float PointSize(vec4 eye) {\n"                                                   \
    "    float d = length(eye.xyz);\n"                                                 \
    "    float k = uPointScale.x + uPointScale.y * d + uPointScale.z * d * d;\n"       \
    "    float s = k > 0.0 ? uPointSize * sqrt(1.0 / k) : uPointClamp.y;\n"            \
    "    return clamp(s, uPointClamp.x, uPointClamp.y);\n"                             \
    "}\n"

// Per-vertex lighting with each light's range and spot cone, diffuse and
// ambient terms only, evaluated in world space (the view is rigid, so
// distances and angles are those of camera space).
const char* const kLitHead = "#version 120\n" KRV_POINT_SIZE_GLSL R"(
uniform mat4 uWorld;
uniform mat3 uNormalMatrix;
uniform vec4 uMatDiffuse;
uniform vec4 uMatAmbient;
uniform vec4 uMatEmissive;
uniform vec4 uGlobalAmbient;
uniform bool uVertexColour;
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
)";

// One light of each kind; I stands for its index.
const char* const kDirectionalLight = R"(    {
        vec3 l = -normalize(uLightDir[I]);
        ambientSum += uLightAmbient[I].rgb;
        diffuseSum += max(dot(n, l), 0.0) * uLightDiffuse[I].rgb;
    }
)";
// The range is carried in the w of uLightAtten; beyond it the light adds nothing. At zero distance
// l is the zero vector, so only the ambient term remains.
const char* const kPointLight = R"(    {
        vec3 d = uLightPos[I] - pos;
        float dist = length(d);
        if (dist <= uLightAtten[I].w) {
            vec3 l = dist > 0.0 ? d / dist : vec3(0.0);
            float factor = 1.0 / (uLightAtten[I].x + uLightAtten[I].y * dist + uLightAtten[I].z * dist * dist);
            ambientSum += factor * uLightAmbient[I].rgb;
            diffuseSum += max(dot(n, l), 0.0) * factor * uLightDiffuse[I].rgb;
        }
    }
)";
// rho is the cosine between the spot axis and the ray to the vertex. Vertices at or outside the
// outer cone get nothing; between the cones the factor is scaled by the falloff power. For inner
// 0.9, outer 0.7, rho 0.8 and falloff 1, the factor halves.
const char* const kSpotLight = R"(    {
        vec3 d = uLightPos[I] - pos;
        float dist = length(d);
        vec3 l = dist > 0.0 ? d / dist : vec3(0.0);
        float rho = dot(normalize(uLightDir[I]), -l);
        if (dist <= uLightAtten[I].w && rho > uLightCone[I].y) {
            float factor = 1.0 / (uLightAtten[I].x + uLightAtten[I].y * dist + uLightAtten[I].z * dist * dist);
            if (rho <= uLightCone[I].x && uLightCone[I].z != 0.0)
                factor *= pow((rho - uLightCone[I].y) / (uLightCone[I].x - uLightCone[I].y), uLightCone[I].z);
            ambientSum += factor * uLightAmbient[I].rgb;
            diffuseSum += max(dot(n, l), 0.0) * factor * uLightDiffuse[I].rgb;
        }
    }
)";

// Alpha comes only from the diffuse source, and back faces get the front colour. The point size is
// written only when uPointScaled is set.
const char* const kLitTail = R"(    vec3 c = uMatEmissive.rgb + uMatAmbient.rgb * (uGlobalAmbient.rgb + ambientSum) + diffuseSource.rgb * diffuseSum;
    gl_FrontColor = vec4(clamp(c, 0.0, 1.0), clamp(diffuseSource.a, 0.0, 1.0));
    gl_BackColor = gl_FrontColor;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    vec4 eye = gl_ModelViewMatrix * gl_Vertex;
    if (uPointScaled) gl_PointSize = PointSize(eye);
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
)";

}  // namespace

std::string LitVertexShader(const int (&lightTypes)[3]) {
    std::string text = kLitHead;
    for (int i = 0; i < 3; ++i) {
        const char* light = lightTypes[i] == 1 ? kPointLight
                            : lightTypes[i] == 2 ? kSpotLight
                            : lightTypes[i] == 3 ? kDirectionalLight
                                                 : nullptr;
        if (!light) continue;
        for (const char* c = light; *c; ++c) {
            if (*c == 'I' && c[1] == ']') text += char('0' + i);
            else text += *c;
        }
    }
    return text + kLitTail;
}

// When textured, the vertex colour's rgb is modulated by the texel, and the alpha comes from the
// texel alone.
const char* const kLitFragmentShader = R"(#version 120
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

// The fixed-function fragment stage (texture modulate, sprite coordinates)
// stays as set.
const char* const kPointVertexShader = "#version 120\n" KRV_POINT_SIZE_GLSL R"(
void main() {
    gl_FrontColor = gl_Color;
    gl_BackColor = gl_Color;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_PointSize = PointSize(gl_ModelViewMatrix * gl_Vertex);
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
)";

}  // namespace plat::gfx
