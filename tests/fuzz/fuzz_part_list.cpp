// Part lists: the grammar walk and the loads it leads to (the named parts
// mostly do not exist; the key-track file beside the list does not either).
#include <cstdint>

#include "render/Model.h"
#include "render/ModelMgr.h"
#include "tests/fuzz/FuzzScratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = WriteScratch("qz.list.bml", data, size);
    if (!path) return 0;
    CModel model;
    CModelMgr::GetInstance()->LoadModel(&model, path);
    return 0;
}
