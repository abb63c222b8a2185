// The item list: records as far as the file holds them.
#include <cstdint>
#include <cstdio>

#include "tests/fuzz/FuzzScratch.h"
#include "world/Item.h"
#include "world/LevelManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = WriteScratch("items.qz", data, size);
    if (!path) return 0;
    CLevelManager* level = CLevelManager::GetInstance();
    level->LoadItems(path);
    // Every record read is whole: each makes a shape.
    for (int i = 0; i < level->GetItemCount(); ++i) {
        Vec3 size3;
        float mass = 0;
        GetItemShape(level->GetItems()[i].nItemType, &size3, &mass);
        if (mass <= 0) __builtin_trap();
    }
    level->FreeItems();
    std::remove(CLevelManager::kLogFile);
    return 0;
}
