/*
 * Owns every particle emitter and the four particle textures, and hands out ids that stay valid
 * while emitters come and go. Emitters sit packed in one vector, updated and drawn in order; a
 * second vector maps each id to its slot there, or -1 once destroyed, so ids are never reused.
 * Init loads the textures, then builds the burst and spark pools and the level's fire. Update
 * retires emitters that run out of particles, and Render wraps all emitters' drawing in additive
 * point-sprite states.
 */
#include "render/ParticleManager.h"

#include "platform/gfx/Image.h"
#include "render/Direct3D.h"

const SourcePoint CParticleManager::kRegisteredAt = KRV_HERE;

namespace gfx = plat::gfx;

int32_t g_nFireEmitterId = 0;

namespace {
// Order matters: an emitter's texture number indexes this list through GetTexture.
const char* const kParticleTextures[] = {"Visuals\\QZ_particle.bmp", "Visuals\\QZ_smoke.bmp", "Visuals\\QZ_water.bmp",
                                         "Visuals\\QZ_spark.bmp"};
}

CParticleManager::CParticleManager() {
    if (CDirect3D* renderer = CDirect3D::Get()) {
        m_pD3D = renderer->GetD3D();
        m_pDevice = renderer->GetDevice();
    }
}

// Emitters still held are deleted here; Shutdown nulls and clears the textures it releases, so
// none is released twice.
CParticleManager::~CParticleManager() {
    for (CParticleSystem* e : m_Emitters) delete e;
    for (gfx::Texture* t : m_ParticleTextures)
        if (t) t->Release();
}

void CParticleManager::Init() {
    // The device may have come after this manager was made.
    CDirect3D* renderer = CDirect3D::Get();
    if (!m_pDevice && renderer) {
        m_pD3D = renderer->GetD3D();
        m_pDevice = renderer->GetDevice();
    }
    for (const char* name : kParticleTextures) {
        gfx::Texture* texture = nullptr;
        // A missing device or any texture that fails undoes the whole start: neither the pools nor
        // the fire are made.
        if (!m_pDevice || gfx::Failed(gfx::CreateTextureFromFile(m_pDevice, name, &texture)) || !texture) {
            Shutdown();
            return;
        }
        m_ParticleTextures.push_back(texture);
    }
    CreateBurstPool();
    CreateSparkPool();
    // Made after both pools, so with no earlier emitters the pools take ids 0 to 5 and the fire
    // gets 6.
    g_nFireEmitterId = CreateEmitter(CParticleSystem::kFire, -27.0f, 5.0f, 15.0f);
}

void CParticleManager::Shutdown() {
    DestroyEmitter(g_nFireEmitterId);
    DestroyBurstPool();
    DestroySparkPool();
    while (!m_Emitters.empty()) DestroyEmitter(FindId(0));
    for (gfx::Texture*& t : m_ParticleTextures) {
        if (t) t->Release();
        t = nullptr;
    }
    m_ParticleTextures.clear();
}

void CParticleManager::Update() {
    // When an emitter is destroyed, the next one moves into slot i, so i is not advanced in that
    // case.
    for (int i = 0; i < int(m_Emitters.size());) {
        CParticleSystem* e = m_Emitters[size_t(i)];
        e->Update();
        if (e->GetLiveCount() == 0) {
            // A pooled emitter only goes idle and keeps its id for the next spawn; any other empty
            // emitter is destroyed.
            if (e->IsPooled()) {
                e->SetActive(false);
            } else {
                DestroyEmitter(FindId(i));
                continue;
            }
        }
        ++i;
    }
}

void CParticleManager::Render() {
    if (!m_pDevice) return;
    using RS = gfx::RenderState;
    gfx::Device* d = m_pDevice;
    // Additive blending: each sprite adds its colour to what lies behind it, and with depth writes
    // off, sprites never hide one another.
    d->SetRenderState(RS::Lighting, 0);
    d->SetRenderState(RS::ZWriteEnable, 0);
    d->SetRenderState(RS::AlphaBlendEnable, 1);
    d->SetRenderState(RS::DestBlend, gfx::kBlendOne);
    d->SetRenderState(RS::ShadeMode, gfx::kShadeFlat);
    d->SetRenderState(RS::PointSpriteEnable, 1);
    d->SetRenderState(RS::PointScaleEnable, 1);
    d->SetRenderStateF(RS::PointSizeMin, 0.0f);
    d->SetRenderStateF(RS::PointScaleA, 0.0f);
    d->SetRenderStateF(RS::PointScaleB, 0.8f);
    d->SetRenderStateF(RS::PointScaleC, 0.2f);

    for (CParticleSystem* e : m_Emitters) e->Render(d);

    // The states set above are put back, and the renderer drops its current texture because the
    // emitters changed stage 0.
    d->SetRenderState(RS::Lighting, 1);
    d->SetRenderState(RS::ZWriteEnable, 1);
    d->SetRenderState(RS::AlphaBlendEnable, 0);
    d->SetRenderState(RS::DestBlend, gfx::kBlendZero);
    d->SetRenderState(RS::ShadeMode, gfx::kShadeGouraud);
    d->SetRenderState(RS::PointSpriteEnable, 0);
    d->SetRenderState(RS::PointScaleEnable, 0);
    if (CDirect3D* renderer = CDirect3D::Get()) renderer->ResetCurrentTexture();
}

int CParticleManager::CreateEmitter(int type, float x, float y, float z) {
    auto* e = new CParticleSystem(type, x, y, z);
    e->CreateVertexBuffer(m_pDevice);
    e->SetActive(true);
    // The id is the next index in the id table and the slot is the next index in the emitter list:
    // with three live emitters and one destroyed earlier, the id is 4 and the slot 3.
    int id = int(m_EmitterIds.size());
    m_EmitterIds.push_back(int32_t(m_Emitters.size()));
    m_Emitters.push_back(e);
    return id;
}

void CParticleManager::DestroyEmitter(int id) {
    // Ids that are unknown, out of range or already destroyed do nothing, so a pool or the fire
    // can be destroyed twice.
    if (id < 0 || id >= int(m_EmitterIds.size()) || m_EmitterIds[size_t(id)] < 0) return;
    int slot = m_EmitterIds[size_t(id)];
    CParticleSystem* e = m_Emitters[size_t(slot)];
    e->Shutdown();
    delete e;
    m_Emitters.erase(m_Emitters.begin() + slot);
    // Later slots move down one after the erase: ids 0, 1, 2 on slots 0, 1, 2 become 0, -1, 1 when
    // id 1 is destroyed.
    for (int32_t& s : m_EmitterIds) {
        if (s == slot) s = -1;
        else if (s > slot) --s;
    }
}

CParticleSystem* CParticleManager::GetEmitter(int id) const {
    if (id < 0 || id >= int(m_EmitterIds.size())) return nullptr;
    int slot = m_EmitterIds[size_t(id)];
    return slot < 0 ? nullptr : m_Emitters[size_t(slot)];
}

int CParticleManager::FindId(int slot) const {
    for (size_t id = 0; id < m_EmitterIds.size(); ++id)
        if (m_EmitterIds[id] == slot) return int(id);
    return -1;
}

gfx::Texture* CParticleManager::GetTexture(int index) const {
    return index >= 0 && index < int(m_ParticleTextures.size()) ? m_ParticleTextures[size_t(index)] : nullptr;
}

void CParticleManager::CreateBurstPool() {
    // Built once; the pool's ids are kPoolSize consecutive ids starting at the current table size,
    // all created idle.
    if (m_nBurstFirst >= 0) return;
    m_nBurstFirst = m_nBurstNext = int(m_EmitterIds.size());
    for (int i = 0; i < kPoolSize; ++i) GetEmitter(CreateEmitter(CParticleSystem::kBurst, 0, 0, 0))->SetActive(false);
}

void CParticleManager::CreateSparkPool() {
    if (m_nSparkFirst >= 0) return;
    m_nSparkFirst = m_nSparkNext = int(m_EmitterIds.size());
    for (int i = 0; i < kPoolSize; ++i) GetEmitter(CreateEmitter(CParticleSystem::kSpark, 0, 0, 0))->SetActive(false);
}

void CParticleManager::DestroyBurstPool() {
    if (m_nBurstFirst < 0) return;
    // Relies on the pool's ids being consecutive; ids already destroyed are skipped.
    for (int i = 0; i < kPoolSize; ++i) DestroyEmitter(m_nBurstFirst + i);
    m_nBurstFirst = m_nBurstNext = -1;
}

void CParticleManager::DestroySparkPool() {
    if (m_nSparkFirst < 0) return;
    for (int i = 0; i < kPoolSize; ++i) DestroyEmitter(m_nSparkFirst + i);
    m_nSparkFirst = m_nSparkNext = -1;
}

void CParticleManager::SpawnFromPool(int first, int* next, float x, float y, float z) {
    if (first < 0) return;
    // A pool emitter destroyed behind the pool's back is skipped, not used.
    if (CParticleSystem* e = GetEmitter(*next)) {
        // The origin is set before Reset, because Reset respawns every particle at the origin.
        e->SetOrigin(x, y, z);
        e->Reset();
        e->SetActive(true);
    }
    *next += 1;
    // Round robin over the pool: with first 3, next runs 3, 4, 5 and back to 3, so a fourth spawn
    // restarts the oldest emitter.
    if (*next > first + kPoolSize - 1) *next = first;
}

void CParticleManager::SpawnBurst(float x, float y, float z) { SpawnFromPool(m_nBurstFirst, &m_nBurstNext, x, y, z); }

void CParticleManager::SpawnSparks(float x, float y, float z) { SpawnFromPool(m_nSparkFirst, &m_nSparkNext, x, y, z); }
