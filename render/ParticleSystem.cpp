/*
 * Runs one emitter. A type number picks a row of fixed settings, and the constructor sizes and
 * spawns every particle. Update steps the live particles and respawns dead ones only for emitting
 * types. Render writes every particle into a point vertex buffer and draws them all. The manager
 * creates the buffer after construction and uses the live count that Update leaves to decide when
 * the emitter idles or is destroyed.
 */
#include "render/ParticleSystem.h"

#include "platform/crt/Rand.h"
#include "render/ParticleManager.h"

namespace gfx = plat::gfx;

namespace {

struct EmitterType {
    float rate;
    int spread;
    float size;
    Vec3 drift;
    float red, green, blue;
    int count;
    bool emitting, fade, pooled;
    int texture;
};

// Rows follow the Type enum. Types that don't emit never refill, so they end once every particle
// has decayed.
constexpr EmitterType kTypes[CParticleSystem::kTypeCount] = {
    {0.125f, 1000, 0.6f, Vec3(0, 0, 0), 0.3f, 0.5f, 0.7f, 200, false, true, true, 0},          // burst
    {0.008f, 200, 0.3f, Vec3(0, 0.006f, 0), 1.0f, 0.7f, 0.2f, 100, true, true, false, 0},      // fire
    {0.08f, 20, 0.7f, Vec3(0.0015f, 0, 0), 0.9f, 0.9f, 0.9f, 400, true, false, false, 1},      // smoke
    {0.04f, 90, 0.1f, Vec3(0, -0.002f, 0), 0.8f, 0.8f, 1.0f, 200, true, false, false, 2},      // water
    {0.06f, 1400, 0.035f, Vec3(0, -0.02f, 0), 0.8f, 0.3f, 0.0f, 40, false, false, true, 3},    // spark
};

// 0 to 9 drift units plus the velocity, per axis.
float StepAxis(float position, float velocity, float drift) {
    return float(plat::Rand() % 10) * drift + velocity + position;
}

}  // namespace

CParticleSystem::CParticleSystem(int type, float x, float y, float z) : vOrigin(x, y, z), nType(type) {
    // Types outside the table make an emitter without particles.
    if (type >= 0 && type < kTypeCount) {
        const EmitterType& t = kTypes[type];
        fRate = t.rate;
        nSpread = t.spread;
        fSize = t.size;
        vDrift = t.drift;
        fRed = t.red;
        fGreen = t.green;
        fBlue = t.blue;
        nCount = t.count;
        bEmitting = t.emitting;
        bFade = t.fade;
        bPooled = t.pooled;
        nTexture = t.texture;
    }
    Particles.resize(size_t(nCount));
    for (Particle& p : Particles) Spawn(p);
}

CParticleSystem::~CParticleSystem() { Shutdown(); }

void CParticleSystem::Spawn(Particle& p) const {
    p.fLife = 1.0f;
    // Decay is one to five times the rate. For fire (0.008) that is 0.008 to 0.04, so a life of 1
    // lasts 25 to 125 steps.
    p.fDecay = fRate * float(plat::Rand() % 5) + fRate;
    p.vPos = vOrigin;
    p.vOldPos = p.vPos;
    float v[3];
    // Each axis gets Rand() % spread + 1 - spread / 2, divided by 10000: spread 200 gives -0.0099
    // to 0.0100. nSpread must stay above zero for the modulo.
    for (float& axis : v) axis = float((plat::Rand() % nSpread) + 1 - nSpread / 2) / 10000.0f;
    p.vVelocity = Vec3(v[0], v[1], v[2]);
}

void CParticleSystem::Step(Particle& p) const {
    p.vOldPos = p.vPos;
    p.vPos.x = StepAxis(p.vPos.x, p.vVelocity.x, vDrift.x);
    p.vPos.y = StepAxis(p.vPos.y, p.vVelocity.y, vDrift.y);
    p.vPos.z = StepAxis(p.vPos.z, p.vVelocity.z, vDrift.z);
    p.fLife -= p.fDecay;
}

gfx::Result CParticleSystem::CreateVertexBuffer(gfx::Device* device) {
    if (!device || nCount <= 0) return gfx::kInvalidCall;
    gfx::Result r = device->CreateVertexBuffer(uint32_t(nCount) * sizeof(PointVertex),
                                               gfx::kUsageWriteOnly | gfx::kUsagePoints, kPointVertexFvf,
                                               gfx::Pool::Default, &pVB);
    if (gfx::Failed(r)) pVB = nullptr;
    return r;
}

void CParticleSystem::Update() {
    if (!bActive) return;
    // Only particles stepped in this pass are counted; a particle respawned now counts from the
    // next pass. An inactive emitter keeps its last count.
    nLive = 0;
    for (Particle& p : Particles) {
        if (p.fLife > 0) {
            Step(p);
            ++nLive;
        } else if (bEmitting) {
            Spawn(p);
        }
    }
}

uint32_t CParticleSystem::ParticleColour(const Particle& p) const {
    // With fade on, the colour dims with life, from full at 1 towards black at 0.
    float scale = bFade ? p.fLife : 1.0f;
    return plat::ToArgb(plat::ColorF(fRed * scale, fGreen * scale, fBlue * scale, 1.0f));
}

void CParticleSystem::Render(gfx::Device* device) {
    if (!bActive || !device || !pVB) return;
    device->SetRenderStateF(gfx::RenderState::PointSize, fSize);
    CParticleManager* manager = CParticleManager::Get();
    device->SetTexture(0, manager ? manager->GetTexture(nTexture) : nullptr);
    void* data = nullptr;
    // The whole buffer is rewritten every frame, one vertex per particle in order, and all nCount
    // points are drawn.
    if (gfx::Failed(pVB->Lock(0, 0, &data, 0)) || !data) return;
    auto* vertices = static_cast<PointVertex*>(data);
    for (size_t i = 0; i < Particles.size(); ++i) {
        const Particle& p = Particles[i];
        if (p.fLife > 0) {
            vertices[i] = PointVertex{p.vPos.x, p.vPos.y, p.vPos.z, ParticleColour(p)};
        } else {
            // Black adds nothing under the additive blend.
            vertices[i].colour = 0xFF000000u;
        }
    }
    pVB->Unlock();
    device->SetStreamSource(0, pVB, 0, sizeof(PointVertex));
    device->SetFVF(kPointVertexFvf);
    device->DrawPrimitive(gfx::PrimitiveType::PointList, 0, uint32_t(nCount));
}

void CParticleSystem::Reset() {
    for (Particle& p : Particles) Spawn(p);
}

void CParticleSystem::Shutdown() {
    // With nCount at 0 and no buffer the emitter is inert; a second call, such as the destructor's
    // after the manager's Shutdown, finds nothing to release.
    bActive = false;
    Particles.clear();
    nCount = 0;
    if (pVB) {
        pVB->Release();
        pVB = nullptr;
    }
}
