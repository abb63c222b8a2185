// Animation databases: reading, then playing every index the game requests
// and a few outside the database.
#include <cstdint>

#include "render/Model.h"
#include "tests/fuzz/FuzzScratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = WriteScratch("qz.anim.adb", data, size);
    if (!path) return 0;

    CModel model;
    model.LoadAnimationDatabaseFrom(path);
    for (int index : {-1, 0, 1, 8, 9, 10, 20, 100, 105, 199, 200, 70000})
        for (float d : {0.0f, 0.25f}) model.PlayAnimation(0, index, d);
    model.UpdateAnimation(0);
    return 0;
}
