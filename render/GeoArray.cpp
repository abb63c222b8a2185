/*
 * Sorts a flat list of level triangles into the fixed grid and hands back copies of the triangles
 * near a point. Build works in two passes over the list. The first pass counts how many cells each
 * triangle's x-z rectangle covers, checks the totals against the limits and allocates every cell's
 * array. The second copies each triangle into those arrays through a per-cell fill cursor. Both
 * passes get the rectangle from RangeOf, so the fill matches the counted sizes, and
 * GetNearbyTriangles likewise sums a query square's cells before copying them.
 */
#include "render/GeoArray.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace {

// (trunc(v) + offset) / 5 with both steps toward zero, as the grid's cells
// are laid out, then kept inside 0..last. The value is bounded before the
// conversion so that no float is out of the integer's range.
int CellIndex(float v, int offset, int last) {
    // NaN fails every comparison, so it goes to cell 0 before clamp and the cast can see it.
    if (std::isnan(v)) return 0;
    const float bounded = std::clamp(v, -1.0e6f, 1.0e6f);
    // Worked: Column(-12.7) is (-12 + 50) / 5 = 7; Column(54.9) is 104 / 5 = 20, clamped to 19;
    // Row(-41) is -6 / 5 = -1, clamped to 0.
    const int cell = (static_cast<int>(bounded) + offset) / CGeoArray::kCellSize;
    return std::clamp(cell, 0, last);
}

struct CellRange {
    int c0, c1, r0, r1;
};

// Inclusive cell span of one triangle's x-z bounding box; Column and Row never decrease as the
// coordinate grows, so c0 <= c1 and r0 <= r1.
CellRange RangeOf(const LevelVertex* t) {
    float minX = t[0].pos.x, maxX = minX, minZ = t[0].pos.z, maxZ = minZ;
    for (int k = 1; k < 3; ++k) {
        minX = std::min(minX, t[k].pos.x);
        maxX = std::max(maxX, t[k].pos.x);
        minZ = std::min(minZ, t[k].pos.z);
        maxZ = std::max(maxZ, t[k].pos.z);
    }
    return {CGeoArray::Column(minX), CGeoArray::Column(maxX), CGeoArray::Row(minZ), CGeoArray::Row(maxZ)};
}

}  // namespace

int CGeoArray::Column(float x) { return CellIndex(x, 50, kColumns - 1); }
int CGeoArray::Row(float z) { return CellIndex(z, 35, kRows - 1); }

CGeoArray::~CGeoArray() {
    for (GeoCell& c : m_Cells) {
        delete[] c.pTriangles;
        c.pTriangles = nullptr;
        c.nTriangles = 0;
    }
}

bool CGeoArray::Build(const LevelVertex* vertices, int triangleCount, int64_t* copies, int32_t* fullest) {
    // A null or empty list counts nothing: every cell gets an empty array and the call returns
    // true.
    if (!vertices || triangleCount <= 0) triangleCount = 0;
    int32_t counts[kColumns * kRows] = {};
    int64_t total = 0;
    for (int t = 0; t < triangleCount; ++t) {
        const CellRange r = RangeOf(vertices + 3 * t);
        for (int c = r.c0; c <= r.c1; ++c)
            for (int w = r.r0; w <= r.r1; ++w) ++counts[w * kColumns + c];
        // Each triangle adds the area of its rectangle in cells, e.g. columns 3 to 5 by rows 2 to
        // 3 adds 3 x 2 = 6 copies; 64 bits hold a large list times up to 280 cells.
        total += int64_t(r.c1 - r.c0 + 1) * (r.r1 - r.r0 + 1);
    }
    const int32_t most = *std::max_element(std::begin(counts), std::end(counts));
    if (copies) *copies = total;
    if (fullest) *fullest = most;
    // The refusal comes before any allocation, so the cells keep what they held, while *copies and
    // *fullest are already written for the caller to report.
    if (total > kMaxCopies || most > kMaxCellTriangles) return false;
    // The cells change only once every array is there, so a failed
    // allocation leaves the grid as it was.
    LevelVertex* arrays[kColumns * kRows] = {};
    try {
        for (int i = 0; i < kColumns * kRows; ++i) arrays[i] = new LevelVertex[3 * size_t(counts[i])];
    } catch (...) {
        for (LevelVertex* a : arrays) delete[] a;
        throw;
    }
    for (int i = 0; i < kColumns * kRows; ++i) {
        // Any arrays from an earlier Build are released as the new ones take their place.
        delete[] m_Cells[i].pTriangles;
        m_Cells[i].pTriangles = arrays[i];
        m_Cells[i].nTriangles = counts[i];
    }
    int fill[kColumns * kRows] = {};
    for (int t = 0; t < triangleCount; ++t) {
        const LevelVertex* tri = vertices + 3 * t;
        const CellRange r = RangeOf(tri);
        for (int c = r.c0; c <= r.c1; ++c) {
            for (int w = r.r0; w <= r.r1; ++w) {
                const int i = w * kColumns + c;
                // fill[i] counts triangles already placed in cell i; it ends equal to counts[i]
                // because this loop visits the same rectangles as the counting loop.
                std::memcpy(m_Cells[i].pTriangles + 3 * size_t(fill[i]++), tri, 3 * sizeof(LevelVertex));
            }
        }
    }
    return true;
}

LevelVertex* CGeoArray::GetNearbyTriangles(float x, float z, float radius, int* count) const {
    // A null count gets no array at all.
    if (!count) return nullptr;
    const float x0 = x - radius, x1 = x + radius, z0 = z - radius, z1 = z + radius;
    // The corners go through the clamped Column and Row, so a query far off the level reads the
    // border cells: x = 100, radius 2 gives columns 19 to 19.
    const int c0 = Column(x0), c1 = Column(x1), r0 = Row(z0), r1 = Row(z1);
    size_t total = 0;
    for (int c = c0; c <= c1; ++c)
        for (int w = r0; w <= r1; ++w) total += size_t(m_Cells[w * kColumns + c].nTriangles);
    *count = int(total);
    // Allocated even when total is 0, so the caller has an array to delete when nothing is near.
    LevelVertex* out = new LevelVertex[3 * total]();
    LevelVertex* p = out;
    for (int c = c0; c <= c1; ++c) {
        for (int w = r0; w <= r1; ++w) {
            const GeoCell& cell = m_Cells[w * kColumns + c];
            if (cell.nTriangles == 0) continue;  // a refused grid's cells have no arrays
            std::memcpy(p, cell.pTriangles, 3 * size_t(cell.nTriangles) * sizeof(LevelVertex));
            p += 3 * size_t(cell.nTriangles);
        }
    }
    return out;
}
