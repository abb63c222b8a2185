// Optional bookkeeping of the game's own heap objects. Recording is a
// build-time switch that is off: then Register and Unregister return at once.
#pragma once

// A place in the source: where an object was registered. (std::source_location
// would do, but the clang that builds the fuzz targets cannot provide it with
// this standard library.)
struct SourcePoint {
    const char* file;
    int line;
};
#define KRV_HERE SourcePoint{__FILE__, __LINE__}

#include <vector>

#ifndef KRV_MEMORY_RECORDING
#define KRV_MEMORY_RECORDING 0
#endif
#ifndef KRV_MEMORY_LOGGING
#define KRV_MEMORY_LOGGING 0
#endif

struct AllocRecord {
    void* address;
    int size;
    char file[256];
    int line;
};

class CMemoryTracker {
public:
    static CMemoryTracker* GetInstance();
    virtual ~CMemoryTracker();

    void Register(void* address, int size, const char* file, int line);
    void Unregister(void* address);
    void Clear();
    // Clears and deletes the tracker; the last call of the program.
    void Shutdown();

    // Runtime switches that default to the build's; tests turn them on.
    void SetRecording(bool on) { m_bRecording = on; }
    void SetLogging(bool on) { m_bLogging = on; }
    const std::vector<AllocRecord*>& GetRecords() const { return m_Records; }

private:
    CMemoryTracker() = default;
    static CMemoryTracker* s_pInstance;
    std::vector<AllocRecord*> m_Records;
    bool m_bRecording = KRV_MEMORY_RECORDING;
    bool m_bLogging = KRV_MEMORY_LOGGING;
};

extern CMemoryTracker* g_pMemoryTracker;
