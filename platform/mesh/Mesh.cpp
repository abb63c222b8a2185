/*
 * Builds triangle meshes from XFile objects and stores each one as interleaved vertex bytes plus
 * per-face index and attribute arrays. LoadMeshFromFile opens a file, and LoadMeshFromXFile walks
 * it with Flattener. Flattener loads every Mesh it reaches through LoadSkinMeshFromObject and
 * pairs the result with its accumulated frame matrix. LoadMeshFromXFile then merges all the parts
 * into one XMesh in world space, with materials but no adjacency or skin. LoadSkinMeshFromObject
 * splits positions by normal, fans polygons into triangles, groups faces by material, links faces
 * across shared edges and, when SkinWeights children exist, builds a SkinInfo. SkinInfo regroups
 * its per-bone vertex lists into per-vertex influence ranges on first use, and UpdateSkinnedMesh
 * blends vertices through those ranges.
 */
#include "platform/mesh/Mesh.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace plat {

// ---------------------------------------------------------------------------

XMesh::XMesh(uint32_t fvf, uint32_t numVertices, uint32_t numFaces)
    : m_Layout(VertexLayout::FromFvf(fvf | kFvfXyz)), m_NumVertices(numVertices) {
    // Every vertex starts as zero bytes. The constructor ORs kFvfXyz into the layout flags, so
    // each layout has a position at offset 0.
    m_Vertices.assign(static_cast<size_t>(numVertices) * m_Layout.stride, 0);
    m_Indices.assign(static_cast<size_t>(numFaces) * 3, 0);
    m_Attributes.assign(numFaces, 0);
}

uint8_t* XMesh::LockVertexBuffer(uint32_t flags) {
    // Any lock without kLockReadOnly counts as a write lock.
    m_LockedForWrite = !(flags & kLockReadOnly);
    return m_Vertices.data();
}

void XMesh::UnlockVertexBuffer() {
    // m_Version counts only unlocks that follow a write lock.
    if (m_LockedForWrite) ++m_Version;
    m_LockedForWrite = false;
}

void XMesh::SortByAttribute() {
    const uint32_t n = NumFaces();
    std::vector<uint32_t> order(n);
    for (uint32_t i = 0; i < n; ++i) order[i] = i;
    // stable_sort keeps faces with equal attributes in their original order.
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return m_Attributes[a] < m_Attributes[b]; });
    std::vector<uint32_t> idx(m_Indices.size()), attr(n);
    for (uint32_t i = 0; i < n; ++i) {
        // The 12 bytes are the face's three uint32_t indices.
        std::memcpy(&idx[i * 3], &m_Indices[order[i] * 3], 12);
        attr[i] = m_Attributes[order[i]];
    }
    m_Indices.swap(idx);
    m_Attributes.swap(attr);
    m_Subsets.clear();
    // After sorting, equal attributes are contiguous. Attributes [2, 0, 2] become [0, 2, 2], which
    // gives the subsets {0, start 0, count 1} and {2, start 1, count 2}.
    for (uint32_t i = 0; i < n; ++i) {
        if (m_Subsets.empty() || m_Subsets.back().attribId != m_Attributes[i])
            m_Subsets.push_back({m_Attributes[i], i, 0});
        ++m_Subsets.back().faceCount;
    }
}

const XMesh::Subset* XMesh::FindSubset(uint32_t attribId) const {
    // The scan is linear and returns the first match. It returns null if SortByAttribute has not
    // yet built the subsets.
    for (const Subset& s : m_Subsets)
        if (s.attribId == attribId) return &s;
    return nullptr;
}

namespace {
// memcpy reads the three floats from the byte buffer at any alignment.
Vec3 ReadVec3(const uint8_t* p) {
    Vec3 v;
    std::memcpy(&v, p, 12);
    return v;
}
void WriteVec3(uint8_t* p, const Vec3& v) { std::memcpy(p, &v, 12); }
}  // namespace

Vec3 XMesh::Position(uint32_t v) const { return ReadVec3(&m_Vertices[static_cast<size_t>(v) * m_Layout.stride]); }
void XMesh::SetPosition(uint32_t v, const Vec3& p) { WriteVec3(&m_Vertices[static_cast<size_t>(v) * m_Layout.stride], p); }
Vec3 XMesh::Normal(uint32_t v) const {
    // A negative layout offset means the component is absent: reads then give zero and writes are
    // dropped.
    return m_Layout.normal < 0 ? Vec3() : ReadVec3(&m_Vertices[static_cast<size_t>(v) * m_Layout.stride + m_Layout.normal]);
}
void XMesh::SetNormal(uint32_t v, const Vec3& n) {
    if (m_Layout.normal >= 0) WriteVec3(&m_Vertices[static_cast<size_t>(v) * m_Layout.stride + m_Layout.normal], n);
}
Vec2 XMesh::TexCoord(uint32_t v) const {
    Vec2 t;
    if (m_Layout.texcoord >= 0)
        std::memcpy(&t, &m_Vertices[static_cast<size_t>(v) * m_Layout.stride + m_Layout.texcoord], 8);
    return t;
}
void XMesh::SetTexCoord(uint32_t v, const Vec2& t) {
    if (m_Layout.texcoord >= 0)
        std::memcpy(&m_Vertices[static_cast<size_t>(v) * m_Layout.stride + m_Layout.texcoord], &t, 8);
}
void XMesh::SetDiffuse(uint32_t v, Argb c) {
    if (m_Layout.diffuse >= 0)
        std::memcpy(&m_Vertices[static_cast<size_t>(v) * m_Layout.stride + m_Layout.diffuse], &c, 4);
}

// ---------------------------------------------------------------------------

SkinInfo::SkinInfo(uint32_t numVertices, uint32_t fvf)
    : m_NumVertices(numVertices), m_Layout(VertexLayout::FromFvf(fvf | kFvfXyz)) {}

void SkinInfo::AddBone(Bone bone) {
    size_t w = 0;
    // Pairs past the end of the shorter list are dropped, and vertices out of range are removed by
    // compacting in place.
    for (size_t i = 0; i < bone.vertices.size() && i < bone.weights.size(); ++i) {
        if (bone.vertices[i] >= m_NumVertices) continue;
        bone.vertices[w] = bone.vertices[i];
        bone.weights[w] = bone.weights[i];
        ++w;
    }
    bone.vertices.resize(w);
    bone.weights.resize(w);
    m_Bones.push_back(std::move(bone));
    // Adding a bone invalidates the cached influence table.
    m_Built = false;
}

void SkinInfo::BuildInfluences() const {
    // The influence table is built with a counting sort. With 3 vertices, bone 0 on {0, 2} and
    // bone 1 on {2}, the counts [0, 1, 0, 2] sum to the starts [0, 1, 1, 3], so vertex 2 owns
    // slots 1 and 2.
    m_First.assign(m_NumVertices + 1, 0);
    for (const Bone& b : m_Bones)
        for (uint32_t v : b.vertices) ++m_First[v + 1];
    for (uint32_t v = 0; v < m_NumVertices; ++v) m_First[v + 1] += m_First[v];
    m_InfBone.resize(m_First[m_NumVertices]);
    m_InfWeight.resize(m_First[m_NumVertices]);
    // fill holds a write cursor per vertex, starting at that vertex's first slot.
    std::vector<uint32_t> fill(m_First.begin(), m_First.end() - 1);
    // Bones are visited in order, so within each vertex's range the influences are ordered by bone
    // index.
    for (uint32_t bi = 0; bi < m_Bones.size(); ++bi) {
        const Bone& b = m_Bones[bi];
        for (size_t i = 0; i < b.vertices.size(); ++i) {
            const uint32_t slot = fill[b.vertices[i]]++;
            m_InfBone[slot] = bi;
            m_InfWeight[slot] = b.weights[i];
        }
    }
    m_Built = true;
}

void SkinInfo::UpdateSkinnedMesh(const Mat4* __restrict m, const uint8_t* src, uint8_t* dst) const {
    // The table is built lazily. m must hold a matrix for every bone index that was added.
    if (!m_Built) BuildInfluences();
    // Everything the loop reads lives in locals: the vertex writes go through
    // byte pointers, which could alias any member.
    const uint32_t count = m_NumVertices, stride = m_Layout.stride;
    const bool hasNormal = m_Layout.normal >= 0;
    const uint32_t* const first = m_First.data();
    const uint32_t* const bone = m_InfBone.data();
    const float* const weight = m_InfWeight.data();
    // What follows the position (and the normal) is copied as it is.
    const uint32_t tail = hasNormal ? 24 : 12;
    const uint32_t tailWords = (stride - tail) / 4;
    for (uint32_t v = 0; v < count; ++v) {
        const uint8_t* s = src + static_cast<size_t>(v) * stride;
        uint8_t* d = dst + static_cast<size_t>(v) * stride;
        const uint32_t i0 = first[v], i1 = first[v + 1];
        // A vertex with no influences is copied unchanged, or left alone when src and dst are the
        // same buffer.
        if (i0 == i1) {
            if (s != d) std::memcpy(d, s, stride);
            continue;
        }
        // Without a normal, n stays zero, so r[3..5] only accumulate zeros and are never written.
        float p[3], n[3] = {0, 0, 0};
        std::memcpy(p, s, 12);
        if (hasNormal) std::memcpy(n, s + 12, 12);
        float r[6] = {0, 0, 0, 0, 0, 0};
        for (uint32_t i = i0; i < i1; ++i) {
            const Mat4& b = m[bone[i]];
            const float w = weight[i];
            // Each bone is applied as a point, where row 4 adds its translation, and as a
            // direction through the 3x3. The weights are not normalised: weights that sum to 1
            // blend the results, and other sums scale them.
            r[0] += w * (p[0] * b._11 + p[1] * b._21 + p[2] * b._31 + b._41);
            r[1] += w * (p[0] * b._12 + p[1] * b._22 + p[2] * b._32 + b._42);
            r[2] += w * (p[0] * b._13 + p[1] * b._23 + p[2] * b._33 + b._43);
            r[3] += w * (n[0] * b._11 + n[1] * b._21 + n[2] * b._31);
            r[4] += w * (n[0] * b._12 + n[1] * b._22 + n[2] * b._32);
            r[5] += w * (n[0] * b._13 + n[1] * b._23 + n[2] * b._33);
        }
        // The blended normal is written without being renormalised.
        if (hasNormal) std::memcpy(d, r, 24);
        else std::memcpy(d, r, 12);
        // In-place updates (src == dst) leave the trailing bytes as they are.
        if (s != d)
            for (uint32_t k = 0; k < tailWords; ++k) std::memcpy(d + tail + 4 * k, s + tail + 4 * k, 4);
    }
}

// ---------------------------------------------------------------------------

namespace {

// Returning false lets a caller write `return Fail(...)` in one step. error may be null.
bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

ColorF ReadColor(XObject::Reader& r, bool alpha) {
    // Alpha stays 1 when only three floats are read.
    float c[4] = {0, 0, 0, 1};
    r.Floats(c, alpha ? 4 : 3);
    return {c[0], c[1], c[2], c[3]};
}

// The fields are read in this order: diffuse RGBA, power, specular RGB, emissive RGB. The last
// TextureFilename child wins.
MeshMaterial ReadMaterial(const XFile& file, const XObject& o) {
    MeshMaterial m;
    XObject::Reader r(o);
    m.mat.diffuse = ReadColor(r, true);
    r.Float(&m.mat.power);
    m.mat.specular = ReadColor(r, false);
    m.mat.emissive = ReadColor(r, false);
    for (const XChild& c : o.Children()) {
        const XObject* t = file.Resolve(c);
        if (t && t->Type() == XTemplate::TextureFilename) {
            XObject::Reader tr(*t);
            tr.String(&m.textureFilename);
        }
    }
    return m;
}

// Reads "count; count faces of (k; k indices)"; each index must be below
// limit. Counts are checked against the values left before allocating.
bool ReadFaces(XObject::Reader& r, uint32_t limit, std::vector<std::vector<uint32_t>>* faces) {
    uint32_t nFaces;
    if (!r.Dword(&nFaces) || nFaces > r.Remaining()) return false;
    faces->resize(nFaces);
    for (auto& f : *faces) {
        uint32_t k;
        if (!r.Dword(&k) || k > r.Remaining()) return false;
        f.resize(k);
        for (uint32_t& i : f)
            if (!r.Dword(&i) || i >= limit) return false;
    }
    return true;
}

bool ReadVectors(XObject::Reader& r, std::vector<Vec3>* out) {
    uint32_t n;
    // Each vector needs three values, so n can be at most a third of what remains.
    if (!r.Dword(&n) || n > r.Remaining() / 3) return false;
    out->resize(n);
    for (Vec3& v : *out)
        if (!r.Floats(&v.x, 3)) return false;
    return true;
}

}  // namespace

bool LoadSkinMeshFromObject(const XFile& file, const XObject& obj, LoadedMesh* out, std::string* error) {
    *out = LoadedMesh();
    if (obj.Type() != XTemplate::Mesh) return Fail(error, "not a Mesh object");
    XObject::Reader r(obj);
    std::vector<Vec3> positions;
    std::vector<std::vector<uint32_t>> faces;
    if (!ReadVectors(r, &positions)) return Fail(error, "bad vertex list");
    // Face indices must be below the position count.
    if (!ReadFaces(r, static_cast<uint32_t>(positions.size()), &faces)) return Fail(error, "bad face list");
    const uint32_t nPos = static_cast<uint32_t>(positions.size());

    std::vector<Vec3> normals;
    std::vector<std::vector<uint32_t>> normalFaces;
    bool hasNormals = false;
    std::vector<Vec2> uvs;
    bool hasUvs = false;
    std::vector<std::pair<uint32_t, Argb>> colors;  // (position, colour)
    bool hasColors = false;
    std::vector<uint32_t> faceMaterial;
    std::vector<const XObject*> bones;

    // Each child is read into locals and kept only when it reads whole (normals
    // also have to match the faces corner for corner): one cut short or
    // malformed is ignored and leaves what an earlier one of its kind gave.
    // A later whole child of a kind replaces the earlier one, as a later
    // TextureFilename or FrameTransformMatrix does.
    for (const XChild& c : obj.Children()) {
        const XObject* ch = file.Resolve(c);
        if (!ch) continue;
        XObject::Reader cr(*ch);
        switch (ch->Type()) {
            case XTemplate::MeshNormals: {
                std::vector<Vec3> n;
                std::vector<std::vector<uint32_t>> nf;
                // The normal faces must match the position faces in count and in corners per face;
                // the index values inside them are not compared.
                const auto sameCorners = [](const auto& a, const auto& b) { return a.size() == b.size(); };
                if (ReadVectors(cr, &n) && ReadFaces(cr, static_cast<uint32_t>(n.size()), &nf) &&
                    std::equal(nf.begin(), nf.end(), faces.begin(), faces.end(), sameCorners)) {
                    normals.swap(n);
                    normalFaces.swap(nf);
                    hasNormals = true;
                }
                break;
            }
            case XTemplate::MeshTextureCoords: {
                uint32_t n;
                // Each coordinate needs two floats.
                if (!cr.Dword(&n) || n > cr.Remaining() / 2) break;
                // Only what the list holds is kept here; it is spread over the
                // positions once, after the children.
                std::vector<Vec2> t;
                // Coordinates past nPos are still read, so the list counts as whole, but they are
                // not kept.
                t.reserve(std::min(n, nPos));
                bool whole = true;
                for (uint32_t i = 0; i < n && whole; ++i) {
                    Vec2 uv;
                    whole = cr.Float(&uv.x) && cr.Float(&uv.y);
                    if (whole && i < nPos) t.push_back(uv);
                }
                if (!whole) break;
                uvs.swap(t);
                hasUvs = true;
                break;
            }
            case XTemplate::MeshVertexColors: {
                uint32_t n;
                // Each entry holds one index and four floats. Entries whose index is at or past
                // nPos are dropped, and a later entry for the same position overrides an earlier
                // one.
                if (!cr.Dword(&n) || n > cr.Remaining() / 5) break;
                std::vector<std::pair<uint32_t, Argb>> col;
                col.reserve(n);
                bool whole = true;
                for (uint32_t i = 0; i < n && whole; ++i) {
                    uint32_t idx;
                    float rgba[4];
                    whole = cr.Dword(&idx) && cr.Floats(rgba, 4);
                    if (whole && idx < nPos) col.emplace_back(idx, ToArgb({rgba[0], rgba[1], rgba[2], rgba[3]}));
                }
                if (!whole) break;
                colors.swap(col);
                hasColors = true;
                break;
            }
            case XTemplate::MeshMaterialList: {
                // The face indices and the materials they index come as one:
                // a second list's indices never point into the first's materials.
                uint32_t nMat, nIdx;
                if (!cr.Dword(&nMat) || !cr.Dword(&nIdx) || nIdx > cr.Remaining()) break;
                std::vector<uint32_t> idx(nIdx);
                bool whole = true;
                for (uint32_t& m : idx) whole = whole && cr.Dword(&m);
                if (!whole) break;
                std::vector<MeshMaterial> mats;
                // Only children that resolve to Material are collected, in order, so face material
                // n means the n-th Material child.
                for (const XChild& mc : ch->Children()) {
                    const XObject* m = file.Resolve(mc);
                    if (m && m->Type() == XTemplate::Material) mats.push_back(ReadMaterial(file, *m));
                }
                faceMaterial.swap(idx);
                out->materials.swap(mats);
                break;
            }
            // SkinWeights are only kept here; their position indices can be mapped only after the
            // output vertices exist.
            case XTemplate::SkinWeights: bones.push_back(ch); break;
            default: break;
        }
    }
    // A mesh without materials is drawn with one plain white one.
    if (out->materials.empty()) out->materials.push_back(MeshMaterial());
    // Positions a list leaves out get (0, 0) and white.
    uvs.resize(hasUvs ? nPos : 0);
    std::vector<Argb> colourOf(hasColors ? nPos : 0, 0xFFFFFFFFu);
    // Positions not named in the colour list keep 0xFFFFFFFF.
    for (const auto& [p, argb] : colors) colourOf[p] = argb;

    // Output vertices: one per distinct (position, normal) pair.
    uint32_t fvf = kFvfXyz;
    // The format bits follow which lists were read whole.
    if (hasNormals) fvf |= kFvfNormal;
    if (hasColors) fvf |= kFvfDiffuse;
    if (hasUvs) fvf |= kFvfTex1;
    std::unordered_map<uint64_t, uint32_t> vertexOf;
    std::vector<uint32_t> srcPos, srcNormal;
    std::vector<uint32_t> tri, attr;
    const uint32_t nMaterials = static_cast<uint32_t>(out->materials.size());
    for (size_t f = 0; f < faces.size(); ++f) {
        const auto& face = faces[f];
        // Faces with fewer than 3 corners are dropped.
        if (face.size() < 3) continue;
        // Faces past the end of the list reuse its last entry: 4 faces with the list [1, 2] give
        // faces 2 and 3 material 2. An index out of range falls back to 0.
        uint32_t m = faceMaterial.empty() ? 0 : faceMaterial[std::min(f, faceMaterial.size() - 1)];
        if (m >= nMaterials) m = 0;
        uint32_t corner[3];
        auto vertex = [&](size_t k) {
            const uint32_t p = face[k];
            const uint32_t n = hasNormals ? normalFaces[f][k] : 0;
            // The key holds the position in its high 32 bits and the normal in its low 32 bits.
            // Position 5 used with normals 2 and 7 becomes two vertices; without normals n is 0,
            // so there is one vertex per position.
            const uint64_t key = (static_cast<uint64_t>(p) << 32) | n;
            // The next index is assigned only when the key is first seen.
            auto [it, inserted] = vertexOf.try_emplace(key, static_cast<uint32_t>(srcPos.size()));
            if (inserted) {
                srcPos.push_back(p);
                srcNormal.push_back(n);
            }
            return it->second;
        };
        corner[0] = vertex(0);
        // Faces are fanned from corner 0: a quad (a, b, c, d) gives (a, b, c) and (a, c, d), both
        // with the face's material.
        for (size_t k = 1; k + 1 < face.size(); ++k) {
            corner[1] = vertex(k);
            corner[2] = vertex(k + 1);
            tri.insert(tri.end(), corner, corner + 3);
            attr.push_back(m);
        }
    }

    const uint32_t nVerts = static_cast<uint32_t>(srcPos.size());
    auto mesh = std::make_unique<XMesh>(fvf, nVerts, static_cast<uint32_t>(attr.size()));
    for (uint32_t v = 0; v < nVerts; ++v) {
        mesh->SetPosition(v, positions[srcPos[v]]);
        if (hasNormals) mesh->SetNormal(v, normals[srcNormal[v]]);
        if (hasUvs) mesh->SetTexCoord(v, uvs[srcPos[v]]);
        if (hasColors) mesh->SetDiffuse(v, colourOf[srcPos[v]]);
    }
    mesh->Indices() = std::move(tri);
    mesh->Attributes() = std::move(attr);
    // Sorting permutes the indices and attributes and builds the subsets; the vertices are not
    // moved.
    mesh->SortByAttribute();

    // Adjacency over shared position edges.
    {
        const auto& idx = mesh->Indices();
        const uint32_t nf = mesh->NumFaces();
        // There are 3 entries per face, and 0xFFFFFFFF means no neighbour. They are computed after
        // the sort, so face numbers refer to the sorted order.
        out->adjacency.assign(static_cast<size_t>(nf) * 3, 0xFFFFFFFFu);
        std::unordered_map<uint64_t, uint32_t> edgeFace;
        for (uint32_t f = 0; f < nf; ++f)
            for (uint32_t e = 0; e < 3; ++e) {
                // Edges are mapped back to position indices, so vertices split by normal still
                // share an edge.
                const uint32_t a = srcPos[idx[f * 3 + e]], b = srcPos[idx[f * 3 + (e + 1) % 3]];
                // A neighbour with the same winding runs the shared edge in the opposite
                // direction, so the lookup uses b to a.
                const uint64_t rev = (static_cast<uint64_t>(b) << 32) | a;
                auto it = edgeFace.find(rev);
                if (it != edgeFace.end()) {
                    // The stored value packs the face and the edge as (face << 2) | edge.
                    const uint32_t g = it->second >> 2, ge = it->second & 3;
                    // An edge is linked at most once, so a third face on the same edge stays
                    // unlinked.
                    if (out->adjacency[f * 3 + e] == 0xFFFFFFFFu && out->adjacency[g * 3 + ge] == 0xFFFFFFFFu) {
                        out->adjacency[f * 3 + e] = g;
                        out->adjacency[g * 3 + ge] = f;
                    }
                } else {
                    // emplace keeps only the first face stored for a directed edge.
                    edgeFace.emplace((static_cast<uint64_t>(a) << 32) | b, (f << 2) | e);
                }
            }
    }

    if (!bones.empty()) {
        // Position index -> output vertices, to spread each weight over the
        // vertices split from one position.
        std::vector<uint32_t> first(nPos + 1, 0), outOf(nVerts);
        // This is the same counting layout as BuildInfluences, from positions to output vertices.
        for (uint32_t v = 0; v < nVerts; ++v) ++first[srcPos[v] + 1];
        for (uint32_t p = 0; p < nPos; ++p) first[p + 1] += first[p];
        std::vector<uint32_t> fill(first.begin(), first.end() - 1);
        for (uint32_t v = 0; v < nVerts; ++v) outOf[fill[srcPos[v]]++] = v;

        out->skin = std::make_unique<SkinInfo>(nVerts, fvf);
        for (const XObject* b : bones) {
            XObject::Reader br(*b);
            SkinInfo::Bone bone;
            uint32_t n;
            // Unlike the other children, a malformed SkinWeights fails the whole load. Each entry
            // needs an index and a weight.
            if (!br.String(&bone.name) || !br.Dword(&n) || n > br.Remaining() / 2)
                return Fail(error, "bad SkinWeights");
            std::vector<uint32_t> idx(n);
            std::vector<float> w(n);
            for (uint32_t& i : idx) br.Dword(&i);
            for (float& x : w) br.Float(&x);
            bone.offset = MatIdentity();
            if (!br.Floats(bone.offset.data(), 16)) return Fail(error, "bad SkinWeights matrix");
            for (uint32_t i = 0; i < n; ++i) {
                // Indices out of range are skipped, and each weight is copied to every vertex
                // split from that position.
                if (idx[i] >= nPos) continue;
                for (uint32_t k = first[idx[i]]; k < first[idx[i] + 1]; ++k) {
                    bone.vertices.push_back(outOf[k]);
                    bone.weights.push_back(w[i]);
                }
            }
            out->skin->AddBone(std::move(bone));
        }
    }
    out->mesh = std::move(mesh);
    return true;
}

// ---------------------------------------------------------------------------

namespace {

// Walks the tree depth first, collecting each Mesh reached with its world matrix, and stops at the
// first error.
struct Flattener {
    static constexpr long kMaxVisits = 100000;
    const XFile& file;
    std::vector<std::pair<LoadedMesh, Mat4>> parts;
    std::string error;
    bool ok = true;
    long visits = 0;

    void Walk(const XObject& o, const Mat4& parent, int depth) {
        if (!ok) return;
        // References can form cycles or fan out to the same objects again
        // and again; depth and visits bound the walk.
        if (depth > XFile::kMaxDepth) return;
        // visits counts every call, including repeated arrivals at the same object through
        // references.
        if (++visits > kMaxVisits) {
            ok = false;
            error = "references fan out too far";
            return;
        }
        if (o.Type() == XTemplate::Mesh) {
            LoadedMesh lm;
            if (!LoadSkinMeshFromObject(file, o, &lm, &error)) {
                ok = false;
                return;
            }
            parts.emplace_back(std::move(lm), parent);
            return;
        }
        Mat4 world = parent;
        // Only inline FrameTransformMatrix children are read, and each one recomputes world from
        // parent, so the last one that reads whole wins. local * parent applies the local matrix
        // first.
        if (o.Type() == XTemplate::Frame) {
            for (const XChild& c : o.Children())
                if (c.object && c.object->Type() == XTemplate::FrameTransformMatrix) {
                    Mat4 local = MatIdentity();
                    XObject::Reader r(*c.object);
                    if (r.Floats(local.data(), 16)) world = local * parent;
                }
        }
        for (const XChild& c : o.Children()) {
            const XObject* ch = file.Resolve(c);
            // A reference is followed only to a Mesh or a Frame; inline children of any type are
            // walked.
            if (ch && (ch->Type() == XTemplate::Mesh || ch->Type() == XTemplate::Frame || !c.IsReference()))
                Walk(*ch, world, depth + 1);
        }
    }
};

}  // namespace

bool LoadMeshFromXFile(const XFile& file, LoadedMesh* out, std::string* error) {
    *out = LoadedMesh();
    Flattener fl{file, {}, {}, true};
    // Each top-level object starts from the identity.
    for (const XObject* o : file.TopLevel()) fl.Walk(*o, MatIdentity(), 0);
    if (!fl.ok) return Fail(error, fl.error);
    if (fl.parts.empty()) return Fail(error, "no mesh in the file");

    // The merged format is the union of all the parts' formats. Parts lacking a component get zero
    // normals, (0, 0) coordinates and white colours.
    uint32_t fvf = kFvfXyz, nVerts = 0, nFaces = 0;
    for (auto& [lm, m] : fl.parts) {
        fvf |= lm.mesh->GetFVF();
        nVerts += lm.mesh->NumVertices();
        nFaces += lm.mesh->NumFaces();
    }
    auto mesh = std::make_unique<XMesh>(fvf, nVerts, nFaces);
    uint32_t vBase = 0, fBase = 0, mBase = 0;
    for (auto& [lm, m] : fl.parts) {
        const XMesh& src = *lm.mesh;
        const bool hasDiffuse = src.GetFVF() & kFvfDiffuse;
        for (uint32_t v = 0; v < src.NumVertices(); ++v) {
            mesh->SetPosition(vBase + v, TransformCoord(src.Position(v), m));
            // Normals go through the 3x3 and are renormalised; a zero normal stays zero.
            mesh->SetNormal(vBase + v, Normalize(TransformNormal(src.Normal(v), m)));
            mesh->SetTexCoord(vBase + v, src.TexCoord(v));
            Argb c = 0xFFFFFFFFu;
            // The diffuse colour is copied as 4 raw bytes from the source vertex.
            if (hasDiffuse) std::memcpy(&c, src.Vertices() + v * src.Layout().stride + src.Layout().diffuse, 4);
            mesh->SetDiffuse(vBase + v, c);
        }
        for (uint32_t f = 0; f < src.NumFaces(); ++f) {
            for (int k = 0; k < 3; ++k) mesh->Indices()[(fBase + f) * 3 + k] = vBase + src.Indices()[f * 3 + k];
            // Material ids are shifted by the number of materials before this part: if part A has
            // 2 materials, part B's attribute 1 becomes 3.
            mesh->Attributes()[fBase + f] = mBase + src.Attributes()[f];
        }
        for (auto& mat : lm.materials) out->materials.push_back(std::move(mat));
        vBase += src.NumVertices();
        fBase += src.NumFaces();
        // mBase is read after this part's materials were moved, so it counts them.
        mBase = static_cast<uint32_t>(out->materials.size());
    }
    // Only the mesh and the materials are filled; adjacency and skin stay as they were reset at
    // the start.
    mesh->SortByAttribute();
    out->mesh = std::move(mesh);
    return true;
}

bool LoadMeshFromFile(const char* path, LoadedMesh* out, std::string* error) {
    XFile file;
    if (!file.Open(path)) {
        *out = LoadedMesh();
        return Fail(error, file.Error());
    }
    return LoadMeshFromXFile(file, out, error);
}

}  // namespace plat
