#include "tests/support/CountingDevice.h"

#include "platform/gfx/Gfx.h"

namespace harness {

namespace gfx = plat::gfx;

namespace {

gfx::SystemFactory g_inner = nullptr;
std::function<void()> g_hook;
int g_presents = 0;
bool g_capture = false;
std::vector<uint32_t> g_lastFrame;

class Device final : public gfx::Device {
public:
    explicit Device(gfx::Device* inner) : m(inner) {}
    ~Device() override { m->Release(); }

    gfx::Result Clear(uint32_t f, gfx::Argb c, float z, uint32_t s) override { return m->Clear(f, c, z, s); }
    gfx::Result BeginScene() override { return m->BeginScene(); }
    gfx::Result EndScene() override { return m->EndScene(); }
    gfx::Result Present() override {
        if (g_capture) {
            int w = 0, h = 0;
            if (gfx::Failed(m->ReadBackBuffer(&w, &h, &g_lastFrame))) g_lastFrame.clear();
        }
        const gfx::Result r = m->Present();
        ++g_presents;
        if (g_hook) g_hook();
        return r;
    }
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
        return m->DrawPrimitive(t, start, count);
    }
    gfx::Result DrawPrimitiveUP(gfx::PrimitiveType t, uint32_t count, const void* v, uint32_t stride) override {
        return m->DrawPrimitiveUP(t, count, v, stride);
    }
    gfx::Result DrawIndexedPrimitiveUP(gfx::PrimitiveType t, uint32_t minIndex, uint32_t vertexCount, uint32_t count,
                                       const void* indices, gfx::IndexFormat format, const void* v,
                                       uint32_t stride) override {
        return m->DrawIndexedPrimitiveUP(t, minIndex, vertexCount, count, indices, format, v, stride);
    }
    gfx::Result CreateFont(int height, int weight, const char* face, gfx::Font** out) override {
        return m->CreateFont(height, weight, face, out);
    }
    gfx::Result CreateSprite(gfx::Sprite** out) override { return m->CreateSprite(out); }
    gfx::Result ReadBackBuffer(int* w, int* h, std::vector<uint32_t>* p) override { return m->ReadBackBuffer(w, h, p); }
    gfx::Result ReadWindow(int* w, int* h, std::vector<uint32_t>* p) override { return m->ReadWindow(w, h, p); }

private:
    gfx::Device* m;
};

class System final : public gfx::System {
public:
    explicit System(gfx::System* inner) : m(inner) {}
    ~System() override { m->Release(); }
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

void InstallPresentHook(std::function<void()> hook) {
    g_hook = std::move(hook);
    g_presents = 0;
    g_inner = gfx::SetSystemFactory(&MakeSystem);
}

void UninstallPresentHook() {
    gfx::SetSystemFactory(g_inner);
    g_inner = nullptr;
    g_hook = nullptr;
    g_capture = false;
    g_lastFrame.clear();
}

int PresentCount() { return g_presents; }
void CaptureFrames(bool on) { g_capture = on; }
const std::vector<uint32_t>& LastFrame() { return g_lastFrame; }

}  // namespace harness
