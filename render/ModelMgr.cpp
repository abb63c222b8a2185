#include "render/ModelMgr.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "app/ScriptParser.h"
#include "platform/os/Paths.h"
#include "render/Direct3D.h"
#include "render/Model.h"

const SourcePoint CModelMgr::kRegisteredAt = KRV_HERE;

namespace {

constexpr const char* kMgrSource = "ModelMgr";

// A material's texture through the renderer's cache; 0 (the error texture)
// while there is no renderer.
int LoadMaterialTexture(const char* name) {
    return CDirect3D::Exists() ? CDirect3D::Get()->LoadTexture(name, nullptr, nullptr, 0) : 0;
}

// A new container, tracked under the manager's name, put at the head of the
// model's list.
MeshContainer* PushContainer(CModel* model) {
    MeshContainer* c = ModelAlloc<MeshContainer>(1, kMgrSource);
    c->pNext = model->m_pMeshContainers;
    model->m_pMeshContainers = c;
    return c;
}

// Fills a container from a loaded mesh; the container takes ownership.
void FillContainer(MeshContainer* c, plat::LoadedMesh& lm) {
    c->MeshData.pMesh = lm.mesh.release();
    c->NumMaterials = static_cast<uint32_t>(lm.materials.size());
    c->pMaterialBuffer = new std::vector<plat::MeshMaterial>(std::move(lm.materials));
    c->pAdjacencyBuffer = lm.adjacency.empty() ? nullptr : new std::vector<uint32_t>(std::move(lm.adjacency));
    c->pSkinInfo = lm.skin.release();
}

// Frees the containers pushed onto the model's list since `keep` was its head.
void DropContainersAbove(CModel* model, MeshContainer* keep) {
    while (model->m_pMeshContainers && model->m_pMeshContainers != keep) {
        MeshContainer* c = model->m_pMeshContainers;
        model->m_pMeshContainers = c->pNext;
        delete c->MeshData.pMesh;
        delete c->pSkinInfo;
        delete c->pAdjacencyBuffer;
        delete c->pMaterialBuffer;
        ModelFree(c->pD3DMaterials);
        ModelFree(c);
    }
}

}  // namespace

bool CModelMgr::LoadModel(CModel* model, const char* partList) {
    if (!model || !partList) return false;
    char* text = CScriptParser::LoadFile(partList);
    CScriptParser parser;
    parser.SetBuffer(text);
    char token[1024] = {};
    char dir[1024] = {};
    bool ok = parser.NextToken();
    parser.GetToken(dir, sizeof dir);
    // The end of the text before END (an empty or missing file included)
    // is a malformed list: the load fails; parts read before stay.
    bool ended = false;
    int parts = 0;
    while (ok && (ok = parser.NextToken())) {
        parser.GetToken(token, sizeof token);
        if (std::strcmp(token, "END") == 0) {
            ended = true;
            break;
        }
        if (token[0] != 'q') {
            std::memcpy(dir, token, sizeof dir);
            if (!(ok = parser.NextToken())) break;
            parser.GetToken(token, sizeof token);
        }
        const std::string path = std::string(dir) + "\\" + token;
        if (!LoadSkinnedPart(model, path.c_str())) {
            plat::DataLog("%s: part %s could not be loaded\n", partList, path.c_str());
            ModelFree(text);
            return false;
        }
        ++parts;
    }
    ModelFree(text);
    if (!ended) {
        plat::DataLog("%s: part list without END\n", partList);
        return false;
    }
    // The fighter then has nothing to draw.
    if (parts == 0) plat::DataLog("%s: the part list names no part\n", partList);
    std::string tracks = partList;
    if (tracks.size() >= 3) tracks.replace(tracks.size() - 3, 3, "ml2");
    model->LoadKeyTracks(tracks.c_str());
    model->BindTracks();
    return true;
}

void CModelMgr::TakeMaterials(CModel* model, MeshContainer* c) {
    const auto& mats = *c->pMaterialBuffer;
    if (c->NumMaterials == 0) return;
    c->pD3DMaterials = ModelAlloc<plat::gfx::Material>(c->NumMaterials, kMgrSource);
    // The previous part's texture indices give way to this part's.
    ModelFree(model->m_pTextures);
    model->m_pTextures = ModelAlloc<int32_t>(c->NumMaterials, kMgrSource);
    for (uint32_t i = 0; i < c->NumMaterials; ++i) {
        c->pD3DMaterials[i] = mats[i].mat;
        c->pD3DMaterials[i].ambient = mats[i].mat.diffuse;
        model->m_pTextures[i] = mats[i].textureFilename.empty() ? 0 : LoadMaterialTexture(mats[i].textureFilename.c_str());
    }
}

bool CModelMgr::LoadSkinnedPart(CModel* model, const char* path) {
    MeshContainer* before = model->m_pMeshContainers;
    if (!LoadXFile(model, path, nullptr)) {
        // Meshes the failed file did put at the head go with it: the head
        // must stay the mesh the result mesh and bone tables were built for.
        DropContainersAbove(model, before);
        return false;
    }
    MeshContainer* c = model->m_pMeshContainers;
    // A part file without a mesh fails; it must not take over another part's container.
    if (!c || c == before) {
        plat::DataLog("%s: no mesh in the part\n", path);
        return false;
    }
    if (c->pSkinInfo && c->pSkinInfo->GetNumBones() == 0) {
        delete c->pSkinInfo;
        c->pSkinInfo = nullptr;
    }
    TakeMaterials(model, c);
    if (!c->pSkinInfo) return true;

    // Bone tables and the result mesh of an earlier part are replaced.
    delete model->m_pSkinnedMesh;
    model->m_pSkinnedMesh = c->MeshData.pMesh->Clone().release();
    ModelFree(model->m_ppBoneCombined);
    ModelFree(model->m_pBoneMatrices);
    const uint32_t bones = c->pSkinInfo->GetNumBones();
    model->m_ppBoneCombined = ModelAlloc<Mat4*>(bones, kMgrSource);
    model->m_pBoneMatrices = ModelAlloc<plat::Mat4A16>(bones, kMgrSource);
    model->m_nBoneTables = bones;
    for (uint32_t i = 0; i < bones; ++i) {
        FrameRecord* f = model->FindFrame(c->pSkinInfo->GetBoneName(i));
        model->m_ppBoneCombined[i] = f ? &f->matCombined : nullptr;
    }
    model->UpdateFrameMatrices();
    return true;
}

bool CModelMgr::LoadXFile(CModel* model, const char* path, FrameRecord* parent) {
    if (!model || !path) return false;
    plat::XFile file;
    if (!file.Open(path)) {
        plat::DataLog("%s: %s\n", path, file.Error().c_str());
        return false;
    }
    m_nWalkVisits = 0;
    for (const plat::XObject* o : file.TopLevel())
        if (!LoadXObject(model, file, o, parent, false)) {
            // A mesh that cannot be built fails the file as an unreadable one does.
            plat::DataLog("%s: the file's objects could not be loaded\n", path);
            return false;
        }
    return true;
}

bool CModelMgr::LoadXObject(CModel* model, const plat::XFile& file, const plat::XObject* object, FrameRecord* frame,
                            bool reference) {
    if (!object) return true;
    if (m_nWalkDepth >= kMaxWalkDepth || ++m_nWalkVisits > kMaxWalkVisits) {
        plat::DataLog("%s: objects or references nested too deeply\n", object->Name().c_str());
        return false;
    }
    if (!reference) {
        switch (GetXObjectType(object)) {
            case plat::XTemplate::Mesh: {
                plat::LoadedMesh lm;
                std::string error;
                if (!plat::LoadSkinMeshFromObject(file, *object, &lm, &error)) {
                    plat::DataLog("mesh %s: %s\n", object->Name().c_str(), error.c_str());
                    return false;
                }
                FillContainer(PushContainer(model), lm);
                break;
            }
            case plat::XTemplate::Frame: {
                FrameRecord* f = ModelAlloc<FrameRecord>(1, kMgrSource);
                f->Name = GetXObjectName(object);
                if (!f->Name) f->Name = ModelStrDup("Nameless", 8, kMgrSource);
                for (int b = 0; b < 17; ++b)
                    if (strcasecmp(f->Name, CModel::kBoneNames[b]) == 0) model->m_pBones[b] = f;
                if (!frame) {
                    f->pFrameSibling = model->m_pFrameRoot;
                    model->m_pFrameRoot = f;
                } else {
                    f->pFrameSibling = frame->pFrameFirstChild;
                    frame->pFrameFirstChild = f;
                }
                frame = f;
                break;
            }
            case plat::XTemplate::FrameTransformMatrix: {
                size_t size = 0;
                const void* data = GetXObjectData(object, &size);
                // Outside any frame, or short of its 16 floats, the matrix has nowhere to go.
                if (frame && size >= sizeof(Mat4)) std::memcpy(&frame->TransformationMatrix, data, sizeof(Mat4));
                break;
            }
            default: break;
        }
    }
    ++m_nWalkDepth;
    const bool ok = LoadXChildren(model, file, object, frame, reference);
    --m_nWalkDepth;
    return ok;
}

bool CModelMgr::LoadXChildren(CModel* model, const plat::XFile& file, const plat::XObject* object, FrameRecord* frame,
                              bool reference) {
    for (const plat::XChild& c : object->Children()) {
        // A reference walks the named object's children and creates nothing.
        // A name that resolves to nothing is skipped.
        const bool ok = c.IsReference() ? LoadXObject(model, file, file.Resolve(c), frame, true)
                                        : LoadXObject(model, file, c.object, frame, reference);
        if (!ok) return false;
    }
    return true;
}

plat::XTemplate CModelMgr::GetXObjectType(const plat::XObject* object) const {
    return object ? object->Type() : plat::XTemplate::Unknown;
}

char* CModelMgr::GetXObjectName(const plat::XObject* object) const {
    if (!object || object->Name().empty()) return nullptr;
    return ModelStrDup(object->Name().data(), object->Name().size(), kMgrSource);
}

const void* CModelMgr::GetXObjectData(const plat::XObject* object, size_t* size) const {
    if (!object) {
        if (size) *size = 0;
        return nullptr;
    }
    if (size) *size = object->Data().size();
    return object->Data().data();
}

bool CModelMgr::LoadMesh(CModel* model, const char* path) {
    if (!model || !path) return false;
    // The new container becomes the whole list; an earlier one is freed with
    // the model, which still owns it through the new one's link.
    MeshContainer* c = PushContainer(model);
    plat::LoadedMesh lm;
    std::string error;
    if (!plat::LoadMeshFromFile(path, &lm, &error)) {
        plat::DataLog("%s: %s\n", path, error.c_str());
        return false;
    }
    lm.skin.reset();
    lm.adjacency.clear();
    FillContainer(c, lm);
    TakeMaterials(model, c);
    return true;
}
