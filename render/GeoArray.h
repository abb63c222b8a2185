// The level's triangles sorted into a fixed grid on the ground plane, so the
// collision code asks for the few triangles near a point. 20 columns along x
// by 14 rows along z of nominally 5 units over x -55..55 and z -40..40; a
// triangle is listed in every cell of its bounding rectangle on x-z.
#pragma once

#include <cstdint>

#include "world/LevelRecords.h"

struct GeoCell {
    int32_t nTriangles = 0;
    LevelVertex* pTriangles = nullptr;  // 3 x nTriangles, owned
};

class CGeoArray {
public:
    static constexpr int kColumns = 20;
    static constexpr int kRows = 14;
    static constexpr int kCellSize = 5;

    CGeoArray() = default;
    virtual ~CGeoArray();
    CGeoArray(const CGeoArray&) = delete;
    CGeoArray& operator=(const CGeoArray&) = delete;

    // A triangle is copied into every cell of its rectangle, so a level of
    // large triangles costs up to 280 copies of 120 bytes each. The grid
    // holds at most this many copies (30 MiB); the warehouse's collision
    // level needs 1,806, and even its drawn level would need 15,368.
    static constexpr int64_t kMaxCopies = int64_t(1) << 18;
    // The fighter's collision copies the cells around it twice per sub-step
    // and tests their triangles three times, so one crowded cell sets the
    // cost of a step however few copies the grid holds, and a slow step makes
    // the next frame longer and its sub-steps more. A cell holds at most this
    // many triangles: four full cells cost about 1.5 ms per sub-step, a tenth
    // of a second per second simulated. The warehouse's fullest collision
    // cell holds 40.
    static constexpr int32_t kMaxCellTriangles = 2048;

    // Fills the cells from a triangle list (three vertices per triangle); once
    // per grid. A list whose copies would exceed kMaxCopies, or whose fullest
    // cell would exceed kMaxCellTriangles, is refused: the cells stay empty,
    // false, and *copies and *fullest say what it would have taken.
    bool Build(const LevelVertex* vertices, int triangleCount, int64_t* copies = nullptr, int32_t* fullest = nullptr);

    // The cells' triangles in the square x +- radius, z +- radius: column by
    // column, row by row within a column, each cell's list whole. A new array
    // (array delete) of 3 x *count vertices; a triangle in two cells comes twice.
    LevelVertex* GetNearbyTriangles(float x, float z, float radius, int* count) const;

    // Column and row of a coordinate, kept to the grid: beyond either edge
    // (and not-a-number, at the low edge) a coordinate takes the border cell.
    static int Column(float x);
    static int Row(float z);

    const GeoCell& Cell(int column, int row) const { return m_Cells[row * kColumns + column]; }

private:
    GeoCell m_Cells[kColumns * kRows];
};
