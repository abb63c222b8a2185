// Drawing the sample warehouse at 1024 x 768 on the offscreen GL path (the
// game's RenderLevel inside its frame) beside a minimal GL program that draws
// the same triangles with the same textures, lit by the same three lights,
// into a frame buffer it then shows.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render/Direct3D.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Offscreen.h"
#include "world/LevelManager.h"

namespace {

namespace gfx = plat::gfx;

// Eye and target of the one fixed camera that both benchmarks use.
const Vec3 kEye(-10, 5, 26), kAt(30, 1, -24);

struct Scene {
    bool ok = false;
    // Works in a fresh temp folder whose Visuals folder holds a link to each file in the run
    // directory's Visuals; errors go to ec and are ignored.
    Scene() {
        char tmpl[] = "/tmp/krv_bench_level_XXXXXX";
        if (!mkdtemp(tmpl)) return;
        std::filesystem::current_path(tmpl);
        std::filesystem::create_directories("Visuals");
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(std::string(KRV_RUN_DIR) + "/Visuals", ec))
            std::filesystem::create_symlink(e.path(), "Visuals/" + e.path().filename().string(), ec);
        std::string why;
        // Install runs even when the window failed to open; ok stays false then, and Init is
        // skipped.
        ok = gfx::offscreen::Open(1024, 768, &why);
        if (!ok) std::fprintf(stderr, "no GL window: %s\n", why.c_str());
        gfx::offscreen::Install();
        ok = ok && CDirect3D::GetInstance()->Init(nullptr, false, 1024, 768);
        if (!ok) return;
        CLevelManager* level = CLevelManager::GetInstance();
        // Both files go through LoadLevel in this order; ok then rests only on the renderer having
        // a level vertex buffer.
        level->LoadLevel("Visuals\\collisionwarehouse.rtg");
        level->LoadLevel("Visuals\\warehouse.rtg");
        ok = CDirect3D::Get()->GetLevelVertexBuffer() != nullptr;
    }
};

// Built on first use, so whichever benchmark runs first pays for the loading and the other reuses
// it.
Scene& TheScene() {
    static Scene scene;
    return scene;
}

// Shared by both benchmarks so they draw the same view; the minimal one adds a depth correction
// below.
plat::Mat4 Projection() { return plat::MatPerspectiveFovLH(0.6981317f, 1.5f, 0.25f, 10000.0f); }
plat::Mat4 View() { return plat::MatLookAtLH(kEye, kAt, Vec3(0, 1, 0)); }

void BM_LevelFrame(benchmark::State& state) {
    if (!TheScene().ok) return state.SkipWithError("no GL or no level");
    CDirect3D* r = CDirect3D::Get();
    gfx::Device* d = r->GetDevice();
    for (auto _ : state) {
        // The clear colour 30, 30, 60 matches the glClearColor in the minimal program.
        r->BeginFrame(30, 30, 60);
        d->SetTransform(gfx::TransformKind::Projection, Projection());
        d->SetTransform(gfx::TransformKind::View, View());
        r->RenderLevel();
        r->EndFrame();
    }
    state.counters["triangles"] = CLevelManager::Get()->GetTotalPolygons();
}
// UseRealTime reports wall time, which includes waiting on the GPU, and MinTime keeps each run
// going for at least two seconds.
BENCHMARK(BM_LevelFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// Fixed-function GL: one vertex buffer, one texture per material, three
// lights with the renderer's parameters, vertex colours as the diffuse
// material, a triangle range per object.
void BM_MinimalGlLevelFrame(benchmark::State& state) {
    if (!TheScene().ok) return state.SkipWithError("no GL or no level");
    CDirect3D* r = CDirect3D::Get();
    const CLevelManager* level = CLevelManager::Get();
    auto* window = static_cast<SDL_Window*>(gfx::offscreen::Window());
    r->GetDevice()->Clear(gfx::kClearTarget, 0, 1, 0);  // its context current

    GLuint fbo, colour, depth, vbo;
    glGenFramebuffers(1, &fbo);
    glGenTextures(1, &colour);
    glBindTexture(GL_TEXTURE_2D, colour);
    // Allocates the colour target only; the null pointer uploads no data.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1024, 768, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, 1024, 768);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);

    const int total = level->GetTotalPolygons();
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    // 120 bytes per triangle: three vertices of the 40-byte layout set up in the loop.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(total) * 120, r->GetLevelVertices(), GL_STATIC_DRAW);

    // The same image files, decoded and uploaded as the device does.
    std::vector<GLuint> textures(size_t(level->GetMaterialCount()), 0);
    // An entry stays 0 when its image fails to decode; a material with no texture entry reads
    // Visuals/none.
    for (int i = 0; i < level->GetMaterialCount(); ++i) {
        const TextureEntry* e = r->GetTextureEntry(level->GetMaterials()[i].nTexture);
        std::ifstream in(std::string("Visuals/") + (e ? e->szName : "none"), std::ios::binary);
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        gfx::Image img;
        std::string why;
        if (!gfx::DecodeImage(bytes.data(), bytes.size(), &img, &why)) continue;
        glGenTextures(1, &textures[size_t(i)]);
        glBindTexture(GL_TEXTURE_2D, textures[size_t(i)]);
        // Without mipmaps, a texture is complete only if its filters use none, hence NEAREST and a
        // max level of 0.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        // GL_BGRA with the reversed 8_8_8_8 type reads each pixel as one 32-bit 0xAARRGGBB word.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img.width, img.height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                     img.pixels.data());
    }

    // Clip z from -w to w: z' = 2z - w.
    plat::Mat4 depthFix = plat::MatIdentity();
    // Column 2 becomes twice itself minus column 3, so a z of 0 lands on -w and a z of w lands on
    // w.
    depthFix(2, 2) = 2.0f;
    depthFix(3, 2) = -1.0f;
    const plat::Mat4 proj = plat::MatMultiply(Projection(), depthFix);
    const plat::Mat4 view = View();
    // Fixed-function path: no shader program is bound.
    glUseProgram(0);
    for (auto _ : state) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, 1024, 768);
        glDepthMask(GL_TRUE);
        glClearColor(30 / 255.0f, 30 / 255.0f, 60 / 255.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDisable(GL_BLEND);
        // With clockwise as front, culling GL_FRONT drops clockwise-wound triangles and keeps
        // counter-clockwise ones.
        glFrontFace(GL_CW);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(proj.data());
        glMatrixMode(GL_MODELVIEW);
        // The view is loaded before the lights are set, since GL transforms each light position by
        // the modelview current at glLightfv.
        glLoadMatrixf(view.data());
        glEnable(GL_LIGHTING);
        const GLfloat global[4] = {10 / 255.0f, 10 / 255.0f, 31 / 255.0f, 1};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
        for (int i = 0; i < 3; ++i) {
            const gfx::Light& l = r->GetLight(i);
            const GLenum n = GLenum(GL_LIGHT0 + i);
            // A w of 1 makes every light positional.
            const GLfloat pos[4] = {l.position.x, l.position.y, l.position.z, 1};
            const GLfloat dir[3] = {l.direction.x, l.direction.y, l.direction.z};
            const GLfloat diffuse[4] = {l.diffuse.r, l.diffuse.g, l.diffuse.b, 1};
            const GLfloat ambient[4] = {l.ambient.r, l.ambient.g, l.ambient.b, 1};
            glEnable(n);
            glLightfv(n, GL_POSITION, pos);
            glLightfv(n, GL_DIFFUSE, diffuse);
            glLightfv(n, GL_AMBIENT, ambient);
            // Only constant attenuation is set; linear and quadratic keep GL's defaults.
            glLightf(n, GL_CONSTANT_ATTENUATION, l.attenuation0);
            if (l.type == gfx::LightType::Spot) {
                glLightfv(n, GL_SPOT_DIRECTION, dir);
                // GL's cutoff is a half-angle in degrees, so half of phi is turned from radians
                // into degrees and capped at 90, the widest cone GL takes below 180.
                glLightf(n, GL_SPOT_CUTOFF, std::fmin(90.0f, l.phi * 0.5f * 57.29578f));
            } else {
                // 180 is GL's value for a light that shines in all directions.
                glLightf(n, GL_SPOT_CUTOFF, 180.0f);
            }
        }
        glEnable(GL_COLOR_MATERIAL);
        // Vertex colours feed the diffuse material while ambient is set to one; MODULATE then
        // multiplies the lit colour by the texel.
        glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
        const GLfloat one[4] = {1, 1, 1, 1};
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, one);
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        // Each 40-byte vertex holds position at 0, normal at 12, four colour bytes at 24 and
        // texture coordinates at 32; bytes 28 to 31 are not read.
        glVertexPointer(3, GL_FLOAT, 40, reinterpret_cast<const void*>(0));
        glNormalPointer(GL_FLOAT, 40, reinterpret_cast<const void*>(12));
        // A size of GL_BGRA takes the colour bytes in blue, green, red, alpha order.
        glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, 40, reinterpret_cast<const void*>(24));
        glTexCoordPointer(2, GL_FLOAT, 40, reinterpret_cast<const void*>(32));
        GLint start = 0;
        // Starting at ~0u makes the first object bind its texture unless its name happens to equal
        // that value; later objects rebind only when the texture changes.
        GLuint bound = ~0u;
        for (int j = 0; j < level->GetObjectCount(); ++j) {
            const LevelObject& o = level->GetObjects()[j];
            const GLuint t = textures[size_t(o.nMaterial)];
            if (t != bound) glBindTexture(GL_TEXTURE_2D, bound = t);
            // start counts triangles, but the draw takes a vertex index: objects of 10 and then 4
            // triangles draw vertices 0 to 29, then 12 vertices from 30. This relies on each
            // object's triangles following the previous object's in the buffer.
            glDrawArrays(GL_TRIANGLES, start * 3, o.nPolygons * 3);
            start += o.nPolygons;
        }
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glDisable(GL_LIGHTING);
        glDisable(GL_CULL_FACE);
        // Copies the off-screen frame to the window's framebuffer and swaps, so each frame is
        // shown as well as drawn.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glBlitFramebuffer(0, 0, 1024, 768, 0, 0, 1024, 768, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        SDL_GL_SwapWindow(window);
    }
    // Rebinds the default framebuffer before freeing the objects this benchmark made.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (GLuint t : textures)
        if (t) glDeleteTextures(1, &t);
    glDeleteBuffers(1, &vbo);
    glDeleteTextures(1, &colour);
    glDeleteRenderbuffers(1, &depth);
    glDeleteFramebuffers(1, &fbo);
    state.counters["triangles"] = total;
}
BENCHMARK(BM_MinimalGlLevelFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
