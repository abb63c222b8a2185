/*
 * Builds, updates and tears down one model's frame tree, skinned mesh and animation slots. The
 * constructor allocates the animation slots, takes the time manager, starts both channels at the
 * current time and loads the animation database. The destructor releases every block the model
 * owns. UpdateFrameMatrices composes each frame's local matrix with its parent's combined one, and
 * UpdateSkinning feeds those combined matrices through the bone tables to rewrite the skinned mesh
 * from the head container's mesh. Bone queries read positions straight out of the combined
 * matrices.
 */
#include "render/Model.h"

#include <cstring>

#include "app/TimeManager.h"

char* ModelStrDup(const char* s, size_t n, const char* source) {
    // ModelAlloc value-initialises all n + 1 chars, so the last is the terminating NUL; with n = 0
    // the result is empty and s is not read.
    char* p = ModelAlloc<char>(n + 1, source);
    if (n) std::memcpy(p, s, n);
    return p;
}

CModel::CModel() {
    m_pAnimSlots = ModelAlloc<AnimSlot>(kAnimSlots);
    m_pTimeManager = CTimeManager::Get();
    const float now = Now();
    // Both channels start on entry 0 at priority 0, started now and with end 0.
    m_Top = {0, 0, now, 0.0f};
    m_Bottom = {0, 0, now, 0.0f};
    LoadAnimationDatabase();
}

CModel::~CModel() {
    delete m_pSkinnedMesh;
    m_pSkinnedMesh = nullptr;
    if (m_pAnimSlots) {
        for (int i = 0; i < kAnimSlots; ++i) FreeSlot(m_pAnimSlots[i]);
        ModelFree(m_pAnimSlots);
        m_pAnimSlots = nullptr;
    }
    ModelFree(m_pTextures);
    ModelFree(m_pBoneMatrices);
    ModelFree(m_ppBoneCombined);
    // pNext is saved before the node is freed, since the node holds it.
    for (MeshContainer* c = m_pMeshContainers; c;) {
        MeshContainer* next = c->pNext;
        delete c->MeshData.pMesh;
        delete c->pSkinInfo;
        delete c->pAdjacencyBuffer;
        delete c->pMaterialBuffer;
        ModelFree(c->pD3DMaterials);
        ModelFree(c);
        c = next;
    }
    m_pMeshContainers = nullptr;
    FreeFrames(m_pFrameRoot);
    m_pFrameRoot = nullptr;
    ModelFree(m_pAnimDb);
    m_pAnimDb = nullptr;
}

void CModel::FreeSlot(AnimSlot& slot) {
    if (slot.pTracks) {
        for (int t = 0; t < slot.nTracks; ++t) {
            KeyTrack& k = slot.pTracks[t];
            ModelFree(k.pRotKeys);
            ModelFree(k.pScaleKeys);
            ModelFree(k.pPosKeys);
            ModelFree(k.szName);
        }
        ModelFree(slot.pTracks);
    }
    // Resetting to the default nulls the pointers and counts, so freeing the same slot again does
    // nothing.
    slot = AnimSlot();
}

float CModel::Now() const {
    // Without a time manager the clock reads 0.
    return m_pTimeManager ? static_cast<float>(m_pTimeManager->GetTime()) : 0.0f;
}

// ---------------------------------------------------------------------------
// Frame tree

FrameRecord* CModel::FindFrame(const char* name) { return FindFrameFrom(m_pFrameRoot, name); }

FrameRecord* CModel::FindFrameFrom(FrameRecord* frame, const char* name) {
    // Sibling chains can be long; walk them in a loop and recurse only into
    // children, in the same order as sibling-then-child recursion.
    if (!name) return nullptr;
    std::vector<FrameRecord*> pendingChildren;
    for (; frame; frame = frame->pFrameSibling) {
        if (frame->Name && std::strcmp(frame->Name, name) == 0) return frame;
        pendingChildren.push_back(frame->pFrameFirstChild);
    }
    // The children were gathered first sibling first; walking them in reverse searches the last
    // sibling's subtree first.
    for (auto it = pendingChildren.rbegin(); it != pendingChildren.rend(); ++it)
        if (FrameRecord* f = FindFrameFrom(*it, name)) return f;
    return nullptr;
}

void CModel::FreeFrames(FrameRecord* frame) {
    while (frame) {
        FrameRecord* next = frame->pFrameSibling;
        // Only children recurse; siblings are freed in the loop, so stack depth follows tree
        // depth, not chain length.
        FreeFrames(frame->pFrameFirstChild);
        ModelFree(frame->Name);
        ModelFree(frame);
        frame = next;
    }
}

void CModel::UpdateFrameMatrices() { UpdateFrameMatricesFrom(m_pFrameRoot, nullptr); }

void CModel::UpdateFrameMatricesFrom(FrameRecord* frame, const Mat4* parent) {
    for (; frame; frame = frame->pFrameSibling) {
        // The local matrix is multiplied on the left of the parent's combined one; a root frame
        // keeps its own matrix.
        frame->matCombined = parent ? frame->TransformationMatrix * *parent : frame->TransformationMatrix;
        if (frame->pFrameFirstChild) UpdateFrameMatricesFrom(frame->pFrameFirstChild, &frame->matCombined);
    }
}

void CModel::UpdateSkinning() {
    MeshContainer* head = m_pMeshContainers;
    // Only the head of the container list is skinned; without skin info the frame matrices are not
    // updated here either.
    if (!head || !head->pSkinInfo) return;
    UpdateFrameMatrices();
    // Without a result mesh or source mesh there is nothing to write into.
    if (!m_pSkinnedMesh || !head->MeshData.pMesh || !m_pBoneMatrices) return;
    const uint32_t bones = head->pSkinInfo->GetNumBones();
    // m_nBoneTables is the size of both bone tables, so a skin with more bones than they hold is
    // skipped rather than written past their end.
    if (bones > m_nBoneTables) return;
    // The result mesh is a copy of the head mesh; one of another size or
    // layout was built for another part and cannot take this one's vertices.
    const plat::XMesh& source = *head->MeshData.pMesh;
    if (m_pSkinnedMesh->NumVertices() != source.NumVertices() || m_pSkinnedMesh->GetFVF() != source.GetFVF()) return;
    for (uint32_t i = 0; i < bones; ++i) {
        m_pBoneMatrices[i] = head->pSkinInfo->GetBoneOffsetMatrix(i);
        // A bone is its offset matrix followed by its frame's combined matrix; a bone with no
        // combined pointer keeps the offset alone.
        if (m_ppBoneCombined[i]) m_pBoneMatrices[i] = m_pBoneMatrices[i] * *m_ppBoneCombined[i];
    }
    // The source is locked read-only and the result writable; both are unlocked once the skin has
    // written the vertices.
    const uint8_t* src = head->MeshData.pMesh->LockVertexBuffer(plat::XMesh::kLockReadOnly);
    uint8_t* dst = m_pSkinnedMesh->LockVertexBuffer(0);
    head->pSkinInfo->UpdateSkinnedMesh(m_pBoneMatrices, src, dst);
    head->MeshData.pMesh->UnlockVertexBuffer();
    m_pSkinnedMesh->UnlockVertexBuffer();
}

// ---------------------------------------------------------------------------
// Bone queries

// An unbound bone stands at the model's origin.
Vec3 CModel::BonePos(int bone) const {
    // bone must be 0 to 16, an index into m_pBones in the order of kBoneNames.
    const FrameRecord* f = m_pBones[bone];
    return f ? Vec3(f->matCombined._41, f->matCombined._42, f->matCombined._43) : Vec3();
}

void CModel::GetSwordSegment(Vec3* start, Vec3* end) const {
    const Vec3 s = BonePos(15);
    // The blade runs from sword1 toward sword3 for twice their distance: sword1 at (0,1,0) and
    // sword3 at (0,2,0) give d = (0,1,0) and end (0,3,0).
    const Vec3 d = BonePos(16) - s;
    // Coinciding bones give a blade of no length at sword1.
    *start = s;
    *end = s + plat::Normalize(d) * (2.0f * plat::Length(d));
}
