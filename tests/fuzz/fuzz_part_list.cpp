// Part lists: the grammar walk and the loads it leads to (the named parts
// mostly do not exist; the key-track file beside the list does not either).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "Model.h"
#include "ModelMgr.h"
#include "platform/os/Os.h"

namespace {
const std::string& ScratchFile() {
    static const std::string path = [] {
        char tmpl[] = "/tmp/krv_fuzz_bml_XXXXXX";
        return std::string(mkdtemp(tmpl)) + "/qz.list.bml";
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
    CModelMgr::GetInstance()->LoadModel(&model, ScratchFile().c_str());
    return 0;
}
