// Level files: the reader, then the renderer's two builds from it (the
// collision grid, the level vertex buffer on the recording device), grid
// queries around the level and one drawing of it.
#include <cstdint>
#include <cstdio>

#include "render/Direct3D.h"
#include "tests/fuzz/FuzzScratch.h"
#include "platform/gfx/Recording.h"
#include "world/LevelManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = WriteScratch("level.rtg", data, size);
    if (!path) return 0;
    static CDirect3D* renderer = [] {
        plat::gfx::recording::Install();
        CDirect3D* r = CDirect3D::GetInstance();
        r->Init(nullptr, false, 1024, 768);
        return r;
    }();
    plat::gfx::recording::ClearLog();
    CLevelManager* level = CLevelManager::GetInstance();
    level->LoadLevel(path);  // the collision build
    level->LoadLevel(path);  // the drawn level
    for (float x = -60; x <= 60; x += 20) {
        for (float z = -45; z <= 45; z += 15) {
            int count = 0;
            delete[] renderer->GetNearbyTriangles(x, z, 3.0f, &count);
        }
    }
    renderer->ResetCurrentTexture();
    renderer->RenderLevel();
    renderer->ReleaseLevel();
    level->UnloadLevel();
    std::remove(CLevelManager::kLogFile);
    std::remove("KRV_Texture.log");
    return 0;
}
