/*
 * Keeps one record per registered heap object for the tracker singleton: Register appends its
 * address, size, file name without directories and line, and Unregister removes the matching
 * record; both append a line to memory.txt when logging is on. GetInstance creates the tracker on
 * first call, and Shutdown clears and deletes it, its destructor emptying both pointers to it.
 */
#include "app/MemoryTracker.h"

#include <cstdio>
#include <cstring>

#include "platform/os/Paths.h"

CMemoryTracker* CMemoryTracker::s_pInstance = nullptr;

CMemoryTracker* CMemoryTracker::GetInstance() {
    if (!s_pInstance) s_pInstance = new CMemoryTracker();
    return s_pInstance;
}

CMemoryTracker::~CMemoryTracker() {
    Clear();
    if (s_pInstance == this) s_pInstance = nullptr;
    // Nothing may reach a tracker that is gone.
    if (g_pMemoryTracker == this) g_pMemoryTracker = nullptr;
}

void CMemoryTracker::Register(void* address, int size, const char* file, int line) {
    if (!m_bRecording) return;
    // Null addresses and non-positive sizes are never recorded.
    if (size <= 0 || !address) return;
    auto* rec = new AllocRecord{};
    rec->address = address;
    rec->size = size;
    rec->line = line;
    const char* name = file ? file : "";
    // Directories are dropped; both separators count, since our paths use "/".
    for (const char* p = name; *p; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    // Longer names are cut at 255 characters.
    std::strncpy(rec->file, name, sizeof(rec->file) - 1);
    rec->file[sizeof(rec->file) - 1] = '\0';
    m_Records.push_back(rec);
    if (m_bLogging) {
        if (FILE* f = plat::OpenFile("memory.txt", "a")) {
            std::fprintf(f, "%d bytes allocated in %s, at line number %d\n", rec->size, rec->file, rec->line);
            std::fclose(f);
        }
    }
}

void CMemoryTracker::Unregister(void* address) {
    if (!m_bRecording || !address) return;
    // Linear search; only the first record with that address is removed, so a duplicate
    // registration leaves one behind.
    for (auto it = m_Records.begin(); it != m_Records.end(); ++it) {
        AllocRecord* rec = *it;
        if (rec->address != address) continue;
        if (m_bLogging) {
            if (FILE* f = plat::OpenFile("memory.txt", "a")) {
                std::fprintf(f, "%d bytes allocated in %s, at line number %d were released\n", rec->size, rec->file,
                             rec->line);
                std::fclose(f);
            }
        }
        m_Records.erase(it);
        delete rec;
        return;
    }
}

void CMemoryTracker::Clear() {
    for (AllocRecord* rec : m_Records) delete rec;
    m_Records.clear();
}

void CMemoryTracker::Shutdown() {
    Clear();
    // The destructor runs Clear again on the emptied list, which does nothing.
    delete this;
}
