// The GL device's shader programs: the lit program (per-vertex lighting of
// three lights with range and spot cones) and the point program for unlit
// points; both size points by their distance from the eye when asked.
#include <cmath>
#include <cstdio>

#include "platform/gfx/GlDevice.h"

namespace plat::gfx {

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
const char* kLitVertexShader = "#version 120\n" KRV_POINT_SIZE_GLSL R"(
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
    vec4 eye = gl_ModelViewMatrix * gl_Vertex;
    if (uPointScaled) gl_PointSize = PointSize(eye);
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

// Unlit points scaled by distance: the vertex stage only, the fixed-function
// fragment stage (texture modulate, sprite coordinates) stays as set.
const char* kPointVertexShader = "#version 120\n" KRV_POINT_SIZE_GLSL R"(
void main() {
    gl_FrontColor = gl_Color;
    gl_BackColor = gl_Color;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_PointSize = PointSize(gl_ModelViewMatrix * gl_Vertex);
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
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

// A linked program of the given stages (a null source is no stage); 0 on failure.
GLuint Link(const char* vertexSource, const char* fragmentSource) {
    GLuint vs = Compile(GL_VERTEX_SHADER, vertexSource);
    GLuint fs = fragmentSource ? Compile(GL_FRAGMENT_SHADER, fragmentSource) : 0;
    if (!vs || (fragmentSource && !fs)) {
        if (vs) glDeleteShader(vs);
        if (fs) glDeleteShader(fs);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    if (fs) glAttachShader(program, fs);
    glLinkProgram(program);
    glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        std::fprintf(stderr, "gfx: program does not link: %s\n", log);
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

PointUniforms PointLocations(GLuint program) {
    return {glGetUniformLocation(program, "uPointScaled"), glGetUniformLocation(program, "uPointSize"),
            glGetUniformLocation(program, "uPointScale"), glGetUniformLocation(program, "uPointClamp")};
}

}  // namespace

bool GlDevice::CreatePrograms() {
    m_litProgram = Link(kLitVertexShader, kLitFragmentShader);
    m_pointProgram = Link(kPointVertexShader, nullptr);
    if (!m_litProgram || !m_pointProgram) return false;
    auto loc = [this](const char* n) { return glGetUniformLocation(m_litProgram, n); };
    m_lit.world = loc("uWorld");
    m_lit.normalMatrix = loc("uNormalMatrix");
    m_lit.matDiffuse = loc("uMatDiffuse");
    m_lit.matAmbient = loc("uMatAmbient");
    m_lit.matEmissive = loc("uMatEmissive");
    m_lit.globalAmbient = loc("uGlobalAmbient");
    m_lit.vertexColour = loc("uVertexColour");
    m_lit.lightType = loc("uLightType");
    m_lit.lightPos = loc("uLightPos");
    m_lit.lightDir = loc("uLightDir");
    m_lit.lightDiffuse = loc("uLightDiffuse");
    m_lit.lightAmbient = loc("uLightAmbient");
    m_lit.lightAtten = loc("uLightAtten");
    m_lit.lightCone = loc("uLightCone");
    m_lit.texture = loc("uTexture");
    m_lit.textured = loc("uTextured");
    m_litPoint = PointLocations(m_litProgram);
    m_point = PointLocations(m_pointProgram);
    glUseProgram(m_litProgram);
    glUniform1i(m_lit.texture, 0);
    glUseProgram(0);
    return true;
}

void GlDevice::DeletePrograms() {
    if (m_litProgram) glDeleteProgram(m_litProgram);
    if (m_pointProgram) glDeleteProgram(m_pointProgram);
    m_litProgram = m_pointProgram = 0;
}

// The point size uniforms of the program in use: scaled by distance when the
// state asks for it, the fixed size otherwise.
void GlDevice::ApplyPointSize(const PointUniforms& p) {
    const bool scaled = m_states[int(RenderState::PointScaleEnable)] != 0;
    auto stf = [this](RenderState s) { return BitsFloat(m_states[int(s)]); };
    glUniform1i(p.scaled, scaled ? 1 : 0);
    glUniform1f(p.size, stf(RenderState::PointSize) * float(m_height));
    glUniform3f(p.scale, stf(RenderState::PointScaleA), stf(RenderState::PointScaleB),
                stf(RenderState::PointScaleC));
    glUniform2f(p.clamp, std::fmax(stf(RenderState::PointSizeMin), 0.0f), stf(RenderState::PointSizeMax));
}

void GlDevice::ApplyLighting(uint32_t fvf) {
    glUseProgram(m_litProgram);
    ApplyPointSize(m_litPoint);
    glUniformMatrix4fv(m_lit.world, 1, GL_FALSE, m_transforms[0].data());
    plat::Mat4 inv;
    if (!plat::MatInverse(m_transforms[0], &inv)) inv = plat::MatIdentity();
    // Normals go through the inverse transpose of the world matrix.
    GLfloat nm[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) nm[r * 3 + c] = inv(c, r);
    glUniformMatrix3fv(m_lit.normalMatrix, 1, GL_FALSE, nm);
    auto col = [](GLint loc, const plat::ColorF& c) { glUniform4f(loc, c.r, c.g, c.b, c.a); };
    col(m_lit.matDiffuse, m_material.diffuse);
    col(m_lit.matAmbient, m_material.ambient);
    col(m_lit.matEmissive, m_material.emissive);
    col(m_lit.globalAmbient, plat::FromArgb(m_states[int(RenderState::Ambient)]));
    glUniform1i(m_lit.vertexColour, (fvf & kFvfDiffuse) ? 1 : 0);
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
    glUniform1iv(m_lit.lightType, 3, types);
    glUniform3fv(m_lit.lightPos, 3, pos);
    glUniform3fv(m_lit.lightDir, 3, dir);
    glUniform4fv(m_lit.lightDiffuse, 3, diff);
    glUniform4fv(m_lit.lightAmbient, 3, amb);
    glUniform4fv(m_lit.lightAtten, 3, att);
    glUniform3fv(m_lit.lightCone, 3, cone);
    glUniform1i(m_lit.textured, m_texture ? 1 : 0);
}

}  // namespace plat::gfx
