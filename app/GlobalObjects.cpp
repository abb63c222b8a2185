// Process-wide objects built by static initialisation, before main runs. They
// live in one source file so their order is fixed: the tracker first, since
// the module manager registers itself with it.
#include "app/MemoryTracker.h"
#include "app/ModuleMgr.h"
#include "app/WinMain.h"

CMemoryTracker* g_pMemoryTracker = CMemoryTracker::GetInstance();
CModuleMgr* g_pModuleMgr = CModuleMgr::GetInstance();

void CreateGlobalObjects() {
    if (!g_pMemoryTracker) g_pMemoryTracker = CMemoryTracker::GetInstance();
    if (!g_pModuleMgr) g_pModuleMgr = CModuleMgr::GetInstance();
}
