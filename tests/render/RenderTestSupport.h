// Fixture pieces for the renderer tests: a scratch run folder, image files
// written into it, and the recording device behind the renderer.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "Direct3D.h"
#include "ParticleManager.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Recording.h"
#include "platform/os/Headless.h"
#include "platform/os/Os.h"

namespace rt {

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

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path().empty()
                                            ? std::filesystem::path(".")
                                            : std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// Runs each test in a fresh folder with the error image present and the
// recording device installed; everything the renderer made is torn down.
class RendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/krv_render_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        m_oldDir = std::filesystem::current_path();
        std::filesystem::current_path(m_dir);
        std::filesystem::create_directories("Visuals");
        WriteFile("Visuals/error.bmp", SolidBmp(8, 8, 0xFF0000));
        plat::OsStartup(plat::OsBackendKind::Headless);
        plat::headless::ClearMessageBoxLog();
        plat::gfx::recording::Install();
    }
    void TearDown() override {
        CParticleManager::Release();
        if (CBitmapMgr::Exists()) CBitmapMgr::GetInstance()->ReleaseAll();
        CBitmapMgr::Release();
        if (CDirect3D::Exists()) CDirect3D::GetInstance()->Shutdown();
        CDirect3D::Release();
        plat::gfx::recording::Uninstall();
        plat::Message m;
        while (plat::PeekAppMessage(&m)) {
        }
        plat::OsShutdown();
        std::filesystem::current_path(m_oldDir);
        std::filesystem::remove_all(m_dir);
    }
    CDirect3D* InitRenderer() {
        CDirect3D* r = CDirect3D::GetInstance();
        EXPECT_TRUE(r->Init(nullptr, false, 1024, 768));
        plat::gfx::recording::ClearLog();
        return r;
    }
    static std::vector<std::string> Lines(const std::string& prefix) {
        return plat::gfx::recording::LinesStartingWith(prefix);
    }
    static int Count(const std::string& prefix) { return plat::gfx::recording::CountLinesStartingWith(prefix); }

    std::string m_dir;
    std::filesystem::path m_oldDir;
};

}  // namespace rt
