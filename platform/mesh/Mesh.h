// Triangle meshes as the game loads them from .x files: a vertex format,
// interleaved vertex memory, 32-bit indices and one attribute (subset) per
// face; their materials; skin information with software skinning; and the
// two loaders (one Mesh object with its skin, or a whole file flattened).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/Gfx.h"
#include "platform/maths/Maths.h"
#include "platform/mesh/XFile.h"

namespace plat {

// The vertex format is the graphics layer's: meshes are drawn from their
// own memory in that layout.
using gfx::kFvfDiffuse;
using gfx::kFvfNormal;
using gfx::kFvfSpecular;
using gfx::kFvfTex1;
using gfx::kFvfXyz;
using gfx::VertexLayout;

struct MeshMaterial {
    gfx::Material mat{{1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0};
    std::string textureFilename;  // empty: no texture
};

class XMesh {
public:
    struct Subset {
        uint32_t attribId = 0;
        uint32_t faceStart = 0;
        uint32_t faceCount = 0;
    };

    XMesh(uint32_t fvf, uint32_t numVertices, uint32_t numFaces);

    uint32_t GetFVF() const { return m_Layout.fvf; }
    const VertexLayout& Layout() const { return m_Layout; }
    uint32_t NumVertices() const { return m_NumVertices; }
    uint32_t NumFaces() const { return static_cast<uint32_t>(m_Indices.size() / 3); }

    // Raw vertex memory in the mesh's layout. A lock without the read-only
    // flag marks the vertices changed (Version() grows) at the unlock.
    static constexpr uint32_t kLockReadOnly = 0x10;
    uint8_t* LockVertexBuffer(uint32_t flags);
    void UnlockVertexBuffer();
    const uint8_t* Vertices() const { return m_Vertices.data(); }
    uint8_t* MutableVertices() { return m_Vertices.data(); }
    uint64_t Version() const { return m_Version; }

    std::vector<uint32_t>& Indices() { return m_Indices; }
    const std::vector<uint32_t>& Indices() const { return m_Indices; }
    std::vector<uint32_t>& Attributes() { return m_Attributes; }
    const std::vector<uint32_t>& Attributes() const { return m_Attributes; }
    // Faces grouped by attribute (stable), so each subset is one index range.
    void SortByAttribute();
    const std::vector<Subset>& Subsets() const { return m_Subsets; }
    const Subset* FindSubset(uint32_t attribId) const;

    Vec3 Position(uint32_t v) const;
    void SetPosition(uint32_t v, const Vec3& p);
    Vec3 Normal(uint32_t v) const;
    void SetNormal(uint32_t v, const Vec3& n);
    Vec2 TexCoord(uint32_t v) const;
    void SetTexCoord(uint32_t v, const Vec2& t);
    void SetDiffuse(uint32_t v, Argb c);

    std::unique_ptr<XMesh> Clone() const { return std::make_unique<XMesh>(*this); }

    // Draws the faces of one attribute as an indexed triangle list from the
    // mesh's own memory, with the device's current transforms, material and
    // texture. A subset with no faces draws nothing.
    gfx::Result DrawSubset(gfx::Device* device, uint32_t attribId) const;

private:
    VertexLayout m_Layout;
    uint32_t m_NumVertices;
    std::vector<uint8_t> m_Vertices;
    std::vector<uint32_t> m_Indices;
    std::vector<uint32_t> m_Attributes;
    std::vector<Subset> m_Subsets;
    uint64_t m_Version = 0;
    bool m_LockedForWrite = false;
};

class SkinInfo {
public:
    struct Bone {
        std::string name;
        Mat4 offset;
        std::vector<uint32_t> vertices;
        std::vector<float> weights;
    };

    SkinInfo(uint32_t numVertices, uint32_t fvf);
    uint32_t GetNumBones() const { return static_cast<uint32_t>(m_Bones.size()); }
    const char* GetBoneName(uint32_t i) const { return i < m_Bones.size() ? m_Bones[i].name.c_str() : nullptr; }
    Mat4 GetBoneOffsetMatrix(uint32_t i) const { return i < m_Bones.size() ? m_Bones[i].offset : MatIdentity(); }
    const Bone& GetBone(uint32_t i) const { return m_Bones[i]; }
    // Influences pointing past the mesh's vertices are dropped.
    void AddBone(Bone bone);

    // dst = src with positions and normals replaced by the weighted sums of
    // their transforms by the bone matrices (normals by the 3x3 part, not
    // renormalised). A vertex no bone influences keeps its source values.
    void UpdateSkinnedMesh(const Mat4* boneMatrices, const uint8_t* src, uint8_t* dst) const;

private:
    void BuildInfluences() const;

    uint32_t m_NumVertices;
    VertexLayout m_Layout;
    std::vector<Bone> m_Bones;
    // Per-vertex lists built from the per-bone ones, for one pass over memory.
    mutable bool m_Built = false;
    mutable std::vector<uint32_t> m_First;  // numVertices + 1 offsets
    mutable std::vector<uint32_t> m_InfBone;
    mutable std::vector<float> m_InfWeight;
};

struct LoadedMesh {
    std::unique_ptr<XMesh> mesh;
    std::vector<MeshMaterial> materials;
    std::unique_ptr<SkinInfo> skin;  // null when the mesh has no SkinWeights
    std::vector<uint32_t> adjacency;  // three entries per face, 0xFFFFFFFF where no neighbour
};

// One Mesh object (with its normals, texture coordinates, vertex colours,
// material list and skin weights), in the file's mesh space. Polygons are
// split into triangle fans; vertices are split where one position carries
// several normals. False when the object is not a well-formed Mesh.
bool LoadSkinMeshFromObject(const XFile& file, const XObject& mesh, LoadedMesh* out, std::string* error = nullptr);

// Every Mesh object of the file (top level, in frames and through
// references) with the transforms of the frames around it applied, merged
// into one mesh whose materials are the concatenation of theirs.
bool LoadMeshFromFile(const char* path, LoadedMesh* out, std::string* error = nullptr);
bool LoadMeshFromXFile(const XFile& file, LoadedMesh* out, std::string* error = nullptr);

}  // namespace plat
