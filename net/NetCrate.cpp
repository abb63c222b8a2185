// The game side of NetCrate: on the host it owns the simulated item of one
// crate or fire extinguisher and copies the item's world matrix into dsMat.
#include <cmath>
#include <cstring>

#include "app/MemoryTracker.h"
#include "net/NetClasses.h"
#include "net/RemoteValues.h"

#include "world/Item.h"

namespace {

void ToNet(const Mat4& m, NetMatrix& ds) { std::memcpy(&ds._11, m.data(), sizeof(float) * 16); }
void FromNet(const NetMatrix& ds, Mat4& m) { std::memcpy(m.data(), &ds._11, sizeof(float) * 16); }

}  // namespace

NetCrate::~NetCrate() { DeleteItem(); }


void NetCrate::CreateItem(int32_t type, const float position[3], const float angles[3]) {
    // Row vectors: the x rotation first, then the y rotation.
    Mat4 m = plat::MatRotationX(-angles[0]) * plat::MatRotationY(-angles[1]);
    m._41 = position[0];
    m._42 = position[1];
    m._43 = position[2];
    // Types other than the crate and the extinguisher are sized as crates.
    Vec3 size;
    float mass = 0.0f;
    GetItemShape(type, &size, &mass);
    DeleteItem();
    m_pItem = new CItem();
    if (g_pMemoryTracker) g_pMemoryTracker->Register(m_pItem, static_cast<int>(sizeof(CItem)), "NetCrate", 44);
    m_pItem->Init(type, m, size.x, size.y, size.z, mass);
    ToNet(m, dsMat);
}

void NetCrate::DeleteItem() {
    if (!m_pItem) return;
    if (g_pMemoryTracker) g_pMemoryTracker->Unregister(m_pItem);
    delete m_pItem;
    m_pItem = nullptr;
}

void NetCrate::UpdateDataset() {
    if (!m_pItem) return;
    Mat4 m;
    m_pItem->GetMatrix(&m);
    ToNet(m, dsMat);
}


bool NetCrate::GetDrawMatrix(Mat4* out, bool* received) {
    Mat4 m;
    FromNet(dsMat, m);
    const bool good = remote::AllFinite(m.data(), 16);
    if (received) *received = good;
    if (good) {
        m_matLastGood = m;
        m_bHasGood = true;
    }
    if (!m_bHasGood) return false;
    *out = m_matLastGood;
    return true;
}
