// The process frame: the main loop's ways out, the frame clock, the tracking
// allocator's switches and the module manager's shutdown order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/GameMain.h"
#include "app/MemoryTracker.h"
#include "app/ModuleMgr.h"
#include "tests/support/ScratchDir.h"
#include "tests/render/RenderTestSupport.h"
#include "app/TimeManager.h"
#include "app/WinMain.h"
#include "platform/os/Headless.h"

namespace hl = plat::headless;

namespace {

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        hl::Reset();
        // An earlier test's stop released them; the game's start builds them again.
        CreateGlobalObjects();
    }
    void TearDown() override { plat::OsShutdown(); }
    ScratchDir m_dir;
};

TEST_F(FrameTest, EscEndsTheLoopAndTheStopSequenceRuns) {
    ASSERT_TRUE(MainStart(nullptr, 1));
    EXPECT_EQ(plat::GetWindowTitle(g_hWnd), "Kestrival");
    EXPECT_TRUE(MainLoopPass());
    EXPECT_TRUE(MainLoopPass());
    hl::SetAsyncKey(plat::kVkEscape, true);
    EXPECT_FALSE(MainLoopPass());
    EXPECT_EQ(MainStop(), 0);
    EXPECT_EQ(g_pModuleMgr, nullptr);
    EXPECT_FALSE(CGameMain::Exists());
    EXPECT_FALSE(CTimeManager::Exists());
}

TEST_F(FrameTest, EscPressedAndReleasedBetweenPassesStillEndsTheLoop) {
    ASSERT_TRUE(MainStart(nullptr, 1));
    hl::SetAsyncKey(plat::kVkEscape, true);
    hl::SetAsyncKey(plat::kVkEscape, false);
    EXPECT_FALSE(MainLoopPass());
    EXPECT_EQ(MainStop(), 0);
}

TEST_F(FrameTest, ClosingTheWindowQuitsWithExitCodeZero) {
    ASSERT_TRUE(MainStart(nullptr, 1));
    hl::RequestClose();
    // The close message destroys the window; the quit message it posts ends
    // the loop in the pass that takes it.
    EXPECT_TRUE(MainLoopPass());
    EXPECT_FALSE(MainLoopPass());
    EXPECT_EQ(MainStop(), 0);
}

TEST_F(FrameTest, LosingTheDisplayEndsTheLoopAndStopsEverythingWithItsExitCode) {
    ASSERT_TRUE(MainStart(nullptr, 1));
    EXPECT_TRUE(MainLoopPass());
    hl::LoseDisplay();
    // The quit is taken in the next pass; nothing more is drawn.
    EXPECT_FALSE(MainLoopPass());
    EXPECT_TRUE(plat::DisplayLost());
    EXPECT_EQ(MainStop(), plat::kExitDisplayLost);
    EXPECT_NE(plat::kExitDisplayLost, 0);
    EXPECT_EQ(g_pModuleMgr, nullptr);
    EXPECT_FALSE(CGameMain::Exists());
    EXPECT_FALSE(CTimeManager::Exists());
}

TEST_F(FrameTest, TheWindowTakesItsIconFromTheContent) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        int side;             // of the icon set; 0: none
        const char* logged;   // in the line about the icon; null: no line
    } cases[] = {
        {"the generated icon", [] { rt::WriteFile("Visuals/Kestrival.Icon.png", rt::SolidBmp(32, 32, 0x336699)); }, 32,
         nullptr},
        {"no icon file", [] {}, 0, "No such file"},
        {"not an image", [] { ScratchDir::WriteFile("Visuals/Kestrival.Icon.png", std::string(100, 'x')); }, 0,
         "cannot be decoded"},
        {"a folder in its place", [] { std::filesystem::create_directories("Visuals/Kestrival.Icon.png"); }, 0,
         "not a regular file"},
        {"far too large", [] { rt::WriteFile("Visuals/Kestrival.Icon.png", rt::SolidBmp(300, 20, 0x336699)); }, 0,
         "larger than an icon"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hl::Reset();
        std::filesystem::remove_all("Visuals");
        c.arrange();
        testing::internal::CaptureStderr();
        ASSERT_TRUE(MainStart(nullptr, 1));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(hl::WindowIcon().width, c.side);
        EXPECT_EQ(hl::WindowIcon().height, c.side);
        if (c.side) { EXPECT_EQ(hl::WindowIcon().pixels[0], 0xFF336699u); }
        if (c.logged) {
            EXPECT_NE(log.find("Kestrival.Icon.png: no window icon ("), std::string::npos) << log;
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        }
        else EXPECT_EQ(log.find("Kestrival.Icon.png"), std::string::npos) << log;
        EXPECT_TRUE(MainLoopPass()) << "the game runs with or without its icon";
        MainStop();
    }
}

TEST_F(FrameTest, AGameThatCannotDrawSaysWhyAndEndsWithItsExitCode) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* caption;
        const char* text;    // in the box's text
        bool managersRan;
    } cases[] = {
        {"no device", [] { plat::gfx::recording::FailCalls("CreateDevice"); }, "Direct3D Error",
         "Failed to Create Direct3D Device", true},
        {"no graphics system", [] { plat::gfx::recording::FailCalls("CreateSystem"); }, "Direct3D Error",
         "Failed to Create Direct3D Object", true},
        {"no window", [] { hl::FailWindowCreation(true); }, "Kestrival",
         "cannot open its window: the display refused it (the test refused the window). It needs a display with "
         "OpenGL 2.1 or later.",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hl::Reset();
        hl::ClearMessageBoxLog();
        CreateGlobalObjects();
        std::filesystem::remove("event.log");
        plat::gfx::recording::Install();
        c.arrange();
        // Esc held from the start ends a game that would run on, with exit code 0.
        hl::SetAsyncKey(plat::kVkEscape, true);
        EXPECT_EQ(WinMain(nullptr, nullptr, "", 1), kExitNoGraphics);
        // The first box says why (the sound's own boxes for its missing files may follow).
        ASSERT_FALSE(hl::MessageBoxLog().empty());
        EXPECT_EQ(hl::MessageBoxLog()[0].caption, c.caption);
        EXPECT_NE(hl::MessageBoxLog()[0].text.find(c.text), std::string::npos) << hl::MessageBoxLog()[0].text;
        EXPECT_EQ(std::filesystem::exists("event.log"), c.managersRan);
        if (c.managersRan) {
            // What started has stopped.
            EXPECT_EQ(g_pModuleMgr, nullptr);
            EXPECT_FALSE(CGameMain::Exists());
        }
        plat::gfx::recording::Uninstall();
        plat::OsShutdown();
    }
}

TEST_F(FrameTest, MessagesAreTakenOnePerPassInArrivalOrder) {
    ASSERT_TRUE(MainStart(nullptr, 1));
    for (int i = 0; i < 3; ++i) plat::PostAppMessage(g_hWnd, WM_MP3_NEXT, 0, 0);
    plat::PostQuit(7);
    for (int i = 0; i < 3; ++i) {
        hl::AdvanceCounter(0.01);
        EXPECT_TRUE(MainLoopPass()) << "pass " << i;
    }
    EXPECT_FALSE(MainLoopPass());
    EXPECT_EQ(MainStop(), 7);  // the quit message's code
}

TEST_F(FrameTest, FrameClockIsFixedPerUpdateAndDeltasAddUp) {
    CTimeManager* clock = CTimeManager::GetInstance();
    hl::AdvanceCounter(5.0);  // time before the reset does not count
    clock->Reset();
    EXPECT_EQ(clock->GetTime(), 0.0);
    EXPECT_EQ(clock->GetDelta(), 0.0);
    hl::AdvanceCounter(0.75);  // the rest of start-up
    EXPECT_EQ(clock->GetTime(), 0.0);  // nothing moves until Update
    clock->Update();
    EXPECT_DOUBLE_EQ(clock->GetDelta(), 0.75);
    double sum = clock->GetDelta();
    for (double step : {0.016, 0.02, 0.5, 0.0}) {
        hl::AdvanceCounter(step);
        clock->Update();
        EXPECT_NEAR(clock->GetDelta(), step, 1e-9);
        sum += clock->GetDelta();
    }
    EXPECT_NEAR(sum, clock->GetTime(), 1e-12);
    CTimeManager::Release();
    EXPECT_NE(CTimeManager::GetInstance(), nullptr);  // a new one after Release
    CTimeManager::Release();
}

TEST_F(FrameTest, TrackerRecordsNothingInTheGameBuild) {
    ASSERT_TRUE(MainStart(nullptr, 1));
    hl::SetAsyncKey(plat::kVkEscape, true);
    while (MainLoopPass()) {
    }
    EXPECT_TRUE(g_pMemoryTracker->GetRecords().empty());
    MainStop();
    EXPECT_FALSE(std::filesystem::exists("memory.txt"));
}

TEST_F(FrameTest, TrackerRecordingRules) {
    CMemoryTracker* t = CMemoryTracker::GetInstance();
    t->SetRecording(true);
    int a = 0, b = 0;
    t->Register(&a, 0, "x.cpp", 1);        // size 0: nothing
    t->Register(nullptr, 4, "x.cpp", 2);   // null: nothing
    t->Register(&a, 4, "C:\\src\\app\\GameMain.cpp", 3);
    t->Register(&b, 8, "b.cpp", 4);
    t->Register(&a, 4, "again.cpp", 5);    // twice: listed twice
    ASSERT_EQ(t->GetRecords().size(), 3u);
    EXPECT_STREQ(t->GetRecords()[0]->file, "GameMain.cpp");  // directories dropped
    t->Unregister(&a);
    t->Unregister(&a);
    t->Unregister(&a);  // a third time: nothing left to remove
    ASSERT_EQ(t->GetRecords().size(), 1u);
    EXPECT_EQ(t->GetRecords()[0]->address, &b);
    const std::string longName(300, 'n');
    t->Register(&a, 1, longName.c_str(), 6);
    EXPECT_EQ(std::string(t->GetRecords().back()->file).size(), 255u);  // cut, not overflowed
    t->Clear();
    EXPECT_TRUE(t->GetRecords().empty());
    t->SetRecording(false);
}

// One line of memory.txt: who registered the object, and whether this line
// is its release.
struct TrackerLine {
    std::string file;
    int line = 0;
    bool released = false;
};

std::vector<TrackerLine> ParseTrackerLog(const std::string& log) {
    std::vector<TrackerLine> out;
    std::istringstream in(log);
    std::string text;
    while (std::getline(in, text)) {
        const size_t at = text.find(" allocated in ");
        const size_t comma = text.find(", at line number ");
        if (at == std::string::npos || comma == std::string::npos) continue;
        TrackerLine l;
        l.file = text.substr(at + 14, comma - at - 14);
        l.line = std::atoi(text.c_str() + comma + 17);
        l.released = text.find(" were released") != std::string::npos;
        out.push_back(l);
    }
    return out;
}

// The source text at a registration's file and line, looked up in the game's
// folders; empty when there is no such file or line.
std::string SourceLine(const std::string& file, int line) {
    for (const char* folder : {"app", "render", "frontend", "world", "net"}) {
        std::ifstream in(std::string(KRV_SOURCE_DIR) + "/" + folder + "/" + file);
        if (!in) continue;
        std::string text;
        for (int i = 0; i < line && std::getline(in, text); ++i) {
        }
        return in ? text : std::string();
    }
    return {};
}

// A singleton's registration is the line that defines its kRegisteredAt.
bool IsSingletonRegistration(const TrackerLine& l) {
    return SourceLine(l.file, l.line).find("::kRegisteredAt = KRV_HERE") != std::string::npos;
}

TEST_F(FrameTest, SingletonsAreCreatedAndReleasedInOrderAtTheirOwnSourceLines) {
    // With recording and logging on, every registration and release is a line in memory.txt.
    g_pMemoryTracker->SetRecording(true);
    g_pMemoryTracker->SetLogging(true);
    ScratchDir::WriteFile("memory.txt", "earlier run\n");
    ASSERT_TRUE(MainStart(nullptr, 1));
    hl::SetAsyncKey(plat::kVkEscape, true);
    while (MainLoopPass()) {
    }
    // The tracker is gone after the stop; the log stays.
    MainStop();
    const std::string log = ScratchDir::ReadFile("memory.txt");
    EXPECT_EQ(log.rfind("earlier run\n", 0), 0u);  // appended, not replaced

    // Every singleton line names a source file and the line of its own
    // registration; any other object is registered elsewhere in its file.
    std::vector<std::string> created, released;
    for (const TrackerLine& l : ParseTrackerLog(log)) {
        SCOPED_TRACE(l.file + ":" + std::to_string(l.line));
        EXPECT_GT(l.line, 0);
        EXPECT_TRUE(l.file.ends_with(".cpp"));
        EXPECT_FALSE(SourceLine(l.file, l.line).empty()) << "no such source line";
        if (IsSingletonRegistration(l)) (l.released ? released : created).push_back(l.file);
    }
    // Strict: a manager that joins the build joins these lists. The module
    // manager itself was created before recording was switched on.
    const std::vector<std::string> startup = {
        "GameMain.cpp", "TimeManager.cpp", "Direct3D.cpp", "DirectSound.cpp", "DS3DAudio.cpp",
        "Sound3D.cpp", "ModelMgr.cpp", "CameraManager.cpp", "ParticleManager.cpp", "DInputManager.cpp",
        "LevelManager.cpp", "Bitmap.cpp", "Hud.cpp", "MenuMgr.cpp", "DirectShow.cpp"};
    const std::vector<std::string> shutdown = {
        "GameMain.cpp", "DirectShow.cpp", "DirectSound.cpp", "Sound3D.cpp", "DS3DAudio.cpp",
        "ParticleManager.cpp", "CameraManager.cpp", "Direct3D.cpp", "TimeManager.cpp", "ModelMgr.cpp",
        "LevelManager.cpp", "Bitmap.cpp", "Hud.cpp", "MenuMgr.cpp", "DInputManager.cpp"};
    EXPECT_EQ(created, startup);
    EXPECT_EQ(released, shutdown);
}

}  // namespace
