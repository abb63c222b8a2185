// The layering rule holds on this tree, and the check finds each way of
// breaking it in a small tree of its own.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/layering/LayerCheck.h"
#include "tests/support/ScratchDir.h"

namespace fs = std::filesystem;

TEST(Layering, PlatformIncludesNoGameHeaderAndOnlyLinkedLibraries) {
    const auto found = layering::CheckPlatformIncludes(KRV_SOURCE_DIR);
    for (const auto& v : found) ADD_FAILURE() << layering::Describe(v);
}

TEST(Layering, ReadsTheRealLinkGraph) {
    // An empty or unparsed graph would let every cross-library include fail
    // the check above, so this guards the reader rather than the tree.
    const auto graph = layering::ReadPlatformLinks(KRV_SOURCE_DIR);
    ASSERT_TRUE(graph.count("mesh"));
    const auto mesh = layering::Reachable(graph, "mesh");
    EXPECT_TRUE(mesh.count("gfx"));
    EXPECT_TRUE(mesh.count("os"));
    EXPECT_FALSE(layering::Reachable(graph, "maths").count("os"));
}

// platform/a links b publicly, b links d; c stands apart. render/ is game code.
class LayeringFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Write("platform/a/CMakeLists.txt",
              "add_library(krv_a STATIC A.cpp)\n"
              "target_link_libraries(krv_a PUBLIC\n  krv_b PRIVATE PkgConfig::ZLIB)\n");
        Write("platform/b/CMakeLists.txt", "add_library(krv_b STATIC B.cpp)\ntarget_link_libraries(krv_b PUBLIC krv_d)\n");
        Write("platform/c/CMakeLists.txt", "add_library(krv_c STATIC C.cpp)\n");
        Write("platform/d/CMakeLists.txt", "add_library(krv_d STATIC D.cpp)\n");
        for (const char* h : {"platform/a/A2.h", "platform/b/B.h", "platform/c/C.h", "platform/d/D.h", "render/Thing.h"})
            Write(h, "#pragma once\n");
    }
    void Write(const std::string& rel, const std::string& text) { ScratchDir::WriteFile(m_dir.Path() / rel, text); }
    ScratchDir m_dir;
};

TEST_F(LayeringFixture, EachIncludeJudged) {
    struct Case {
        const char* line;
        bool broken;
    };
    const Case cases[] = {
        {"#include \"platform/b/B.h\"", false},      // linked directly
        {"#include \"platform/d/D.h\"", false},      // through b's public link
        {"#include \"A2.h\"", false},                // beside the file
        {"#include <vector>", false},                // a system header
        {"#include \"platform/c/C.h\"", true},       // not linked
        {"#  include <platform/c/C.h>", true},       // not linked, other spelling
        {"#include \"render/Thing.h\"", true},       // game header, root-relative
        {"#include \"Thing.h\"", true},              // game header, old per-folder form
        {"#include \"../../render/Thing.h\"", true}, // game header, relative
    };
    for (const Case& c : cases) {
        Write("platform/a/A.cpp", std::string("// a file\n") + c.line + "\n");
        const auto found = layering::CheckPlatformIncludes(m_dir.Path());
        EXPECT_EQ(found.size(), c.broken ? 1u : 0u) << c.line;
        if (!found.empty()) {
            EXPECT_EQ(found[0].file, "platform/a/A.cpp");
            EXPECT_EQ(found[0].line, 2);
        }
    }
}

TEST_F(LayeringFixture, ALinkTheOtherWayDoesNotCount) {
    // b is linked by a, not the other way round.
    Write("platform/b/B.cpp", "#include \"platform/a/A2.h\"\n");
    const auto found = layering::CheckPlatformIncludes(m_dir.Path());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].reason.find("krv_a"), std::string::npos) << found[0].reason;
}
