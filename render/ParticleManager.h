// Every particle emitter of the game, the four particle textures, the fire
// that burns at a fixed point of the level and two pools of three emitters
// each for bursts and sparks.
#pragma once

#include <cstdint>
#include <vector>

#include "app/Singleton.h"
#include "platform/gfx/Gfx.h"
#include "render/ParticleSystem.h"

extern int32_t g_nFireEmitterId;

class CParticleManager : public TSingleton<CParticleManager> {
    friend class TSingleton<CParticleManager>;

public:
    static constexpr const char* kSourceFile = "ParticleManager.cpp";
    // Where this class registers itself with the tracking allocator.
    static const SourcePoint kRegisteredAt;
    static constexpr int kPoolSize = 3;

    virtual ~CParticleManager();

    void Init();
    void Shutdown();
    void Update();
    void Render();

    int CreateEmitter(int type, float x, float y, float z);
    void DestroyEmitter(int id);
    CParticleSystem* GetEmitter(int id) const;
    int FindId(int slot) const;
    int GetEmitterCount() const { return static_cast<int>(m_Emitters.size()); }
    plat::gfx::Texture* GetTexture(int index) const;

    void CreateBurstPool();
    void DestroyBurstPool();
    void CreateSparkPool();
    void DestroySparkPool();
    void SpawnBurst(float x, float y, float z);
    void SpawnSparks(float x, float y, float z);

    int GetBurstNext() const { return m_nBurstNext; }
    int GetSparkNext() const { return m_nSparkNext; }

protected:
    CParticleManager();

private:
    void SpawnFromPool(int first, int* next, float x, float y, float z);

    plat::gfx::System* m_pD3D = nullptr;
    plat::gfx::Device* m_pDevice = nullptr;
    std::vector<plat::gfx::Texture*> m_ParticleTextures;
    std::vector<CParticleSystem*> m_Emitters;
    std::vector<int32_t> m_EmitterIds;
    int32_t m_nBurstFirst = -1, m_nBurstNext = -1;
    int32_t m_nSparkFirst = -1, m_nSparkNext = -1;
};
