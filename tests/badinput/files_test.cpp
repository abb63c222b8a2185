// A damaged copy of each file a battle start reads, in the station's folder in
// place of the generated one: the battle starts, runs, ends and starts again
// with what loaded, and the reader of the file says so in its log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/GameMain.h"
#include "tests/netplay/NetplayTest.h"
#include "tests/support/Station.h"
#include "tests/support/TestFiles.h"
#include "net/NetworkMgr.h"
#include "platform/os/Headless.h"
#include "platform/os/ScanCodes.h"
#include "world/Player.h"

namespace {

namespace fs = std::filesystem;
namespace scan = plat::scan;

enum class Log { Level, Texture, Stderr };

struct BadFile {
    const char* name;  // test name
    const char* path;  // in the station's folder, as generated
    Log log;           // where its reader reports
    const char* needle;  // what the report names
    // Absurd counts: the text "find" becomes "replace", or the 32-bit value at
    // "offset" becomes "value" (binary files).
    const char* find;
    const char* replace;
    long offset;
    uint32_t value;
};

// Every kind of file the battle start reads (the combat sounds load at
// start-up, the battle plays them).
const BadFile kFiles[] = {
    {"CollisionLevel", "Visuals/collisionwarehouse.rtg", Log::Level, "collisionwarehouse.rtg",
     "NUMBER_OF_OBJECTS", "NUMBER_OF_OBJECTS 2000000000\n//", 0, 0},
    {"Level", "Visuals/warehouse.rtg", Log::Level, "\\warehouse.rtg", "MATERIAL_LIST", "MATERIAL_LIST 2000000000\n//",
     0, 0},
    {"ItemList", "Visuals/items.qz", Log::Level, "items.qz", "count 11", "count 2000000000", 0, 0},
    {"SarnPartList", "Visuals/qz.sarn.bml", Log::Stderr, "qz.sarn.bml", "qz.sarn.x", "qz.sarn.x qz.sarn.x qz", 0, 0},
    {"KelvPartList", "Visuals/qz.kelv.bml", Log::Stderr, "qz.kelv.bml", "Visuals", "", 0, 0},
    {"SarnMesh", "Visuals/qz.sarn.x", Log::Stderr, "qz.sarn.x", "  3637;", "  2000000000;", 0, 0},
    {"KelvMesh", "Visuals/qz.kelv.x", Log::Stderr, "qz.kelv.x", "Mesh", "Mesh {{{{", 0, 0},
    {"CrateMesh", "Visuals/qz.crate.x", Log::Stderr, "qz.crate.x", "  24;", "  2000000000;", 0, 0},
    {"ExtinguisherMesh", "Visuals/qz.fireExtinguisher.x", Log::Stderr, "qz.fireExtinguisher.x", "Mesh", "Mesh {{{{",
     0, 0},
    {"SarnKeyTracks", "Visuals/qz.sarn.ml2", Log::Stderr, "qz.sarn.ml2", nullptr, nullptr, 8, 0x7FFFFFFF},
    {"KelvKeyTracks", "Visuals/qz.kelv.ml2", Log::Stderr, "qz.kelv.ml2", nullptr, nullptr, 12, 0x7FFFFFFF},
    {"AnimationDatabase", "Visuals/qz.anim.adb", Log::Stderr, "qz.anim.adb", "199", "2000000000", 0, 0},
    {"HudGrid", "Visuals/combatgrid.tga", Log::Texture, "combatgrid.tga", nullptr, nullptr, 12, 0x7FFF7FFF},
    {"HudWin", "Visuals/YouWin.tga", Log::Texture, "YouWin.tga", nullptr, nullptr, 12, 0xFFFFFFFF},
    {"HudBar", "Visuals/ColorBar.tga", Log::Texture, "ColorBar.tga", nullptr, nullptr, 12, 0x7FFF7FFF},
    {"HudFigure", "Visuals/Kelv.Blue.torso.tga", Log::Texture, "Kelv.Blue.torso.tga", nullptr, nullptr, 12,
     0x7FFF7FFF},
    {"HudControls", "Visuals/QZ_Controls.bmp", Log::Texture, "QZ_Controls.bmp", nullptr, nullptr, 18, 0x7FFFFFFF},
    {"SwingSound", "sounds/Swing_4A.wav", Log::Stderr, "Swing_4A.wav", nullptr, nullptr, 40, 0x7FFFFFF0},
    {"BladeSound", "sounds/BladeOnBlade_1A.wav", Log::Stderr, "BladeOnBlade_1A.wav", nullptr, nullptr, 22, 0xFFFF},
    {"FightMusic", "sounds/FightTheme.mp3", Log::Stderr, "FightTheme.mp3", nullptr, nullptr, 0, 0xFFFFFFFF},
    {"MainMusic", "sounds/MainTheme.mp3", Log::Stderr, "MainTheme.mp3", nullptr, nullptr, 0, 0x7FFFFFFF},
};

enum class Damage { Truncated, Garbage, AbsurdCount };

struct Case {
    const BadFile* file;
    Damage damage;
};

const char* const kDamage[] = {"Truncated", "Garbage", "AbsurdCount"};

void PrintTo(const Case& c, std::ostream* out) { *out << c.file->path << " " << kDamage[int(c.damage)]; }

// Music is a stream of frames without a stated length: a cut file or a
// damaged frame header plays what the decoder can find, and nothing tells
// it from a shorter track.
bool Unnoticeable(const Case& c) {
    return std::strstr(c.file->path, ".mp3") && c.damage != Damage::Garbage;
}

std::vector<uint8_t> Damaged(const BadFile& f, Damage damage) {
    std::vector<uint8_t> bytes = testfiles::ReadBytes(fs::path(KRV_RUN_DIR) / f.path);
    switch (damage) {
        case Damage::Truncated: bytes.resize(bytes.size() / 2); break;
        case Damage::Garbage: {
            // The first bytes stay, so the reader gets past its file's magic.
            std::mt19937 random(1234);
            for (size_t i = std::min<size_t>(16, bytes.size() / 4); i < bytes.size(); ++i)
                bytes[i] = uint8_t(random());
            break;
        }
        case Damage::AbsurdCount:
            if (f.find) {
                std::string text(bytes.begin(), bytes.end());
                const size_t at = text.find(f.find);
                if (at != std::string::npos) text.replace(at, std::strlen(f.find), f.replace);
                bytes.assign(text.begin(), text.end());
            } else if (size_t(f.offset) + 4 <= bytes.size()) {
                for (int i = 0; i < 4; ++i) bytes[size_t(f.offset) + size_t(i)] = uint8_t(f.value >> (8 * i));
            }
            break;
    }
    return bytes;
}

std::string LogText(harness::Station& s, Log log, const std::string& err) {
    switch (log) {
        case Log::Level: return testfiles::ReadFile(fs::path(s.Folder()) / "KRV_Level.log");
        case Log::Texture: return testfiles::ReadFile(fs::path(s.Folder()) / "KRV_Texture.log");
        case Log::Stderr: return err;
    }
    return "";
}

class BadFiles : public ::testing::TestWithParam<Case> {};

// Host alone: a session, Kelv chosen, the jump key into the battle start (the
// other fighter is Sarn). Walk, the stance, a stroke on the grid, the overlays,
// a burst and a clash event; the battle end; a second battle start.
TEST_P(BadFiles, TheBattleGoesOnWithWhatLoadedAndTheReaderLogsIt) {
    const Case& c = GetParam();
    if (!fs::exists(fs::path(KRV_RUN_DIR) / c.file->path)) { GTEST_SKIP() << "no sample content"; }
    harness::StationOptions options;
    options.withContent = true;
    options.withSounds = true;
    options.files.emplace_back(c.file->path, Damaged(*c.file, c.damage));
    testing::internal::CaptureStderr();
    std::string err;
    {
        harness::Station s(options);
        ASSERT_TRUE(s.Started());
        np::ToLobby(s);
        s.ClickAt(np::kHost.x, np::kHost.y);
        ASSERT_EQ(np::NetState(), NS_HOST);
        s.ClickAt(np::kKelv.x, np::kKelv.y);
        for (int battle = 0; battle < 2; ++battle) {
            s.TapKey(scan::Next);
            for (int i = 0; i < 3 && s.State() != GS_BATTLE; ++i) s.Pass();
            ASSERT_EQ(s.State(), GS_BATTLE);
            ASSERT_NE(g_pPlayer1, nullptr);
            ASSERT_NE(g_pPlayer2, nullptr);
            plat::headless::KeyDown(scan::W);
            for (int i = 0; i < 20; ++i) s.Pass();
            plat::headless::KeyUp(scan::W);
            for (uint8_t key : {scan::Space, scan::G, scan::F1, scan::P}) {
                s.TapKey(key);
                s.Pass();
            }
            s.MoveTo(850, 100);
            s.ButtonDown();
            s.Pass();
            s.MoveTo(100, 650);
            s.ButtonUp();
            plat::headless::KeyDown(scan::R);
            for (int i = 0; i < 3; ++i) s.Pass();
            plat::headless::KeyUp(scan::R);
            for (int i = 0; i < 60; ++i) s.Pass();
            EXPECT_EQ(s.State(), GS_BATTLE);
            if (battle == 1) break;
            s.TapKey(scan::Next);
            for (int i = 0; i < 3 && s.State() != GS_LOBBY; ++i) s.Pass();
            ASSERT_EQ(s.State(), GS_LOBBY);
        }
        err = testing::internal::GetCapturedStderr();
        const std::string log = LogText(s, c.file->log, err);
        const size_t at = log.find(c.file->needle);
        if (!Unnoticeable(c)) { EXPECT_NE(at, std::string::npos) << "no line names " << c.file->needle << " in\n" << log; }
        // The line, kept with the test's results.
        if (at != std::string::npos) {
            const size_t begin = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1;
            RecordProperty("log", log.substr(begin, log.find('\n', at) - begin));
        }
        EXPECT_EQ(s.Stop(), 0);
    }
}

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (const BadFile& f : kFiles)
        for (Damage d : {Damage::Truncated, Damage::Garbage, Damage::AbsurdCount}) cases.push_back({&f, d});
    return cases;
}

std::string CaseName(const testing::TestParamInfo<Case>& info) {
    return std::string(info.param.file->name) + "_" + kDamage[int(info.param.damage)];
}

INSTANTIATE_TEST_SUITE_P(EveryKind, BadFiles, testing::ValuesIn(AllCases()), CaseName);

}  // namespace
