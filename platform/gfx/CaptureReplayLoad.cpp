// The replay's preparation: its context and target, the device's programs,
// the textures, static buffers and fonts, and every command worked out once
// into a step (GL enums, matrices, light uniforms, text layout).
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/gfx/CaptureReplay.h"

namespace plat::gfx::capture {

namespace {

// A primitive count becomes the GL mode and the number of vertices to draw: 5 lines draw 10
// vertices, and a strip of 10 triangles draws 12. Any other type is drawn as a triangle list.
GLenum Mode(PrimitiveType t, uint32_t count, GLsizei* vertices) {
    switch (t) {
        case PrimitiveType::PointList: *vertices = GLsizei(count); return GL_POINTS;
        case PrimitiveType::LineList: *vertices = GLsizei(count * 2); return GL_LINES;
        case PrimitiveType::TriangleStrip: *vertices = GLsizei(count + 2); return GL_TRIANGLE_STRIP;
        case PrimitiveType::TriangleList: default: *vertices = GLsizei(count * 3); return GL_TRIANGLES;
    }
}

}  // namespace

// With a window, the replay makes its own context on it and draws straight into it when the window
// is shown, has depth bits and leaves a non-empty letterbox. Every other case, including no
// window, draws into a framebuffer at the frame's size. Without a window the current context is
// used and none is owned.
bool Replay::Impl::BuildTarget(std::string* why) {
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
        // With interval 0, a swap does not wait for the display's refresh.
        SDL_GL_SetSwapInterval(0);
        SDL_GL_GetDrawableSize(window, &windowWidth, &windowHeight);
        GLint depthBits = 0;
        glGetIntegerv(GL_DEPTH_BITS, &depthBits);
        const Viewport box = Letterbox(windowWidth, windowHeight, width, height);
        // A hidden window, one without depth bits or an empty letterbox falls back to the
        // framebuffer below.
        direct = (SDL_GetWindowFlags(window) & SDL_WINDOW_HIDDEN) == 0 && depthBits > 0 && box.w > 0;
        if (direct) target = box;
    } else if (!SDL_GL_GetCurrentContext()) {
        *why = "replay: no window and no current GL context";
        return false;
    }
    if (direct) return true;
    // The framebuffer target covers the whole frame, so Scale() is 1 and no letterbox applies.
    target = {0, 0, width, height};
    if (!CreateFrameBuffer(width, height, &fbo, &colour, &depth)) {
        *why = "replay: no framebuffer";
        return false;
    }
    return true;
}

// The device's programs: a lit one for each set of light types the frame
// uses, and the point program.
bool Replay::Impl::BuildPrograms(std::string* why) {
    // This relies on Prepare having filled litBlocks. Blocks with the same light types share one
    // program, linked only for the first of them.
    for (const LitBlock& b : litBlocks) {
        const int types[3] = {b.types[0], b.types[1], b.types[2]};
        const int key = types[0] + 4 * types[1] + 16 * types[2];
        if (programs[key]) continue;
        const GLuint program = LinkProgram(LitVertexShader(types).c_str(), kLitFragmentShader, why);
        if (!program) return false;
        programs[key] = program;
        auto loc = [program](const char* n) { return glGetUniformLocation(program, n); };
        uniforms[key] = {loc("uWorld"), loc("uNormalMatrix"), loc("uMatDiffuse"), loc("uMatAmbient"),
                         loc("uMatEmissive"), loc("uGlobalAmbient"), loc("uVertexColour"), loc("uTextured"),
                         loc("uLightPos"), loc("uLightDir"), loc("uLightDiffuse"), loc("uLightAmbient"),
                         loc("uLightAtten"), loc("uLightCone")};
        glUseProgram(program);
        // The sampler reads texture unit 0, the unit DrawFrame makes active.
        glUniform1i(loc("uTexture"), 0);
    }
    glUseProgram(0);
    // The point program is linked from a vertex shader alone; no fragment shader is passed.
    pointProgram = LinkProgram(kPointVertexShader, nullptr, why);
    if (!pointProgram) return false;
    pu = {glGetUniformLocation(pointProgram, "uPointSize"), glGetUniformLocation(pointProgram, "uPointScale"),
          glGetUniformLocation(pointProgram, "uPointClamp")};
    return true;
}

// Order matters. Prepare reads the target's scale, the texture and buffer names and the atlases,
// and BuildPrograms reads the light blocks Prepare fills. The first failure stops the load with
// why set, and Load's delete of the Impl releases whatever was made.
bool Replay::Impl::Build(std::string* why) {
    if (!BuildTarget(why)) return false;
    for (const auto& [id, t] : frame.textures) {
        const GLuint name = CreatePointTexture(t.width, t.height, t.pixels.data());
        if (!name) {
            *why = "replay: a texture was refused";
            return false;
        }
        textures[id] = name;
    }
    buffers.assign(frame.buffers.size(), 0);
    if (!buffers.empty()) glGenBuffers(GLsizei(buffers.size()), buffers.data());
    for (size_t i = 0; i < frame.buffers.size(); ++i) {
        const BufferData& b = frame.buffers[i];
        glBindBuffer(GL_ARRAY_BUFFER, buffers[i]);
        // Dynamic buffers get a name now but no contents; DrawFrame uploads them every frame.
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
        // A font that cannot be made does not fail the load. If Create gives no atlas, the entry
        // stays empty and Prepare drops any text drawn with that font; fontWhy is discarded.
        fonts.emplace_back(GlyphAtlas::Create(f.height, f.weight, f.face, &fontWhy));
    }
    Prepare();
    if (!BuildPrograms(why)) return false;
    // Any GL error flagged during the load fails it, even one that set no why above.
    if (glGetError() != GL_NO_ERROR) {
        *why = "replay: GL error while loading";
        return false;
    }
    return true;
}

// Each command is worked out once into a step that DrawFrame replays with no further conversion.
// Text with an unknown or missing font, and sprites with an unknown texture, make no step at all.
void Replay::Impl::Prepare() {
    for (const Command& c : frame.commands) {
        Step s;
        s.kind = c.kind;
        if (c.kind == CommandKind::Clear) {
            if (c.clearFlags & kClearTarget) s.clearBits |= GL_COLOR_BUFFER_BIT;
            if (c.clearFlags & kClearZBuffer) s.clearBits |= GL_DEPTH_BUFFER_BIT;
            // ARGB becomes GL's RGBA floats: 0x80FF0000 gives (1, 0, 0, about 0.502).
            s.clearColour[0] = ((c.colour >> 16) & 0xFF) / 255.0f;
            s.clearColour[1] = ((c.colour >> 8) & 0xFF) / 255.0f;
            s.clearColour[2] = (c.colour & 0xFF) / 255.0f;
            s.clearColour[3] = ((c.colour >> 24) & 0xFF) / 255.0f;
            s.clearZ = c.clearZ;
        } else if (c.kind == CommandKind::Text || c.kind == CommandKind::Sprite) {
            // Text and sprite colours stay as bytes in RGBA order for glColor4ubv.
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
                // The corners run (x0, y0), (x1, y0), (x1, y1), (x0, y1), each stored as x, y, u,
                // v, which makes 16 floats per quad.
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
            f.depthFunc = DepthFunc(st(RS::ZFunc));
            f.depthWrite = st(RS::ZWriteEnable) != 0;
            f.blend = st(RS::AlphaBlendEnable) != 0;
            f.src = BlendFactor(st(RS::SrcBlend));
            f.dst = BlendFactor(st(RS::DestBlend));
            // DrawFrame sets clockwise as GL's front face, so culling clockwise triangles removes
            // GL_FRONT. Any other mode except none removes GL_BACK.
            f.cull = st(RS::CullMode) == kCullNone ? 0 : st(RS::CullMode) == kCullCw ? GL_FRONT : GL_BACK;
            f.shade = st(RS::ShadeMode) == kShadeFlat ? GL_FLAT : GL_SMOOTH;
            auto t = textures.find(d.texture);
            f.textured = t != textures.end();
            f.texture = f.textured ? t->second : 0;
            // Sizes are back-buffer pixels, scaled with the frame.
            f.pointSize = std::fmax(stf(RS::PointSize), 0.0f) * Scale();
            f.pointMin = stf(RS::PointSizeMin) * Scale();
            f.pointMax = stf(RS::PointSizeMax) * Scale();
            f.pointSprite = st(RS::PointSpriteEnable) != 0;
            f.lit = st(RS::Lighting) != 0;
            // Only unlit draws use the point program; lit draws keep their lit program and the
            // fixed point size.
            f.scaledPoints = !f.lit && st(RS::PointScaleEnable) != 0;
            if (f.scaledPoints) {
                // The point program gets the raw size times the target's height, together with the
                // captured scale factors. Its clamp uses the already-scaled limits, with the
                // minimum kept at 0 or above.
                s.point.size = stf(RS::PointSize) * float(target.h);
                s.point.scale[0] = stf(RS::PointScaleA);
                s.point.scale[1] = stf(RS::PointScaleB);
                s.point.scale[2] = stf(RS::PointScaleC);
                s.point.clamp[0] = std::fmax(f.pointMin, 0.0f);
                s.point.clamp[1] = f.pointMax;
            }

            // Multiplied after the projection, depthFix turns each clip z into 2z − w, so depths
            // from 0 to w land on GL's −w to w.
            plat::Mat4 depthFix = plat::MatIdentity();
            depthFix(2, 2) = 2.0f;
            depthFix(3, 2) = -1.0f;
            plat::Mat4 proj = plat::MatMultiply(d.transforms[2], depthFix);
            // The first two transforms form the modelview, and the third, with depthFix applied,
            // the projection.
            plat::Mat4 mv = plat::MatMultiply(d.transforms[0], d.transforms[1]);
            std::memcpy(s.projection, proj.data(), sizeof s.projection);
            std::memcpy(s.modelView, mv.data(), sizeof s.modelView);

            if (f.lit) {
                LitBlock b{};
                std::memcpy(b.world, d.transforms[0].data(), sizeof b.world);
                plat::Mat4 inv;
                // A world matrix with no inverse falls back to identity normals.
                if (!plat::MatInverse(d.transforms[0], &inv)) inv = plat::MatIdentity();
                // The normal matrix is the transposed upper 3×3 of the world's inverse, stored row
                // by row.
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
                    // A light that is off gets type 0, which also selects the program through the
                    // key.
                    b.types[i] = d.lightOn[i] ? int(l.type) : 0;
                    b.pos[3 * i] = l.position.x, b.pos[3 * i + 1] = l.position.y, b.pos[3 * i + 2] = l.position.z;
                    b.dir[3 * i] = l.direction.x, b.dir[3 * i + 1] = l.direction.y, b.dir[3 * i + 2] = l.direction.z;
                    col(b.diffuse + 4 * i, l.diffuse);
                    col(b.ambient + 4 * i, l.ambient);
                    b.atten[4 * i] = l.attenuation0, b.atten[4 * i + 1] = l.attenuation1;
                    b.atten[4 * i + 2] = l.attenuation2, b.atten[4 * i + 3] = l.range;
                    // cone holds the cosines of the half angles, then the falloff.
                    b.cone[3 * i] = std::cos(l.theta * 0.5f), b.cone[3 * i + 1] = std::cos(l.phi * 0.5f);
                    b.cone[3 * i + 2] = l.falloff;
                }
                // Draws in a row with the same lights and material share a block.
                if (!litBlocks.empty() && std::memcmp(&litBlocks.back(), &b, sizeof b) == 0)
                    s.lit = int(litBlocks.size()) - 1;
                else {
                    // A new block is made for any change, even when an earlier block that is not
                    // adjacent matches.
                    litBlocks.push_back(b);
                    s.lit = int(litBlocks.size()) - 1;
                }
            }

            s.mode = Mode(c.type, c.primitiveCount, &s.count);
            s.stride = GLsizei(c.stride);
            s.fvf = d.fvf;
            // Buffer draws pass the offset in place of a pointer, which GL reads as an offset
            // while a buffer is bound, and start drawing from startVertex.
            if (c.buffer >= 0) {
                s.buffer = buffers[c.buffer];
                s.base = reinterpret_cast<const uint8_t*>(uintptr_t(c.bufferOffset));
                s.first = GLint(c.startVertex);
            } else {
                // Caller memory is copied into memory once per step, not per frame, so the step's
                // pointers point into the replay's own copies.
                memory.push_back(c.vertices);
                s.base = memory.back().data();
                if (c.indexed) {
                    memory.push_back(c.indices);
                    s.indices = memory.back().data();
                    s.indexType = c.indexFormat == IndexFormat::U16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
                    s.minIndex = c.minIndex;
                    // This is the highest index the draw may reach: minIndex 10 with 4 vertices
                    // gives 13, and a vertex count of 0 gives minIndex itself.
                    s.maxIndex = c.minIndex + (c.vertexCount ? c.vertexCount - 1 : 0);
                }
            }
        }
        steps.push_back(std::move(s));
    }
}


}  // namespace plat::gfx::capture
