// The generator writes the same bytes on every run, and the same files as the
// run directory holds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "tests/content/ContentFiles.h"
#include "tests/support/ScratchDir.h"

namespace content_test {
namespace {

namespace fs = std::filesystem;

std::map<std::string, std::vector<uint8_t>> Files(const fs::path& root) {
    std::map<std::string, std::vector<uint8_t>> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out[fs::relative(e.path(), root).generic_string()] = ReadBytes(e.path().string());
    return out;
}

TEST(ContentGenerator, TwoRunsWriteIdenticalBytes) {
    TempDir temp;
    const fs::path& base = temp.Path();
    for (const char* run : {"a", "b"}) {
        const std::string cmd = std::string("\"") + KRV_CONTENT_GEN + "\" \"" + (base / run).string() + "\" > /dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    const auto a = Files(base / "a"), b = Files(base / "b");
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a.size(), b.size());
    for (const auto& [name, bytes] : a) {
        ASSERT_TRUE(b.count(name)) << name;
        EXPECT_TRUE(bytes == b.at(name)) << name << " differs between runs";
    }
    // The build's run directory holds at least these files (the game adds its logs).
    for (const auto& [name, bytes] : a) EXPECT_TRUE(fs::exists(fs::path(KRV_RUN_DIR) / name)) << name;
}

}  // namespace
}  // namespace content_test
