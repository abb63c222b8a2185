// The file-reading fuzz targets hand each input to the game as a file: one
// scratch file per target and process, overwritten by every run. The headless
// window layer gives the frame clock its counter; the readers' log lines about
// each file are left out.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/os/Os.h"
#include "platform/os/Paths.h"

// The path of the scratch file holding the input, or null when it cannot be written.
inline const char* WriteScratch(const char* name, const uint8_t* data, size_t size) {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/krv_fuzz_XXXXXX";
        const char* d = mkdtemp(tmpl);
        return std::string(d ? d : "/tmp");
    }();
    static std::string path;
    path = dir + "/" + name;
    if (!plat::OsIsStarted()) plat::OsStartup(plat::OsBackendKind::Headless);
    // The readers' lines about each bad file would slow the fuzzer to a crawl.
    plat::SetQuietDataLog(true);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return nullptr;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path.c_str();
}
