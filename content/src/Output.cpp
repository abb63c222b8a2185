/*
 * Builds generated output: Write puts a buffer under the root directory, creating folders first,
 * writing to a ".part" sibling and renaming it into place, then records the relative path under
 * the mutex so Written can return a copy. ByteWriter appends values as little-endian bytes.
 * RunSideBySide runs each job on its own thread and joins every thread before rethrowing. Num
 * prints reals with six fixed decimals.
 */
#include "content/src/Output.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace content {

void Output::Write(std::string_view relPath, const void* data, size_t size) {
    const std::filesystem::path path = std::filesystem::path(m_root) / std::string(relPath);
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) throw std::runtime_error("cannot create folder " + path.parent_path().string() + ": " + ec.message());
    // Write beside the target and rename, so an interrupted run never leaves half a file.
    const std::string tmp = path.string() + ".part";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + tmp + ": " + std::strerror(errno));
    // The short-write result is kept and fclose still runs, so the handle is closed even when
    // fewer than size bytes went out.
    const bool ok = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !ok) throw std::runtime_error("cannot write " + tmp);
    std::filesystem::rename(tmp, path, ec);
    if (ec) throw std::runtime_error("cannot rename " + tmp + ": " + ec.message());
    // The lock covers only m_written; the file work above runs unlocked, so writes to different
    // paths proceed in parallel.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_written.emplace_back(relPath);
}

void ByteWriter::F32(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    U32(u);
}

void ByteWriter::Bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    m_bytes.insert(m_bytes.end(), b, b + n);
}

void RunSideBySide(const std::vector<std::function<void()>>& jobs) {
    // One slot per job, so each thread writes only its own index and needs no lock; the rethrow
    // below goes by list order, not by which job failed first in time.
    std::vector<std::exception_ptr> errors(jobs.size());
    std::vector<std::thread> workers;
    for (size_t i = 0; i < jobs.size(); ++i)
        workers.emplace_back([&, i] {
            try {
                jobs[i]();
            } catch (...) {
                errors[i] = std::current_exception();
            }
        });
    for (std::thread& t : workers) t.join();
    for (const auto& e : errors)
        if (e) std::rethrow_exception(e);
}

std::string Num(float v) {
    // For example, -3e-7f becomes 0 and prints "0.000000", while 6e-7f is kept and prints
    // "0.000001".
    if (std::fabs(v) < 5e-7f) v = 0.0f;  // no "-0.000000"
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.6f", double(v));
    return buf;
}

}  // namespace content
