// Byte messages of the kit: a writer that appends little-endian fields and a
// reader that never reads past its end (a short read yields zeros and marks
// the reader failed, so decoders check once at the end).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace netkit {

// Appends fields to a growing byte vector, with multi-byte values written least significant byte
// first.
class MsgWriter {
public:
    void PutU8(uint8_t v) { m_bytes.push_back(v); }
    void PutI8(int8_t v) { m_bytes.push_back(static_cast<uint8_t>(v)); }
    void PutU16(uint16_t v) { PutLE(v, 2); }
    void PutU32(uint32_t v) { PutLE(v, 4); }
    void PutI32(int32_t v) { PutLE(static_cast<uint32_t>(v), 4); }
    void PutU64(uint64_t v) { PutLE(v, 8); }
    // Copies the float's bit pattern as a u32, so GetF32 restores the exact same bits.
    void PutF32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        PutLE(bits, 4);
    }
    void PutBytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        m_bytes.insert(m_bytes.end(), b, b + n);
    }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    std::vector<uint8_t>& Bytes() { return m_bytes; }
    size_t Size() const { return m_bytes.size(); }
    void Clear() { m_bytes.clear(); }

private:
    // Writes the low n bytes of v, lowest first: PutU16(0x1234) appends 0x34, then 0x12.
    void PutLE(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) m_bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    std::vector<uint8_t> m_bytes;
};

// Reads from a borrowed buffer of n bytes that must outlive the reader. Once any read falls short,
// every later read also fails and returns zeros.
class MsgReader {
public:
    MsgReader(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
    uint8_t GetU8() { return static_cast<uint8_t>(GetLE(1)); }
    int8_t GetI8() { return static_cast<int8_t>(GetLE(1)); }
    uint16_t GetU16() { return static_cast<uint16_t>(GetLE(2)); }
    uint32_t GetU32() { return static_cast<uint32_t>(GetLE(4)); }
    int32_t GetI32() { return static_cast<int32_t>(GetLE(4)); }
    uint64_t GetU64() { return GetLE(8); }
    float GetF32() {
        uint32_t bits = static_cast<uint32_t>(GetLE(4));
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    // Copies n bytes, or zeros when fewer remain.
    void GetBytes(void* out, size_t n) {
        if (!Need(n)) {
            std::memset(out, 0, n);
            return;
        }
        std::memcpy(out, m_p + m_pos, n);
        m_pos += n;
    }
    // Returns false without moving when fewer than n bytes remain, and marks the reader failed.
    bool Skip(size_t n) {
        if (!Need(n)) return false;
        m_pos += n;
        return true;
    }
    const uint8_t* Cursor() const { return m_p + m_pos; }
    // Cannot underflow, because m_pos only advances after Need has checked it against m_n.
    size_t Remaining() const { return m_n - m_pos; }
    size_t Position() const { return m_pos; }
    bool Failed() const { return m_failed; }

private:
    // Compares n with the bytes left rather than m_pos + n with m_n, so a huge n cannot wrap
    // around and pass; once set, failure stays set.
    bool Need(size_t n) {
        if (m_failed || n > m_n - m_pos) {
            m_failed = true;
            return false;
        }
        return true;
    }
    // Assembles n bytes little-endian into the low bits, so GetI32 on bytes FF FF FF FF yields -1
    // after the casts.
    uint64_t GetLE(int n) {
        if (!Need(static_cast<size_t>(n))) return 0;
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(m_p[m_pos + i]) << (8 * i);
        m_pos += static_cast<size_t>(n);
        return v;
    }
    const uint8_t* m_p;
    size_t m_n;
    size_t m_pos = 0;
    bool m_failed = false;
};

}  // namespace netkit
