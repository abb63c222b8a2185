// The compressed form of .x files (MSZIP-style blocks of raw deflate), read
// by XFile::Parse and written for tests and the content generator.
#include <zlib.h>

#include <cstring>

#include "platform/mesh/XFile.h"

namespace plat {

namespace {

// Grows the vector and copies into the new room. A range insert of a few
// bytes makes GCC's inlined copy look like an overflow of a smaller block
// (-Wstringop-overflow) although it is not one.
void Append(std::vector<uint8_t>& out, const void* bytes, size_t n) {
    if (n == 0) return;
    const size_t at = out.size();
    out.resize(at + n);
    std::memcpy(out.data() + at, bytes, n);
}

}  // namespace

// Compressed body: a 32-bit total size, then blocks of
// [16-bit uncompressed size][16-bit compressed size]["CK" + raw deflate]; each
// block may refer back into the previous block's output.
bool XInflate(const uint8_t* p, size_t n, std::vector<uint8_t>* out) {
    out->clear();
    if (n < 4) return false;
    p += 4;
    n -= 4;
    while (n > 0) {
        if (n < 4) return false;
        uint16_t usize, csize;
        std::memcpy(&usize, p, 2);
        std::memcpy(&csize, p + 2, 2);
        p += 4;
        n -= 4;
        if (csize < 2 || csize > n || p[0] != 'C' || p[1] != 'K') return false;
        if (out->size() + usize > XFile::kMaxDecompressedBytes) return false;
        z_stream z{};
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
        if (!out->empty()) {
            const size_t dict = out->size() < 32768 ? out->size() : 32768;
            inflateSetDictionary(&z, out->data() + out->size() - dict, static_cast<uInt>(dict));
        }
        const size_t start = out->size();
        out->resize(start + usize);
        z.next_in = const_cast<Bytef*>(p + 2);
        z.avail_in = csize - 2;
        z.next_out = out->data() + start;
        z.avail_out = usize;
        const int rc = inflate(&z, Z_FINISH);
        const bool ok = rc == Z_STREAM_END && z.avail_out == 0;
        inflateEnd(&z);
        if (!ok) return false;
        p += csize;
        n -= csize;
    }
    return true;
}

std::vector<uint8_t> XDeflate(const uint8_t* bytes, size_t size) {
    std::vector<uint8_t> out;
    const uint32_t total = static_cast<uint32_t>(size + 16);
    Append(out, &total, 4);
    size_t done = 0;
    while (done < size) {
        const size_t chunk = size - done < 32768 ? size - done : 32768;
        z_stream z{};
        deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        if (done > 0) {
            const size_t dict = done < 32768 ? done : 32768;
            deflateSetDictionary(&z, bytes + done - dict, static_cast<uInt>(dict));
        }
        std::vector<uint8_t> block(deflateBound(&z, chunk) + 2);
        block[0] = 'C';
        block[1] = 'K';
        z.next_in = const_cast<Bytef*>(bytes + done);
        z.avail_in = static_cast<uInt>(chunk);
        z.next_out = block.data() + 2;
        z.avail_out = static_cast<uInt>(block.size() - 2);
        deflate(&z, Z_FINISH);
        const size_t csize = 2 + z.total_out;
        deflateEnd(&z);
        const uint16_t u16 = static_cast<uint16_t>(chunk), c16 = static_cast<uint16_t>(csize);
        uint8_t hdr[4];
        std::memcpy(hdr, &u16, 2);
        std::memcpy(hdr + 2, &c16, 2);
        Append(out, hdr, 4);
        Append(out, block.data(), csize);
        done += chunk;
    }
    return out;
}

}  // namespace plat
