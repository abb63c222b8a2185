// Key-track files: reading, binding to a small frame tree, and evaluating
// every slot the file filled at a few times on both halves.
#include <cstdint>

#include "render/Model.h"
#include "tests/fuzz/FuzzScratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = WriteScratch("tracks.ml2", data, size);
    if (!path) return 0;

    CModel model;
    model.m_pFrameRoot = ModelAlloc<FrameRecord>(1);
    model.m_pFrameRoot->Name = ModelStrDup("hips", 4);
    model.m_pFrameRoot->pFrameFirstChild = ModelAlloc<FrameRecord>(1);
    model.m_pFrameRoot->pFrameFirstChild->Name = ModelStrDup("head1", 5);

    model.LoadKeyTracks(path);
    model.BindTracks();
    for (int s = 0; s < CModel::kAnimSlots; ++s) {
        if (!model.m_pAnimSlots[s].nTracks) continue;
        for (float t : {0.0f, 0.5f, 100.0f, 1e9f})
            for (int timed = 0; timed < 2; ++timed) {
                model.m_Top = {s, timed ? 2 : 0, 0.0f, timed ? 1.0f : 0.0f};
                model.m_Bottom = {s, timed ? 3 : 0, 0.0f, 0.0f};
                model.EvaluateAnimation(s, t, 1);
                model.EvaluateAnimation(s, t, 0);
            }
    }
    return 0;
}
