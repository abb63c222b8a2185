// The minimal program that draws a captured frame: the frame loop. A frame
// is only the GL calls for the state that changes, the dynamic buffers'
// uploads and the draws, into the same target as the device's (the window
// at its own size when shown) and with the device's own programs.
#include <cstring>

#include "platform/gfx/CaptureReplay.h"

namespace plat::gfx::capture {

// Deleting the Impl runs its destructor, which releases every GL object the load made and the
// replay's own context.
Replay::~Replay() { delete m_impl; }

// The replay's own context is made current first, so the deletes below reach the objects created
// in it. The context is released last, after it stops being current. Without a window there is no
// own context and the current one is used.
Replay::Impl::~Impl() {
    MakeCurrent();
    for (auto& [id, name] : textures) glDeleteTextures(1, &name);
    if (!buffers.empty()) glDeleteBuffers(GLsizei(buffers.size()), buffers.data());
    // The atlases are dropped while the replay's context is still current, ahead of its deletion
    // below.
    fonts.clear();
    for (GLuint p : programs)
        if (p) glDeleteProgram(p);
    if (pointProgram) glDeleteProgram(pointProgram);
    if (fbo) glDeleteFramebuffers(1, &fbo);
    if (colour) glDeleteTextures(1, &colour);
    if (depth) glDeleteRenderbuffers(1, &depth);
    if (context) {
        SDL_GL_MakeCurrent(window, nullptr);
        SDL_GL_DeleteContext(context);
    }
}

// A GL call is issued only for a field that differs from what was last set, or for every field
// when known is false (the start of a frame, or after text and sprites). f is then recorded as
// current. The lit field drives no call here, because lighting comes from the program Draw picks.
void Replay::Impl::ApplyFixed(const Fixed& f) {
    const bool all = !known;
    Fixed& c = current;
    if (all || f.depthTest != c.depthTest) f.depthTest ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    if (all || f.depthFunc != c.depthFunc) glDepthFunc(f.depthFunc);
    if (all || f.depthWrite != c.depthWrite) glDepthMask(f.depthWrite ? GL_TRUE : GL_FALSE);
    if (all || f.blend != c.blend) f.blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    if (all || f.src != c.src || f.dst != c.dst) glBlendFunc(f.src, f.dst);
    if (all || f.cull != c.cull) {
        // cull holds GL_FRONT or GL_BACK as Prepare chose it; 0 means no culling.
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
        // Sprite mode and coordinate replacement switch together, so a sprite point gets texture
        // coordinates spread across its face.
        f.pointSprite ? glEnable(GL_POINT_SPRITE) : glDisable(GL_POINT_SPRITE);
        glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, f.pointSprite ? GL_TRUE : GL_FALSE);
    }
    c = f;
    known = true;
}

// A draw first leaves the text and sprite mode if needed. It then brings fixed state, matrices,
// program, uniforms and vertex arrays up to the step's values, skipping each that already matches,
// and finally issues the draw.
void Replay::Impl::Draw(const Step& s) {
    if (in2D) {
        // Back from text and sprites: their state is set again below.
        glDisable(GL_ALPHA_TEST);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        // Quads replaced the matrices, the fixed state and the vertex pointers, so the trackers
        // are cleared rather than trusted.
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
    // Programs: 0 none, 1 points, 2 + light types for the lit ones.
    int key = 0;
    if (s.lit >= 0) {
        const LitBlock& b = litBlocks[s.lit];
        // Each light type is 0..3, so the key is a base-4 number below 64, the size of programs.
        // For example, types {1, 3, 0} give 1 + 12 = 13 and a wanted code of 15.
        key = b.types[0] + 4 * b.types[1] + 16 * b.types[2];
    }
    // The wanted codes are 2 + key for a lit draw, 1 for unlit points sized by the point program,
    // and 0 for fixed function.
    const int wanted = s.lit >= 0 ? 2 + key : s.fixed.scaledPoints ? 1 : 0;
    if (wanted != currentProgram) {
        glUseProgram(wanted >= 2 ? programs[key] : wanted == 1 ? pointProgram : 0);
        currentProgram = wanted;
        // After a program change the cached light block and point values no longer describe what
        // is loaded, so both are forced to upload again.
        currentLit = -2;
        pointKnown = false;
    }
    // Consecutive draws that Prepare gave the same light block upload nothing here.
    if (wanted >= 2 && s.lit != currentLit) {
        const LitBlock& b = litBlocks[s.lit];
        const LitUniforms& u = uniforms[key];
        glUniformMatrix4fv(u.world, 1, GL_FALSE, b.world);
        glUniformMatrix3fv(u.normal, 1, GL_FALSE, b.normal);
        glUniform4fv(u.matDiffuse, 1, b.matDiffuse);
        glUniform4fv(u.matAmbient, 1, b.matAmbient);
        glUniform4fv(u.matEmissive, 1, b.matEmissive);
        glUniform4fv(u.globalAmbient, 1, b.globalAmbient);
        glUniform1i(u.vertexColour, b.vertexColour);
        glUniform1i(u.textured, b.textured);
        // Each array carries three lights, as three vec3 or vec4 entries.
        glUniform3fv(u.pos, 3, b.pos);
        glUniform3fv(u.dir, 3, b.dir);
        glUniform4fv(u.diffuse, 3, b.diffuse);
        glUniform4fv(u.ambient, 3, b.ambient);
        glUniform4fv(u.atten, 3, b.atten);
        glUniform3fv(u.cone, 3, b.cone);
        currentLit = s.lit;
    }
    if (wanted == 1 && (!pointKnown || !(s.point == currentPoint))) {
        glUniform1f(pu.size, s.point.size);
        glUniform3fv(pu.scale, 1, s.point.scale);
        glUniform2fv(pu.clamp, 1, s.point.clamp);
        currentPoint = s.point;
        pointKnown = true;
    }
    if (s.buffer != currentBuffer || s.base != currentBase || s.fvf != currentFvf) {
        // With buffer 0 the base is a pointer into the replay's memory copies; otherwise it is a
        // byte offset into the bound buffer.
        glBindBuffer(GL_ARRAY_BUFFER, s.buffer);
        // Offsets follow the fixed vertex layout: position 12 bytes, normal 12, diffuse 4 as BGRA
        // bytes, specular 4 skipped, then two texture floats. With position, diffuse and one
        // texture set, the colour sits at 12 and the coordinates at 16.
        uint32_t offset = 12;
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, s.stride, s.base);
        if (s.fvf & kFvfNormal) {
            glEnableClientState(GL_NORMAL_ARRAY);
            glNormalPointer(GL_FLOAT, s.stride, s.base + offset);
            offset += 12;
        } else {
            glDisableClientState(GL_NORMAL_ARRAY);
            // A missing attribute gets a constant instead: a zero normal here, and below a white
            // colour and texture coordinate (0, 0).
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
    // Indexed draws come only from caller memory. The index range tells GL which vertices the
    // indices can reach.
    if (s.indices)
        glDrawRangeElements(s.mode, s.minIndex, s.maxIndex, s.count, s.indexType, s.indices);
    else
        glDrawArrays(s.mode, s.first, s.count);
}

// Text and sprite quads are drawn in orthographic frame-pixel space with alpha blending and alpha
// test. That mode is entered once for a run of such steps, and Draw leaves it again.
void Replay::Impl::Quads(const Step& s) {
    if (!in2D) {
        glUseProgram(0);
        currentProgram = 0;
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Top and bottom are swapped so y grows downward from the frame's top-left corner, in
        // frame pixels.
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
        // Point sizes are carried over unchanged, so switching to 2D leaves them as they were.
        f.pointSize = current.pointSize;
        f.pointMin = current.pointMin;
        f.pointMax = current.pointMax;
        ApplyFixed(f);
        glEnable(GL_ALPHA_TEST);
        // Fully transparent texels are dropped, so they write nothing, not even depth.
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
    // The step's colour, as RGBA bytes, modulates the texture.
    glColor4ubv(s.colour);
    // Each vertex is four floats (x, y, u, v), 16 bytes apart, with the texture coordinates two
    // floats in.
    glVertexPointer(2, GL_FLOAT, 16, s.quads.data());
    glTexCoordPointer(2, GL_FLOAT, 16, s.quads.data() + 2);
    // The vertex pointer now points at this step's quads, so the next Draw must set its own again.
    currentBase = nullptr;
    // Filtered when scaled, as the device draws images and text.
    const bool scaled = target.w != width || target.h != height;
    if (scaled) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    // quads holds four floats per vertex, so size / 4 is the vertex count: one quad of 16 floats
    // draws 4 vertices.
    glDrawArrays(GL_QUADS, 0, GLsizei(s.quads.size() / 4));
    // Filter parameters belong to the texture object, so without this reset the linear filtering
    // would stay on for later draws that use the same texture.
    if (scaled) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
}

void Replay::Impl::BindTarget() { BindFrameTarget(direct, fbo, target); }

// When drawing direct, the frame is already in the window's back buffer, so only the letterbox
// bars are cleared before the swap. Otherwise the own buffer is blitted to the window's current
// drawable size, read afresh each frame. Without a window nothing is shown.
void Replay::Impl::Show() {
    if (!window) return;
    if (direct) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        ClearBars(target, windowWidth, windowHeight);
        SDL_GL_SwapWindow(window);
        return;
    }
    int ww = 0, wh = 0;
    SDL_GL_GetDrawableSize(window, &ww, &wh);
    BlitFrameToWindow(fbo, width, height, ww, wh);
    SDL_GL_SwapWindow(window);
}

// Any earlier replay is destroyed first, along with its GL objects and context. The frame is
// copied into the Impl because dynamic keeps pointers into that copy. On failure, why names the
// failing step and the replay is left empty, so DrawFrame and Read do nothing.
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

// Every tracker starts the frame unknown, because code outside the replay may change GL state
// between frames. Settings that no step changes are set once here.
void Replay::DrawFrame() {
    if (!m_impl) return;
    Impl& r = *m_impl;
    r.MakeCurrent();
    r.BindTarget();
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
    // Constant attenuation 1 keeps fixed-function point sizes independent of distance; points
    // sized by distance go through the point program instead.
    const GLfloat noAttenuation[3] = {1, 0, 0};
    glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, noAttenuation);
    r.currentFvf = 0;
    r.currentBase = nullptr;
    r.currentBuffer = 0;
    // The buffers the game wrote during its frame are written again.
    for (size_t i = 0; i < r.dynamic.size(); ++i) {
        // Each dynamic buffer gets fresh storage from its captured bytes every frame.
        glBindBuffer(GL_ARRAY_BUFFER, r.dynamicNames[i]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(r.dynamic[i]->bytes.size()), r.dynamic[i]->bytes.data(),
                     GL_STREAM_DRAW);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    for (const Step& s : r.steps) {
        switch (s.kind) {
            case CommandKind::Clear:
                glClearColor(s.clearColour[0], s.clearColour[1], s.clearColour[2], s.clearColour[3]);
                // A depth clear needs depth writes on. current is updated so the next Draw
                // compares against the mask as it really is.
                if (s.clearBits & GL_DEPTH_BUFFER_BIT) {
                    glDepthMask(GL_TRUE);
                    r.current.depthWrite = true;
                    glClearDepth(s.clearZ);
                }
                ClearFrame(r.direct, s.clearBits);
                break;
            case CommandKind::Draw: r.Draw(s); break;
            case CommandKind::Text:
            case CommandKind::Sprite: r.Quads(s); break;
        }
    }
    // The last steps may have been text or sprites, which leave alpha test on.
    if (r.in2D) glDisable(GL_ALPHA_TEST);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glUseProgram(0);
    r.Show();
    // The target is bound again after Show, which may bind the window framebuffer, so Read finds
    // the frame where it was drawn.
    r.BindTarget();
}

// Pixels come back at the frame's size, not the target's. When the target is a letterboxed
// rectangle, say 1440 × 1080 for a 640 × 480 frame, that rectangle is read and scaled down by
// nearest sampling. On an empty replay both sizes are zero and pixels is empty.
void Replay::Read(int* width, int* height, std::vector<uint32_t>* pixels) {
    *width = *height = 0;
    pixels->clear();
    if (!m_impl) return;
    const int w = m_impl->width, h = m_impl->height;
    Impl& r = *m_impl;
    r.MakeCurrent();
    // Pending GL work is finished so the read sees the whole frame.
    glFinish();
    r.BindTarget();
    if (r.direct) glReadBuffer(GL_BACK);
    const Viewport& t = r.target;
    std::vector<uint32_t> rows(size_t(t.w) * size_t(t.h));
    // GL_BGRA with the reversed packed type stores each pixel as 0xAARRGGBB in one 32-bit word.
    glReadPixels(t.x, t.y, t.w, t.h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, rows.data());
    std::vector<uint32_t> shown(rows.size());
    // GL rows start at the bottom, so they are reversed to put the top row first, as Frame's
    // pixels are.
    for (int y = 0; y < t.h; ++y)
        std::memcpy(shown.data() + size_t(y) * t.w, rows.data() + size_t(t.h - 1 - y) * t.w, size_t(t.w) * 4);
    *pixels = (t.w == w && t.h == h) ? std::move(shown) : ScaleNearest(shown, t.w, t.h, w, h);
    *width = w;
    *height = h;
}

}  // namespace plat::gfx::capture
