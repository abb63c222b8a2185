// The level triangle grid: cells of a coordinate, the build, the nearby
// query (against a brute-force scan on the sample level) and the renderer's
// level build and drawing through the recording device.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "tests/world/WorldTestSupport.h"

namespace {

using wt::LevelSpec;
using wt::LevelText;
using wt::SquareObject;
namespace rec = plat::gfx::recording;

// Only the position is set and every other field is zeroed, which matters because the tests below
// match triangles by comparing whole vertices byte for byte.
LevelVertex V(float x, float y, float z) {
    LevelVertex v{};
    v.pos = Vec3(x, y, z);
    return v;
}

std::vector<LevelVertex> Tri(Vec3 a, Vec3 b, Vec3 c) { return {V(a.x, a.y, a.z), V(b.x, b.y, b.z), V(c.x, c.y, c.z)}; }

// The values sit on either side of cell borders and far outside the grid. Each value is fed to
// both Column and Row; infinities clamp to the border cells and NaN goes to cell 0.
TEST(GeoArrayCells, ColumnAndRowOfACoordinate) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float v;
        int column, row;
    } cases[] = {
        {-45.5f, 1, 0}, {-46.0f, 0, 0},  {4.9f, 10, 7},   {5.0f, 11, 8},  {-0.5f, 10, 7}, {-1.0f, 9, 6},
        {-6.0f, 8, 5},  {36.0f, 17, 13}, {52.0f, 19, 13}, {54.9f, 19, 13}, {-54.9f, 0, 0},
        // Beyond the grid: the border cells.
        {-55.0f, 0, 0}, {55.0f, 19, 13}, {-1e30f, 0, 0},  {1e30f, 19, 13}, {-inf, 0, 0}, {inf, 19, 13}, {nan, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CGeoArray::Column(c.v), c.column) << c.v;
        EXPECT_EQ(CGeoArray::Row(c.v), c.row) << c.v;
    }
    // Every value from -40 to -31 falls in row 0, while -30.5 is already in row 1.
    EXPECT_EQ(CGeoArray::Row(-40.0f), 0);
    EXPECT_EQ(CGeoArray::Row(-31.0f), 0);
    EXPECT_EQ(CGeoArray::Row(-30.5f), 1);
}

// Cells holding a triangle, as (column, row) pairs.
std::vector<std::pair<int, int>> CellsOf(const CGeoArray& g, const LevelVertex* t) {
    // Every cell is scanned and triangles are matched by their raw bytes, so a cell holding the
    // same triangle twice reports it twice.
    std::vector<std::pair<int, int>> out;
    for (int c = 0; c < CGeoArray::kColumns; ++c)
        for (int r = 0; r < CGeoArray::kRows; ++r) {
            const GeoCell& cell = g.Cell(c, r);
            for (int i = 0; i < cell.nTriangles; ++i)
                if (std::memcmp(static_cast<const void*>(cell.pTriangles + 3 * i), static_cast<const void*>(t),
                                3 * sizeof(LevelVertex)) == 0)
                    out.emplace_back(c, r);
        }
    return out;
}

// Worked case: the first triangle spans x 0 to 12 and z 0 to 3, so it goes into columns 10 to 12
// of row 7. The third spans x 4 to 6 and z -2 to 6, giving columns 10 and 11 over rows 6 to 8.
// Only x and z choose cells: the upright triangle fills a single cell whatever its height.
TEST(GeoArrayCells, TrianglesGoIntoEveryCellOfTheirRectangle) {
    struct Case {
        std::vector<LevelVertex> tri;
        std::vector<std::pair<int, int>> cells;
    } cases[] = {
        {Tri({0, 0, 0}, {12, 0, 0}, {0, 0, 3}), {{10, 7}, {11, 7}, {12, 7}}},
        {Tri({-1, 5, 2}, {-1, -3, 2}, {-1, 0, 2}), {{9, 7}}},  // upright, one cell
        {Tri({4, 0, -2}, {6, 9, 6}, {4, 0, 6}), {{10, 6}, {10, 7}, {10, 8}, {11, 6}, {11, 7}, {11, 8}}},
        // Reaching out of the grid on every side: the border cells, nothing beyond.
        {Tri({-80, 0, -60}, {80, 0, -60}, {80, 0, -45}), {}},
        {Tri({-1e9f, 0, 39}, {1e9f, 0, 39}, {0, 0, 1e9f}), {}},
    };
    // The last two fill whole border rows; built after the others they are checked by count.
    std::vector<LevelVertex> all;
    for (const Case& c : cases) all.insert(all.end(), c.tri.begin(), c.tri.end());
    CGeoArray g;
    g.Build(all.data(), int(all.size() / 3));
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(CellsOf(g, cases[i].tri.data()), cases[i].cells) << i;
    // The wide triangle at z -60 to -45 lies wholly below the grid, so it is clamped into row 0
    // with one copy in each column.
    EXPECT_EQ(CellsOf(g, cases[3].tri.data()).size(), size_t(CGeoArray::kColumns));  // row 0
    EXPECT_EQ(CellsOf(g, cases[4].tri.data()).size(), size_t(CGeoArray::kColumns));  // row 13
}

// Triangles that the grid copies exactly `copies` times: whole-grid ones (280
// cells each), then ones over the first rows of column 0, up to 14 cells each.
std::vector<LevelVertex> TrianglesForCopies(int64_t copies) {
    // Worked case for 1806 copies: six whole-grid triangles give 1680, and the remaining 126 are
    // nine column-0 triangles of 14 rows each. A remainder under 14 ends with one shorter
    // triangle.
    std::vector<LevelVertex> out;
    auto add = [&out](const std::vector<LevelVertex>& t) { out.insert(out.end(), t.begin(), t.end()); };
    for (; copies >= CGeoArray::kColumns * CGeoArray::kRows; copies -= CGeoArray::kColumns * CGeoArray::kRows)
        add(Tri({-60, 0, -50}, {60, 0, -50}, {60, 0, 50}));
    for (int64_t rows = 0; copies > 0; copies -= rows) {
        rows = std::min<int64_t>(copies, CGeoArray::kRows);  // row r begins at z = 5r - 35
        // All three vertices have x -50 and the first two are identical, so this is a line in
        // column 0 from row 0 up to the start of row rows - 1, filling exactly rows cells.
        add(Tri({-50, 0, -39}, {-50, 0, -39}, {-50, 0, 5.0f * float(rows - 1) - 35.0f}));
    }
    return out;
}

// Build reports the total number of copies through its third argument even when it refuses. A
// refused grid returns no triangles even for a query covering the whole grid, while a build
// exactly at the limit succeeds.
TEST(GeoArrayBuild, AGridBeyondItsLimitIsRefusedAndLeftEmpty) {
    const int64_t max = CGeoArray::kMaxCopies;
    struct Case {
        int64_t copies;
        bool built;
    } cases[] = {{1806, true}, {max, true}, {max + 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.copies);
        const std::vector<LevelVertex> tris = TrianglesForCopies(c.copies);
        CGeoArray g;
        int64_t copies = 0;
        EXPECT_EQ(g.Build(tris.data(), int(tris.size() / 3), &copies), c.built);
        EXPECT_EQ(copies, c.copies);
        int count = -1;
        // The query returns an array that the caller frees with delete[]; only the count matters
        // here.
        delete[] g.GetNearbyTriangles(0, 0, 1e30f, &count);
        EXPECT_EQ(count, c.built ? c.copies : 0);
    }
}

// Small triangles piled into cells (10, 7) and (11, 7): a cell holds at most
// its limit, whatever the grid's total.
TEST(GeoArrayBuild, ACellBeyondItsLimitIsRefusedAndLeftEmpty) {
    const int32_t max = CGeoArray::kMaxCellTriangles;
    struct Case {
        const char* name;
        int32_t first, second;  // triangles in (10, 7) and in (11, 7)
        bool built;
    } cases[] = {
        {"one cell at the limit", max, 0, true},
        {"two cells at the limit", max, max, true},
        {"one cell beyond it", max + 1, 0, false},
        {"the second cell beyond it", 1, max + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<LevelVertex> tris;
        // Triangles with x 1 to 2 land in cell (10, 7) and those with x 6 to 7 in (11, 7); all
        // have z 1 to 2, which is row 7.
        for (int32_t i = 0; i < c.first + c.second; ++i) {
            const float x = i < c.first ? 1.0f : 6.0f;
            const std::vector<LevelVertex> t = Tri({x, 0, 1}, {x + 1, 0, 1}, {x, 0, 2});
            tris.insert(tris.end(), t.begin(), t.end());
        }
        CGeoArray g;
        int64_t copies = 0;
        int32_t fullest = 0;
        // The fourth argument reports the fullest cell's count even when the build is refused. A
        // refusal also empties the cell that stayed within the limit.
        EXPECT_EQ(g.Build(tris.data(), int(tris.size() / 3), &copies, &fullest), c.built);
        EXPECT_EQ(copies, c.first + c.second);
        EXPECT_EQ(fullest, std::max(c.first, c.second));
        EXPECT_EQ(g.Cell(10, 7).nTriangles, c.built ? c.first : 0);
        EXPECT_EQ(g.Cell(11, 7).nTriangles, c.built ? c.second : 0);
    }
}

class GeoQuery : public ::testing::Test {
protected:
    void SetUp() override {
        // Cell (10, 7) holds A then B; B spans (10, 7) and (11, 7); C sits in (10, 8).
        for (auto t : {Tri({0, 0, 0}, {1, 0, 0}, {0, 0, 1}), Tri({2, 0, 0}, {7, 0, 0}, {2, 0, 1}),
                       Tri({1, 0, 6}, {2, 0, 6}, {1, 0, 7})})
            m_tris.insert(m_tris.end(), t.begin(), t.end());
        m_grid.Build(m_tris.data(), 3);
    }
    // Maps each returned triangle back to its index in m_tris by comparing bytes, so the order of
    // the results can be checked as a list; the size check fails if any returned triangle matches
    // none of the three.
    std::vector<int> Query(float x, float z, float r) {
        int count = -1;
        LevelVertex* out = m_grid.GetNearbyTriangles(x, z, r, &count);
        EXPECT_NE(out, nullptr);
        std::vector<int> ids;
        for (int i = 0; i < count; ++i)
            for (int t = 0; t < 3; ++t)
                if (std::memcmp(static_cast<const void*>(out + 3 * i), static_cast<const void*>(&m_tris[3 * size_t(t)]),
                                3 * sizeof(LevelVertex)) == 0)
                    ids.push_back(t);
        EXPECT_EQ(int(ids.size()), count);
        delete[] out;
        return ids;
    }
    std::vector<LevelVertex> m_tris;
    CGeoArray m_grid;
};

// Results are collected cell by cell, column by column and row by row within a column, with no
// duplicates removed. Worked case: (4.5, 4.5) with radius 1 covers x and z 3.5 to 5.5, that is
// columns 10 and 11 and rows 7 and 8, giving A and B from (10,7), C from (10,8), then B again from
// (11,7).
TEST_F(GeoQuery, ResultsByCellInColumnThenRowOrder) {
    EXPECT_EQ(Query(1, 1, 0), (std::vector<int>{0, 1}));               // one cell
    EXPECT_EQ(Query(4.5f, 1, 1), (std::vector<int>{0, 1, 1}));         // columns 10 and 11: B twice
    EXPECT_EQ(Query(1, 4.5f, 1), (std::vector<int>{0, 1, 2}));         // rows 7 and 8 of column 10
    EXPECT_EQ(Query(4.5f, 4.5f, 1), (std::vector<int>{0, 1, 2, 1}));  // column 10 rows 7, 8; then column 11
    EXPECT_EQ(Query(-30, -30, 2), (std::vector<int>{}));               // empty cells: empty, not null
    EXPECT_EQ(Query(1, 1, -5), (std::vector<int>{}));                  // a negative radius covers nothing
    EXPECT_EQ(Query(0, 0, 1e30f).size(), 4u);                 // the whole grid, kept inside it
    int count = 7;
    // Without a count pointer the query returns null.
    EXPECT_EQ(m_grid.GetNearbyTriangles(0, 0, 1, nullptr), nullptr);
    EXPECT_EQ(count, 7);
}

// ---- the renderer's level ----

class LevelBuild : public wt::WorldTest {
protected:
    // In a fresh renderer the first file loaded becomes the collision grid and the second the
    // visual vertex buffer, so the order of these two loads decides which file plays which part.
    void LoadCollisionAndVisual(const std::string& collision, const std::string& visual) {
        LoadText(collision, "collision.rtg");
        LoadText(visual, "visual.rtg");
    }
    static std::string TwoSquares() {
        LevelSpec s;
        s.objects = 1;
        s.body = SquareObject(-3, 3, -3, 3);
        return LevelText(s);
    }
};

// The first load builds only the collision grid and leaves no level objects loaded. The second
// load builds the vertex buffer and keeps its objects for drawing.
TEST_F(LevelBuild, CollisionGridThenVertexBuffer) {
    CDirect3D* r = InitRenderer();
    LevelSpec collision;
    collision.body = SquareObject(20, 24, 20, 24);  // file z: the grid sees z -24..-20
    LoadText(LevelText(collision), "collision.rtg");
    ASSERT_NE(r->GetCollisionGrid(), nullptr);
    EXPECT_EQ(r->GetLevelVertexBuffer(), nullptr);
    EXPECT_EQ(m_level->GetObjectCount(), 0);  // unloaded for the visual file
    EXPECT_EQ(rec::CountLinesStartingWith("CreateVertexBuffer"), 0);

    LevelSpec visual;
    visual.objects = 2;
    visual.body = SquareObject(-3, 3, -3, 3) + SquareObject(0, 1, 0, 1, 2);
    LoadText(LevelText(visual), "visual.rtg");
    EXPECT_EQ(m_level->GetObjectCount(), 2);  // stays for drawing
    // 480 bytes are two squares of two triangles each, 12 vertices of 40 bytes, matching the
    // stride 40 that drawing uses.
    EXPECT_EQ(rec::LinesStartingWith("CreateVertexBuffer"), std::vector<std::string>{"CreateVertexBuffer 480 0x8 0x1D2 1"});
    plat::gfx::VertexBuffer* vb = r->GetLevelVertexBuffer();
    ASSERT_NE(vb, nullptr);
    const std::vector<uint8_t>* bytes = rec::BufferContents(vb);
    ASSERT_NE(bytes, nullptr);
    ASSERT_EQ(bytes->size(), 480u);
    const auto* v = reinterpret_cast<const LevelVertex*>(bytes->data());
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(v[i].diffuse, 0xFFCCCCCCu);
        EXPECT_EQ(v[i].specular, 0xFFCCCCCCu);
    }
    // Vertex 0 is the first square's first file vertex (-3, 0, -3) with z negated. Vertex 6 begins
    // the second square at height 2.
    EXPECT_EQ(v[0].pos, Vec3(-3, 0, 3));
    EXPECT_EQ(v[6].pos, Vec3(0, 2, 0));

    // The grid holds the collision triangles only.
    int count = 0;
    // The visual squares lie around the origin but a query there finds nothing, while (22, -22)
    // lies inside the collision square and returns both of its triangles.
    LevelVertex* near = r->GetNearbyTriangles(0, 0, 4, &count);
    EXPECT_EQ(count, 0);
    delete[] near;
    near = r->GetNearbyTriangles(22, -22, 0, &count);
    EXPECT_EQ(count, 2);
    delete[] near;

    // Released, the next build is a collision build again.
    r->ReleaseLevel();
    EXPECT_EQ(r->GetCollisionGrid(), nullptr);
    EXPECT_EQ(r->GetLevelVertexBuffer(), nullptr);
    // Once the level is released, a query returns null rather than an empty array.
    EXPECT_EQ(r->GetNearbyTriangles(22, -22, 0, &count), nullptr);
    m_level->UnloadLevel();
    LoadText(LevelText(collision), "collision.rtg");
    EXPECT_NE(r->GetCollisionGrid(), nullptr);
    EXPECT_EQ(r->GetLevelVertexBuffer(), nullptr);
}

TEST_F(LevelBuild, DrawingObjectByObject) {
    CDirect3D* r = InitRenderer();
    const char* textures[] = {"a.bmp", "b.bmp"};
    // Each texture is written under its bare name, while the level names it as x/a.bmp; the test
    // expects both materials to get real textures, and the unknown name to get texture 0.
    for (const char* t : textures) rt::WriteFile(t, rt::SolidBmp(4, 4, 0x808080));
    LevelSpec visual;
    visual.objects = 4;
    visual.materialCount = "3";
    visual.materialList = "MATERIAL\nTEXTURE_FILENAME x/a.bmp\nMATERIAL\nTEXTURE_FILENAME x/b.bmp\nMATERIAL\n"
                          "TEXTURE_FILENAME missing.bmp\nEND_MATERIAL_LIST\n";
    // Materials 0, 0 (texture bound once), 1, then 2, whose texture is the error texture.
    visual.body = SquareObject(0, 1, 0, 1, 0, 0) + SquareObject(1, 2, 0, 1, 0, 0) +
                  wt::ObjectText({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{{0, 1, 2}}}, 1) + SquareObject(0, 1, 0, 1, 1, 2);
    LoadCollisionAndVisual(TwoSquares(), LevelText(visual));
    const int a = m_level->GetMaterials()[0].nTexture, b = m_level->GetMaterials()[1].nTexture;
    ASSERT_GT(a, 0);
    ASSERT_GT(b, a);
    ASSERT_EQ(m_level->GetMaterials()[2].nTexture, 0);
    rec::ClearLog();
    // The texture cache is reset so the first object binds its texture even if that texture was
    // bound before. After that, objects sharing a material skip SetTexture.
    r->ResetCurrentTexture();
    r->RenderLevel();
    auto tex = [&](int index) { return "SetTexture 0 tex:" + std::to_string(r->GetTexture(index)->Id()); };
    std::vector<std::string> log = rec::Log();
    // Thirteen calls: five of setup, then the binds and draws. Draws start at the running vertex
    // count: 0 and 6 for the two squares, 12 for the single triangle and 15 for the last square.
    // Each draw's count is in triangles, 2 per square.
    ASSERT_EQ(log.size(), 13u);
    EXPECT_EQ(log[0], "SetTransform World");
    EXPECT_EQ(log[1], "SetRenderState CullMode 2");
    EXPECT_EQ(log[2].rfind("SetStreamSource 0 vb:", 0), 0u);
    EXPECT_EQ(log[2].substr(log[2].size() - 5), " 0 40");
    EXPECT_EQ(log[3], "SetFVF 0x1D2");
    EXPECT_EQ(log[4], "SetMaterial");
    const std::vector<std::string> draws(log.begin() + 5, log.end());
    EXPECT_EQ(draws, (std::vector<std::string>{tex(a), "DrawPrimitive TriangleList 0 2", "DrawPrimitive TriangleList 6 2",
                                               tex(b), "DrawPrimitive TriangleList 12 1", tex(0),
                                               "DrawPrimitive TriangleList 15 2", "SetRenderState CullMode 3"}));
    // A frame with no failures writes nothing to the level log.
    EXPECT_TRUE(LevelLog().empty());
}

// Each case writes exactly one log line. A failed CreateVertexBuffer leaves nothing to draw, while
// after a failed Lock the buffer is still drawn in full and culling is restored. A failure during
// drawing stops the frame at the failing call without restoring culling; a failing DrawPrimitive
// is still recorded as the one draw.
TEST_F(LevelBuild, FailuresWriteTheirLineAndDrawNothingFurther) {
    struct Case {
        const char* fail;      // recording calls made to fail
        bool atBuild;          // during the visual build, else while drawing
        const char* line;      // the log line
        int draws;             // draw calls made in the frame
        bool cullRestored;
    } cases[] = {
        {"CreateVertexBuffer", true, "Failed to create vertex buffer.", 0, false},
        {"Lock", true, "Failed to lock vertex buffer.", 2, true},
        {"SetStreamSource", false, "Failed to set the stream source.", 0, false},
        {"SetFVF", false, "Failed to set the FVF.", 0, false},
        {"DrawPrimitive", false, "Failed to draw primitives.", 1, false},
    };
    for (const Case& c : cases) {
        CDirect3D* r = InitRenderer();
        // The log file is removed each round so that LevelLog holds only this case's line.
        std::filesystem::remove(CLevelManager::kLogFile);
        LoadText(TwoSquares(), "collision.rtg");
        LevelSpec visual;
        visual.objects = 2;
        visual.body = SquareObject(0, 1, 0, 1) + SquareObject(1, 2, 0, 1);
        // Failures are set up before the visual load for build-time cases and after it for drawing
        // cases.
        if (c.atBuild) rec::FailCalls(c.fail, 1);
        LoadText(LevelText(visual), "visual.rtg");
        if (!c.atBuild) rec::FailCalls(c.fail, 1);
        rec::ClearLog();
        r->RenderLevel();
        EXPECT_EQ(rec::CountLinesStartingWith("DrawPrimitive"), c.draws) << c.fail;
        EXPECT_EQ(rec::CountLinesStartingWith("SetRenderState CullMode 3"), c.cullRestored ? 1 : 0) << c.fail;
        EXPECT_EQ(LevelLog(), std::vector<std::string>{c.line}) << c.fail;
        EXPECT_NE(r->GetCollisionGrid(), nullptr);  // collisions work on
        rec::ClearFailures();
        // Shutdown frees the grid and the buffer, so the next round's InitRenderer and loads start
        // from an empty level.
        r->Shutdown();
        EXPECT_EQ(r->GetCollisionGrid(), nullptr);
        EXPECT_EQ(r->GetLevelVertexBuffer(), nullptr);
        m_level->UnloadLevel();
    }
}

// Over seven frames the log gets one line when DrawPrimitive starts failing, none while it keeps
// failing, one when the failure changes to SetFVF, and one when drawing succeeds again.
TEST_F(LevelBuild, AFailureGoingOnIsLoggedWhenItBeginsAndWhenItEnds) {
    CDirect3D* r = InitRenderer();
    LoadCollisionAndVisual(TwoSquares(), TwoSquares());
    rec::FailCalls("DrawPrimitive");
    for (int frame = 0; frame < 3; ++frame) r->RenderLevel();
    rec::FailCalls("SetFVF");
    for (int frame = 0; frame < 2; ++frame) r->RenderLevel();
    rec::ClearFailures();
    for (int frame = 0; frame < 2; ++frame) r->RenderLevel();
    EXPECT_EQ(LevelLog(), (std::vector<std::string>{"Failed to draw primitives.", "Failed to set the FVF.",
                                                    "Drawing the level works again."}));
}

// No device calls are made before any level is loaded, nor when only the collision file has been
// loaded, since there is no vertex buffer yet to draw.
TEST_F(LevelBuild, NothingToDrawWithoutALevel) {
    CDirect3D* r = InitRenderer();
    r->RenderLevel();
    LoadText(TwoSquares(), "collision.rtg");
    r->RenderLevel();
    EXPECT_TRUE(rec::Log().empty());
}

TEST_F(LevelBuild, ShutdownFreesTheGridAndTheBuffer) {
    CDirect3D* r = InitRenderer();
    LoadCollisionAndVisual(TwoSquares(), TwoSquares());
    ASSERT_NE(r->GetLevelVertexBuffer(), nullptr);
    rec::ClearLog();
    r->Shutdown();
    // The buffer is released exactly once.
    EXPECT_EQ(rec::CountLinesStartingWith("ReleaseVertexBuffer"), 1);
    EXPECT_EQ(r->GetCollisionGrid(), nullptr);
    EXPECT_EQ(r->GetLevelVertices(), nullptr);
}

// ---- the sample warehouse ----

// Every collision triangle in the Part's order for a query: for each cell of
// the range (column, then row), every triangle whose rectangle covers it.
std::vector<const LevelVertex*> BruteForce(const std::vector<LevelVertex>& tris, float x, float z, float radius) {
    std::vector<const LevelVertex*> out;
    const int c0 = CGeoArray::Column(x - radius), c1 = CGeoArray::Column(x + radius);
    const int r0 = CGeoArray::Row(z - radius), r1 = CGeoArray::Row(z + radius);
    for (int c = c0; c <= c1; ++c)
        for (int w = r0; w <= r1; ++w)
            for (size_t t = 0; t < tris.size(); t += 3) {
                // The ±1e30 starts let the first vertex set the bounds. Column and Row clamp, so
                // triangles outside the grid match the border cells just as in the grid build.
                float minX = 1e30f, maxX = -1e30f, minZ = 1e30f, maxZ = -1e30f;
                for (int k = 0; k < 3; ++k) {
                    minX = std::min(minX, tris[t + k].pos.x), maxX = std::max(maxX, tris[t + k].pos.x);
                    minZ = std::min(minZ, tris[t + k].pos.z), maxZ = std::max(maxZ, tris[t + k].pos.z);
                }
                if (CGeoArray::Column(minX) <= c && c <= CGeoArray::Column(maxX) && CGeoArray::Row(minZ) <= w &&
                    w <= CGeoArray::Row(maxZ))
                    out.push_back(&tris[t]);
            }
    return out;
}

// The renderer builds its grid from the sample file. The same text is then parsed again into the
// level manager to get the triangles for the brute-force scan, since the grid's own copies are not
// exposed as a list.
TEST_F(LevelBuild, SampleQueriesMatchABruteForceScan) {
    LinkSampleVisuals();
    CDirect3D* r = InitRenderer();
    m_level->LoadLevel("Visuals\\collisionwarehouse.rtg");
    ASSERT_NE(r->GetCollisionGrid(), nullptr);
    // The same triangles again, as the loader gives them.
    std::vector<char> text;
    {
        const std::string s = ScratchDir::ReadFile(wt::RunFile("collisionwarehouse.rtg"));
        text.assign(s.begin(), s.end());
        // ReadLevelText gets a null-terminated copy of the file.
        text.push_back('\0');
    }
    CLevelManager* level = m_level;
    level->ReadLevelText(text.data(), "again");
    std::vector<LevelVertex> tris;
    for (int j = 0; j < level->GetObjectCount(); ++j)
        for (int p = 0; p < level->GetObjects()[j].nPolygons; ++p)
            for (LevelVertex v : level->GetObjects()[j].pPolygons[p].v) {
                v.diffuse = v.specular = 0xFFCCCCCC;  // as the renderer's build sets them
                tris.push_back(v);
            }
    // Unloading the reparsed copy leaves the renderer's grid in place, and the queries below still
    // run against it.
    level->UnloadLevel();
    ASSERT_GT(tris.size(), 300u);

    // x runs from -60 to 60 and z from -45 to 45, past the border cells on every side, so clamped
    // queries are compared too: 17 × 15 positions × 4 radii = 1020 queries.
    int queries = 0;
    for (float x = -60; x <= 60; x += 7.3f)
        for (float z = -45; z <= 45; z += 6.1f)
            for (float radius : {0.0f, 0.5f, 1.0f, 6.0f}) {
                int count = 0;
                LevelVertex* got = r->GetNearbyTriangles(x, z, radius, &count);
                ASSERT_NE(got, nullptr);
                const auto expected = BruteForce(tris, x, z, radius);
                ASSERT_EQ(size_t(count), expected.size()) << x << " " << z << " " << radius;
                for (size_t i = 0; i < expected.size(); ++i) {
                    ASSERT_EQ(std::memcmp(static_cast<const void*>(got + 3 * i), static_cast<const void*>(expected[i]),
                                          3 * sizeof(LevelVertex)), 0);
                    // The grid's copies must carry the build's colour, as checked here.
                    EXPECT_EQ(got[3 * i].diffuse, 0xFFCCCCCCu);
                }
                delete[] got;
                ++queries;
            }
    EXPECT_GT(queries, 1000);
}

}  // namespace
