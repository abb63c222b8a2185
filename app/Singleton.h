// The singleton pattern every manager shares: GetInstance creates the object
// on first use, Release deletes it and clears the static. Only the module
// manager's start-up (and the process-wide objects) call GetInstance; every
// other caller reaches a manager through Get, which never creates, so a call
// after shutdown or into an empty slot finds nothing instead of reviving it. A tracked class is
// registered with the tracking allocator at the file and line of its own
// kRegisteredAt, a SourcePoint defined in the class's source file.
#pragma once

#include "app/MemoryTracker.h"

template <class T, bool Tracked = true>
class TSingleton {
public:
    static T* GetInstance() {
        if (!s_pInstance) {
            s_pInstance = new T();
            if constexpr (Tracked) {
                static_assert(requires { T::kRegisteredAt; },
                              "a tracked singleton defines static const SourcePoint kRegisteredAt = KRV_HERE "
                              "in its own source file");
                const SourcePoint& at = T::kRegisteredAt;
                if (g_pMemoryTracker)
                    g_pMemoryTracker->Register(s_pInstance, static_cast<int>(sizeof(T)), at.file,
                                               at.line);
            }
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
