// What every thing standing in the world has: an identifier, a type and a
// world matrix. Rows of the matrix: 0 side, 1 up, 2 facing, 3 position.
#pragma once

#include <cstdint>

#include "app/Globals.h"

class CEntity {
public:
    CEntity() = default;
    virtual ~CEntity() = default;

    // Takes the next identifier of the process-wide count (never reset).
    void InitFromMatrix(int32_t nType, Mat4 matWorld);

    void SetPosition(float x, float y, float z);
    Vec3 GetPosition() const;
    Mat4* GetMatrix(Mat4* pOut) const;

    void ResetMatrix();
    void SetMatrix(const Mat4& matWorld);
    // Upright basis from a facing direction: row 0 = normalise(up x forward)
    // (zero when forward is vertical), row 1 = up, row 2 = forward as given.
    // The position and the fourth column stay.
    void BuildBasisFromForward(const Vec3& vForward);

protected:
    int32_t m_nID = 0;
    int32_t m_nType = 0;
    Mat4A16 m_matWorld;
};
