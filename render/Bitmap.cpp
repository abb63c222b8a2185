/*
 * CBitmapMgr owns a list of heap ImageRecords, one per Load call, each holding a renderer texture
 * index, its size and its own sprite. Draw, GetSize and ReleaseImage look records up by texture
 * handle in list order. Load does not check for an existing record with the same handle, so
 * several records can share one handle. ReleaseImage frees every record with that handle, while
 * Draw and GetSize use only the first.
 */
#include "render/Bitmap.h"

#include "platform/os/Os.h"
#include "render/Direct3D.h"

const SourcePoint CBitmapMgr::kRegisteredAt = KRV_HERE;

namespace gfx = plat::gfx;

namespace {
constexpr D3DCOLOR kMagentaKey = 0xFFFF00FF;
}

CBitmapMgr::~CBitmapMgr() = default;

int CBitmapMgr::Load(const char* path) {
    CDirect3D* renderer = CDirect3D::Get();
    auto* record = new ImageRecord();
    // A load that reports no size (a failed file, a name already cached, no
    // renderer) keeps the record's zero size.
    if (renderer) record->nTexture = renderer->LoadTexture(path, &record->nWidth, &record->nHeight, kMagentaKey);
    if (gfx::Device* device = renderer ? renderer->GetDevice() : nullptr) {
        // If sprite creation fails, pSprite is left null, and Draw then returns false for this
        // handle.
        if (gfx::Failed(device->CreateSprite(&record->pSprite))) record->pSprite = nullptr;
    }
    // A record is added even when loading fails, keeping handle 0 and size 0 x 0.
    m_Images.push_back(record);
    return record->nTexture;
}

bool CBitmapMgr::Draw(int handle, int x, int y, int alpha, const RECT* source) {
    ImageRecord* record = nullptr;
    for (ImageRecord* r : m_Images) {
        if (r->nTexture == handle) {
            record = r;
            break;
        }
    }
    if (!record || !record->pSprite) return false;
    gfx::Sprite* sprite = record->pSprite;
    sprite->Begin(gfx::kSpriteAlphaBlend);
    plat::Vec3 position(float(x), float(y), 0.0f);
    // Alpha fills the top byte and RGB stays white, so texture colours are unchanged; for example,
    // alpha 128 gives 0x80FFFFFF.
    D3DCOLOR colour = (uint32_t(alpha) << 24) | 0xFFFFFFu;
    CDirect3D* renderer = CDirect3D::Get();
    gfx::Texture* texture = renderer ? renderer->GetTexture(handle) : nullptr;
    if (gfx::Failed(sprite->Draw(texture, source, nullptr, &position, colour))) {
        // A batch left open would refuse the next Begin.
        sprite->End();
        // A failed sprite draw asks the platform to quit with code 0.
        plat::PostQuit(0);
        return false;
    }
    sprite->End();
    return true;
}

void CBitmapMgr::GetSize(int handle, int* width, int* height) const {
    for (const ImageRecord* r : m_Images) {
        // If no record matches, *width and *height are left untouched.
        if (r->nTexture != handle) continue;
        if (width) *width = r->nWidth;
        if (height) *height = r->nHeight;
        return;
    }
}

void CBitmapMgr::FreeRecord(ImageRecord* record) {
    if (record->pSprite) record->pSprite->Release();
    // The texture is released only when a renderer exists.
    if (CDirect3D* renderer = CDirect3D::Get()) renderer->ReleaseTexture(record->nTexture);
    delete record;
}

void CBitmapMgr::ReleaseImage(int handle) {
    // i does not advance after an erase, because the next record shifts into position i.
    for (size_t i = 0; i < m_Images.size();) {
        if (m_Images[i]->nTexture == handle) {
            FreeRecord(m_Images[i]);
            m_Images.erase(m_Images.begin() + std::ptrdiff_t(i));
        } else {
            ++i;
        }
    }
}

void CBitmapMgr::ReleaseAll() {
    for (ImageRecord* r : m_Images) FreeRecord(r);
    // The list is cleared after freeing so that no pointers to deleted records remain.
    m_Images.clear();
}
