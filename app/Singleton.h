// The singleton pattern every manager shares: GetInstance creates the object
// on first use, Release deletes it and clears the static. Only the module
// manager's start-up (and the process-wide objects) call GetInstance; every
// other caller reaches a manager through Get, which never creates, so a call
// after shutdown or into an empty slot finds nothing instead of reviving it. Tracked classes are
// registered with the tracking allocator under their own source file name.
#pragma once

#include "MemoryTracker.h"

template <class T, bool Tracked = true>
class TSingleton {
public:
    static T* GetInstance() {
        if (!s_pInstance) {
            s_pInstance = new T();
            if (Tracked && g_pMemoryTracker)
                g_pMemoryTracker->Register(s_pInstance, static_cast<int>(sizeof(T)), T::kSourceFile, 0);
        }
        return s_pInstance;
    }
    static void Release() {
        if (!s_pInstance) return;
        if (Tracked && g_pMemoryTracker) g_pMemoryTracker->Unregister(s_pInstance);
        T* p = s_pInstance;
        s_pInstance = nullptr;
        delete p;
    }
    static T* Get() { return s_pInstance; }
    static bool Exists() { return s_pInstance != nullptr; }

protected:
    TSingleton() = default;
    ~TSingleton() = default;

private:
    static inline T* s_pInstance = nullptr;
};
