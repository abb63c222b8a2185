/*
 * Keeps an entity's world matrix, whose fourth row (_41 to _43) holds the position, and hands out
 * identifiers from one counter shared by every entity; each setter overwrites only the rows it
 * names.
 */
#include "world/Entity.h"

namespace {
int32_t s_nNextEntityID = 0;
}

void CEntity::InitFromMatrix(int32_t nType, Mat4 matWorld) {
    m_nType = nType;
    m_matWorld = matWorld;
    // Post-increment, so the first entity initialised gets identifier 0.
    m_nID = s_nNextEntityID++;
}

void CEntity::SetPosition(float x, float y, float z) {
    m_matWorld._41 = x;
    m_matWorld._42 = y;
    m_matWorld._43 = z;
}

Vec3 CEntity::GetPosition() const { return {m_matWorld._41, m_matWorld._42, m_matWorld._43}; }

Mat4* CEntity::GetMatrix(Mat4* pOut) const {
    *pOut = m_matWorld;
    return pOut;
}

void CEntity::ResetMatrix() { m_matWorld = plat::MatIdentity(); }

void CEntity::SetMatrix(const Mat4& matWorld) { m_matWorld = matWorld; }

void CEntity::BuildBasisFromForward(const Vec3& vForward) {
    m_matWorld.SetRow(0, plat::Normalize(plat::Cross(g_vAxisY, vForward)));
    m_matWorld.SetRow(1, g_vAxisY);
    m_matWorld.SetRow(2, vForward);
}
