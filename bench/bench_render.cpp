// Frame cost of the renderer at 1024 x 768 on the offscreen GL path (fire,
// a burst, a screen of images and text) beside a minimal GL program that
// draws the same triangles and points; texture loading per megapixel.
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
#include <string>

#include "render/Bitmap.h"
#include "render/Direct3D.h"
#include "render/ParticleManager.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Offscreen.h"
#include "platform/crt/Rand.h"

namespace {

namespace gfx = plat::gfx;

// Appends the n low bytes of v, lowest first, so Put(b, 0x0A0B0C, 3) pushes 0x0C, 0x0B, 0x0A; any
// bytes above n are dropped.
void Put(std::vector<uint8_t>& b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// Builds an uncompressed 24-bit BMP in memory: a 14-byte file header and a 40-byte info header (54
// bytes together, so pixels start at offset 54), then the padded pixel rows.
std::vector<uint8_t> Bmp(int w, int h, uint32_t (*pixel)(int, int)) {
    std::vector<uint8_t> b = {'B', 'M'};
    // Each row is rounded up to a multiple of four bytes: w = 1 gives 3 bytes padded to 4, while w
    // = 32 gives 96 and w = 1024 gives 3072 with no padding.
    uint32_t row = uint32_t((w * 3 + 3) / 4 * 4);
    // File size (54 + row * h), the reserved zero, the pixel offset 54 and the info header size
    // 40.
    Put(b, 54 + row * uint32_t(h), 4); Put(b, 0, 4); Put(b, 54, 4); Put(b, 40, 4);
    // A positive height means rows are stored bottom-up; one plane and 24 bits per pixel.
    Put(b, uint32_t(w), 4); Put(b, uint32_t(h), 4); Put(b, 1, 2); Put(b, 24, 2);
    // Compression (none), image size, both resolutions and both palette counts are all zero.
    for (int i = 0; i < 6; ++i) Put(b, 0, 4);
    // Rows go out from y = h - 1 down to 0 because of the positive height, so pixel(x, 0) ends up
    // on the image's top row.
    for (int y = h - 1; y >= 0; --y) {
        // Three low bytes of 0xRRGGBB, lowest first, give blue, green, red: the order BMP expects.
        for (int x = 0; x < w; ++x) Put(b, pixel(x, y), 3);
        for (uint32_t k = uint32_t(w) * 3; k < row; ++k) b.push_back(0);
    }
    return b;
}

// Uncompressed true-colour TGA (image type 2): twelve header bytes of zeros and the type, then
// width, height, depth and descriptor make up the 18-byte header.
std::vector<uint8_t> Tga(int w, int h, uint32_t (*pixel)(int, int)) {
    std::vector<uint8_t> b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Descriptor 0x28 sets the top-left origin bit (0x20) and 8 alpha bits, which is why rows go
    // out top first below.
    Put(b, uint32_t(w), 2); Put(b, uint32_t(h), 2); b.push_back(32); b.push_back(0x28);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) Put(b, pixel(x, y) | 0xFF000000u, 4);
    return b;
}

// Writes the whole buffer in binary, replacing any file already at that path.
void Write(const std::string& path, const std::vector<uint8_t>& b) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Red from x, green from y, blue from x xor y, each masked to 8 bits, so the pattern repeats every
// 256 pixels: (300, 10) gives red 44, green 10.
uint32_t Gradient(int x, int y) { return uint32_t(x & 0xFF) << 16 | uint32_t(y & 0xFF) << 8 | uint32_t((x ^ y) & 0xFF); }
// A grey disc for the 32 x 32 images, centred at 15.5: near the centre c is about 243; at distance
// 16 or more it is 0.
uint32_t Blob(int x, int y) {
    float dx = float(x) - 15.5f, dy = float(y) - 15.5f;
    uint32_t c = uint32_t(std::fmax(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy) / 16.0f) * 255);
    return c << 16 | c << 8 | c;
}
// A 4-pixel strip across the top, then the left half (x < 64 of 128) and the right half in two
// other colours.
uint32_t Button(int x, int y) { return (y < 4) ? 0xFF00FFu : (x < 64 ? 0xE0A020u : 0x2080E0u); }

// The run folder with every image the scene needs, made once.
struct Scene {
    // The mkdtemp folder, which also becomes the process's working directory.
    std::string dir;
    // True only when the GL window opened and the renderer initialised; every benchmark skips
    // otherwise.
    bool ok = false;
    // Changes the current directory into the new folder, so every relative path below and in the
    // benchmarks resolves there.
    Scene() {
        char tmpl[] = "/tmp/krv_bench_XXXXXX";
        // mkdtemp fills in the XXXXXX in place; on failure ok stays false.
        if (!mkdtemp(tmpl)) return;
        dir = tmpl;
        std::filesystem::current_path(dir);
        std::filesystem::create_directories("Visuals");
        Write("Visuals/error.bmp", Bmp(8, 8, Gradient));
        // Each of these four files gets the same 32 x 32 blob.
        for (const char* n : {"QZ_particle.bmp", "QZ_smoke.bmp", "QZ_water.bmp", "QZ_spark.bmp"})
            Write(std::string("Visuals/") + n, Bmp(32, 32, Blob));
        Write("Visuals/back.bmp", Bmp(1024, 768, Gradient));
        Write("Visuals/button.bmp", Bmp(128, 64, Button));
        // The four load files are 1024 x 1024 = 1,048,576 pixels each, which is the 1.048576
        // megapixels counted in BM_TextureLoad.
        Write("load.bmp", Bmp(1024, 1024, Gradient));
        Write("load.tga", Tga(1024, 1024, Gradient));
        // Opaque ARGB pixels of the same gradient for the JPEG and PNG encoders.
        std::vector<uint32_t> pixels;
        for (int y = 0; y < 1024; ++y)
            for (int x = 0; x < 1024; ++x) pixels.push_back(0xFF000000u | Gradient(x, y));
        Write("load.jpg", gfx::offscreen::EncodeJpeg(1024, 1024, pixels, 90));
        Write("load.png", gfx::offscreen::EncodePng(1024, 1024, pixels));
        std::string why;
        ok = gfx::offscreen::Open(1024, 768, &why);
        if (!ok) std::fprintf(stderr, "no GL window: %s\n", why.c_str());
        gfx::offscreen::Install();
        // The renderer is initialised only if the window opened, so ok needs both steps to
        // succeed.
        ok = ok && CDirect3D::GetInstance()->Init(nullptr, false, 1024, 768);
    }
};

// A function-local static: the scene is built once, by whichever benchmark runs first, and shared
// by the rest.
Scene& TheScene() {
    static Scene scene;
    return scene;
}

// Eight lines drawn as text in BM_RendererFrame; BM_MinimalGlFrame draws one quad per non-space
// character of them.
const char* const kLines[] = {
    "Player one: Sarn   Wins 12   Losses 3",  "Player two: Kelv   Wins 9    Losses 7",
    "Chat: ready when you are",               "Chat: host is starting the battle",
    "Fatigue 0.73   Head 100   Torso 86",     "Left arm 54   Right arm 100   Legs 91",
    "Camera: Combat   Stance: on",            "Network: host   Ping 1 ms",
};
// Six per row over four rows: the last row starts at y = 420 + 3 * 80 = 660 and ends at 724,
// inside 768.
constexpr int kButtons = 24;

// The same projection and view are rebuilt by hand in BM_MinimalGlFrame so both benchmarks look at
// the same spot.
void Camera(gfx::Device* d) {
    d->SetTransform(gfx::TransformKind::Projection, plat::MatPerspectiveFovLH(0.6981317f, 1.5f, 0.25f, 10000.0f));
    d->SetTransform(gfx::TransformKind::View, plat::MatLookAtLH(plat::Vec3(-27, 6, 5), plat::Vec3(-27, 5, 15),
                                                                plat::Vec3(0, 1, 0)));
    d->SetTransform(gfx::TransformKind::World, plat::MatIdentity());
}

void BM_RendererFrame(benchmark::State& state) {
    Scene& scene = TheScene();
    if (!scene.ok) {
        state.SkipWithError("no GL");
        return;
    }
    CDirect3D* r = CDirect3D::GetInstance();
    // A fixed seed so the random sequence from this generator is the same every run.
    plat::SRand(1);
    CParticleManager* particles = CParticleManager::GetInstance();
    particles->Init();
    CBitmapMgr* images = CBitmapMgr::GetInstance();
    int back = images->Load("Visuals/back.bmp");
    int button = images->Load("Visuals/button.bmp");
    int frame = 0;
    for (auto _ : state) {
        particles->Update();
        // A burst on frames 0, 8, 16 and so on, near the camera's look-at point (-27, 5, 15).
        if (frame++ % 8 == 0) particles->SpawnBurst(-26, 5, 14);
        r->BeginFrame(30, 30, 60);
        // The background is drawn before Camera sets the 3D transforms for the particles.
        images->Draw(back, 0, 0, 255, nullptr);
        Camera(r->GetDevice());
        particles->Render();
        // The same 6-by-4 button grid that the raw GL benchmark draws.
        for (int i = 0; i < kButtons; ++i) images->Draw(button, 32 + (i % 6) * 160, 420 + (i / 6) * 80, 200, nullptr);
        for (int i = 0; i < 8; ++i) r->DrawText(kLines[i], 40, 40 + i * 28, 0xFFFFFFFF, i % 2 == 1);
        r->EndFrame();
    }
    images->ReleaseAll();
    CBitmapMgr::Release();
    particles->Shutdown();
    CParticleManager::Release();
}
BENCHMARK(BM_RendererFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The same work as raw GL: a full-screen quad, the button quads, one quad per
// glyph, 300 additive point sprites, then the blit into the window and swap.
void BM_MinimalGlFrame(benchmark::State& state) {
    Scene& scene = TheScene();
    if (!scene.ok) {
        state.SkipWithError("no GL");
        return;
    }
    auto* window = static_cast<SDL_Window*>(gfx::offscreen::Window());
    CDirect3D::GetInstance()->GetDevice()->Clear(gfx::kClearTarget, 0, 1, 0);  // context current
    GLuint fbo, colour, depth, tex[3];
    glGenFramebuffers(1, &fbo);
    glGenTextures(1, &colour);
    glBindTexture(GL_TEXTURE_2D, colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1024, 768, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, 1024, 768);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    glGenTextures(3, tex);
    const int sizes[3][2] = {{1024, 768}, {128, 64}, {512, 512}};
    for (int i = 0; i < 3; ++i) {
        std::vector<uint32_t> px(size_t(sizes[i][0]) * size_t(sizes[i][1]), 0xFF808080u);
        glBindTexture(GL_TEXTURE_2D, tex[i]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, sizes[i][0], sizes[i][1], 0, GL_BGRA, GL_UNSIGNED_BYTE, px.data());
    }
    int glyphs = 0;
    for (const char* l : kLines)
        for (const char* c = l; *c; ++c) glyphs += *c != ' ';
    std::vector<float> points;
    for (int i = 0; i < 300; ++i) {
        points.push_back(-27.0f + float(i % 17) * 0.05f);
        points.push_back(5.0f + float(i % 13) * 0.05f);
        points.push_back(15.0f + float(i % 7) * 0.05f);
    }
    plat::Mat4 proj = plat::MatPerspectiveFovLH(0.6981317f, 1.5f, 0.25f, 10000.0f);
    plat::Mat4 view = plat::MatLookAtLH(plat::Vec3(-27, 6, 5), plat::Vec3(-27, 5, 15), plat::Vec3(0, 1, 0));
    // One quad with texture coordinates 0 to 1; with the ortho projection used here, y grows
    // downward.
    auto quad = [](float x, float y, float w, float h) {
        glTexCoord2f(0, 0); glVertex2f(x, y);
        glTexCoord2f(1, 0); glVertex2f(x + w, y);
        glTexCoord2f(1, 1); glVertex2f(x + w, y + h);
        glTexCoord2f(0, 1); glVertex2f(x, y + h);
    };
    // Program 0 selects the fixed-function pipeline that the immediate-mode calls below rely on.
    glUseProgram(0);
    for (auto _ : state) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, 1024, 768);
        glDepthMask(GL_TRUE);
        glClearColor(0.1f, 0.1f, 0.2f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Top is 0 and bottom 768, so coordinates match screen pixels with y down.
        glOrtho(0, 1024, 768, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColor4f(1, 1, 1, 1);
        glBindTexture(GL_TEXTURE_2D, tex[0]);
        glBegin(GL_QUADS);
        quad(0, 0, 1024, 768);
        glEnd();
        // Points.
        glEnable(GL_DEPTH_TEST);
        // Depth is tested against the background but not written, so the additive points never
        // hide one another.
        glDepthMask(GL_FALSE);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(proj.data());
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(view.data());
        glBlendFunc(GL_ONE, GL_ONE);
        glEnable(GL_POINT_SPRITE);
        glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, GL_TRUE);
        GLfloat att[3] = {0, 0.8f, 0.2f};
        // Point size is divided by sqrt(0.8 d + 0.2 d squared) for eye distance d, then capped at
        // 64 pixels.
        glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, att);
        glPointParameterf(GL_POINT_SIZE_MAX, 64.0f);
        glBindTexture(GL_TEXTURE_2D, tex[2]);
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, points.data());
        // Base sizes of 230.4 and 460.8 pixels before attenuation: the first 100 points are the
        // fire, the next 200 the burst.
        glPointSize(0.3f * 768);  // the fire
        glDrawArrays(GL_POINTS, 0, 100);
        glPointSize(0.6f * 768);  // the burst
        glDrawArrays(GL_POINTS, 100, 200);
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisable(GL_POINT_SPRITE);
        // Buttons and glyphs.
        glDisable(GL_DEPTH_TEST);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 1024, 768, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBindTexture(GL_TEXTURE_2D, tex[1]);
        for (int i = 0; i < kButtons; ++i) {
            glBegin(GL_QUADS);
            quad(float(32 + (i % 6) * 160), float(420 + (i / 6) * 80), 128, 64);
            glEnd();
        }
        glBindTexture(GL_TEXTURE_2D, tex[2]);
        glBegin(GL_QUADS);
        // Glyphs are laid out 40 to a row, 11 pixels apart, with rows 28 pixels apart as
        // DrawText's lines are.
        for (int g = 0; g < glyphs; ++g) quad(float(40 + (g % 40) * 11), float(40 + (g / 40) * 28), 10, 16);
        glEnd();
        // The offscreen colour is copied to the window's framebuffer before the swap, so the frame
        // includes that blit.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glBlitFramebuffer(0, 0, 1024, 768, 0, 0, 1024, 768, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        SDL_GL_SwapWindow(window);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteTextures(3, tex);
    glDeleteTextures(1, &colour);
    glDeleteRenderbuffers(1, &depth);
    glDeleteFramebuffers(1, &fbo);
}
BENCHMARK(BM_MinimalGlFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_TextureLoad(benchmark::State& state, const char* file) {
    Scene& scene = TheScene();
    if (!scene.ok) {
        state.SkipWithError("no GL");
        return;
    }
    gfx::Device* d = CDirect3D::GetInstance()->GetDevice();
    for (auto _ : state) {
        gfx::Texture* t = nullptr;
        gfx::ImageInfo info;
        // Stops at the first failure instead of reporting the same error every iteration.
        if (gfx::Failed(gfx::CreateTextureFromFileEx(d, file, 0xFFFF00FF, &info, &t))) {
            state.SkipWithError("load failed");
            break;
        }
        // Each texture is released inside the loop so repeated loads do not pile up.
        t->Release();
    }
    // One megapixel per iteration: the time per iteration is the time per megapixel.
    state.counters["megapixels"] = benchmark::Counter(1.048576, benchmark::Counter::kIsIterationInvariantRate);
}
// Each capture registers as BM_TextureLoad/<format> and loads its file from the scene's working
// directory.
BENCHMARK_CAPTURE(BM_TextureLoad, jpeg, "load.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TextureLoad, png, "load.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TextureLoad, bmp, "load.bmp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TextureLoad, tga, "load.tga")->Unit(benchmark::kMillisecond);

}  // namespace
