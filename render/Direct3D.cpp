/*
 * Owns the graphics system and device and drives each frame. Init creates them, sets the scene
 * lights and fonts, and makes texture 0 the error texture, while BeginFrame and EndFrame bracket
 * one scene and ignore unmatched calls. Textures live in a cache of heap entries whose position is
 * their index, found by name without regard to case, with released slots reused by later loads.
 * BuildLevel turns the level manager's polygons into a collision grid or a vertex buffer, which
 * RenderLevel draws object by object. Shutdown returns everything to a state Init can start from.
 */
#include "render/Direct3D.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>

#include "render/GeoArray.h"
#include "render/Model.h"
#include "world/LevelManager.h"
#include "platform/gfx/Image.h"
#include "platform/os/Os.h"

#include "frontend/ProfileIO.h"

const SourcePoint CDirect3D::kRegisteredAt = KRV_HERE;

namespace gfx = plat::gfx;

namespace {

constexpr uint32_t kSdkVersion = 31;
constexpr D3DCOLOR kSceneAmbient = 0xFF0A0A1F;
constexpr uint32_t kLevelVertexFvf =
    gfx::kFvfXyz | gfx::kFvfNormal | gfx::kFvfDiffuse | gfx::kFvfSpecular | gfx::kFvfTex1;  // 0x1D2
constexpr int kScreenRight = 1024;
constexpr int kScreenBottom = 768;

// Sets only the type, colours, position, direction and range, with colour alpha 0; every other
// field keeps the gfx::Light() default.
gfx::Light MakeLight(gfx::LightType type, float diffuse[3], float ambient[3], Vec3 position, Vec3 direction,
                     float range) {
    gfx::Light l;
    l.type = type;
    l.diffuse = plat::ColorF(diffuse[0], diffuse[1], diffuse[2], 0);
    l.ambient = plat::ColorF(ambient[0], ambient[1], ambient[2], 0);
    l.position = position;
    l.direction = direction;
    l.range = range;
    return l;
}

void FillLights(gfx::Light lights[3]) {
    float grey[3] = {0.2f, 0.2f, 0.2f}, dimGrey[3] = {0.02f, 0.02f, 0.02f};
    float red[3] = {0.9f, 0.0f, 0.0f}, none[3] = {0, 0, 0};
    // Two spot lights mirrored across x at height 20 and aimed down, with a short-range red point
    // light between them.
    lights[0] = MakeLight(gfx::LightType::Spot, grey, dimGrey, Vec3(25, 20, -17), Vec3(0, -90, 0), 35);
    lights[1] = MakeLight(gfx::LightType::Point, red, none, Vec3(-27, 5, 15), Vec3(0, 0, 0), 8);
    lights[2] = MakeLight(gfx::LightType::Spot, grey, dimGrey, Vec3(-25, 20, -17), Vec3(0, -90, 0), 35);
    lights[0].attenuation0 = lights[2].attenuation0 = 0.2f;
    lights[1].attenuation0 = 0.02f;
    // Cone angles are set for the two spot lights only; the point light has none.
    for (int i : {0, 2}) {
        lights[i].theta = 2.0f;
        lights[i].phi = 3.0f;
    }
}

// A log opened for appending for the length of one operation; a log that
// cannot be opened is skipped.
class LogFile {
public:
    // Opening in append mode creates the file even when nothing is written; a null handle makes
    // Line do nothing.
    explicit LogFile(const char* name) : m_file(std::fopen(name, "a")) {}
    ~LogFile() {
        if (m_file) std::fclose(m_file);
    }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    void Line(const char* text) {
        if (m_file) std::fprintf(m_file, "%s\n", text);
    }

private:
    FILE* m_file;
};

// The error texture made in code, for when its own file does not load: a
// magenta and black checker that shows plainly where an image is missing.
gfx::Texture* MakeErrorTexture(gfx::Device* device) {
    constexpr int kSide = 8;
    uint32_t pixels[kSide * kSide];
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) pixels[y * kSide + x] = ((x / 4 + y / 4) % 2) ? 0xFF000000u : 0xFFFF00FFu;
    gfx::Texture* texture = nullptr;
    // Null when creation fails, which leaves the slot without a texture.
    return gfx::Failed(device->CreateTexture(kSide, kSide, pixels, &texture)) ? nullptr : texture;
}

void LogTextureNotFound(const char* name) {
    std::string line = std::string(name) + " - Texture not found.";
    // The log is opened and closed for each message.
    LogFile("KRV_Texture.log").Line(line.c_str());
}

template <class T>
void ReleaseAndClear(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

}  // namespace

CDirect3D::CDirect3D() {
    for (auto& m : m_pObjectModels) m = nullptr;
    for (auto& l : m_Lights) l = gfx::Light();
}

CDirect3D::~CDirect3D() {
    // Entries left by a missing Shutdown are freed with the array.
    for (TextureEntry* e : m_Textures) {
        if (!e) continue;
        if (e->pTexture) e->pTexture->Release();
        // Unregistering before delete matches the Register done when each entry was made.
        if (g_pMemoryTracker) g_pMemoryTracker->Unregister(e);
        delete e;
    }
    m_Textures.clear();
}

bool CDirect3D::Init(plat::Window* window, bool windowed, int width, int height) {
    // A second Init keeps the first window, size and device.
    if (m_bInitialised) return true;
    // The log exists after every Init; only failures write to it.
    LogFile log("KRV_Direct3D.log");

    m_pD3D = gfx::CreateSystem(kSdkVersion);
    if (!m_pD3D) {
        plat::ShowMessageBox(window, "Failed to Create Direct3D Object", "Direct3D Error");
        log.Line("Failed to Create Direct3D Object");
        return false;
    }

    m_PresentParams = gfx::PresentParameters();
    m_PresentParams.backBufferWidth = width;
    m_PresentParams.backBufferHeight = height;
    m_PresentParams.backBufferFormat = gfx::kFormatA8R8G8B8;
    m_PresentParams.backBufferCount = 1;
    m_PresentParams.swapEffect = gfx::kSwapDiscard;
    m_PresentParams.deviceWindow = window ? plat::GetNativeWindow(window) : nullptr;
    m_PresentParams.windowed = windowed;
    m_PresentParams.enableAutoDepthStencil = true;
    m_PresentParams.autoDepthStencilFormat = gfx::kFormatD16;
    m_PresentParams.flags = gfx::kPresentLockableBackBuffer;
    m_PresentParams.presentationInterval = gfx::kPresentIntervalImmediate;

    // Full screen is a visible borderless window over the desktop; the back
    // buffer is scaled into it at present. Showing it gives it the focus,
    // which the foreground keyboard needs when the input manager starts.
    if (window) {
        plat::SetWindowBorderless(window, !windowed);
        plat::SetWindowFullscreenDesktop(window, !windowed);
        plat::ShowAppWindow(window);
    }

    // m_pDevice is cleared in case a failed creation wrote to it, and the system is released, so
    // the next Init starts over.
    if (gfx::Failed(m_pD3D->CreateDevice(m_PresentParams, &m_pDevice)) || !m_pDevice) {
        m_pDevice = nullptr;
        plat::ShowMessageBox(window, "Failed to Create Direct3D Device", "Direct3D Error");
        log.Line("Failed to Create Direct3D Device");
        ReleaseAndClear(m_pD3D);
        return false;
    }

    m_pDevice->SetRenderState(gfx::RenderState::Ambient, kSceneAmbient);

    FillLights(m_Lights);
    for (int i = 0; i < kLightCount; ++i) {
        // A light the device refuses stays disabled, while the others still light the scene.
        if (!gfx::Failed(m_pDevice->SetLight(i, m_Lights[i]))) m_pDevice->LightEnable(i, true);
    }

    // Font results are not checked; DrawLine skips a null font, so a missing font only loses its
    // text.
    m_pDevice->CreateFont(20, 400, "Arial", &m_pFontSmall);
    m_pDevice->CreateFont(22, 700, "Century Gothic", &m_pFontBig);
    m_pDevice->CreateFont(32, 700, "Arial", &m_pFontStats);

    // With the cache still empty, a successful load lands at index 0.
    LoadTexture("Visuals/error.bmp", nullptr, nullptr, 0);
    // Index 0 is the error texture even when its file does not load: the
    // next image loaded must not stand in for every missing one.
    if (m_Textures.empty()) {
        auto* entry = new TextureEntry();
        if (g_pMemoryTracker) g_pMemoryTracker->Register(entry, int(sizeof(TextureEntry)), kSourceFile, __LINE__);
        entry->pTexture = MakeErrorTexture(m_pDevice);
        std::snprintf(entry->szName, sizeof entry->szName, "%s", "Visuals/error.bmp");
        // The index is 0 here, since nothing else is cached yet.
        entry->nIndex = m_nNextTextureIndex++;
        m_Textures.push_back(entry);
    }

    m_pDevice->SetFVF(kLevelVertexFvf);
    m_bInitialised = true;
    return true;
}

void CDirect3D::Shutdown() {
    ReleaseLevel();
    // Cleared so that the first level draw failure after the next Init is logged again.
    m_pLevelDrawFailure = nullptr;
    ReleaseAndClear(m_pD3D);
    ReleaseAndClear(m_pDevice);
    ReleaseAndClear(m_pFontSmall);
    ReleaseAndClear(m_pFontBig);
    ReleaseAndClear(m_pFontStats);

    for (int i = int(m_Textures.size()) - 1; i >= 0; --i) {
        ReleaseTexture(i);
        TextureEntry* e = m_Textures[size_t(i)];
        if (!e) continue;
        // The error texture is refused by ReleaseTexture but must not outlive
        // the renderer.
        if (e->pTexture) {
            e->pTexture->Release();
            e->pTexture = nullptr;
        }
        if (g_pMemoryTracker) g_pMemoryTracker->Unregister(e);
        delete e;
    }
    m_Textures.clear();
    m_Textures.shrink_to_fit();
    // Back to 0 so the next Init puts the error texture at index 0 again; -1 lets the first
    // SetTexture after it take effect.
    m_nNextTextureIndex = 0;
    m_nCurrentTexture = -1;
    m_bInitialised = false;
    m_bInScene = false;
}

void CDirect3D::BeginFrame(int r, int g, int b) {
    // A call inside an open scene is ignored, so frames never nest.
    if (m_bInScene || !m_pDevice) return;
    // Each component is cut to 8 bits and alpha is opaque: (10, 20, 300) packs as 0xFF0A142C,
    // since 300 & 0xFF is 44.
    D3DCOLOR colour = 0xFF000000u | (uint32_t(r) & 0xFF) << 16 | (uint32_t(g) & 0xFF) << 8 | (uint32_t(b) & 0xFF);
    m_pDevice->Clear(gfx::kClearTarget | gfx::kClearZBuffer, colour, 1.0f, 0);
    m_pDevice->BeginScene();
    m_bInScene = true;
}

void CDirect3D::EndFrame() {
    // Without an open scene nothing is ended or presented.
    if (!m_bInScene || !m_pDevice) return;
    m_pDevice->EndScene();
    m_pDevice->Present();
    m_bInScene = false;
}

void CDirect3D::DrawLine(gfx::Font* font, const char* text, int x, int y, D3DCOLOR colour) {
    if (!font || !text) return;
    gfx::Rect rect{x, y, kScreenRight, kScreenBottom};
    // A length of -1 draws up to the terminator.
    font->DrawText(text, -1, rect, gfx::kTextNoClip, colour);
}

void CDirect3D::DrawText(const char* text, int x, int y, D3DCOLOR colour, bool big) {
    DrawLine(big ? m_pFontBig : m_pFontSmall, text, x, y, colour);
}

void CDirect3D::DrawProfileStats(int profileIndex, D3DCOLOR colour) {
    CProfileIO* profiles = CProfileIO::Get();
    PlayerProfile* profile = profiles ? profiles->GetProfile(profileIndex) : nullptr;
    if (!profile) return;
    // m_szName need not end in a terminator; copying it into one more byte of zeroes guarantees
    // one.
    char name[sizeof profile->m_szName + 1] = {};
    std::memcpy(name, profile->m_szName, sizeof profile->m_szName);
    // 32 bytes hold any long long in decimal, which is at most 20 characters with the sign.
    char number[32];
    DrawLine(m_pFontStats, name, 325, 220, colour);
    const long long wins = CountTotal(profile->m_nWins1, profile->m_nWins2);
    const long long losses = CountTotal(profile->m_nLosses1, profile->m_nLosses2);
    std::snprintf(number, sizeof number, "%lld", wins);
    DrawLine(m_pFontStats, number, 325, 350, colour);
    std::snprintf(number, sizeof number, "%lld", losses);
    DrawLine(m_pFontStats, number, 325, 475, colour);
}

void CDirect3D::DrawModel(CModel* model, const Mat4* world) {
    if (!m_pDevice || !world) return;
    // The world transform stays set after the draw, for whatever is drawn next.
    m_pDevice->SetTransform(gfx::TransformKind::World, *world);
    DrawMesh(model);
}

void CDirect3D::DrawMesh(CModel* model) {
    if (!m_pDevice || !model || !model->m_pMeshContainers) return;
    // Only the head container (the part loaded last) is drawn, every subset
    // with its first material and the subset's own texture.
    const MeshContainer* c = model->m_pMeshContainers;
    // A container with skin info draws the model's skinned mesh instead of its own.
    const plat::XMesh* mesh = c->pSkinInfo ? model->m_pSkinnedMesh : c->MeshData.pMesh;
    // A container whose mesh could not be loaded has nothing to draw.
    if (!mesh || c->NumMaterials == 0 || !c->pD3DMaterials || !model->m_pTextures) return;
    m_pDevice->SetMaterial(c->pD3DMaterials[0]);
    for (uint32_t i = 0; i < c->NumMaterials; ++i) {
        // SetTexture skips an index that is already bound, so subsets that share a texture do not
        // rebind it.
        SetTexture(model->m_pTextures[i]);
        mesh->DrawSubset(m_pDevice, i);
    }
}

gfx::Font* CDirect3D::GetFont(int which) const {
    switch (which) {
        case 0: return m_pFontSmall;
        case 1: return m_pFontBig;
        case 2: return m_pFontStats;
        default: return nullptr;
    }
}

// ---- texture cache ----

const TextureEntry* CDirect3D::GetTextureEntry(int index) const {
    // Null for any index outside the cache.
    return index >= 0 && index < int(m_Textures.size()) ? m_Textures[size_t(index)] : nullptr;
}

int CDirect3D::LoadTexture(const char* name, int* width, int* height, D3DCOLOR colourKey) {
    // A null name gets the error texture's index.
    if (!name) return 0;
    for (size_t i = 0; i < m_Textures.size(); ++i) {
        // Names match without regard to case, and a match's position is its index.
        if (strcasecmp(m_Textures[i]->szName, name) == 0) return int(i);
    }
    // A name that cannot be stored whole could never be found again, so it
    // is refused like a missing file.
    if (std::strlen(name) >= sizeof(TextureEntry::szName) || !m_pDevice) {
        LogTextureNotFound(name);
        return 0;
    }

    auto* entry = new TextureEntry();
    if (g_pMemoryTracker) g_pMemoryTracker->Register(entry, int(sizeof(TextureEntry)), kSourceFile, __LINE__);
    gfx::ImageInfo info;
    gfx::Result r = gfx::CreateTextureFromFileEx(m_pDevice, name, colourKey, &info, &entry->pTexture);
    if (gfx::Failed(r)) {
        // A failed load is tried once more under the visuals folder, with a backslash separator.
        std::string retry = std::string("visuals\\") + name;
        r = gfx::CreateTextureFromFileEx(m_pDevice, retry.c_str(), colourKey, &info, &entry->pTexture);
    }
    if (gfx::Failed(r) || !entry->pTexture) {
        LogTextureNotFound(name);
        if (g_pMemoryTracker) g_pMemoryTracker->Unregister(entry);
        delete entry;
        return 0;
    }
    // Sizes are written only for a new load that succeeds; a cache hit leaves them untouched.
    if (width) *width = info.width;
    if (height) *height = info.height;
    std::snprintf(entry->szName, sizeof entry->szName, "%s", name);

    // Slot 0 is the error texture's, even while it has none.
    for (size_t i = 1; i < m_Textures.size(); ++i) {
        if (m_Textures[i]->pTexture == nullptr) {
            entry->nIndex = int(i);
            if (g_pMemoryTracker) g_pMemoryTracker->Unregister(m_Textures[i]);
            delete m_Textures[i];
            m_Textures[i] = entry;
            return int(i);
        }
    }
    // Only appends advance the count, so it equals the cache size and the index stays the same as
    // the position.
    entry->nIndex = m_nNextTextureIndex++;
    m_Textures.push_back(entry);
    return entry->nIndex;
}

bool CDirect3D::SetTexture(int index) {
    // False also means the index was already bound; ResetCurrentTexture forces the next call
    // through.
    if (index < 0 || index >= int(m_Textures.size()) || index == m_nCurrentTexture) return false;
    TextureEntry* e = m_Textures[size_t(index)];
    // A released slot or a missing device leaves the bound texture and m_nCurrentTexture
    // unchanged.
    if (!e->pTexture || !m_pDevice) return false;
    m_pDevice->SetTexture(0, e->pTexture);
    m_nCurrentTexture = index;
    return true;
}

void CDirect3D::ReleaseTexture(int index) {
    // Index 0 is never released. A released slot keeps its entry and name until LoadTexture reuses
    // it.
    if (index <= 0 || index >= int(m_Textures.size())) return;
    TextureEntry* e = m_Textures[size_t(index)];
    if (e->pTexture) {
        e->pTexture->Release();
        e->pTexture = nullptr;
    }
}

gfx::Texture* CDirect3D::GetTexture(int index) const {
    if (index < 0 || index >= int(m_Textures.size())) return nullptr;
    // Null for a released texture as well as for a bad index.
    return m_Textures[size_t(index)]->pTexture;
}

// ---- level ----

namespace {

constexpr D3DCOLOR kLevelVertexColour = 0xFFCCCCCC;  // 0.8 grey, opaque
constexpr uint32_t kLevelVertexStride = sizeof(LevelVertex);
// One LevelPolygon's bytes are copied as three LevelVertex, so polygon k starts at vertex 3k.
constexpr uint32_t kLevelTriangleBytes = sizeof(LevelPolygon);

void LevelLog(const char* text) { LogFile("KRV_Level.log").Line(text); }

}  // namespace

void CDirect3D::BuildLevel() {
    CLevelManager* level = CLevelManager::Get();
    // A missing level or a negative count gives zero triangles.
    const int32_t total = level ? std::max(level->GetTotalPolygons(), 0) : 0;
    const bool visual = m_pCollisionGrid != nullptr;
    if (visual) {
        // One vertex buffer holds the whole level; a second visual build replaces the first.
        ReleaseAndClear(m_pLevelVB);
        delete[] m_pLevelVertices;
        m_pLevelVertices = nullptr;
        // Computed in 64 bits, so a huge polygon count is refused instead of wrapping past the
        // 32-bit size the buffer takes.
        const uint64_t bytes = uint64_t(total) * kLevelTriangleBytes;
        if (!m_pDevice || bytes > UINT32_MAX ||
            gfx::Failed(m_pDevice->CreateVertexBuffer(uint32_t(bytes), gfx::kUsageWriteOnly, kLevelVertexFvf,
                                                      gfx::Pool::Managed, &m_pLevelVB)) ||
            !m_pLevelVB) {
            // Cleared so that RenderLevel finds no buffer and draws nothing.
            m_pLevelVB = nullptr;
            LevelLog("Failed to create vertex buffer.");
            return;
        }
    }

    // Every object's triangles back to back; never more than the total says.
    // A failed allocation leaves no part of this build behind.
    std::unique_ptr<LevelVertex[]> vertices;
    try {
        // Value-initialised, so any vertex no object fills is zero before the colours are set.
        vertices.reset(new LevelVertex[3 * size_t(total)]());
    } catch (...) {
        // The buffer made above is released before the exception passes on.
        ReleaseAndClear(m_pLevelVB);
        throw;
    }
    int32_t copied = 0;
    for (int32_t j = 0; level && j < level->GetObjectCount(); ++j) {
        const LevelObject& o = level->GetObjects()[j];
        // Each count is clamped to what is left: with a total of 10 and objects of 6 and 7
        // polygons, the copies are 6 and then 4.
        const int32_t n = std::min(std::max(o.nPolygons, 0), total - copied);
        if (n > 0 && o.pPolygons) std::memcpy(static_cast<void*>(vertices.get() + 3 * size_t(copied)), static_cast<const void*>(o.pPolygons),
                        size_t(n) * kLevelTriangleBytes);
        copied += n;
    }
    // The colours overwrite whatever the polygons held, in all 3 x total vertices.
    for (size_t i = 0; i < 3 * size_t(total); ++i) {
        vertices[i].diffuse = kLevelVertexColour;
        vertices[i].specular = kLevelVertexColour;
    }

    if (!visual) {
        auto grid = std::make_unique<CGeoArray>();
        int64_t copies = 0;
        int32_t fullest = 0;
        // Refused, the grid stays empty: the battle goes on as without a collision level.
        if (!grid->Build(vertices.get(), total, &copies, &fullest)) {
            const std::string why =
                copies > CGeoArray::kMaxCopies
                    ? "its grid would hold " + std::to_string(copies) + " triangle copies, more than " +
                          std::to_string(CGeoArray::kMaxCopies)
                    : "a cell of its grid would hold " + std::to_string(fullest) + " triangles, more than " +
                          std::to_string(CGeoArray::kMaxCellTriangles);
            LevelLog(("Collision level refused: " + why + "; nothing collides with the level.").c_str());
        }
        // The grid is kept even when it is refused, so the next BuildLevel takes the vertex-buffer
        // path.
        m_pCollisionGrid = grid.release();
        if (level) level->UnloadLevel();
        return;
    }
    // The copy is kept for GetLevelVertices once the buffer has been filled.
    m_pLevelVertices = vertices.release();

    void* data = nullptr;
    // Offset and size 0 lock the whole buffer; on failure the buffer remains but is left unfilled.
    if (gfx::Failed(m_pLevelVB->Lock(0, 0, &data, 0)) || !data) {
        LevelLog("Failed to lock vertex buffer.");
        return;
    }
    std::memcpy(data, m_pLevelVertices, size_t(total) * kLevelTriangleBytes);
    m_pLevelVB->Unlock();
}

void CDirect3D::RenderLevel() {
    CLevelManager* level = CLevelManager::Get();
    // Nothing to draw from: no buffer (no level, or its creation failed).
    if (!m_pDevice || !m_pLevelVB || !level) return;
    m_pDevice->SetTransform(gfx::TransformKind::World, plat::MatIdentity());
    // Level triangles are culled clockwise; culling goes back to counterclockwise after a draw
    // that completes.
    m_pDevice->SetRenderState(gfx::RenderState::CullMode, gfx::kCullCw);
    if (gfx::Failed(m_pDevice->SetStreamSource(0, m_pLevelVB, 0, kLevelVertexStride))) {
        LevelDrawFailed("Failed to set the stream source.");
        return;
    }
    if (gfx::Failed(m_pDevice->SetFVF(kLevelVertexFvf))) {
        LevelDrawFailed("Failed to set the FVF.");
        return;
    }
    gfx::Material material;
    material.diffuse = material.ambient = plat::ColorF(1, 1, 1, 1);
    material.specular = material.emissive = plat::ColorF(0, 0, 0, 1);
    material.power = 0;
    m_pDevice->SetMaterial(material);

    // The number of triangles the buffer holds.
    const uint32_t capacity = m_pLevelVB->Length() / kLevelTriangleBytes;
    uint32_t start = 0;
    // Objects are walked in the order BuildLevel copied them, so start is each object's first
    // triangle.
    for (int32_t j = 0; j < level->GetObjectCount(); ++j) {
        const LevelObject& o = level->GetObjects()[j];
        // A material index the list does not hold draws with the error texture.
        const bool known = o.nMaterial >= 0 && o.nMaterial < level->GetMaterialCount();
        SetTexture(known ? level->GetMaterials()[o.nMaterial].nTexture : 0);
        const uint32_t n = uint32_t(std::max(o.nPolygons, 0));
        if (n > capacity - start) break;  // the buffer was built from another level
        // start * 3 is the first vertex: an object that starts at triangle 4 begins at vertex 12.
        if (n > 0 && gfx::Failed(m_pDevice->DrawPrimitive(gfx::PrimitiveType::TriangleList, start * 3, n))) {
            LevelDrawFailed("Failed to draw primitives.");
            return;
        }
        start += n;
    }
    m_pDevice->SetRenderState(gfx::RenderState::CullMode, gfx::kCullCcw);
    // Also reached after a break, since the objects drawn up to then succeeded.
    LevelDrawWorked();
}

void CDirect3D::LevelDrawFailed(const char* line) {
    // The same text twice in a row is logged once. The stored pointer is a string literal from the
    // callers here.
    if (m_pLevelDrawFailure && std::strcmp(m_pLevelDrawFailure, line) == 0) return;
    m_pLevelDrawFailure = line;
    LevelLog(line);
}

void CDirect3D::LevelDrawWorked() {
    if (!m_pLevelDrawFailure) return;
    m_pLevelDrawFailure = nullptr;
    LevelLog("Drawing the level works again.");
}

// With the grid gone, the next BuildLevel builds a collision grid again.
void CDirect3D::ReleaseLevel() {
    delete m_pCollisionGrid;
    m_pCollisionGrid = nullptr;
    delete[] m_pLevelVertices;
    m_pLevelVertices = nullptr;
    ReleaseAndClear(m_pLevelVB);
}

LevelVertex* CDirect3D::GetNearbyTriangles(float x, float z, float radius, int* count) {
    if (!m_pCollisionGrid || !count) return nullptr;
    return m_pCollisionGrid->GetNearbyTriangles(x, z, radius, count);
}
