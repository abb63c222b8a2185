// Animation databases: reading, then playing every index the game requests
// and a few outside the database.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "Model.h"
#include "platform/os/Os.h"

namespace {
const std::string& ScratchFile() {
    static const std::string path = [] {
        char tmpl[] = "/tmp/krv_fuzz_adb_XXXXXX";
        return std::string(mkdtemp(tmpl)) + "/qz.anim.adb";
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
    model.LoadAnimationDatabaseFrom(ScratchFile().c_str());
    for (int index : {-1, 0, 1, 8, 9, 10, 20, 100, 105, 199, 200, 70000})
        for (float d : {0.0f, 0.25f}) model.PlayAnimation(0, index, d);
    model.UpdateAnimation(0);
    return 0;
}
