/*
 * Maps paths spelled by the game onto names as they stand on disk. NormalizeSeparators turns
 * backslashes into slashes and collapses runs of them. ResolvePath then walks the result one
 * component at a time, matching each against its directory's entries through FindEntry. OpenFile
 * and OpenDataFile pass their path through ResolvePath before opening it. A process-wide atomic
 * flag lets SetQuietDataLog silence DataLog.
 */
#include "platform/os/Paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cerrno>
#include <vector>

namespace plat {

std::string NormalizeSeparators(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '\\') c = '/';
        // A separator directly after another is dropped, so "a\\/b" and "a//b" both become "a/b".
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out.push_back(c);
    }
    return out;
}

namespace {

// The entry of dir whose name equals name ignoring case; an exact match wins.
bool FindEntry(const std::string& dir, const std::string& name, std::string* found) {
    // An empty directory means a relative path's first component, which is looked up in the
    // current directory.
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    bool ok = false;
    while (dirent* e = readdir(d)) {
        if (name == e->d_name) {
            *found = e->d_name;
            ok = true;
            break;
        }
        // Only the first case-insensitive match is kept, and the loop goes on so that a later
        // exact match can still replace it.
        if (!ok && strcasecmp(name.c_str(), e->d_name) == 0) {
            *found = e->d_name;
            ok = true;
        }
    }
    closedir(d);
    return ok;
}

}  // namespace

std::string ResolvePath(std::string_view path) {
    const std::string norm = NormalizeSeparators(path);
    if (norm.empty()) return norm;
    // A path that names an entry as it is spelled is what the search below
    // would find (an exact match wins), without reading every folder on the
    // way: /tmp alone can hold thousands of entries.
    struct stat info {};
    if (lstat(norm.c_str(), &info) == 0) return norm;
    std::vector<std::string> parts;
    size_t start = 0;
    // Using <= yields a final empty part after a trailing slash, so "/usr/Lib/" splits into "",
    // "usr", "Lib", ""; empty parts are skipped below.
    while (start <= norm.size()) {
        size_t end = norm.find('/', start);
        if (end == std::string::npos) end = norm.size();
        parts.emplace_back(norm.substr(start, end - start));
        start = end + 1;
    }
    // norm is non-empty here, so indexing [0] is in range.
    const bool absolute = norm[0] == '/';
    std::string dir = absolute ? "/" : "";
    std::string result = dir;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        if (part.empty()) continue;
        std::string entry = part;
        // "." and ".." are kept as spelled without any directory lookup.
        if (part != "." && part != "..") {
            // If any component has no match, the path falls back to the normalised spelling, so
            // the open fails just as it would have.
            if (!FindEntry(result, part, &entry)) return norm;
        }
        // An absolute result starts as "/", so this check prevents a doubled slash.
        if (!result.empty() && result.back() != '/') result += '/';
        result += entry;
    }
    // A trailing slash in the input is restored on the resolved result.
    if (norm.back() == '/' && !result.empty() && result.back() != '/') result += '/';
    return result;
}

FILE* OpenFile(const char* path, const char* mode) {
    if (!path || !mode) return nullptr;
    return std::fopen(ResolvePath(path).c_str(), mode);
}

namespace {
// The flag is atomic so the setter and the loggers may run on different threads.
std::atomic<bool> g_quietDataLog{false};
}  // namespace

void SetQuietDataLog(bool quiet) { g_quietDataLog = quiet; }
bool QuietDataLog() { return g_quietDataLog; }

void DataLog(const char* format, ...) {
    if (QuietDataLog()) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

FILE* OpenDataFile(const char* path) {
    if (!path) return nullptr;
    const std::string resolved = ResolvePath(path);
    // Without O_NONBLOCK, opening a FIFO would wait for a writer for ever.
    const int fd = ::open(resolved.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat info {};
    // fstat checks the object already opened rather than looking the name up a second time.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        DataLog("%s: not a regular file; not read\n", path);
        // errno is set last because close and the logging call may change it.
        errno = EINVAL;
        return nullptr;
    }
    const int flags = fcntl(fd, F_GETFL);
    // Blocking mode is restored so that stdio reads on the stream behave normally.
    if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE* f = fdopen(fd, "rb");
    // If fdopen fails, the descriptor is closed so it does not leak.
    if (!f) ::close(fd);
    return f;
}

std::string WideToUtf8(const wchar_t* text) {
    std::string out;
    if (!text) return out;
    // Only code points 0 through 127 pass through; for example, L"é" becomes "?".
    for (; *text; ++text) out.push_back(*text >= 0 && *text < 0x80 ? static_cast<char>(*text) : '?');
    return out;
}

}  // namespace plat
