// Flat images in back-buffer pixels: each image lives in the renderer's
// texture cache, its handle is the cache index, and each has its own sprite.
#pragma once

#include <cstdint>
#include <vector>

#include "app/Singleton.h"
#include "platform/gfx/Gfx.h"

using RECT = plat::gfx::Rect;

struct ImageRecord {
    plat::gfx::Sprite* pSprite = nullptr;
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    int32_t nTexture = 0;
};

class CBitmapMgr : public TSingleton<CBitmapMgr> {
    friend class TSingleton<CBitmapMgr>;

public:
    static constexpr const char* kSourceFile = "Bitmap.cpp";
    // Where this class registers itself with the tracking allocator.
    static const SourcePoint kRegisteredAt;

    virtual ~CBitmapMgr();

    int Load(const char* path);
    bool Draw(int handle, int x, int y, int alpha, const RECT* source);
    void GetSize(int handle, int* width, int* height) const;
    void ReleaseImage(int handle);
    void ReleaseAll();

    int GetRecordCount() const { return static_cast<int>(m_Images.size()); }

protected:
    CBitmapMgr() = default;

private:
    static void FreeRecord(ImageRecord* record);

    std::vector<ImageRecord*> m_Images;
};
