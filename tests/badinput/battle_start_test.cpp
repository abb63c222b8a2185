// What a battle start costs the station: the open files round after round,
// and a collision level whose triangle grid would not fit in memory or would
// crowd one cell.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/DirectShow.h"
#include "app/GameMain.h"
#include "net/NetworkMgr.h"
#include "render/Direct3D.h"
#include "render/GeoArray.h"
#include "tests/netplay/NetplayTest.h"
#include "tests/support/Station.h"
#include "tests/support/TestFiles.h"
#include "platform/os/ScanCodes.h"

namespace {

namespace fs = std::filesystem;
namespace scan = plat::scan;

int OpenFiles() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Host alone with Kelv chosen, in the lobby.
void HostAlone(harness::Station& s) {
    np::ToLobby(s);
    s.ClickAt(np::kHost.x, np::kHost.y);
    ASSERT_EQ(np::NetState(), NS_HOST);
    s.ClickAt(np::kKelv.x, np::kKelv.y);
}

// The jump key into the battle start, a few frames of battle, the jump key
// into the battle end and back to the lobby.
void Round(harness::Station& s) {
    s.TapKey(scan::Next);
    for (int i = 0; i < 3 && s.State() != GS_BATTLE; ++i) s.Pass();
    ASSERT_EQ(s.State(), GS_BATTLE);
    for (int i = 0; i < 5; ++i) s.Pass();
    s.TapKey(scan::Next);
    for (int i = 0; i < 3 && s.State() != GS_LOBBY; ++i) s.Pass();
    ASSERT_EQ(s.State(), GS_LOBBY);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

bool HaveContent() { return fs::exists(fs::path(KRV_RUN_DIR) / "Visuals" / "qz.sarn.bml"); }

TEST(BattleStarts, RoundAfterRoundKeepTheSameOpenFiles) {
    if (!HaveContent()) { GTEST_SKIP() << "no sample content"; }
    harness::StationOptions options;
    options.withContent = true;
    options.withSounds = true;
    harness::Station s(options);
    ASSERT_TRUE(s.Started());
    HostAlone(s);
    Round(s);
    const int afterFirst = OpenFiles();
    const int tracks = CDirectShow::Get()->GetTrackCount();
    for (int round = 0; round < 20; ++round) Round(s);
    EXPECT_EQ(OpenFiles(), afterFirst);
    // The battle music is still added again at every start.
    EXPECT_EQ(CDirectShow::Get()->GetTrackCount(), tracks + 40);
    EXPECT_EQ(s.Stop(), 0);
}

// A collision level of one object: its six vertices and its polygons.
std::vector<uint8_t> CollisionLevel(const std::string& vertices, const std::vector<std::string>& polygons) {
    std::string text =
        "KestrivalLevel\nNUMBER_OF_OBJECTS 1\nOUTPUT_VERT_NORMS off\nOUTPUT_VERT_COLORS off\n"
        "OUTPUT_TEX_COORDS off\nSHOW_INDEX_COUNTERS off\nOUTPUT_MATERIALS off\n1\nMATERIAL\nEND_MATERIAL_LIST\n"
        "OBJECT_START big\nv6 p" + std::to_string(polygons.size()) +
        "\nUSES_MATERIAL 0\nVERTEX list\n" + vertices + "NORMAL\nTEXCOORD\nPOLYGON\n";
    for (const std::string& p : polygons) text += p + "\n";
    text += "OBJECT_END\n";
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A collision level whose grid takes one copy more than the limit: triangles
// over the whole grid (280 cells each), then triangles over the first rows
// of column 0 for the rest (vertices D and E: 14 rows, D and F: 9 rows).
std::vector<uint8_t> OversizedCollisionLevel() {
    const int64_t whole = CGeoArray::kColumns * CGeoArray::kRows;
    const int64_t copies = CGeoArray::kMaxCopies + 1;
    std::vector<std::string> polygons(size_t(copies / whole), "p 0 1 2");
    const int64_t rest = copies % whole;
    polygons.insert(polygons.end(), size_t(rest / 14), "p 3 3 4");
    if (rest % 14 != 9) return {};  // the last triangle below is made for 9 rows
    polygons.push_back("p 3 3 5");
    return CollisionLevel("-60 0 -50\n60 0 -50\n60 0 50\n-50 0 39\n-50 0 -30\n-50 0 -5\n", polygons);
}

// A collision level of small triangles all in one cell by the middle of the
// floor: few copies, but one crowded cell.
std::vector<uint8_t> CrowdedCollisionLevel(int32_t triangles) {
    return CollisionLevel("1 0 1\n2 0 1\n1 0 2\n1 1 1\n2 1 1\n1 1 2\n",
                          std::vector<std::string>(size_t(triangles), "p 0 1 2"));
}

int CollisionTrianglesEverywhere() {
    int count = 0;
    delete[] CDirect3D::Get()->GetNearbyTriangles(0, 0, 1e30f, &count);
    return count;
}

TEST(BattleStarts, ACollisionGridBeyondItsLimitsIsRefusedAndTheBattleStarts) {
    if (!HaveContent()) { GTEST_SKIP() << "no sample content"; }
    const std::vector<uint8_t> oversized = OversizedCollisionLevel();
    ASSERT_FALSE(oversized.empty());
    const int32_t cell = CGeoArray::kMaxCellTriangles;
    const std::string refused = "Collision level refused: ";
    const std::string nothing = "; nothing collides with the level.";
    struct Case {
        const char* name;
        std::vector<uint8_t> level;  // empty: the sample's
        std::string line;            // the refusal, "" if none
        int triangles;               // in the grid, -1: some
    } cases[] = {
        {"sample", {}, "", -1},
        {"oversized", oversized,
         refused + "its grid would hold " + std::to_string(CGeoArray::kMaxCopies + 1) + " triangle copies, more than " +
             std::to_string(CGeoArray::kMaxCopies) + nothing,
         0},
        {"a crowded cell", CrowdedCollisionLevel(cell + 1),
         refused + "a cell of its grid would hold " + std::to_string(cell + 1) + " triangles, more than " +
             std::to_string(cell) + nothing,
         0},
        {"a cell at the limit", CrowdedCollisionLevel(cell), "", cell},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::StationOptions options;
        options.withContent = true;
        options.withSounds = true;
        if (!c.level.empty()) options.files.emplace_back("Visuals/collisionwarehouse.rtg", c.level);
        harness::Station s(options);
        ASSERT_TRUE(s.Started());
        HostAlone(s);
        s.TapKey(scan::Next);
        for (int i = 0; i < 3 && s.State() != GS_BATTLE; ++i) s.Pass();
        ASSERT_EQ(s.State(), GS_BATTLE);
        for (int i = 0; i < 5; ++i) s.Pass();
        const std::vector<std::string> log = s.Lines("KRV_Level.log");
        const auto refusals = std::count_if(log.begin(), log.end(),
                                            [&](const std::string& l) { return l.rfind(refused, 0) == 0; });
        EXPECT_EQ(refusals, c.line.empty() ? 0 : 1) << testing::PrintToString(log);
        if (!c.line.empty()) {
            EXPECT_EQ(std::count(log.begin(), log.end(), c.line), 1) << testing::PrintToString(log);
        }
        // Without its collision level the battle has an empty grid, and the
        // drawn level is built all the same.
        ASSERT_NE(CDirect3D::Get()->GetCollisionGrid(), nullptr);
        if (c.triangles < 0) {
            EXPECT_GT(CollisionTrianglesEverywhere(), 0);
        } else {
            EXPECT_EQ(CollisionTrianglesEverywhere(), c.triangles);
        }
        EXPECT_NE(CDirect3D::Get()->GetLevelVertexBuffer(), nullptr);
        EXPECT_EQ(s.Stop(), 0);
    }
}

// Files larger than any memory, sparse so that they take no disk: the reader's
// allocation fails, the battle starts as without the file, and the reader's
// log says so once.
TEST(BattleStarts, AFileTooLargeForMemoryGoesTheWayOfAMissingOne) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators end the process on such a request instead of failing it";
#endif
    if (!HaveContent()) { GTEST_SKIP() << "no sample content"; }
    if (testfiles::ReadFile("/proc/sys/vm/overcommit_memory").rfind("1", 0) == 0) {
        GTEST_SKIP() << "this system grants any allocation";
    }
    struct Case {
        const char* file;
        const char* log;  // "" for standard error
        std::string line;
    } cases[] = {
        {"Visuals/collisionwarehouse.rtg", "KRV_Level.log",
         "Visuals\\collisionwarehouse.rtg - Not enough memory for the level; the level is empty."},
        {"Visuals/warehouse.rtg", "KRV_Level.log",
         "Visuals\\warehouse.rtg - Not enough memory for the level; the level is empty."},
        {"Visuals/qz.sarn.bml", "", "Visuals\\qz.sarn.bml: not enough memory for the model; it stays empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        harness::StationOptions options;
        options.withContent = true;
        options.withSounds = true;
        harness::Station s(options);
        ASSERT_TRUE(s.Started());
        // The station's file is a link to the generated one: the link goes,
        // a file of the station's own takes its place.
        const std::string path = s.Folder() + "/" + c.file;
        fs::remove(path);
        testfiles::WriteFile(path, std::string());
        if (truncate(path.c_str(), off_t(1) << 43) != 0) { GTEST_SKIP() << "no sparse file of 8 TiB here"; }
        HostAlone(s);
        testing::internal::CaptureStderr();
        s.TapKey(scan::Next);
        for (int i = 0; i < 3 && s.State() != GS_BATTLE; ++i) s.Pass();
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(s.State(), GS_BATTLE);
        for (int i = 0; i < 5; ++i) s.Pass();
        const std::vector<std::string> lines = *c.log ? s.Lines(c.log) : Lines(err);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), c.line), 1) << testing::PrintToString(lines);
        EXPECT_EQ(s.Stop(), 0);
    }
}

}  // namespace
