// A movable crate or fire extinguisher, simulated on the host as a box of
// eight corner points moved by Verlet integration and held in shape by 21
// sticks. An item at rest sleeps until a force wakes it.
#pragma once

#include <cstdint>
#include <vector>

#include "world/Entity.h"
#include "world/Collision.h"

// Corners: 0 (+x, +y, near z), 1 (+x, -y, near), 2 (-x, +y, near),
// 3 (-x, -y, near); 4 to 7 repeat 0 to 3 on the far z face.
class CItem : public CEntity {
public:
    static constexpr const char* kSourceFile = "Item.cpp";
    static constexpr int kPointCount = 8;
    static constexpr int kStickCount = 21;
    static constexpr int kLevelRounds = 5;
    static constexpr float kQueryRadius = 0.5f;
    static constexpr float kDamping = 0.99f;
    static constexpr float kMaxSpeed = 10.0f;         // units per step
    static constexpr float kSmallestMove = 5e-05f;    // smaller velocity components are dropped
    static constexpr float kRestDistance = 0.0005f;   // corners this close to their old place are at rest
    static constexpr float kStickTolerance = 0.0001f;

    CItem() = default;
    ~CItem() override;
    CItem(const CItem&) = delete;
    CItem& operator=(const CItem&) = delete;

    // Lays the corners out axis-aligned from the matrix's position row, then
    // takes one step, which leaves the new item asleep.
    void Init(int32_t nType, Mat4 matWorld, float sizeX, float sizeY, float sizeZ, float mass);
    // One physics step; an item found at rest is put to sleep instead.
    void Update();
    void ApplyGravity();
    // Wakes the item; the force acts at the next step. Corner 0 to 7; any
    // other corner (or an item not yet set up) takes no force and stays as it is.
    void AddForce(Vec3 force, int32_t corner);
    // This item against another: corners inside it are put on its faces, or
    // the two are pushed apart.
    void Collide(CItem* other);

    bool IsAwake() const { return m_bAwake; }
    void GetBoundingSphere(BoundingSphere* out) const { *out = m_Sphere; }
    // Corner 0 to 7; any other gives the zero vector.
    void GetPoint(Vec3* out, int32_t corner) const {
        *out = m_pPoints && corner >= 0 && corner < m_nPoints ? m_pPoints[corner] : Vec3();
    }
    void GetSize(Vec3* out) const { *out = m_vSize; }

    // For tests and tools: the previous corner positions and gathered forces.
    const Vec3& GetOldPoint(int32_t corner) const { return m_pOldPoints[corner]; }
    const Vec3& GetForce(int32_t corner) const { return m_pForces[corner]; }
    float GetMass() const { return m_fMass; }

protected:
    void Integrate();
    void CollideWithLevel();
    void SatisfyConstraints();
    void ReflectPoint(int corner, const Vec3& planePoint, const Vec3& normal);

    bool m_bAwake = false;
    int32_t m_nPoints = 0;
    Vec3* m_pPoints = nullptr;
    Vec3* m_pOldPoints = nullptr;
    Vec3* m_pForces = nullptr;
    float m_fMass = 0.0f;
    Vec3 m_vSize;
    BoundingSphere m_Sphere;

private:
    // Rest lengths of the sticks by kind (edges x, y, z, face and space
    // diagonals), fixed by the size; and the level triangles of the current
    // step with their normals, kept between steps to spare an allocation.
    float m_fRest[7] = {};
    std::vector<CollisionTriangle> m_Triangles;
};

// Size and mass of an item type: 8 a fire extinguisher (0.5, 1, 0.5) of 0.7;
// 5, and any type the game does not know, a crate (1, 1, 1) of 0.5.
void GetItemShape(int32_t nType, Vec3* pSize, float* pMass);
