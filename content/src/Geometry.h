// Triangle meshes built from simple solids, and the two text formats that
// carry them: the level files and the .x files.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/maths/Maths.h"

namespace content {

using plat::Mat4;
using plat::Vec3;

struct Vertex {
    Vec3 p, n;
    float u = 0, v = 0;
    // Up to two skin influences: bone index (-1 none) and weight.
    int bone[2] = {-1, -1};
    float weight[2] = {0, 0};
};

// A rectangle of a texture: where a solid's texture coordinates map to.
struct UvRect {
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
};

// Skin influence of a new vertex, chosen from its position.
using SkinFn = std::function<void(Vertex&)>;

struct Mesh {
    std::vector<Vertex> verts;
    std::vector<std::array<int, 3>> tris;
    std::vector<int> triMaterial;

    int Add(const Vertex& v);
    // Adds the triangle so that it faces the side its vertex normals point to
    // (clockwise on screen from that side in our left-handed convention).
    void Tri(int a, int b, int c, int material);
    // A parametric sheet: f(s, t) for s, t in [0, 1] gives position, normal and
    // texture coordinates; ns x nt cells.
    void Sheet(int ns, int nt, int material, const std::function<Vertex(float s, float t)>& f,
               const SkinFn& skin = nullptr);
    // Axis-aligned box, every face facing outward (or inward for rooms);
    // uvWorld > 0 tiles the texture once per uvWorld units, otherwise each
    // face maps the whole rectangle; cells of at most cellSize units.
    void Box(const Vec3& lo, const Vec3& hi, int material, const UvRect& uv, float uvWorld = 0,
             bool inward = false, float cellSize = 1e9f, unsigned faceMask = 0x3F, const SkinFn& skin = nullptr);
    // Tapered tube from a to b with elliptical cross-section (radius across x
    // of the frame given by side, radius along the other axis) and closed ends;
    // profile(u), u from a (0) to b (1), scales the radius along the way.
    // Texture v runs from a to b, u around the axis (left to right from outside).
    void Tube(const Vec3& a, const Vec3& b, float ra, float rb, float flatten, const Vec3& side, int segments,
              int rings, int material, const UvRect& uv, const SkinFn& skin = nullptr, bool capA = true,
              bool capB = true, float bulge = 0.0f, const std::function<float(float)>& profile = nullptr);
    // Ellipsoid around centre c with radii r.
    void Ellipsoid(const Vec3& c, const Vec3& r, int segments, int rings, int material, const UvRect& uv,
                   const SkinFn& skin = nullptr);
    // Applies a matrix to the vertices from index first on.
    void Transform(size_t first, const Mat4& m);
    void Append(const Mesh& other, int materialOffset = 0);
};

struct LevelMaterial {
    std::string texture;  // token written after TEXTURE_FILENAME
    Vec3 ambient{0.6f, 0.6f, 0.6f}, diffuse{1, 1, 1}, specular{0.1f, 0.1f, 0.1f};
    float shininess = 8.0f;
};

struct LevelObject {
    std::string name;
    int material = 0;
    Mesh mesh;
};

// The level text: z and v are written negated (the loader negates them back)
// and each triangle's records are written in the order the level's drawing
// and collision code expect for a face seen from the side its normals point to.
std::string WriteLevel(const std::string& title, const std::vector<LevelMaterial>& materials,
                       const std::vector<LevelObject>& objects);

struct XMaterial {
    plat::Vec4 diffuse{1, 1, 1, 1};
    float power = 16.0f;
    Vec3 specular{0.25f, 0.25f, 0.25f};
    Vec3 emissive{0, 0, 0};
    std::string texture;
};

struct XFrame {
    std::string name;
    Vec3 offset;  // local translation relative to the parent (bind pose has no rotation)
    int parent = -1;
};

// A text .x file: the frame tree (if any), then one mesh with normals,
// texture coordinates, materials and, when frames are given, skin weights
// (bones named by the frames, offsets the inverse bind positions).
std::string WriteX(const std::vector<XFrame>& frames, const Mesh& mesh, const std::vector<XMaterial>& materials,
                   const std::string& meshName);

// Model-space bind position of frame i.
Vec3 FramePosition(const std::vector<XFrame>& frames, int i);

}  // namespace content
