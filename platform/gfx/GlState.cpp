// GL state of the device's draws: everything a draw depends on is set from
// the device's own state before it, so no draw inherits another's; and the
// state of 2D drawing for sprites and text.
#include <cmath>
#include <cstring>

#include "platform/gfx/GlDevice.h"

namespace plat::gfx {

void GlDevice::DisableArrays() {
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

void GlDevice::ReadRows(int x, int y0, int w, int h, std::vector<uint32_t>* pixels) {
    pixels->assign(size_t(w) * size_t(h), 0);
    std::vector<uint32_t> rows(pixels->size());
    glReadPixels(x, y0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, rows.data());
    for (int y = 0; y < h; ++y)
        std::memcpy(pixels->data() + size_t(y) * w, rows.data() + size_t(h - 1 - y) * w, size_t(w) * 4);
}

void GlDevice::ApplyState(const uint8_t* base, uint32_t stride) {
    using RS = RenderState;
    auto st = [this](RS s) { return m_states[int(s)]; };
    auto stf = [this](RS s) { return BitsFloat(m_states[int(s)]); };
    BindTarget();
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

    // Points: a fixed size in pixels, or (in the programs) a size from the
    // distance to the eye with the viewport height as the unit.
    // Sizes are back-buffer pixels, scaled with the frame.
    const bool scaled = st(RS::PointScaleEnable) != 0;
    glPointSize(std::fmax(stf(RS::PointSize), 0.0f) * TargetScale());
    const GLfloat noAttenuation[3] = {1, 0, 0};
    glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, noAttenuation);
    glPointParameterf(GL_POINT_SIZE_MIN, stf(RS::PointSizeMin) * TargetScale());
    glPointParameterf(GL_POINT_SIZE_MAX, stf(RS::PointSizeMax) * TargetScale());
    if (scaled) glEnable(GL_VERTEX_PROGRAM_POINT_SIZE); else glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
    if (st(RS::PointSpriteEnable)) {
        glEnable(GL_POINT_SPRITE);
        glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, GL_TRUE);
    } else {
        glDisable(GL_POINT_SPRITE);
        glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, GL_FALSE);
    }

    // Vertex arrays of the layout.
    const VertexLayout layout = VertexLayout::FromFvf(m_fvf);
    DisableArrays();
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, GLsizei(stride), base);
    if (layout.normal >= 0) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, GLsizei(stride), base + layout.normal);
    } else {
        glNormal3f(0, 0, 0);
    }
    if (layout.diffuse >= 0) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, GLsizei(stride), base + layout.diffuse);
    } else {
        glColor4f(1, 1, 1, 1);
    }
    // The specular colour takes its room in the vertex; specular lighting stays off.
    if (layout.texcoord >= 0) {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, GLsizei(stride), base + layout.texcoord);
    } else {
        glMultiTexCoord2f(GL_TEXTURE0, 0, 0);
    }

    if (st(RS::Lighting)) {
        ApplyLighting(m_fvf);
    } else if (scaled) {
        glUseProgram(m_pointProgram);
        ApplyPointSize(m_point);
        glDisable(GL_LIGHTING);
    } else {
        glUseProgram(0);
        glDisable(GL_LIGHTING);
    }
}

void GlDevice::Begin2D(GLuint texture) {
    MakeCurrent();
    BindTarget();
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
    // Scaled with the frame, images and text are filtered as a scaled copy
    // of the back buffer would be.
    if (m_target.w != m_width || m_target.h != m_height) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    DisableArrays();
}

void GlDevice::End2D() {
    glDisable(GL_ALPHA_TEST);
    // Textures sample the nearest texel everywhere else.
    if (m_target.w != m_width || m_target.h != m_height) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
}

}  // namespace plat::gfx
