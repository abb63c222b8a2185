/*
 * Builds triangle meshes by sampling parametric surfaces (box faces, capped tubes, ellipsoids) and
 * writes them out as level text or as DirectX .x text. Sheet is the shared core: it samples a
 * function over a grid of vertices, passes each one through an optional skin callback, and hands
 * each cell to Tri as two triangles. Tri drops degenerate triangles and orders the winding to
 * agree with the vertex normals. Transform and Append then work on the vertices already added.
 * WriteLevel negates z and v and reverses the winding, while WriteX writes the frame tree, the
 * mesh, its materials and per-bone skin weights.
 */
#include "content/src/Geometry.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "content/src/Output.h"

namespace content {

using plat::Cross;
using plat::Dot;
using plat::Length;
using plat::Normalize;

// Returns the new vertex's index, which is the value Tri and Sheet use as a corner reference.
int Mesh::Add(const Vertex& v) {
    verts.push_back(v);
    return int(verts.size()) - 1;
}

// The edge cross product is the face normal. A near-zero result (for example, a pole row whose
// vertices all coincide) drops the triangle, and no material entry is added for it. If the face
// normal points away from the sum of the three vertex normals, b and c are swapped so the front
// face agrees with the shading normals.
void Mesh::Tri(int a, int b, int c, int material) {
    const Vec3& pa = verts[a].p;
    const Vec3 cr = Cross(verts[b].p - pa, verts[c].p - pa);
    if (Length(cr) < 1e-9f) return;  // collapsed at a pole
    const Vec3 n = verts[a].n + verts[b].n + verts[c].n;
    if (Dot(cr, n) < 0) std::swap(b, c);
    tris.push_back({a, b, c});
    triMaterial.push_back(material);
}

// Vertices are stored row by row, with ns+1 per row and nt+1 rows, starting at the current vertex
// count. ns and nt must be positive because they divide i and j. For example, ns=2 and nt=1 add 6
// vertices and up to 4 triangles.
void Mesh::Sheet(int ns, int nt, int material, const std::function<Vertex(float, float)>& f, const SkinFn& skin) {
    const int base = int(verts.size());
    for (int j = 0; j <= nt; ++j)
        for (int i = 0; i <= ns; ++i) {
            Vertex v = f(float(i) / float(ns), float(j) / float(nt));
            if (skin) skin(v);
            Add(v);
        }
    for (int j = 0; j < nt; ++j)
        for (int i = 0; i < ns; ++i) {
            // a is the cell's corner, b is its neighbour along s, c is the same corner one row
            // later, and d is the diagonal. For example, with ns=2, base=0 and i=j=0, this gives
            // a=0, b=1, c=3, d=4.
            const int a = base + j * (ns + 1) + i, b = a + 1, c = a + ns + 1, d = c + 1;
            Tri(a, b, d, material);
            Tri(a, d, c, material);
        }
}

// Face index is 2*axis plus 0 for the + side or 1 for the - side, and bit face of faceMask enables
// that face. inward negates the normal, so Tri reverses the winding to face inside.
void Mesh::Box(const Vec3& lo, const Vec3& hi, int material, const UvRect& uv, float uvWorld, bool inward,
               float cellSize, unsigned faceMask, const SkinFn& skin) {
    const Vec3 size = hi - lo;
    for (int face = 0; face < 6; ++face) {
        if (!(faceMask & (1u << face))) continue;
        const int axis = face / 2;          // 0 x, 1 y, 2 z
        const bool positive = face % 2 == 0;
        // In-plane axes: h runs across the face, w runs down it (or along z for floors).
        const int h = axis == 0 ? 2 : 0;
        const int w = axis == 1 ? 2 : 1;
        auto comp = [](const Vec3& v, int k) { return k == 0 ? v.x : (k == 1 ? v.y : v.z); };
        auto set = [](Vec3& v, int k, float x) { (k == 0 ? v.x : (k == 1 ? v.y : v.z)) = x; };
        // The tolerance stops exact multiples from gaining a cell. For example, size 4 with
        // cellSize 2 gives ceil(2 - 1e-4) = 2, rather than 3 if rounding pushed the ratio just
        // above 2. Each face gets at least one cell.
        const int ns = std::max(1, int(std::ceil(comp(size, h) / cellSize - 1e-4f)));
        const int nt = std::max(1, int(std::ceil(comp(size, w) / cellSize - 1e-4f)));
        Vec3 normal;
        set(normal, axis, (positive ? 1.0f : -1.0f) * (inward ? -1.0f : 1.0f));
        Sheet(ns, nt, material, [&](float s, float t) {
            Vertex v;
            set(v.p, axis, positive ? comp(hi, axis) : comp(lo, axis));
            set(v.p, h, comp(lo, h) + comp(size, h) * s);
            // Vertical faces run from the top down so that images stand upright.
            set(v.p, w, w == 1 ? comp(hi, w) - comp(size, w) * t : comp(lo, w) + comp(size, w) * t);
            v.n = normal;
            // Images read left to right as seen from the front of the face.
            const float flip = axis == 1 ? 1.0f : (comp(Cross(normal, Vec3(0, 1, 0)), h) >= 0 ? 1.0f : -1.0f);
            // Seen from above, with u along +x, the image's top lies towards +z
            // (v runs along -z); seen from below, towards -z.
            const bool fromAbove = axis == 1 && normal.y > 0;
            // With uvWorld set, texture coordinates come from world position divided by uvWorld,
            // so the texture tiles at a fixed scale however large the box is.
            if (uvWorld > 0) {
                v.u = flip * comp(v.p, h) / uvWorld;
                v.v = (w == 1 || fromAbove ? -1.0f : 1.0f) * comp(v.p, w) / uvWorld;
            } else {
                // Otherwise the UV rectangle is stretched once across the face, mirrored in s when
                // needed so the image reads left to right.
                v.u = uv.u0 + (uv.u1 - uv.u0) * (flip > 0 ? s : 1.0f - s);
                v.v = uv.v0 + (uv.v1 - uv.v0) * (fromAbove ? 1.0f - t : t);
            }
            return v;
        }, skin);
    }
}

namespace {
struct TubeFrame {
    Vec3 d, sx, sy;
};
// d is the tube axis, and sx is side with its component along d removed. If side is almost
// parallel to d, it falls back to world y, or to world x when d itself is near vertical. sy = d ×
// sx completes the frame.
TubeFrame MakeFrame(const Vec3& a, const Vec3& b, const Vec3& side) {
    TubeFrame f;
    f.d = Normalize(b - a);
    Vec3 s = side - f.d * Dot(side, f.d);
    if (Length(s) < 1e-4f) s = std::fabs(f.d.y) < 0.9f ? Vec3(0, 1, 0) : Vec3(1, 0, 0), s = s - f.d * Dot(s, f.d);
    f.sx = Normalize(s);
    f.sy = Cross(f.d, f.sx);
    return f;
}
}  // namespace

// Rows are split in t: the first capShare of rows is cap A, the last capShare is cap B, and the
// rest is the body. The eight extra rows go to the caps. For example, rings=2 gives 10 rows: 2 for
// each cap and 6 for the body.
void Mesh::Tube(const Vec3& a, const Vec3& b, float ra, float rb, float flatten, const Vec3& side, int segments,
                int rings, int material, const UvRect& uv, const SkinFn& skin, bool capA, bool capB, float bulge,
                const std::function<float(float)>& profile) {
    const TubeFrame fr = MakeFrame(a, b, side);
    const float len = Length(b - a);
    const float capShare = 0.2f;
    Sheet(segments, rings + 8, material, [&](float s, float t) {
        const float th = s * plat::kTwoPi;
        const float c = std::cos(th), sn = std::sin(th);
        // Flattening squeezes positions along sy, so the normal divides by flatten instead, as an
        // ellipse's normal does. The divisor is clamped at 0.05 to avoid dividing by zero.
        const Vec3 radial = fr.sx * c + fr.sy * (sn * flatten);
        const Vec3 radialN = Normalize(fr.sx * c + fr.sy * (sn / std::max(flatten, 0.05f)));
        Vertex v;
        float h, rho;
        Vec3 n;
        if (t < capShare) {
            // phi runs from -π/2 at t=0 to 0 at t=capShare, tracing a quarter ellipse 0.8·r0 deep
            // behind a. rho reaches 0 at t=0, and Tri discards the triangles that collapse there.
            const float phi = (capA ? -plat::kHalfPi : 0.0f) * (1.0f - t / capShare);
            const float r0 = ra * (profile ? profile(0.0f) : 1.0f);
            h = r0 * 0.8f * std::sin(phi);
            rho = r0 * std::cos(phi);
            n = Normalize(radialN * std::cos(phi) + fr.d * std::sin(phi));
            // Without cap A, these rows form a flat disc facing -d, with the radius ramping from 0
            // to ra.
            if (!capA) rho = ra * (t / capShare), h = 0, n = -fr.d;
        } else if (t > 1.0f - capShare) {
            // k runs 0→1 across cap B, mirroring cap A beyond b.
            const float k = (t - (1.0f - capShare)) / capShare;
            const float phi = (capB ? plat::kHalfPi : 0.0f) * k;
            const float r1 = rb * (profile ? profile(1.0f) : 1.0f);
            h = len + r1 * 0.8f * std::sin(phi);
            rho = r1 * std::cos(phi);
            n = Normalize(radialN * std::cos(phi) + fr.d * std::sin(phi));
            if (!capB) rho = rb * (1.0f - k), h = len, n = fr.d;
        } else {
            // u maps the body band to 0..1. The radius interpolates linearly from ra to rb, is
            // widened by bulge·sin(πu), and is scaled by profile. For example, bulge=0.5 at u=0.5
            // makes the radius 1.5 times larger. At u=0 and u=1 the sine is zero, so the body
            // meets the caps' radii.
            const float u = (t - capShare) / (1.0f - 2 * capShare);
            h = len * u;
            rho = (ra + (rb - ra) * u) * (1.0f + bulge * std::sin(u * plat::kPi)) * (profile ? profile(u) : 1.0f);
            n = radialN;
        }
        v.p = a + fr.d * h + radial * rho;
        v.n = n;
        v.u = uv.u0 + (uv.u1 - uv.u0) * s;
        v.v = uv.v0 + (uv.v1 - uv.v0) * t;
        return v;
    }, skin);
}

// s goes around the body and t runs from the top pole to the bottom. Dividing the unit-sphere
// point by the radii gives the ellipsoid's surface gradient, so every component of r must be
// nonzero.
void Mesh::Ellipsoid(const Vec3& c, const Vec3& r, int segments, int rings, int material, const UvRect& uv,
                     const SkinFn& skin) {
    Sheet(segments, rings, material, [&](float s, float t) {
        const float th = (s - 0.5f) * plat::kTwoPi;  // seam at the back, s = 0.5 faces +z
        const float phi = plat::kHalfPi - t * plat::kPi;  // top to bottom
        const Vec3 unit(std::cos(phi) * std::sin(th), std::sin(phi), std::cos(phi) * std::cos(th));
        Vertex v;
        v.p = c + Vec3(unit.x * r.x, unit.y * r.y, unit.z * r.z);
        v.n = Normalize(Vec3(unit.x / r.x, unit.y / r.y, unit.z / r.z));
        v.u = uv.u0 + (uv.u1 - uv.u0) * s;
        v.v = uv.v0 + (uv.v1 - uv.v0) * t;
        return v;
    }, skin);
}

// Only vertices from index first onward are moved, which lets a caller transform just the part it
// has added. Normals are renormalized because scaling changes their length.
void Mesh::Transform(size_t first, const Mat4& m) {
    for (size_t i = first; i < verts.size(); ++i) {
        verts[i].p = plat::TransformCoord(verts[i].p, m);
        verts[i].n = Normalize(plat::TransformNormal(verts[i].n, m));
    }
}

// Appended triangles are shifted by the old vertex count so they point into the copied vertices.
// Their materials are shifted by materialOffset.
void Mesh::Append(const Mesh& other, int materialOffset) {
    const int base = int(verts.size());
    verts.insert(verts.end(), other.verts.begin(), other.verts.end());
    for (size_t i = 0; i < other.tris.size(); ++i) {
        const auto& t = other.tris[i];
        tris.push_back({t[0] + base, t[1] + base, t[2] + base});
        triMaterial.push_back(other.triMaterial[i] + materialOffset);
    }
}

// ---------------------------------------------------------------------------
// Level text

std::string WriteLevel(const std::string& title, const std::vector<LevelMaterial>& materials,
                       const std::vector<LevelObject>& objects) {
    // The whole file is built in one string: the header, the material list, then one block per
    // object.
    std::string s;
    s += "// " + title + "\n";
    s += "KestrivalLevel\n";
    s += "NUMBER_OF_OBJECTS " + std::to_string(objects.size()) + "\n";
    s += "OUTPUT_VERT_NORMS on\nOUTPUT_VERT_COLORS off\nOUTPUT_TEX_COORDS on\nSHOW_INDEX_COUNTERS off\n";
    s += "OUTPUT_MATERIALS on\n";
    s += "MATERIAL_LIST " + std::to_string(materials.size()) + "\n";
    auto rgb = [](const Vec3& c) { return Num(c.x) + " " + Num(c.y) + " " + Num(c.z); };
    for (const LevelMaterial& m : materials) {
        s += "MATERIAL\n";
        s += "AMBIENT " + rgb(m.ambient) + "\n";
        s += "DIFFUSE " + rgb(m.diffuse) + "\n";
        s += "SPECULAR " + rgb(m.specular) + "\n";
        // Emission and transparency are always written as zero.
        s += "EMMISION 0.000000 0.000000 0.000000\n";
        s += "SHININESS " + Num(m.shininess) + "\n";
        s += "TRANSPARENCY 0.000000\n";
        s += "TEXTURE_FILENAME " + m.texture + "\n";
    }
    s += "END_MATERIAL_LIST\n";
    for (const LevelObject& o : objects) {
        const Mesh& m = o.mesh;
        const std::string n = std::to_string(m.verts.size());
        s += "OBJECT_START " + o.name + "\n";
        // Normal and texcoord counts equal the vertex count because every vertex carries one of
        // each.
        s += "v" + n + " n" + n + " t" + n + " p" + std::to_string(m.tris.size()) + "\n";
        s += "USES_MATERIAL " + std::to_string(o.material) + "\n";
        s += "VERTEX list\n";
        // z is negated on output, and that mirroring is why each polygon below is written as a, c,
        // b.
        for (const Vertex& v : m.verts) s += Num(v.p.x) + " " + Num(v.p.y) + " " + Num(-v.p.z) + "\n";
        s += "NORMAL\n";
        for (const Vertex& v : m.verts) s += Num(v.n.x) + " " + Num(v.n.y) + " " + Num(v.n.z) + "\n";
        s += "TEXCOORD\n";
        // v is also negated for the level's texture orientation.
        for (const Vertex& v : m.verts) s += Num(v.u) + " " + Num(-v.v) + "\n";
        s += "POLYGON\n";
        for (const auto& t : m.tris) {
            // Records a, c, b: counter-clockwise from the front for the level's
            // clockwise culling, and a collision normal pointing to the front.
            const std::string idx = std::to_string(t[0]) + " " + std::to_string(t[2]) + " " + std::to_string(t[1]);
            s += "f " + idx + " n " + idx + " t " + idx + "\n";
        }
        s += "OBJECT_END\n";
    }
    return s;
}

// ---------------------------------------------------------------------------
// .x text

Vec3 FramePosition(const std::vector<XFrame>& frames, int i) {
    Vec3 p;
    // Walks up the parent chain, summing translations, until it reaches a parent index below zero.
    // For example, offsets (0,1,0) → (0,2,0) give (0,3,0). The chain must not loop.
    for (; i >= 0; i = frames[size_t(i)].parent) p += frames[size_t(i)].offset;
    return p;
}

namespace {

// Identity rotation with the translation in the fourth row, ending with the double semicolon that
// .x matrices use.
std::string MatrixText(const Vec3& t) {
    return "1.000000,0.000000,0.000000,0.000000,0.000000,1.000000,0.000000,0.000000,"
           "0.000000,0.000000,1.000000,0.000000," + Num(t.x) + "," + Num(t.y) + "," + Num(t.z) + ",1.000000;;";
}

// Children are found by scanning every frame for parent == i, and the text is indented two spaces
// per depth.
void WriteFrame(std::string& s, const std::vector<XFrame>& frames, int i, int depth) {
    const std::string ind(size_t(depth) * 2, ' ');
    s += ind + "Frame " + frames[size_t(i)].name + " {\n";
    s += ind + "  FrameTransformMatrix {\n" + ind + "    " + MatrixText(frames[size_t(i)].offset) + "\n" + ind + "  }\n";
    for (size_t c = 0; c < frames.size(); ++c)
        if (frames[c].parent == i) WriteFrame(s, frames, int(c), depth + 1);
    s += ind + "}\n";
}

template <class F>
void List(std::string& s, size_t n, F item) {
    // Items are separated by commas, and the last one ends with a semicolon. For example, n=2
    // writes "  x,\n  y;\n".
    for (size_t i = 0; i < n; ++i) s += "  " + item(i) + (i + 1 < n ? ",\n" : ";\n");
}

}  // namespace

std::string WriteX(const std::vector<XFrame>& frames, const Mesh& mesh, const std::vector<XMaterial>& materials,
                   const std::string& meshName) {
    std::string s = "xof 0302txt 0032\n";
    for (size_t i = 0; i < frames.size(); ++i)
        if (frames[i].parent < 0) WriteFrame(s, frames, int(i), 0);
    const size_t nv = mesh.verts.size(), nf = mesh.tris.size();
    s += "Mesh " + meshName + " {\n  " + std::to_string(nv) + ";\n";
    List(s, nv, [&](size_t i) {
        const Vec3& p = mesh.verts[i].p;
        return Num(p.x) + ";" + Num(p.y) + ";" + Num(p.z) + ";";
    });
    // Faces are written twice because MeshNormals needs its own face list. Normals are per vertex,
    // so the indices are the same.
    auto faces = [&](std::string& out) {
        out += "  " + std::to_string(nf) + ";\n";
        List(out, nf, [&](size_t i) {
            const auto& t = mesh.tris[i];
            return "3;" + std::to_string(t[0]) + "," + std::to_string(t[1]) + "," + std::to_string(t[2]) + ";";
        });
    };
    faces(s);
    s += "  MeshNormals {\n  " + std::to_string(nv) + ";\n";
    List(s, nv, [&](size_t i) {
        const Vec3& n = mesh.verts[i].n;
        return Num(n.x) + ";" + Num(n.y) + ";" + Num(n.z) + ";";
    });
    faces(s);
    s += "  }\n  MeshTextureCoords {\n  " + std::to_string(nv) + ";\n";
    List(s, nv, [&](size_t i) { return Num(mesh.verts[i].u) + ";" + Num(mesh.verts[i].v) + ";"; });
    s += "  }\n  MeshMaterialList {\n  " + std::to_string(materials.size()) + ";\n  " + std::to_string(nf) + ";\n";
    // One material index per triangle, in the same order as the faces.
    List(s, nf, [&](size_t i) { return std::to_string(mesh.triMaterial[i]); });
    for (size_t m = 0; m < materials.size(); ++m) {
        const XMaterial& mt = materials[m];
        s += "  Material material" + std::to_string(m) + " {\n";
        s += "    " + Num(mt.diffuse.x) + ";" + Num(mt.diffuse.y) + ";" + Num(mt.diffuse.z) + ";" + Num(mt.diffuse.w) + ";;\n";
        s += "    " + Num(mt.power) + ";\n";
        s += "    " + Num(mt.specular.x) + ";" + Num(mt.specular.y) + ";" + Num(mt.specular.z) + ";;\n";
        s += "    " + Num(mt.emissive.x) + ";" + Num(mt.emissive.y) + ";" + Num(mt.emissive.z) + ";;\n";
        // TextureFilename is written only for materials that have a texture.
        if (!mt.texture.empty()) s += "    TextureFilename {\n      \"" + mt.texture + "\";\n    }\n";
        s += "  }\n";
    }
    s += "  }\n";
    if (!frames.empty()) {
        // One SkinWeights block per bone that moves at least one vertex.
        std::map<int, std::vector<std::pair<int, float>>> perBone;
        // Each vertex has two bone slots. A slot counts only if it has a bone index of at least 0
        // and a positive weight. std::map writes the blocks in ascending bone order.
        for (size_t i = 0; i < nv; ++i)
            for (int k = 0; k < 2; ++k)
                if (mesh.verts[i].bone[k] >= 0 && mesh.verts[i].weight[k] > 0)
                    perBone[mesh.verts[i].bone[k]].push_back({int(i), mesh.verts[i].weight[k]});
        // The largest number of distinct bones touching any one triangle, never less than 1.
        int perFace = 1;
        for (const auto& t : mesh.tris) {
            std::set<int> bones;
            for (int c : t)
                for (int k = 0; k < 2; ++k)
                    if (mesh.verts[size_t(c)].bone[k] >= 0 && mesh.verts[size_t(c)].weight[k] > 0)
                        bones.insert(mesh.verts[size_t(c)].bone[k]);
            perFace = std::max(perFace, int(bones.size()));
        }
        // The header gives 2 as the most influences per vertex, then the per-face maximum, then
        // the number of bones with weights.
        s += "  XSkinMeshHeader {\n    2;\n    " + std::to_string(perFace) + ";\n    " +
             std::to_string(perBone.size()) + ";\n  }\n";
        for (const auto& entry : perBone) {
            const auto bone = entry.first;
            const auto& list = entry.second;
            s += "  SkinWeights {\n    \"" + frames[size_t(bone)].name + "\";\n    " + std::to_string(list.size()) + ";\n";
            List(s, list.size(), [&](size_t i) { return std::to_string(list[i].first); });
            List(s, list.size(), [&](size_t i) { return Num(list[i].second); });
            // The offset matrix is the negated bind position, which moves vertices into bone
            // space. Frames carry only translations, so no rotation is needed.
            s += "    " + MatrixText(-FramePosition(frames, bone)) + "\n  }\n";
        }
    }
    s += "}\n";
    return s;
}

}  // namespace content
