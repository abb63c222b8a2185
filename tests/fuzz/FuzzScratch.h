// The file-reading fuzz targets hand each input to the game as a file: one
// scratch file per target and working folder, overwritten by every run (one
// process of a target at a time in a folder). The headless
// window layer gives the frame clock its counter; the readers' log lines about
// each file are left out.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/os/Os.h"
#include "platform/os/Paths.h"

// The path of the scratch file holding the input, or null when it cannot be written.
// The scratch folder has a fixed name below the working folder: the readers
// search the folders of a path that does not exist (a key-track file beside
// a part list, a name from the input) entry by entry, and a folder of
// changing content such as /tmp on that path made the same inputs cover
// different code from one run to the next. Each target names its file apart.
inline const char* WriteScratch(const char* name, const uint8_t* data, size_t size) {
    static const std::string dir = [] {
        if (mkdir("krv_fuzz_scratch", 0700) == 0 || errno == EEXIST) return std::string("krv_fuzz_scratch");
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
