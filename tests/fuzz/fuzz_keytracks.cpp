// Key-track files: reading, binding to a small frame tree, and evaluating
// every slot the file filled at a few times on both halves.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "Model.h"
#include "platform/os/Os.h"

namespace {
const std::string& ScratchFile() {
    static const std::string path = [] {
        char tmpl[] = "/tmp/krv_fuzz_tracks_XXXXXX";
        return std::string(mkdtemp(tmpl)) + "/tracks.ml2";
    }();
    return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!plat::OsIsStarted()) plat::OsStartup(plat::OsBackendKind::Headless);
    FILE* f = std::fopen(ScratchFile().c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    CModel model;
    model.m_pFrameRoot = ModelAlloc<FrameRecord>(1);
    model.m_pFrameRoot->Name = ModelStrDup("hips", 4);
    model.m_pFrameRoot->pFrameFirstChild = ModelAlloc<FrameRecord>(1);
    model.m_pFrameRoot->pFrameFirstChild->Name = ModelStrDup("head1", 5);

    model.LoadKeyTracks(ScratchFile().c_str());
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
