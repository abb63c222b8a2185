// Where generated files go: every path is relative to the run directory and
// spelt with "/"; folders are created on demand.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace content {

class Output {
public:
    explicit Output(std::string root) : m_root(std::move(root)) {}
    // Throws std::runtime_error when the file cannot be written whole. Safe to
    // call from several threads.
    void Write(std::string_view relPath, const void* data, size_t size);
    void Write(std::string_view relPath, const std::vector<uint8_t>& bytes) { Write(relPath, bytes.data(), bytes.size()); }
    void Write(std::string_view relPath, const std::string& text) { Write(relPath, text.data(), text.size()); }
    std::vector<std::string> Written() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_written;
    }

private:
    std::string m_root;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_written;
};

// Little-endian byte writer for the binary formats.
class ByteWriter {
public:
    void U8(uint8_t v) { m_bytes.push_back(v); }
    void U16(uint16_t v) { U8(uint8_t(v)); U8(uint8_t(v >> 8)); }
    void U32(uint32_t v) { U16(uint16_t(v)); U16(uint16_t(v >> 16)); }
    void I32(int32_t v) { U32(uint32_t(v)); }
    void F32(float v);
    void Bytes(const void* p, size_t n);
    void Text(std::string_view s) { Bytes(s.data(), s.size()); }
    std::vector<uint8_t>& Data() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// Runs the jobs on threads of their own and waits for all of them; the first
// job's exception (in list order) is rethrown. Jobs must not share output.
void RunSideBySide(const std::vector<std::function<void()>>& jobs);

// Fixed formatting of reals so that text files are identical on every run.
std::string Num(float v);

// Small deterministic generator for textures, sounds and music.
class Rng {
public:
    explicit Rng(uint32_t seed) : m_state(seed * 2654435761u + 0x9E3779B9u) {}
    uint32_t Next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    float Unit() { return float(Next() >> 8) / 16777216.0f; }  // [0, 1)
    float Signed() { return Unit() * 2.0f - 1.0f; }           // [-1, 1)

private:
    uint32_t m_state;
};

}  // namespace content
