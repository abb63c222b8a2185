// The mouse device over the raw input of the headless window layer: what
// each read reports of the button changes and motion since the one before.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/input/Input.h"
#include "platform/os/Headless.h"

namespace hl = plat::headless;

namespace {

class MouseDevice : public ::testing::Test {
protected:
    void SetUp() override { Open(); }
    void TearDown() override {
        Close();
        plat::OsShutdown();
    }
    // A fresh window layer and an acquired background mouse.
    void Open() {
        hl::Reset();
        plat::RegisterWindowClass("Test", [](plat::Window* w, uint32_t m, uintptr_t wp, intptr_t lp) {
            return plat::DefWindowProcedure(w, m, wp, lp);
        });
        plat::Window* window = plat::CreateAppWindow("Test", "Test", 1024, 768);
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(plat::CreateInputSystem(nullptr, plat::kInputVersion, &m_system), plat::kOk);
        ASSERT_EQ(m_system->CreateDevice(plat::InputDeviceKind::SysMouse, &m_mouse), plat::kOk);
        ASSERT_EQ(m_mouse->SetDataFormat(plat::InputDataFormat::Mouse2), plat::kOk);
        ASSERT_EQ(m_mouse->SetCooperativeLevel(window, plat::kCoopNonExclusive | plat::kCoopBackground), plat::kOk);
        ASSERT_EQ(m_mouse->Acquire(), plat::kOk);
    }
    void Close() {
        if (m_mouse) m_mouse->Release();
        if (m_system) m_system->Release();
        m_mouse = nullptr;
        m_system = nullptr;
    }
    // The buttons held as a mask (bit 0 left, bit 1 right) and the motion in x.
    std::string Read() {
        plat::MouseState2 state;
        EXPECT_EQ(m_mouse->GetDeviceState(sizeof state, &state), plat::kOk);
        const int mask = ((state.rgbButtons[0] & 0x80) ? 1 : 0) | ((state.rgbButtons[1] & 0x80) ? 2 : 0);
        return std::to_string(mask) + "/" + std::to_string(state.lX);
    }
    // Runs a script: "d0" / "u1" a button down or up, "m5" motion in x,
    // "f" the window loses the focus, "R" a read, whose answers are returned.
    std::string Run(const std::string& script) {
        std::istringstream in(script);
        std::string op, reads;
        while (in >> op) {
            switch (op[0]) {
                case 'd': hl::MouseButton(std::stoi(op.substr(1)), true); break;
                case 'u': hl::MouseButton(std::stoi(op.substr(1)), false); break;
                case 'm': hl::MouseMove(std::stoi(op.substr(1)), 0); break;
                case 'f': hl::SetFocus(false); break;
                case 'R':
                    if (!reads.empty()) reads += ' ';
                    reads += Read();
                    break;
                default: ADD_FAILURE() << "unknown step " << op;
            }
        }
        return reads;
    }

    plat::InputSystem* m_system = nullptr;
    plat::InputDevice* m_mouse = nullptr;
};

TEST_F(MouseDevice, EveryButtonChangeBetweenReadsIsSeenByARead) {
    struct Case {
        const char* what;
        const char* script;
        const char* reads;  // per read: held buttons / motion
    } cases[] = {
        {"a slow click", "d0 R R u0 R", "1/0 1/0 0/0"},
        {"a click between two reads", "d0 u0 R R R", "1/0 0/0 0/0"},
        // The press is read where it happened; the motion up to the release
        // comes with the release.
        {"a stroke between two reads", "m3 d0 m5 u0 m2 R R", "1/3 0/7"},
        {"a held button let go and taken again", "d1 R u1 d1 R R", "2/0 0/0 2/0"},
        {"two clicks between two reads", "d0 u0 d0 u0 R R R R R", "1/0 0/0 1/0 0/0 0/0"},
        {"both buttons at once", "d0 d1 R u0 u1 R", "3/0 0/0"},
        {"both buttons clicked between two reads", "d0 m1 d1 m1 u0 m1 u1 R R", "3/1 0/2"},
        {"a repeated down is no change", "d0 d0 R u0 u0 R R", "1/0 0/0 0/0"},
        {"the focus lost while held", "d0 R f R", "1/0 0/0"},
        {"a press, then the focus lost", "d0 f R R", "1/0 0/0"},
        {"motion only", "m4 R m-6 R R", "0/4 0/-6 0/0"},
    };
    for (const Case& c : cases) {
        Close();
        Open();
        EXPECT_EQ(Run(c.script), c.reads) << c.what;
    }
}

TEST_F(MouseDevice, ChangesBeyondTheQueueStillLeaveTheHeldStateRight) {
    // Far more clicks than the reads keep, then the button held: the kept
    // clicks come one per two reads, and once they are through the reads
    // report the button held.
    std::string script;
    for (int i = 0; i < 40; ++i) script += "d0 u0 ";
    Run(script + "d0");
    std::string reads, want;
    for (int i = 0; i < plat::kRawMouseChangeCapacity + 2; ++i) {
        reads += Read() + " ";
        want += i % 2 == 0 || i >= plat::kRawMouseChangeCapacity - 1 ? "1/0 " : "0/0 ";
    }
    EXPECT_EQ(reads, want);
}

TEST_F(MouseDevice, AcquiringStartsFromNow) {
    m_mouse->Unacquire();
    Run("d0 u0 m7");
    ASSERT_EQ(m_mouse->Acquire(), plat::kOk);
    EXPECT_EQ(Run("R"), "0/0");
}

}  // namespace
