/*
 * Puts a wrapping gfx::System in place of the installed factory. Its devices, sprites and fonts
 * forward each call to the wrapped object and Release that object when they are destroyed. All
 * wrappers read one set of file-level flags: g_drawing decides whether clears, draws and presents
 * reach the inner object, and g_capture decides whether Present first reads the back buffer into
 * g_lastFrame. Every Present, drawn or not, bumps the count and runs the hook. Only systems made
 * through MakeSystem are wrapped, so InstallPresentHook has to come before the game creates its
 * system; UninstallPresentHook hands the saved factory back and resets the flags.
 */
#include "tests/support/CountingDevice.h"

#include "platform/gfx/Gfx.h"

namespace harness {

namespace gfx = plat::gfx;

namespace {

// The factory that was installed before this one; when it is null, MakeSystem falls back to the GL
// system.
gfx::SystemFactory g_inner = nullptr;
std::function<void()> g_hook;
int g_presents = 0;
bool g_capture = false;
bool g_drawing = true;
std::vector<uint32_t> g_lastFrame;

// Sprites and fonts draw through objects of their own: wrapped, so that
// undrawn frames skip their draws too.
class Sprite final : public gfx::Sprite {
public:
    explicit Sprite(gfx::Sprite* inner) : m(inner) {}
    ~Sprite() override { m->Release(); }
    // Skipped calls report kOk, so the game carries on as if they had drawn.
    gfx::Result Begin(uint32_t flags) override { return g_drawing ? m->Begin(flags) : gfx::kOk; }
    gfx::Result Draw(gfx::Texture* t, const gfx::Rect* source, const plat::Vec3* centre, const plat::Vec3* position,
                     gfx::Argb colour) override {
        return g_drawing ? m->Draw(t, source, centre, position, colour) : gfx::kOk;
    }
    gfx::Result End() override { return g_drawing ? m->End() : gfx::kOk; }

private:
    gfx::Sprite* m;
};

class Font final : public gfx::Font {
public:
    explicit Font(gfx::Font* inner) : m(inner) {}
    ~Font() override { m->Release(); }
    int DrawText(const char* text, int count, const gfx::Rect& rect, uint32_t format, gfx::Argb colour) override {
        // An undrawn text gives 0 as its DrawText result.
        return g_drawing ? m->DrawText(text, count, rect, format, colour) : 0;
    }
    std::string FaceFile() const override { return m->FaceFile(); }

private:
    gfx::Font* m;
};


class Device final : public gfx::Device {
public:
    explicit Device(gfx::Device* inner) : m(inner) {}
    ~Device() override { m->Release(); }

    gfx::Result Clear(uint32_t f, gfx::Argb c, float z, uint32_t s) override {
        return g_drawing ? m->Clear(f, c, z, s) : gfx::kOk;
    }
    // Scene brackets are never skipped, only what is drawn between them.
    gfx::Result BeginScene() override { return m->BeginScene(); }
    gfx::Result EndScene() override { return m->EndScene(); }
    gfx::Result Present() override {
        // The read comes before Present, and an undrawn frame leaves g_lastFrame empty rather than
        // holding the previous picture.
        if (g_capture) {
            int w = 0, h = 0;
            if (!g_drawing || gfx::Failed(m->ReadBackBuffer(&w, &h, &g_lastFrame))) g_lastFrame.clear();
        }
        const gfx::Result r = g_drawing ? m->Present() : gfx::kOk;
        // Counted and hooked even when nothing is drawn, so the hook still sees every present of
        // an undrawn run.
        ++g_presents;
        if (g_hook) g_hook();
        return r;
    }
    // State, transforms, lights, materials, textures and buffers always pass through, so turning
    // drawing back on finds the device exactly as the game set it up.
    gfx::Result SetTransform(gfx::TransformKind k, const plat::Mat4& x) override { return m->SetTransform(k, x); }
    gfx::Result GetTransform(gfx::TransformKind k, plat::Mat4* x) override { return m->GetTransform(k, x); }
    gfx::Result SetRenderState(gfx::RenderState s, uint32_t v) override { return m->SetRenderState(s, v); }
    uint32_t GetRenderState(gfx::RenderState s) override { return m->GetRenderState(s); }
    gfx::Result SetLight(int i, const gfx::Light& l) override { return m->SetLight(i, l); }
    gfx::Result LightEnable(int i, bool e) override { return m->LightEnable(i, e); }
    gfx::Result SetMaterial(const gfx::Material& x) override { return m->SetMaterial(x); }
    gfx::Result SetTexture(int stage, gfx::Texture* t) override { return m->SetTexture(stage, t); }
    gfx::Result CreateTexture(int w, int h, const uint32_t* p, gfx::Texture** out) override {
        return m->CreateTexture(w, h, p, out);
    }
    gfx::Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, gfx::Pool pool,
                                   gfx::VertexBuffer** out) override {
        return m->CreateVertexBuffer(length, usage, fvf, pool, out);
    }
    gfx::Result SetStreamSource(int stream, gfx::VertexBuffer* b, uint32_t offset, uint32_t stride) override {
        return m->SetStreamSource(stream, b, offset, stride);
    }
    gfx::Result SetFVF(uint32_t fvf) override { return m->SetFVF(fvf); }
    gfx::Result DrawPrimitive(gfx::PrimitiveType t, uint32_t start, uint32_t count) override {
        return g_drawing ? m->DrawPrimitive(t, start, count) : gfx::kOk;
    }
    gfx::Result DrawPrimitiveUP(gfx::PrimitiveType t, uint32_t count, const void* v, uint32_t stride) override {
        return g_drawing ? m->DrawPrimitiveUP(t, count, v, stride) : gfx::kOk;
    }
    gfx::Result DrawIndexedPrimitiveUP(gfx::PrimitiveType t, uint32_t minIndex, uint32_t vertexCount, uint32_t count,
                                       const void* indices, gfx::IndexFormat format, const void* v,
                                       uint32_t stride) override {
        return g_drawing ? m->DrawIndexedPrimitiveUP(t, minIndex, vertexCount, count, indices, format, v, stride)
                         : gfx::kOk;
    }
    // The wrapper is made only when the inner call gave kOk and an object; otherwise *out is null,
    // while the inner result is still returned.
    gfx::Result CreateFont(int height, int weight, const char* face, gfx::Font** out) override {
        gfx::Font* inner = nullptr;
        const gfx::Result r = m->CreateFont(height, weight, face, &inner);
        *out = (r == gfx::kOk && inner) ? new Font(inner) : nullptr;
        return r;
    }
    gfx::Result CreateSprite(gfx::Sprite** out) override {
        gfx::Sprite* inner = nullptr;
        const gfx::Result r = m->CreateSprite(&inner);
        *out = (r == gfx::kOk && inner) ? new Sprite(inner) : nullptr;
        return r;
    }
    gfx::Result ReadBackBuffer(int* w, int* h, std::vector<uint32_t>* p) override { return m->ReadBackBuffer(w, h, p); }
    gfx::Result ReadWindow(int* w, int* h, std::vector<uint32_t>* p) override { return m->ReadWindow(w, h, p); }

private:
    gfx::Device* m;
};

class System final : public gfx::System {
public:
    explicit System(gfx::System* inner) : m(inner) {}
    ~System() override { m->Release(); }
    // Same shape as CreateFont: only a device made through this wrapper has its Present counted
    // and hooked.
    gfx::Result CreateDevice(const gfx::PresentParameters& params, gfx::Device** out) override {
        gfx::Device* inner = nullptr;
        const gfx::Result r = m->CreateDevice(params, &inner);
        *out = (r == gfx::kOk && inner) ? new Device(inner) : nullptr;
        return r;
    }

private:
    gfx::System* m;
};

gfx::System* MakeSystem(uint32_t sdkVersion) {
    gfx::System* inner = g_inner ? g_inner(sdkVersion) : gfx::CreateGlSystem();
    return inner ? new System(inner) : nullptr;
}

}  // namespace

// Resets the count and turns drawing on, but leaves g_capture as it was. SetSystemFactory returns
// the previous factory, which is kept for MakeSystem and for Uninstall.
void InstallPresentHook(std::function<void()> hook) {
    g_hook = std::move(hook);
    g_presents = 0;
    g_drawing = true;
    g_inner = gfx::SetSystemFactory(&MakeSystem);
}

// Restores the saved factory and returns the flags to their start: no hook, no capture, drawing
// on, no frame. The present count is left as it is.
void UninstallPresentHook() {
    gfx::SetSystemFactory(g_inner);
    g_inner = nullptr;
    g_hook = nullptr;
    g_capture = false;
    g_drawing = true;
    g_lastFrame.clear();
}

int PresentCount() { return g_presents; }
void CaptureFrames(bool on) { g_capture = on; }
void DrawFrames(bool on) { g_drawing = on; }
bool DrawingFrames() { return g_drawing; }
const std::vector<uint32_t>& LastFrame() { return g_lastFrame; }

}  // namespace harness
