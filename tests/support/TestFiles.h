// Reading and writing the files tests feed the game and read back: whole
// files, text lines, and small 24-bit bitmaps. Writers create the folders
// on the way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testfiles {

inline std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& p) {
    const std::string text = ReadFile(p);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The file's lines without their line ends; none for a missing file.
inline std::vector<std::string> ReadLines(const std::filesystem::path& p) {
    std::vector<std::string> lines;
    std::ifstream in(p);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

inline void WriteFile(const std::filesystem::path& p, const char* data, size_t size) {
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(data, static_cast<std::streamsize>(size));
}
inline void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
    WriteFile(p, bytes.data(), bytes.size());
}
inline void WriteFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    WriteFile(p, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

inline void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// A 24-bit bottom-up bitmap; pixel(x, y) gives 0x00RRGGBB, y from the top.
template <class F>
std::vector<uint8_t> MakeBmp24(int w, int h, F pixel) {
    std::vector<uint8_t> b;
    uint32_t row = uint32_t((w * 3 + 3) / 4 * 4);
    b.push_back('B');
    b.push_back('M');
    Put32(b, 54 + row * uint32_t(h));
    Put32(b, 0);
    Put32(b, 54);
    Put32(b, 40);
    Put32(b, uint32_t(w));
    Put32(b, uint32_t(h));
    Put16(b, 1);
    Put16(b, 24);
    for (int i = 0; i < 6; ++i) Put32(b, 0);
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            uint32_t c = pixel(x, y);
            b.push_back(uint8_t(c));
            b.push_back(uint8_t(c >> 8));
            b.push_back(uint8_t(c >> 16));
        }
        for (uint32_t k = uint32_t(w) * 3; k < row; ++k) b.push_back(0);
    }
    return b;
}

inline std::vector<uint8_t> SolidBmp(int w, int h, uint32_t rgb) {
    return MakeBmp24(w, h, [rgb](int, int) { return rgb; });
}

}  // namespace testfiles
