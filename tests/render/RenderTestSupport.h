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

#include "platform/gfx/Image.h"
#include "platform/gfx/Recording.h"
#include "platform/os/Headless.h"
#include "platform/os/Os.h"
#include "render/Bitmap.h"
#include "render/Direct3D.h"
#include "render/ParticleManager.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestFiles.h"

namespace rt {

using testfiles::MakeBmp24;
using testfiles::Put16;
using testfiles::Put32;
using testfiles::ReadLines;
using testfiles::SolidBmp;
using testfiles::WriteFile;

// Runs each test in a fresh folder with the error image present and the
// recording device installed; everything the renderer made is torn down.
class RendererTest : public ::testing::Test {
protected:
    void SetUp() override {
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

    ScratchDir m_dir;
};

}  // namespace rt
