// Fills models from files: a fighter from its part list (the .x parts' frame
// trees and skinned meshes, then its key tracks), a prop from one .x file
// flattened into a static mesh. Every result lands in the model passed in.
#pragma once

#include <cstddef>

#include "app/Singleton.h"
#include "platform/mesh/XFile.h"

class CModel;
struct FrameRecord;

class CModelMgr : public TSingleton<CModelMgr> {
public:
    static constexpr const char* kSourceFile = "ModelMgr.cpp";
    // Where this class registers itself with the tracking allocator.
    static const SourcePoint kRegisteredAt;

    virtual ~CModelMgr() = default;

    bool LoadModel(CModel* model, const char* partList);
    bool LoadSkinnedPart(CModel* model, const char* path);
    bool LoadXFile(CModel* model, const char* path, FrameRecord* parent);
    bool LoadXObject(CModel* model, const plat::XFile& file, const plat::XObject* object, FrameRecord* frame,
                     bool reference);
    bool LoadXChildren(CModel* model, const plat::XFile& file, const plat::XObject* object, FrameRecord* frame,
                       bool reference);
    // Unknown for no object.
    plat::XTemplate GetXObjectType(const plat::XObject* object) const;
    // A new tracked copy of the object's name (freed with ModelFree), null
    // when it has none.
    char* GetXObjectName(const plat::XObject* object) const;
    const void* GetXObjectData(const plat::XObject* object, size_t* size = nullptr) const;
    bool LoadMesh(CModel* model, const char* path);

private:
    friend class TSingleton<CModelMgr>;
    CModelMgr() = default;
    // Steps shared by the skinned and the static loaders: materials with the
    // ambient colour set to the diffuse one, and the model's texture indices.
    void TakeMaterials(CModel* model, struct MeshContainer* container);

    // References may point back at an object that encloses them, or fan out
    // to the same objects again and again: the walk is bounded in depth and
    // in the objects it visits for one file.
    static constexpr int kMaxWalkDepth = 256;
    static constexpr long kMaxWalkVisits = 1000000;
    int m_nWalkDepth = 0;
    long m_nWalkVisits = 0;
};
