// The process frame: the main loop's ways out, the frame clock, the tracking
// allocator's switches and the module manager's shutdown order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "GameMain.h"
#include "MemoryTracker.h"
#include "ModuleMgr.h"
#include "ScratchDir.h"
#include "TimeManager.h"
#include "WinMain.h"
#include "platform/os/Headless.h"

namespace hl = plat::headless;

namespace {

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override { hl::Reset(); }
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

TEST_F(FrameTest, NoWindowMeansNoManagersAndExitCodeZero) {
    hl::FailWindowCreation(true);
    EXPECT_EQ(WinMain(nullptr, nullptr, "", 1), 0);
    EXPECT_FALSE(std::filesystem::exists("event.log"));  // the input manager never started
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

TEST_F(FrameTest, ShutdownReleasesManagersInOrderAfterTheGameObject) {
    // With recording and logging on, every release is a line in memory.txt.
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
    std::vector<std::string> released;
    size_t pos = 0;
    while ((pos = log.find(" were released", pos)) != std::string::npos) {
        const size_t start = log.rfind("allocated in ", pos) + 13;
        released.push_back(log.substr(start, log.find(',', start) - start));
        ++pos;
    }
    // The game object goes first, then the managers in their fixed order.
    // Managers of later subsystems fall into place as they join the build;
    // the module manager itself was created before recording was switched on.
    const std::vector<std::string> order = {
        "GameMain.cpp", "DirectShow.cpp", "DirectSound.cpp", "Sound3D.cpp", "DS3DAudio.cpp",
        "ParticleManager.cpp", "CameraManager.cpp", "Direct3D.cpp", "TimeManager.cpp", "ModelMgr.cpp",
        "LevelManager.cpp", "Bitmap.cpp", "Hud.cpp", "MenuMgr.cpp", "DInputManager.cpp"};
    std::vector<std::string> seen;
    for (const std::string& name : released)
        if (std::find(order.begin(), order.end(), name) != order.end()) seen.push_back(name);
    std::vector<std::string> expected;
    for (const std::string& name : order)
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) expected.push_back(name);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(seen.front(), "GameMain.cpp");
    EXPECT_EQ(seen.back(), "DInputManager.cpp");
}

}  // namespace
