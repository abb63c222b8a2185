// Fixture pieces for the level, grid and item tests: a scratch folder (the
// game writes its logs there) that can see the generated sample Visuals, the
// recording device behind the renderer, and level texts built in place.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ScratchDir.h"
#include "tests/support/TestFiles.h"
#include "tests/render/RenderTestSupport.h"
#include "app/TimeManager.h"
#include "platform/gfx/Recording.h"
#include "platform/os/Headless.h"
#include "platform/os/Os.h"
#include "render/Direct3D.h"
#include "render/GeoArray.h"
#include "world/LevelManager.h"

namespace wt {

inline std::string RunFile(const std::string& name) { return std::string(KRV_RUN_DIR) + "/Visuals/" + name; }

using testfiles::ReadLines;

// A level text: header, materials and objects as the format lays them out.
struct LevelSpec {
    int objects = 1;
    std::string norms = "on", colours = "off", texCoords = "on", counters = "off", materials = "on";
    std::string materialCount = "1";
    std::string materialList = "MATERIAL\nTEXTURE_FILENAME textures/floor.bmp\nEND_MATERIAL_LIST\n";
    std::string body;  // the objects
};

inline std::string LevelText(const LevelSpec& s) {
    std::string t = "// test level\nLevel\nNUMBER_OF_OBJECTS " + std::to_string(s.objects) + "\n";
    t += "OUTPUT_VERT_NORMS " + s.norms + "\nOUTPUT_VERT_COLORS " + s.colours + "\n";
    t += "OUTPUT_TEX_COORDS " + s.texCoords + "\nSHOW_INDEX_COUNTERS " + s.counters + "\n";
    t += "OUTPUT_MATERIALS " + s.materials + "\n";
    if (s.materials == "on") t += "MATERIAL_LIST ";
    t += s.materialCount + "\n" + s.materialList + s.body;
    return t;
}

// One object with normals and texture coordinates: the vertices as given
// (file z), one normal and one pair per vertex, triangles by index triples.
inline std::string ObjectText(const std::vector<Vec3>& vertices, const std::vector<std::array<int, 3>>& tris,
                              int material = 0, bool norms = true, bool texCoords = true) {
    std::string t = "OBJECT_START obj\nv" + std::to_string(vertices.size());
    if (norms) t += " n" + std::to_string(vertices.size());
    if (texCoords) t += " t" + std::to_string(vertices.size());
    t += " p" + std::to_string(tris.size()) + "\nUSES_MATERIAL " + std::to_string(material) + "\nVERTEX list\n";
    for (const Vec3& v : vertices) t += std::to_string(v.x) + " " + std::to_string(v.y) + " " + std::to_string(v.z) + "\n";
    t += "NORMAL\n";
    if (norms)
        for (size_t i = 0; i < vertices.size(); ++i) t += "0 1 " + std::to_string(i) + "\n";
    t += "TEXCOORD\n";
    if (texCoords)
        for (size_t i = 0; i < vertices.size(); ++i) t += std::to_string(i) + " " + std::to_string(i + 1) + "\n";
    t += "POLYGON\n";
    for (const auto& tri : tris) {
        const std::string idx = std::to_string(tri[0]) + " " + std::to_string(tri[1]) + " " + std::to_string(tri[2]);
        t += "f " + idx;
        if (norms) t += " n " + idx;
        if (texCoords) t += " t " + idx;
        t += "\n";
    }
    return t + "OBJECT_END\n";
}

// A flat square of two triangles on y = h over x0..x1, file z z0..z1.
inline std::string SquareObject(float x0, float x1, float z0, float z1, float h = 0, int material = 0) {
    return ObjectText({{x0, h, z0}, {x1, h, z0}, {x1, h, z1}, {x0, h, z1}}, {{{0, 1, 2}}, {{0, 2, 3}}}, material);
}

class WorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::OsStartup(plat::OsBackendKind::Headless);
        plat::headless::Reset();
        plat::gfx::recording::Install();
        m_level = CLevelManager::GetInstance();
    }
    void TearDown() override {
        if (CLevelManager::Exists()) CLevelManager::GetInstance()->Shutdown();
        CLevelManager::Release();
        if (CDirect3D::Exists()) CDirect3D::GetInstance()->Shutdown();
        CDirect3D::Release();
        CTimeManager::Release();
        plat::gfx::recording::Uninstall();
        plat::OsShutdown();
    }
    CDirect3D* InitRenderer() {
        if (!std::filesystem::exists("Visuals/error.bmp")) rt::WriteFile("Visuals/error.bmp", rt::SolidBmp(8, 8, 0xFF0000));
        CDirect3D* r = CDirect3D::GetInstance();
        EXPECT_TRUE(r->Init(nullptr, false, 1024, 768));
        plat::gfx::recording::ClearLog();
        return r;
    }
    // The sample Visuals folder seen from the scratch folder.
    void LinkSampleVisuals() {
        std::filesystem::create_directory_symlink(std::string(KRV_RUN_DIR) + "/Visuals", "Visuals");
    }
    void LoadText(const std::string& text, const char* name = "test.rtg") {
        ScratchDir::WriteFile(name, text);
        m_level->LoadLevel(name);
    }
    std::vector<std::string> LevelLog() const { return ReadLines(CLevelManager::kLogFile); }

    ScratchDir m_scratch;
    CLevelManager* m_level = nullptr;
};

}  // namespace wt
