// One drawable model: a fighter (frame tree of named bones, a skinned mesh,
// key-track animations on two channels) or a static prop mesh.
#pragma once

#include <cstdint>
#include <vector>

#include "app/Globals.h"
#include "render/FighterView.h"
#include "app/MemoryTracker.h"
#include "platform/mesh/Mesh.h"

class CTimeManager;

// One node of the frame tree.
struct FrameRecord {
    char* Name = nullptr;  // owned; "Nameless" for a frame the file does not name
    Mat4 TransformationMatrix = plat::MatIdentity();
    void* pMeshContainer = nullptr;  // not used
    FrameRecord* pFrameSibling = nullptr;
    FrameRecord* pFrameFirstChild = nullptr;
    Mat4 matCombined = plat::MatIdentity();
};

struct MeshDataRecord {
    plat::XMesh* pMesh = nullptr;
};

// One loaded mesh with what its loader returned.
struct MeshContainer {
    char* Name = nullptr;  // not used
    MeshDataRecord MeshData;
    uint32_t NumMaterials = 0;
    plat::SkinInfo* pSkinInfo = nullptr;
    std::vector<uint32_t>* pAdjacencyBuffer = nullptr;
    std::vector<plat::MeshMaterial>* pMaterialBuffer = nullptr;
    plat::gfx::Material* pD3DMaterials = nullptr;
    MeshContainer* pNext = nullptr;
};

// Key-track data (one animation index).
struct AnimKey {
    float fTime;
    Vec3 vValue;
};
struct AnimRotKey {
    float fTime;
    Quat qValue;
};
struct KeyTrack {
    char* szName = nullptr;
    uint8_t bHalf = 0;
    FrameRecord* pFrame = nullptr;
    int32_t nPosKeys = 0;
    AnimKey* pPosKeys = nullptr;
    int32_t nScaleKeys = 0;
    AnimKey* pScaleKeys = nullptr;
    int32_t nRotKeys = 0;
    AnimRotKey* pRotKeys = nullptr;
};
struct AnimSlot {
    int32_t nLength = 0;
    int32_t nTracks = 0;
    KeyTrack* pTracks = nullptr;
};
struct AnimDbEntry {
    int32_t nTopPriority = 0;
    int32_t nBottomPriority = 0;
    char szName[64] = {};
};
struct AnimChannel {
    int32_t nIndex = 0;
    int32_t nPriority = 0;
    float fStart = 0;
    float fEnd = 0;
};

class CModel {
public:
    static constexpr int kAnimSlots = 200;
    static constexpr const char* kAnimDbPath = "Visuals\\qz.anim.adb";
    static constexpr const char* kBoneNames[17] = {
        "head1",  "leftWrist", "rightWrist", "leftElbow", "rightElbow", "leftArm",  "rightArm", "back4", "hips",
        "leftLeg", "rightLeg", "leftKnee",   "rightKnee", "leftFoot",   "rightFoot", "sword1",  "sword3"};

    CModel();
    ~CModel();
    CModel(const CModel&) = delete;
    CModel& operator=(const CModel&) = delete;

    // Frame tree.
    FrameRecord* FindFrame(const char* name);
    FrameRecord* FindFrameFrom(FrameRecord* frame, const char* name);
    void FreeFrames(FrameRecord* frame);
    void UpdateFrameMatrices();
    void UpdateFrameMatricesFrom(FrameRecord* frame, const Mat4* parent);
    void UpdateSkinning();

    // Bone positions in model space.
    Vec3 GetHead1Pos() const { return BonePos(0); }
    Vec3 GetLeftWristPos() const { return BonePos(1); }
    Vec3 GetRightWristPos() const { return BonePos(2); }
    Vec3 GetLeftElbowPos() const { return BonePos(3); }
    Vec3 GetRightElbowPos() const { return BonePos(4); }
    Vec3 GetLeftArmPos() const { return BonePos(5); }
    Vec3 GetRightArmPos() const { return BonePos(6); }
    Vec3 GetBack4Pos() const { return BonePos(7); }
    Vec3 GetHipsPos() const { return BonePos(8); }
    Vec3 GetLeftLegPos() const { return BonePos(9); }
    Vec3 GetRightLegPos() const { return BonePos(10); }
    Vec3 GetLeftKneePos() const { return BonePos(11); }
    Vec3 GetRightKneePos() const { return BonePos(12); }
    Vec3 GetLeftFootPos() const { return BonePos(13); }
    Vec3 GetRightFootPos() const { return BonePos(14); }
    void GetSwordSegment(Vec3* start, Vec3* end) const;

    // Animation files.
    void LoadAnimationDatabase();
    void LoadAnimationDatabaseFrom(const char* path);
    void LoadKeyTracks(const char* path);
    void BindTracks();

    // Animation playback.
    void UpdateAnimation(int fighter);
    void ChooseAnimation(int fighter);
    void PlayAnimation(int fighter, int index, float duration);
    void EvaluateAnimation(int index, float t, uint8_t half);

    // Members in the documented order.
    FrameRecord* m_pFrameRoot = nullptr;
    MeshContainer* m_pMeshContainers = nullptr;
    int32_t* m_pTextures = nullptr;
    plat::XMesh* m_pSkinnedMesh = nullptr;
    Mat4** m_ppBoneCombined = nullptr;
    plat::Mat4A16* m_pBoneMatrices = nullptr;
    AnimSlot* m_pAnimSlots = nullptr;
    FrameRecord* m_pBones[17] = {};
    CTimeManager* m_pTimeManager = nullptr;
    AnimChannel m_Top;
    AnimChannel m_Bottom;
    int32_t m_nAnimCount = 0;
    AnimDbEntry* m_pAnimDb = nullptr;

    // Number of entries of m_ppBoneCombined / m_pBoneMatrices (the head
    // container's bone count when they were made).
    uint32_t m_nBoneTables = 0;

    void FreeSlot(AnimSlot& slot);

private:
    Vec3 BonePos(int bone) const;
    float Now() const;
    IFighterView* Fighter(int index) const;
};

// Heap blocks of the model and its manager, registered with the tracking
// allocator under their source name while they live. Arrays are value-initialised.
template <class T>
T* ModelAlloc(size_t n, const char* source = "Model") {
    T* p = new T[n]();
    if (g_pMemoryTracker) g_pMemoryTracker->Register(p, static_cast<int>(n * sizeof(T)), source, 0);
    return p;
}
template <class T>
void ModelFree(T* p) {
    if (!p) return;
    if (g_pMemoryTracker) g_pMemoryTracker->Unregister(p);
    delete[] p;
}
// A NUL-terminated copy of n bytes.
char* ModelStrDup(const char* s, size_t n, const char* source = "Model");
