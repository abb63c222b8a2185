// The input manager's whole log from start-up to shutdown, line for line:
// with every device set up, and with a failure at the input system, at a
// keyboard step after its device exists, and at the mouse's first step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/DInputManager.h"
#include "platform/os/Headless.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestFiles.h"

namespace {

using Lines = std::vector<std::string>;

const Lines kInitSystem = {"CDInputManager- Initializing", "CDInputManager- Created main DirectInput object"};
const Lines kInitKeyboard = {"CDInputManager- Initializing SysKeyboard", "CDInputManager- Created Keyboard Device",
                             "CDInputManager- Set Keyboard Data Format",
                             "CDInputManager- Set Keyboard Cooperative Level", "CDInputManager- Acquired Keyboard"};
const Lines kInitMouse = {"CDInputManager- Initializing SysMouse", "CDInputManager- Created Mouse Device",
                          "CDInputManager- Set Mouse Data Format", "CDInputManager- Set Mouse Cooperative Level",
                          "CDInputManager- Acquired Mouse"};
const Lines kReleaseMouse = {"CDInputManager- Shutting Down SysMouse", "CDInputManager- Released Mouse Device"};
const Lines kReleaseKeyboard = {"CDInputManager- Shutting Down SysKeyboard",
                                "CDInputManager- Released Keyboard Device"};
const std::string kShuttingDown = "CDInputManager- Shutting Down";
const std::string kNoMouse = "CDInputManager- Shutting Down SysMouse";
const std::string kNoKeyboard = "CDInputManager- Shutting Down SysKeyboard";
const std::string kReleaseSystem = "CDInputManager- Released DirectInput Object";

Lines Join(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

struct Case {
    const char* name;
    bool faulty;
    plat::InputFault fault;
    Lines init, shutdown;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class InputLog : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        plat::headless::Reset();
        plat::ClearInputFaults();
        plat::RegisterWindowClass("Test", [](plat::Window* w, uint32_t m, uintptr_t wp, intptr_t lp) {
            return plat::DefWindowProcedure(w, m, wp, lp);
        });
        m_window = plat::CreateAppWindow("Test", "Test", 1024, 768);
        ASSERT_NE(m_window, nullptr);
    }
    void TearDown() override {
        CDInputManager::Release();
        plat::ClearInputFaults();
        plat::OsShutdown();
    }

    ScratchDir m_dir;
    plat::Window* m_window = nullptr;
};

TEST_P(InputLog, StartAndShutdownWriteEveryLineInOrder) {
    const Case& c = GetParam();
    if (c.faulty) plat::SetInputFault(c.fault, true);
    CDInputManager* in = CDInputManager::GetInstance();
    in->Init(m_window, nullptr, true);
    EXPECT_EQ(testfiles::ReadLines("event.log"), c.init);
    in->Shutdown();
    EXPECT_EQ(testfiles::ReadLines("event.log"), Join({c.init, c.shutdown}));
}

INSTANTIATE_TEST_SUITE_P(
    Devices, InputLog,
    ::testing::Values(
        Case{"AllSetUp", false, {},
             Join({kInitSystem, kInitKeyboard, kInitMouse}),
             Join({{kShuttingDown}, kReleaseMouse, kReleaseKeyboard, {kReleaseSystem}})},
        Case{"NoInputSystem", true, plat::InputFault::CreateSystem,
             {"CDInputManager- Initializing", "CDInputManager- Failed to create main DirectInput object",
              kShuttingDown, kNoMouse, kNoKeyboard},
             {kShuttingDown, kNoMouse, kNoKeyboard}},
        Case{"KeyboardNotAcquired", true, plat::InputFault::KeyboardAcquire,
             Join({kInitSystem,
                   Lines(kInitKeyboard.begin(), kInitKeyboard.end() - 1),
                   {"CDInputManager- Failed to Acquire Keyboard"}, kReleaseKeyboard, kInitMouse}),
             Join({{kShuttingDown}, kReleaseMouse, {kNoKeyboard, kReleaseSystem}})},
        Case{"NoMouseDevice", true, plat::InputFault::MouseCreate,
             Join({kInitSystem, kInitKeyboard,
                   {"CDInputManager- Initializing SysMouse", "CDInputManager- Failed to create Mouse Device",
                    kNoMouse}}),
             Join({{kShuttingDown, kNoMouse}, kReleaseKeyboard, {kReleaseSystem}})}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
