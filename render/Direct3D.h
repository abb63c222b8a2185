// The renderer: owner of the graphics system and device, the frame, the three
// scene lights, text in three fonts, and the texture cache.
#pragma once

#include <cstdint>
#include <vector>

#include "app/Globals.h"
#include "app/Singleton.h"
#include "platform/gfx/Gfx.h"

namespace plat {
struct Window;
}

class CModel;
class CGeoArray;
struct LevelVertex;

using D3DCOLOR = plat::Argb;

// One cached texture; its index is its position in the cache.
struct TextureEntry {
    plat::gfx::Texture* pTexture = nullptr;
    int32_t nIndex = 0;
    char szName[100] = {};
};

class CDirect3D : public TSingleton<CDirect3D> {
    friend class TSingleton<CDirect3D>;

public:
    static constexpr const char* kSourceFile = "Direct3D.cpp";
    // Where this class registers itself with the tracking allocator.
    static const SourcePoint kRegisteredAt;
    static constexpr int kLightCount = 3;
    static constexpr int kObjectModelCount = 11;

    virtual ~CDirect3D();

    bool Init(plat::Window* window, bool windowed, int width, int height);
    void Shutdown();

    void BeginFrame(int r, int g, int b);
    void EndFrame();

    void DrawText(const char* text, int x, int y, D3DCOLOR colour, bool big);
    void DrawProfileStats(int profileIndex, D3DCOLOR colour);
    void DrawModel(CModel* model, const Mat4* world);
    void DrawMesh(CModel* model);

    // The level. BuildLevel builds from what the level manager holds: the
    // collision grid while there is none (and then unloads that level), else
    // the level vertex buffer. ReleaseLevel frees both.
    void BuildLevel();
    void RenderLevel();
    void ReleaseLevel();
    // The collision-grid triangles around (x, z) as a new array (array
    // delete) of 3 x *count vertices; null without a grid or a count pointer.
    LevelVertex* GetNearbyTriangles(float x, float z, float radius, int* count);
    const CGeoArray* GetCollisionGrid() const { return m_pCollisionGrid; }
    plat::gfx::VertexBuffer* GetLevelVertexBuffer() const { return m_pLevelVB; }
    const LevelVertex* GetLevelVertices() const { return m_pLevelVertices; }

    plat::gfx::Device* GetDevice() const { return m_pDevice; }
    plat::gfx::System* GetD3D() const { return m_pD3D; }

    // Texture cache.
    int LoadTexture(const char* name, int* width, int* height, D3DCOLOR colourKey);
    bool SetTexture(int index);
    void ReleaseTexture(int index);
    plat::gfx::Texture* GetTexture(int index) const;
    void ResetCurrentTexture() { m_nCurrentTexture = -1; }

    // Read access for the drawing parts and tests.
    bool IsInitialised() const { return m_bInitialised; }
    bool IsInScene() const { return m_bInScene; }
    int GetTextureCount() const { return static_cast<int>(m_Textures.size()); }
    int GetCurrentTexture() const { return m_nCurrentTexture; }
    const TextureEntry* GetTextureEntry(int index) const;
    const plat::gfx::Light& GetLight(int index) const { return m_Lights[index]; }
    const plat::gfx::PresentParameters& GetPresentParams() const { return m_PresentParams; }
    plat::gfx::Font* GetFont(int which) const;  // 0 small, 1 big, 2 stats

    CModel* m_pObjectModels[kObjectModelCount];

protected:
    CDirect3D();

private:
    void DrawLine(plat::gfx::Font* font, const char* text, int x, int y, D3DCOLOR colour);
    // The level log's lines for drawing failures, written when one begins
    // (or changes) and when drawing works again, never once per frame.
    void LevelDrawFailed(const char* line);
    void LevelDrawWorked();

    plat::gfx::System* m_pD3D = nullptr;
    plat::gfx::Device* m_pDevice = nullptr;
    plat::gfx::PresentParameters m_PresentParams;
    plat::gfx::VertexBuffer* m_pLevelVB = nullptr;
    plat::gfx::Font* m_pFontSmall = nullptr;
    plat::gfx::Font* m_pFontBig = nullptr;
    plat::gfx::Font* m_pFontStats = nullptr;
    bool m_bInScene = false;
    bool m_bInitialised = false;
    std::vector<TextureEntry*> m_Textures;
    int32_t m_nCurrentTexture = -1;
    int32_t m_nNextTextureIndex = 0;
    LevelVertex* m_pLevelVertices = nullptr;
    CGeoArray* m_pCollisionGrid = nullptr;
    const char* m_pLevelDrawFailure = nullptr;  // the failure of the last level frame, if any
    plat::gfx::Light m_Lights[kLightCount];
};
