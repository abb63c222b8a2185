// The warehouse: visual and collision level files with their textures, the
// item list, and the crate and fire-extinguisher meshes.
#include <algorithm>
#include <cmath>

#include "content/src/Content.h"
#include "content/src/Geometry.h"
#include "content/src/Raster.h"

namespace content {
namespace {

// Smooth value noise on a wrapping lattice, so textures tile.
class Noise {
public:
    // Fills the period-by-period lattice with one value per cell, drawn in order from an Rng
    // seeded with seed.
    Noise(uint32_t seed, int period) : m_period(period), m_v(size_t(period) * size_t(period)) {
        Rng r(seed);
        for (float& x : m_v) x = r.Unit();
    }
    // Blends the four lattice values around (x, y), first along x and then along y, using smoothed
    // weights. For example, x = 2.5 gives x0 = 2, fx = 0.5 and sx = 0.5, an even blend of columns
    // 2 and 3.
    float At(float x, float y) const {
        const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
        const float fx = x - float(x0), fy = y - float(y0);
        auto v = [&](int i, int j) {
            // Wraps indices into 0..m_period-1 even for negative coordinates, where % alone stays
            // negative. With period 64, i = -1 gives -1, then 63, then 63.
            i = ((i % m_period) + m_period) % m_period, j = ((j % m_period) + m_period) % m_period;
            return m_v[size_t(j) * size_t(m_period) + size_t(i)];
        };
        // The smoothstep 3f² - 2f³ flattens the slope at each lattice point, so cell edges do not
        // show as creases.
        const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
        const float a = v(x0, y0) + (v(x0 + 1, y0) - v(x0, y0)) * sx;
        const float b = v(x0, y0 + 1) + (v(x0 + 1, y0 + 1) - v(x0, y0 + 1)) * sx;
        return a + (b - a) * sy;
    }
    // Sum of octaves over a 256-pixel tile, about 0..1.
    float Fbm(int px, int py, int baseCells) const {
        // Four octaves, each with twice the cells and half the weight of the one before. The
        // weights 0.5 + 0.25 + 0.125 + 0.0625 sum to 0.9375, and dividing by that keeps the result
        // within the range of the lattice values.
        float sum = 0, amp = 0.5f, norm = 0;
        for (int o = 0, cells = baseCells; o < 4; ++o, cells *= 2, amp *= 0.5f) {
            // Turns pixels into lattice units so that 256 pixels span exactly cells cells; with
            // baseCells 4, the octaves put 4, 8, 16 and 32 cells across the tile.
            const float k = float(cells) / 256.0f;
            sum += amp * At(float(px) * k + float(o) * 17.0f * float(m_period), float(py) * k);
            norm += amp;
        }
        return sum / norm;
    }

private:
    int m_period;
    std::vector<float> m_v;
};

// Texture of size s whose colour at each pixel comes from f.
template <class F>
Image Texture(int w, int h, F f) {
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.Set(x, y, f(x, y));
    return img;
}

// Concrete: the broad noise sets brightness from 0.75 to about 1.2 (v = 0.5 gives 0.975). A second
// noise at seven times the pixel frequency darkens by 0.15 wherever it passes 0.68, which makes
// the specks.
Image Concrete() {
    const Noise n(101, 64);
    Image img = Texture(256, 256, [&](int x, int y) {
        const float v = n.Fbm(x, y, 4);
        const float speck = n.Fbm(x * 7 % 256, y * 7 % 256, 16);
        return Scale(Hex(0x8c8b86), 0.75f + 0.45f * v + (speck > 0.68f ? -0.15f : 0.0f));
    });
    // Slab joints on the tile border.
    img.FillRect(0, 0, 256, 2, Hex(0x4a4946));
    img.FillRect(0, 0, 2, 256, Hex(0x4a4946));
    Rng r(102);
    // Six faint dark stains at seeded spots, each with radius 6 plus up to 18 scaled by r.Unit(),
    // drawn over the joints.
    for (int i = 0; i < 6; ++i) img.Disc(r.Unit() * 256, r.Unit() * 256, 6 + r.Unit() * 18, Hex(0x3a3a36, 0.12f));
    return img;
}

// Corrugated sheet: the sine gives 8 ribs across 256 pixels, one every 32, each lightening the
// base by up to 0.3. A noise stretched three times along y blends toward the rust colour above
// 0.62, reaching full rust at 0.82 (0.72 gives half).
Image CorrugatedWall() {
    const Noise n(201, 32);
    Image img = Texture(256, 256, [&](int x, int y) {
        const float rib = 0.5f + 0.5f * std::sin(float(x) / 256.0f * plat::kTwoPi * 8);
        const float v = n.Fbm(x, y, 4);
        Rgba c = Scale(Hex(0x6f8290), 0.72f + 0.3f * rib + 0.2f * (v - 0.5f));
        const float rust = n.Fbm(x, y * 3 % 256, 8);
        if (rust > 0.62f) c = Mix(c, Hex(0x7a4a2a), std::min(1.0f, (rust - 0.62f) * 5));
        return c;
    });
    img.FillRect(0, 0, 256, 5, Hex(0x3d464c));
    for (int x = 16; x < 256; x += 32) img.Disc(float(x), 2.5f, 1.8f, Hex(0xb0b8be));
    return img;
}

// Boards 32 rows tall, eight to a tile. The grain is sampled at a quarter of x and eight times y,
// so it streaks along each board. Each board's samples shift by 40 per board index, and plank % 3
// brightens the boards by 0, 0.06 or 0.12 in turn.
Image Planks() {
    const Noise n(301, 32);
    return Texture(256, 256, [&](int x, int y) {
        const int plank = y / 32;
        const float grain = n.Fbm(x / 4 + plank * 40, (y * 8) % 256, 8);
        Rgba c = Scale(Hex(0x9a6a3c), 0.75f + 0.45f * grain + 0.06f * float(plank % 3));
        if (y % 32 < 2) c = Hex(0x3d2714);
        // One butt joint per board, moved 97 pixels per board so the joints do not line up: board
        // 0 has its joint at x 0..1 and board 1 at x 159..160.
        if ((x + plank * 97) % 256 < 2) c = Hex(0x3d2714);
        return c;
    });
}

// Tread plate: every 32-pixel cell gets two short raised bars, brightened by 0.22, one centred at
// (8, 8) and one at (24, 24), lying along opposite diagonals.
Image PlateMetal() {
    const Noise n(401, 32);
    Image img = Texture(256, 256, [&](int x, int y) {
        const int cx = x % 32, cy = y % 32;
        const bool bumpA = std::abs((cx - 8) + (cy - 8)) < 3 && std::abs((cx - 8) - (cy - 8)) < 10;
        const bool bumpB = std::abs((cx - 24) - (cy - 24)) < 3 && std::abs((cx - 24) + (cy - 24)) < 10;
        const float v = n.Fbm(x, y, 4);
        return Scale(Hex(0x7d838a), 0.8f + 0.3f * v + (bumpA || bumpB ? 0.22f : 0.0f));
    });
    img.FillRect(0, 0, 256, 3, Hex(0x40444a));
    img.FillRect(0, 0, 3, 256, Hex(0x40444a));
    return img;
}

// Diagonal stripes, each 32 wide measured along x + y. Because 256 is a multiple of 64, the stripe
// phase at x = 256 matches x = 0, so the stripes carry on across tile edges.
Image Hazard() {
    return Texture(256, 256, [](int x, int y) {
        const bool black = ((x + y) / 32) % 2 == 0;
        return black ? Hex(0x1c1c1c) : Hex(0xe8b422);
    });
}

Image Rust() {
    const Noise n(501, 32);
    return Texture(256, 256, [&](int x, int y) {
        const float v = n.Fbm(x, y, 8);
        const float rib = (y % 64 < 5) ? 0.7f : 1.0f;
        return Scale(Mix(Hex(0x8a2a1c), Hex(0x5a3a22), v), (0.7f + 0.5f * v) * rib);
    });
}

Image Ceiling() {
    const Noise n(601, 16);
    return Texture(256, 256, [&](int x, int y) {
        // Beams where x % 128 < 14, which gives two vertical beams per tile at x 0 and 128, or in
        // the top ten rows, since y % 256 is just y here.
        const bool beam = x % 128 < 14 || y % 256 < 10;
        const float v = n.Fbm(x, y, 4);
        return Scale(beam ? Hex(0x55504a) : Hex(0x3a3c40), 0.8f + 0.3f * v);
    });
}

// A crate face: planks under a 26-pixel frame on all four edges, and a diagonal brace drawn first
// as a wide band and then as a thin dark line along its centre. A bolt sits in each corner and a
// stencilled word is drawn at 70 percent alpha.
Image CrateTexture() {
    Image img = Planks();
    const Rgba frame = Hex(0x6b4422);
    img.FillRect(0, 0, 256, 26, frame);
    img.FillRect(0, 230, 256, 256, frame);
    img.FillRect(0, 0, 26, 256, frame);
    img.FillRect(230, 0, 256, 256, frame);
    img.Line(20, 236, 236, 20, 24, frame);
    img.Line(20, 236, 236, 20, 2, Hex(0x3d2714));
    for (float p : {13.0f, 243.0f})
        for (float q : {13.0f, 243.0f}) img.Disc(p, q, 4, Hex(0x2a2a2a));
    const Font font(FontPath("dejavu/DejaVuSans-Bold.ttf"), 34);
    font.Draw(img, 128, 150, "KRV", Hex(0x2a1a0c, 0.7f), Align::Centre, 4);
    return img;
}

Image RollerDoor() {
    const Noise n(801, 32);
    Image img = Texture(256, 256, [&](int x, int y) {
        // The sine gives 16 slat bands down the 256 rows, with brightness swinging between 0.5 and
        // 1.0 of the base colour.
        const float slat = 0.75f + 0.25f * std::sin(float(y) / 256.0f * plat::kTwoPi * 16);
        return Scale(Hex(0xb8a060), slat * (0.8f + 0.3f * n.Fbm(x, y, 4)));
    });
    img.FillRect(0, 236, 256, 256, Hex(0x2a2a2a));
    const Font font(FontPath("dejavu/DejaVuSans-Bold.ttf"), 30);
    font.Draw(img, 128, 120, "BAY 3", Hex(0x202020, 0.8f), Align::Centre, 3);
    return img;
}

Image Windows() {
    Image img(256, 256, Hex(0x303840));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 2; ++j) {
            // Panes are 52 by 110 on a 61-by-120 step, so the last column ends at x 245; each pane
            // gets a gradient and a faint white diagonal glare.
            const float x0 = 10 + float(i) * 61, y0 = 12 + float(j) * 120;
            img.VerticalGradient(x0, y0, x0 + 52, y0 + 110, Hex(0xcfe2f2), Hex(0x8fa8c0));
            img.Line(x0 + 8, y0 + 100, x0 + 40, y0 + 10, 6, Hex(0xffffff, 0.25f));
        }
    return img;
}

Image ExtinguisherTexture() {
    // Left half: red body with a white label; right quarter: black rubber; last: brass.
    Image img(256, 256, Hex(0xb81c16));
    img.Grain(701, 0.05f, 2);
    img.VerticalGradient(0, 0, 128, 256, Hex(0xd02a20), Hex(0x8a1410));
    img.FillRect(8, 96, 120, 176, Hex(0xf0ece0));
    const Font font(FontPath("dejavu/DejaVuSans-Bold.ttf"), 20);
    font.Draw(img, 64, 130, "FIRE", Hex(0xb81c16), Align::Centre, 1);
    font.Draw(img, 64, 160, "CO2", Hex(0x202020), Align::Centre, 1);
    // The rubber and brass bands span u 0.5..0.75 and 0.75..1.0, which contain the rubber and
    // brass rectangles that ExtinguisherMesh samples.
    img.FillRect(128, 0, 192, 256, Hex(0x1e1e1e));
    img.FillRect(192, 0, 256, 256, Hex(0xc8a040));
    return img;
}

constexpr float kFloorCell = 5.0f;

// Each value indexes the LevelMaterials texture list by position, so kConcrete (0) takes
// warehouse_floor.jpg and kWindow (9) takes warehouse_windows.jpg. The two lists must change
// together.
enum LevelMat { kConcrete, kWall, kWood, kMetal, kHazard, kRust, kCeiling, kCrate, kDoor, kWindow };

struct Warehouse {
    std::vector<LevelObject> visual, collision;

    // A solid box: drawn with all its faces but the bottom; collided with the same.
    // mask: the faces to build (bit per face +x, -x, +y, -y, +z, -z); the bottom never shows.
    void Solid(const std::string& name, Vec3 lo, Vec3 hi, int mat, float uv, bool collide = true,
               unsigned mask = 0x37) {
        // The drawn box uses the caller's face mask, while the collision box always uses 0x37.
        // With bits 0..5 standing for +x, -x, +y, -y, +z and -z, 0x37 = 110111 leaves out only -y.
        LevelObject o{name, mat, {}};
        o.mesh.Box(lo, hi, mat, {0, 0, 1, 1}, uv, false, 2.5f, mask);  // uv 0: the whole image on each face
        visual.push_back(o);
        // Build passes collide = false for rack parts covered by the rack's single collision block
        // and for pieces lying against walls that already collide.
        if (collide) {
            LevelObject c{name, 0, {}};
            c.mesh.Box(lo, hi, 0, {}, 1.0f, false, 1e9f, 0x37);
            collision.push_back(c);
        }
    }
    // A ramp rising along +x from (x0, 0) to (x1, top) over z0..z1, with its sides.
    void Ramp(float x0, float x1, float z0, float z1, float top, int mat) {
        LevelObject o{"ramp", mat, {}};
        // (-top, x1 - x0, 0) is perpendicular to the rise (x1 - x0, top, 0), since their dot
        // product is zero. For Build's ramp, (-0.5, 4, 0) normalizes to about (-0.124, 0.992, 0).
        const Vec3 n = plat::Normalize(Vec3(-top, x1 - x0, 0));
        auto build = [&](Mesh& m, float cell) {
            // Uses at least one cell each way. The drawn ramp uses 1-unit cells, giving 4 by 6
            // quads for Build's ramp, while the collision copy uses 100, which collapses it to a
            // single quad.
            const int ns = std::max(1, int((x1 - x0) / cell)), nt = std::max(1, int((z1 - z0) / cell));
            m.Sheet(ns, nt, mat, [&](float s, float t) {
                Vertex v;
                v.p = {x0 + (x1 - x0) * s, top * s, z0 + (z1 - z0) * t};
                v.n = n;
                v.u = v.p.x / 2, v.v = v.p.z / 2;
                return v;
            });
            for (float z : {z0, z1}) {
                const Vec3 sn(0, 0, z == z0 ? -1.0f : 1.0f);
                const int a = m.Add({{x0, 0, z}, sn, 0, 0}), b = m.Add({{x1, 0, z}, sn, 1, 0});
                const int c = m.Add({{x1, top, z}, sn, 1, 0.25f});
                m.Tri(a, b, c, mat);
            }
        };
        build(o.mesh, 1.0f);
        visual.push_back(o);
        LevelObject c{"ramp", 0, {}};
        build(c.mesh, 100.0f);
        collision.push_back(c);
    }
    // An upright drum of radius r from y0 to y1.
    void Drum(Vec3 base, float r, float height, int mat) {
        LevelObject o{"barrel", mat, {}};
        o.mesh.Tube(base, base + Vec3(0, height, 0), r, r, 1, {1, 0, 0}, 20, 4, mat, {0, 0, 3, 1}, nullptr, false, false);
        // Closed top with a dark rim.
        o.mesh.Sheet(20, 1, mat, [&](float s, float t) {
            Vertex v;
            const float a = s * plat::kTwoPi;
            v.p = base + Vec3(std::sin(a) * r * (1 - t), height, std::cos(a) * r * (1 - t));
            v.n = {0, 1, 0};
            v.u = 0.5f + 0.5f * std::sin(a) * (1 - t), v.v = 0.5f + 0.5f * std::cos(a) * (1 - t);
            return v;
        });
        visual.push_back(o);
        LevelObject c{"barrel", 0, {}};
        // The drum collides as the axis-aligned box around it, 2r wide in both x and z.
        c.mesh.Box(base - Vec3(r, 0, r), base + Vec3(r, height, r), 0, {}, 1.0f, false, 1e9f, 0x37);
        collision.push_back(c);
    }

    // The room spans x -50..50 and z -35..35 and rises 22 units from the floor at y = 0.
    void Build() {
        // Floor, walls and ceiling.
        LevelObject floor{"floor", kConcrete, {}};
        // A one-unit slab below y = 0 with only its top face (mask 0x04).
        floor.mesh.Box({-50, -1, -35}, {50, 0, 35}, kConcrete, {}, 4.0f, false, kFloorCell, 0x04);
        visual.push_back(floor);
        LevelObject cf{"floor", 0, {}};
        cf.mesh.Box({-50, -1, -35}, {50, 0, 35}, 0, {}, 1.0f, false, 10.0f, 0x04);
        collision.push_back(cf);
        LevelObject walls{"walls", kWall, {}};
        walls.mesh.Box({-50, 0, -35}, {50, 22, 35}, kWall, {}, 6.0f, true, kFloorCell, 0x33);
        visual.push_back(walls);
        LevelObject cw{"walls", 0, {}};
        // Mask 0x33 keeps the four sides and drops both top and bottom; the ceiling below gets no
        // collision object.
        cw.mesh.Box({-50, 0, -35}, {50, 22, 35}, 0, {}, 1.0f, true, 1e9f, 0x33);
        collision.push_back(cw);
        LevelObject ceiling{"ceiling", kCeiling, {}};
        ceiling.mesh.Box({-50, 0, -35}, {50, 22, 35}, kCeiling, {}, 8.0f, true, 10.0f, 0x04);
        visual.push_back(ceiling);
        // A painted skirting band along the walls.
        LevelObject band{"skirting", kHazard, {}};
        // Inset 0.05 from the walls so the band lies just in front of them.
        band.mesh.Box({-49.95f, 0, -34.95f}, {49.95f, 0.6f, 34.95f}, kHazard, {}, 2.0f, true, 5.0f, 0x33);
        visual.push_back(band);
        // Roller doors on the front wall, a band of high windows on the long walls,
        // and roof beams: drawn only, the walls behind them collide.
        for (float x : {-30.0f, 0.0f, 30.0f}) {
            // Mask 0x17 also leaves out -z, the face against the front wall at z = -35.
            Solid("doorframe", {x - 7, 0, -35}, {x + 7, 9.6f, -34.7f}, kHazard, 2.0f, false, 0x17);
            Solid("door", {x - 6, 0, -34.7f}, {x + 6, 9, -34.6f}, kDoor, 0.0f, false, 0x17);  // one image per door
        }
        // Starts at x0 = -46 and steps by 12 while below 46, giving eight windows per wall, the
        // last spanning 38..46. Each window drops the face that lies inside its wall: +z (0x27) at
        // the back and -z (0x17) at the front.
        for (float x0 = -46; x0 < 46; x0 += 12) {
            Solid("windows", {x0, 14, 34.8f}, {x0 + 8, 18, 35}, kWindow, 0.0f, false, 0x27);
            Solid("windows", {x0, 14, -35}, {x0 + 8, 18, -34.8f}, kWindow, 0.0f, false, 0x17);
        }
        // Seven beams, at z = -30, -20, ..., 30. Mask 0x3C leaves out their ends, which meet the
        // walls.
        for (float z = -30; z <= 30; z += 10) Solid("beam", {-50, 20.5f, z - 0.3f}, {50, 21.3f, z + 0.3f}, kMetal, 3.0f, false, 0x3C);
        // Pillars.
        for (float x : {-35.0f, 0.0f, 35.0f})
            for (float z : {-20.0f, 20.0f}) Solid("pillar", {x - 0.6f, 0, z - 0.6f}, {x + 0.6f, 22, z + 0.6f}, kMetal, 3.0f);
        // Racks along the back wall: steel uprights, wooden shelves, goods on them.
        for (float x0 : {-42.0f, -24.0f, 12.0f, 30.0f}) {
            const float x1 = x0 + 12;
            for (float x : {x0, x0 + 6, x1})
                for (float z : {30.0f, 33.0f}) Solid("upright", {x - 0.15f, 0, z - 0.15f}, {x + 0.15f, 7, z + 0.15f}, kMetal, 2.0f, false);
            for (float y : {0.3f, 2.6f, 4.9f}) Solid("shelf", {x0, y, 29.8f}, {x1, y + 0.15f, 33.2f}, kWood, 2.0f, false);
            // Each goods box sits on a shelf top, which is the shelf y plus its 0.15 thickness:
            // 0.3 + 0.15 = 0.45, 2.6 + 0.15 = 2.75 and 4.9 + 0.15 = 5.05.
            Solid("goods", {x0 + 1, 0.45f, 30.3f}, {x0 + 3, 2.2f, 32.7f}, kCrate, 2.0f, false);
            Solid("goods", {x0 + 7, 2.75f, 30.5f}, {x0 + 8.5f, 4.2f, 32.5f}, kCrate, 1.5f, false);
            Solid("goods", {x0 + 3.5f, 5.05f, 30.5f}, {x0 + 5.5f, 6.4f, 32.5f}, kCrate, 2.0f, false);
            // Collision: the rack is one block.
            LevelObject c{"rack", 0, {}};
            // Widened by 0.15 at each end to cover the end uprights, and 7 high like them.
            c.mesh.Box({x0 - 0.15f, 0, 29.8f}, {x1 + 0.15f, 7, 33.2f}, 0, {}, 1.0f, false, 1e9f, 0x37);
            collision.push_back(c);
        }
        // A low platform with a ramp (a step the fighters climb) and a high loading dock (a wall).
        Solid("platform", {28, 0, -32}, {44, 0.5f, -18}, kMetal, 3.0f);
        // Rises from x = 24 to the platform's edge at x = 28, reaching the platform's 0.5 height,
        // across z -28..-22, which lies within the platform's z range.
        Ramp(24, 28, -28, -22, 0.5f, kHazard);
        Solid("dock", {-46, 0, -32}, {-34, 1.6f, -22}, kConcrete, 4.0f);
        Solid("dockedge", {-46, 1.6f, -22.3f}, {-34, 1.75f, -22}, kHazard, 2.0f, false);
        // Stacked crates with a fire barrel on top: the fire burns at (-27, 5, 15).
        Solid("stack", {-28, 0, 14}, {-26, 2, 16}, kCrate, 2.0f);
        Solid("stack", {-28, 2, 14}, {-26, 4, 16}, kCrate, 2.0f);
        Solid("stack", {-30.2f, 0, 14.2f}, {-28.2f, 2, 16.2f}, kCrate, 2.0f);
        Drum({-27, 4, 15}, 0.55f, 1.0f, kRust);
        // Odd crates and drums about the floor.
        Solid("crate", {-44, 0, 8}, {-41, 3, 11}, kCrate, 3.0f);
        Solid("crate", {-44, 0, 4.5f}, {-42, 2, 6.5f}, kCrate, 2.0f);
        Solid("crate", {40, 0, 10}, {42.5f, 2.5f, 12.5f}, kCrate, 2.5f);
        Solid("crate", {40.5f, 2.5f, 10.5f}, {42, 4, 12}, kCrate, 1.5f);
        Drum({44, 0, 2}, 0.55f, 1.2f, kRust);
        Drum({44, 0, 3.4f}, 0.55f, 1.2f, kRust);
        Drum({-20, 0, -30}, 0.55f, 1.2f, kRust);
    }
};

// Builds one material per LevelMat value, in the same order, each named by its file under
// textures/.
std::vector<LevelMaterial> LevelMaterials() {
    const char* tex[] = {"warehouse_floor.jpg", "warehouse_wall.jpg", "warehouse_wood.jpg", "warehouse_metal.jpg",
                         "warehouse_hazard.jpg", "warehouse_rust.jpg", "warehouse_ceiling.jpg", "crate.jpg",
                         "warehouse_door.jpg", "warehouse_windows.jpg"};
    std::vector<LevelMaterial> m;
    for (const char* t : tex) {
        LevelMaterial lm;
        lm.texture = std::string("textures/") + t;
        m.push_back(lm);
    }
    return m;
}

std::string ItemList() {
    struct Item {
        int type;
        float yaw, pitch, x, z;
    };
    // Five crates, then six fire extinguishers, on the floor between the spawn points.
    const Item items[] = {{5, 0.3f, 0, 6, 4},   {5, 1.1f, 0, 8, -2.5f}, {5, 0.0f, 0, 2, 7},
                          {5, 0.7f, 0, 11, 5},  {5, 2.0f, 0, 4, -9},    {8, 0.0f, 0, 1, 2.5f},
                          {8, 0.5f, 0, 13, -3}, {8, 1.0f, 0, -2, 5},    {8, 1.5f, 0, 9, 9},
                          {8, 2.5f, 0, 15, 6},  {8, 3.0f, 0, -1, -10}};
    // Takes the count from the array itself (11 here), so the header always matches the number of
    // blocks.
    std::string s = "KestrivalItems count " + std::to_string(std::size(items)) + "\n";
    int n = 0;
    for (const Item& it : items) {
        // CrateMesh spans -0.5..0.5, so a centre at y = 0.5 puts the bottom on the floor top at y
        // = 0.
        const float half = 0.5f;  // both items are one unit high
        s += "item " + std::to_string(n++) + "\n";
        s += "  type " + std::to_string(it.type) + "\n";
        s += "  yaw " + Num(it.yaw) + "\n";
        s += "  pitch " + Num(it.pitch) + "\n";
        s += "  position " + Num(it.x) + " " + Num(half) + " " + Num(it.z) + "\n";
        s += "end\n";
    }
    return s;
}

Mesh CrateMesh() {
    Mesh m;
    m.Box({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, 0, {0, 0, 1, 1});
    return m;
}

Mesh ExtinguisherMesh() {
    Mesh m;
    // The rectangles are inset from the band edges at u = 0.5 and 0.75, so each one lies wholly
    // inside its own colour band.
    const UvRect red{0.02f, 0.02f, 0.48f, 0.98f}, rubber{0.52f, 0.02f, 0.73f, 0.98f}, brass{0.77f, 0.02f, 0.98f, 0.98f};
    // Tubes run from the top down: texture coordinates run from a to b, so
    // the label stands upright.
    m.Tube({0, 0.22f, 0}, {0, -0.5f, 0}, 0.19f, 0.19f, 1, {1, 0, 0}, 24, 6, 0, red, nullptr, true, false);
    // Base disc.
    m.Sheet(24, 1, 0, [](float s, float t) {
        Vertex v;
        const float a = s * plat::kTwoPi;
        v.p = {std::sin(a) * 0.19f * (1 - t), -0.5f, std::cos(a) * 0.19f * (1 - t)};
        v.n = {0, -1, 0};
        // Every base vertex samples u = 0.6, which lies in the rubber band (0.5..0.75), so the
        // base shows one flat colour.
        v.u = 0.6f, v.v = 0.5f;
        return v;
    });
    m.Tube({0, 0.4f, 0}, {0, 0.32f, 0}, 0.05f, 0.05f, 1, {1, 0, 0}, 12, 1, 0, brass, nullptr, true, false);
    m.Box({-0.03f, 0.38f, -0.12f}, {0.03f, 0.42f, 0.1f}, 0, rubber);   // handle
    // The lever's top at y = 0.5 makes the whole object span -0.5..0.5, the same as the crate.
    m.Box({-0.025f, 0.43f, -0.1f}, {0.025f, 0.5f, 0.04f}, 0, rubber);  // lever
    m.Tube({0, 0.38f, 0.05f}, {0.2f, 0.15f, 0.1f}, 0.018f, 0.018f, 1, {0, 1, 0}, 8, 4, 0, rubber);  // hose
    m.Tube({0.2f, 0.15f, 0.1f}, {0.21f, -0.2f, 0.1f}, 0.02f, 0.03f, 1, {0, 1, 0}, 8, 4, 0, rubber);
    return m;
}

}  // namespace

// Builds the warehouse once, then writes both level files, the textures they name, the item list
// and the two item meshes. Each texture file name matches a LevelMaterials entry or an XMaterial
// below.
void GenerateWorld(Output& out) {
    Warehouse w;
    w.Build();
    const auto mats = LevelMaterials();
    out.Write("Visuals/collisionwarehouse.rtg",
              WriteLevel("Kestrival warehouse collision geometry", {mats[0]}, w.collision));
    out.Write("Visuals/warehouse.rtg", WriteLevel("Kestrival warehouse", mats, w.visual));
    out.Write("Visuals/warehouse_floor.jpg", EncodeJpeg(Concrete()));
    out.Write("Visuals/warehouse_wall.jpg", EncodeJpeg(CorrugatedWall()));
    out.Write("Visuals/warehouse_wood.jpg", EncodeJpeg(Planks()));
    out.Write("Visuals/warehouse_metal.jpg", EncodeJpeg(PlateMetal()));
    out.Write("Visuals/warehouse_hazard.jpg", EncodeJpeg(Hazard()));
    out.Write("Visuals/warehouse_rust.jpg", EncodeJpeg(Rust()));
    out.Write("Visuals/warehouse_ceiling.jpg", EncodeJpeg(Ceiling()));
    out.Write("Visuals/crate.jpg", EncodeJpeg(CrateTexture()));
    out.Write("Visuals/warehouse_door.jpg", EncodeJpeg(RollerDoor()));
    out.Write("Visuals/warehouse_windows.jpg", EncodeJpeg(Windows()));
    out.Write("Visuals/extinguisher.jpg", EncodeJpeg(ExtinguisherTexture()));
    out.Write("Visuals/items.qz", ItemList());
    XMaterial crate;
    crate.texture = "crate.jpg";
    out.Write("Visuals/qz.crate.x", WriteX({}, CrateMesh(), {crate}, "crate"));
    XMaterial ext;
    ext.texture = "extinguisher.jpg";
    ext.power = 40, ext.specular = {0.6f, 0.6f, 0.6f};
    out.Write("Visuals/qz.fireExtinguisher.x", WriteX({}, ExtinguisherMesh(), {ext}, "fireExtinguisher"));
}

}  // namespace content
