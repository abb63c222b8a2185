// The GL device's shader programs: the lit programs (per-vertex lighting of
// three lights with range and spot cones, one program per set of light
// types in use) and the point program for unlit points; both size points by
// their distance from the eye when asked.
#include <cmath>
#include <cstdio>

#include "platform/gfx/GlCommon.h"
#include "platform/gfx/GlDevice.h"

namespace plat::gfx {

namespace {

// A linked program of the given stages; 0 on failure, said on stderr.
GLuint Link(const char* vertexSource, const char* fragmentSource) {
    std::string why;
    const GLuint program = LinkProgram(vertexSource, fragmentSource, &why);
    if (!program) std::fprintf(stderr, "gfx: %s\n", why.c_str());
    return program;
}

PointUniforms PointLocations(GLuint program) {
    return {glGetUniformLocation(program, "uPointScaled"), glGetUniformLocation(program, "uPointSize"),
            glGetUniformLocation(program, "uPointScale"), glGetUniformLocation(program, "uPointClamp")};
}

}  // namespace

GlDevice::LitProgram* GlDevice::UseLitProgram(const int (&types)[3]) {
    LitProgram& p = m_litPrograms[types[0] + 4 * types[1] + 16 * types[2]];
    if (!p.program) {
        if (p.failed) return nullptr;
        p.program = Link(LitVertexShader(types).c_str(), kLitFragmentShader);
        if (!p.program) {
            p.failed = true;
            return nullptr;
        }
        auto loc = [&p](const char* n) { return glGetUniformLocation(p.program, n); };
        LitUniforms& u = p.uniforms;
        u.world = loc("uWorld");
        u.normalMatrix = loc("uNormalMatrix");
        u.matDiffuse = loc("uMatDiffuse");
        u.matAmbient = loc("uMatAmbient");
        u.matEmissive = loc("uMatEmissive");
        u.globalAmbient = loc("uGlobalAmbient");
        u.vertexColour = loc("uVertexColour");
        u.lightPos = loc("uLightPos");
        u.lightDir = loc("uLightDir");
        u.lightDiffuse = loc("uLightDiffuse");
        u.lightAmbient = loc("uLightAmbient");
        u.lightAtten = loc("uLightAtten");
        u.lightCone = loc("uLightCone");
        u.texture = loc("uTexture");
        u.textured = loc("uTextured");
        p.point = PointLocations(p.program);
        glUseProgram(p.program);
        glUniform1i(u.texture, 0);
        return &p;
    }
    glUseProgram(p.program);
    return &p;
}

bool GlDevice::CreatePrograms() {
    m_pointProgram = Link(kPointVertexShader, nullptr);
    // The program without lights proves the lit text compiles here.
    const int none[3] = {0, 0, 0};
    if (!m_pointProgram || !UseLitProgram(none)) return false;
    m_point = PointLocations(m_pointProgram);
    glUseProgram(0);
    return true;
}

void GlDevice::DeletePrograms() {
    for (LitProgram& p : m_litPrograms)
        if (p.program) glDeleteProgram(p.program);
    if (m_pointProgram) glDeleteProgram(m_pointProgram);
    m_pointProgram = 0;
}

// The point size uniforms of the program in use: scaled by distance when the
// state asks for it, the fixed size otherwise.
void GlDevice::ApplyPointSize(const PointUniforms& p) {
    const bool scaled = m_states[int(RenderState::PointScaleEnable)] != 0;
    auto stf = [this](RenderState s) { return BitsFloat(m_states[int(s)]); };
    glUniform1i(p.scaled, scaled ? 1 : 0);
    glUniform1f(p.size, stf(RenderState::PointSize) * float(m_target.h));
    glUniform3f(p.scale, stf(RenderState::PointScaleA), stf(RenderState::PointScaleB),
                stf(RenderState::PointScaleC));
    // The limits are back-buffer pixels, scaled with the frame.
    glUniform2f(p.clamp, std::fmax(stf(RenderState::PointSizeMin), 0.0f) * TargetScale(),
                stf(RenderState::PointSizeMax) * TargetScale());
}

void GlDevice::ApplyLighting(uint32_t fvf) {
    int types[3];
    for (int i = 0; i < 3; ++i) types[i] = (m_lightOn[i] && m_lightSet[i]) ? int(m_lights[i].type) : 0;
    LitProgram* program = UseLitProgram(types);
    if (!program) {
        glUseProgram(0);
        return;
    }
    const LitUniforms& lit = program->uniforms;
    ApplyPointSize(program->point);
    glUniformMatrix4fv(lit.world, 1, GL_FALSE, m_transforms[0].data());
    plat::Mat4 inv;
    if (!plat::MatInverse(m_transforms[0], &inv)) inv = plat::MatIdentity();
    // Normals go through the inverse transpose of the world matrix.
    GLfloat nm[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) nm[r * 3 + c] = inv(c, r);
    glUniformMatrix3fv(lit.normalMatrix, 1, GL_FALSE, nm);
    auto col = [](GLint loc, const plat::ColorF& c) { glUniform4f(loc, c.r, c.g, c.b, c.a); };
    col(lit.matDiffuse, m_material.diffuse);
    col(lit.matAmbient, m_material.ambient);
    col(lit.matEmissive, m_material.emissive);
    col(lit.globalAmbient, plat::FromArgb(m_states[int(RenderState::Ambient)]));
    glUniform1i(lit.vertexColour, (fvf & kFvfDiffuse) ? 1 : 0);
    GLfloat pos[9], dir[9], diff[12], amb[12], att[12], cone[9];
    for (int i = 0; i < 3; ++i) {
        const Light& l = m_lights[i];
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
    glUniform3fv(lit.lightPos, 3, pos);
    glUniform3fv(lit.lightDir, 3, dir);
    glUniform4fv(lit.lightDiffuse, 3, diff);
    glUniform4fv(lit.lightAmbient, 3, amb);
    glUniform4fv(lit.lightAtten, 3, att);
    glUniform3fv(lit.lightCone, 3, cone);
    glUniform1i(lit.textured, m_texture ? 1 : 0);
}

}  // namespace plat::gfx
