// One particle emitter: a fixed number of particles of one type, spawned at
// the origin with random speeds and lifetimes, stepped once per update and
// drawn as one list of additive point sprites.
#pragma once

#include <cstdint>
#include <vector>

#include "app/Globals.h"
#include "platform/gfx/Gfx.h"

struct Particle {
    float fLife = 0;
    float fDecay = 0;
    Vec3 vPos;
    Vec3 vOldPos;
    Vec3 vVelocity;
};

// The vertex of a point: position and colour, layout 0x42.
struct PointVertex {
    float x, y, z;
    uint32_t colour;
};
static_assert(sizeof(PointVertex) == 16);
constexpr uint32_t kPointVertexFvf = plat::gfx::kFvfXyz | plat::gfx::kFvfDiffuse;

class CParticleSystem {
public:
    enum Type { kBurst = 0, kFire = 1, kSmoke = 2, kWater = 3, kSpark = 4, kTypeCount = 5 };

    CParticleSystem(int type, float x, float y, float z);
    ~CParticleSystem();

    plat::gfx::Result CreateVertexBuffer(plat::gfx::Device* device);
    void Update();
    void Render(plat::gfx::Device* device);
    void Reset();
    void SetOrigin(float x, float y, float z) { vOrigin = Vec3(x, y, z); }
    void SetActive(bool active) { bActive = active; }
    bool IsPooled() const { return bPooled; }
    int GetLiveCount() const { return nLive; }
    void Shutdown();

    bool IsActive() const { return bActive; }
    const std::vector<Particle>& GetParticles() const { return Particles; }
    std::vector<Particle>& GetParticles() { return Particles; }

    // The colour a live particle draws with.
    uint32_t ParticleColour(const Particle& p) const;

    plat::gfx::VertexBuffer* pVB = nullptr;
    float fRate = 0;
    int32_t nSpread = 1;
    float fSize = 0;
    Vec3 vDrift;
    Vec3 vOrigin;
    float fRed = 0, fGreen = 0, fBlue = 0;
    int32_t nCount = 0;
    bool bEmitting = false;
    bool bFade = false;
    bool bPooled = false;
    int32_t nTexture = 0;
    int32_t nType = 0;
    std::vector<Particle> Particles;
    bool bActive = false;
    int32_t nLive = 0;

private:
    void Spawn(Particle& p) const;
    void Step(Particle& p) const;
};
