/*
 * Tests the CDInputManager singleton against the headless platform. Each test makes a window,
 * starts the manager with Start, and injects key, mouse, focus and fault events through
 * plat::headless. It then runs Frame to read them and checks the query methods, the message boxes
 * and event.log. Edges such as "pressed" and "released" hold only until the next read, so every
 * check follows a Frame. TearDown shuts down and releases the manager only when it still exists,
 * because the set-up failure test releases it itself on each case.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/DInputManager.h"
#include "platform/os/Headless.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestFiles.h"

namespace hl = plat::headless;
namespace scan = plat::scan;

namespace {

// Re-reads the whole log on every call, so callers compare sizes or slices taken at different
// moments.
std::vector<std::string> LogLines() { return testfiles::ReadLines("event.log"); }

class InputManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        hl::Reset();
        plat::ClearInputFaults();
        plat::RegisterWindowClass("Test", [](plat::Window* w, uint32_t m, uintptr_t wp, intptr_t lp) {
            return plat::DefWindowProcedure(w, m, wp, lp);
        });
        m_window = plat::CreateAppWindow("Test", "Test", 1024, 768);
        ASSERT_NE(m_window, nullptr);
    }
    void TearDown() override {
        // Exists guards against a test that has already released the singleton, which the set-up
        // failure test does at the end of each case.
        if (CDInputManager::Exists()) {
            CDInputManager::GetInstance()->Shutdown();
            CDInputManager::Release();
        }
        plat::ClearInputFaults();
        plat::OsShutdown();
    }
    // Every test starts the manager with the test window and the same Init arguments, and gets the
    // initialised singleton back.
    CDInputManager* Start() {
        CDInputManager* in = CDInputManager::GetInstance();
        in->Init(m_window, nullptr, true);
        return in;
    }
    // Queries answer from the state of the last read, so an injected event is seen only after
    // Frame. The mouse is read before the keyboard on every frame.
    void Frame(CDInputManager* in) {
        in->UpdateMouse();
        in->UpdateKeyboard();
    }

    ScratchDir m_dir;
    plat::Window* m_window = nullptr;
};

TEST_F(InputManagerTest, PressedIsOnceHeldIsEveryFrame) {
    CDInputManager* in = Start();
    // W goes down once: the first frame reports it down and pressed, the second frame reports it
    // held but not pressed again, and after the key is released neither is reported.
    hl::KeyDown(scan::W);
    Frame(in);
    EXPECT_TRUE(in->IsKeyDown(scan::W));
    EXPECT_TRUE(in->IsKeyPressed(scan::W));
    Frame(in);
    EXPECT_TRUE(in->IsKeyDown(scan::W));
    EXPECT_FALSE(in->IsKeyPressed(scan::W));
    hl::KeyUp(scan::W);
    Frame(in);
    EXPECT_FALSE(in->IsKeyDown(scan::W));
    EXPECT_FALSE(in->IsKeyPressed(scan::W));

    // Down and up between two frames: pressed, not held.
    hl::KeyTap(scan::Space);
    // Pressed comes from the frame's buffered transitions, while down comes from the current
    // state. A tap inside one frame therefore shows as the first without the second.
    Frame(in);
    EXPECT_TRUE(in->IsKeyPressed(scan::Space));
    EXPECT_FALSE(in->IsKeyDown(scan::Space));
}

// GetTypedChar picks among the keys pressed in the frame by scan code, not by the order they were
// pressed. Only letters and space give a character, and a frame with nothing typeable gives 0.
TEST_F(InputManagerTest, TypedCharacterIsTheLowestScanCodePressed) {
    struct Case {
        std::vector<uint8_t> keys;  // in the order pressed within one frame
        char want;
    } cases[] = {
        {{scan::A, scan::Q}, 'q'},                 // Q's code is lower than A's
        {{scan::Num1, scan::B}, 'b'},              // digits are not typed
        {{scan::LShift, scan::M}, 'm'},            // no upper case
        {{scan::Space}, ' '},
        {{scan::Return, scan::F1}, 0},             // nothing typeable
        {{}, 0},
    };
    CDInputManager* in = Start();
    for (const Case& c : cases) {
        // Each case taps its keys, so they are up again before the next case's frame, and only
        // that case's transitions are in its buffer.
        for (uint8_t k : c.keys) hl::KeyTap(k);
        Frame(in);
        EXPECT_EQ(in->GetTypedChar(), c.want) << "first key " << (c.keys.empty() ? 0 : int(c.keys[0]));
    }
}

TEST_F(InputManagerTest, AtMostTwentyEventsPerFrameKeepingTheOldest) {
    CDInputManager* in = Start();
    // 24 keys down: the buffer keeps the first 20 transitions.
    const uint8_t keys[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1E, 0x1F,
                            0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x2C, 0x2D, 0x2E, 0x2F, 0x30};
    for (uint8_t k : keys) hl::KeyDown(k);
    Frame(in);
    // keys[0] to keys[19] report pressed, while keys[20] to keys[23] (0x2C to 0x30) do not, even
    // though all 24 are down.
    for (int i = 0; i < 24; ++i) EXPECT_EQ(in->IsKeyPressed(keys[i]), i < 20) << "key " << i;
    // Their state is still current, and later frames start from an empty buffer.
    EXPECT_TRUE(in->IsKeyDown(0x30));
    hl::KeyTap(scan::P);
    Frame(in);
    EXPECT_TRUE(in->IsKeyPressed(scan::P));
    // 0x10 is still held but made no new transition, so the new frame's buffer holds only P.
    EXPECT_FALSE(in->IsKeyPressed(0x10));
}

TEST_F(InputManagerTest, MouseEdgesAndTheSecondReadOfAFrame) {
    CDInputManager* in = Start();
    hl::MouseButton(0, true);
    Frame(in);
    EXPECT_TRUE(in->IsMouseButtonPressed(0));
    EXPECT_FALSE(in->IsMouseButtonReleased(0));
    Frame(in);
    EXPECT_FALSE(in->IsMouseButtonPressed(0));  // held, not pressed again
    hl::MouseButton(0, false);
    Frame(in);
    EXPECT_TRUE(in->IsMouseButtonReleased(0));
    // No edge is reported for 2, -1 or 7, whatever they index; the calls must simply return false.
    for (int b : {2, -1, 7}) {
        EXPECT_FALSE(in->IsMouseButtonPressed(b));
        EXPECT_FALSE(in->IsMouseButtonReleased(b));
    }
    // A second read in the same frame wipes the edge it had seen.
    hl::MouseButton(1, true);
    Frame(in);
    EXPECT_TRUE(in->IsMouseButtonPressed(1));
    // A second read with no new events replaces the frame's edges with none, so a caller must
    // query between reads.
    in->UpdateMouse();
    EXPECT_FALSE(in->IsMouseButtonPressed(1));
}

TEST_F(InputManagerTest, CursorStartsCentredMovesTwoPixelsPerUnitAndIsClamped) {
    CDInputManager* in = Start();
    int x = 0, y = 0;
    in->GetMousePos(&x, &y);
    EXPECT_EQ(x, 512);
    EXPECT_EQ(y, 384);
    // The cursor starts at half of 1024 x 768 and moves two pixels per unit. For example, 10, -5
    // moves it from 512, 384 to 532, 374. It is clamped to 0..992 and 0..736, so +300 stops at 992
    // and the big step pins x at 0 and y at 736.
    struct Step { int dx, dy, wantX, wantY; } steps[] = {
        {10, -5, 532, 374},
        {300, 0, 992, 374},     // not 1132
        {-1000, 1000, 0, 736},  // not past the edges
        {0, 0, 0, 736},
    };
    for (const Step& s : steps) {
        hl::MouseMove(s.dx, s.dy);
        Frame(in);
        POINT p;
        in->GetMousePos(&p);
        EXPECT_EQ(p.x, s.wantX);
        EXPECT_EQ(p.y, s.wantY);
        int dx = 0, dy = 0;
        in->GetMouseDelta(&dx, &dy);
        EXPECT_EQ(dx, s.dx);  // unscaled and unclamped
        EXPECT_EQ(dy, s.dy);
    }
}

TEST_F(InputManagerTest, KeyboardFailsWithoutFocusAndLogsOnlyWhenThatBeginsAndEnds) {
    CDInputManager* in = Start();
    hl::KeyDown(scan::D);
    Frame(in);
    ASSERT_TRUE(in->IsKeyDown(scan::D));
    // Everything is compared from here on, so the D press and start-up lines are excluded. The min
    // in newLines returns an empty slice if the log were ever shorter than before.
    const size_t before = LogLines().size();
    const std::vector<std::string> failing = {"CDInputManager- Failed getting Keyboard Data",
                                              "CDInputManager- Failed getting Keyboard Buffered Data"};
    // The failed state read reacquires the keyboard, so the buffered read of
    // the same frame is the first to work again.
    const std::vector<std::string> back = {"CDInputManager- Getting Keyboard Buffered Data again",
                                           "CDInputManager- Getting Keyboard Data again"};
    auto newLines = [&](size_t from) {
        const std::vector<std::string> lines = LogLines();
        return std::vector<std::string>(lines.begin() + static_cast<long>(std::min(from, lines.size())), lines.end());
    };
    hl::SetFocus(false);
    // During fifty unfocused frames, D, which was down, reads as neither held nor pressed. The two
    // failure lines are written on the first frame only.
    for (int i = 0; i < 50; ++i) {
        Frame(in);
        EXPECT_FALSE(in->IsKeyDown(scan::D));
        EXPECT_FALSE(in->IsKeyPressed(scan::D));
    }
    EXPECT_EQ(newLines(before), failing);  // once, not fifty times
    // The mouse is read in the background; with the focus back the keyboard returns.
    hl::MouseButton(0, true);
    Frame(in);
    EXPECT_TRUE(in->IsMouseButtonPressed(0));
    hl::SetFocus(true);
    hl::KeyDown(scan::D);
    for (int i = 0; i < 10; ++i) Frame(in);
    EXPECT_TRUE(in->IsKeyDown(scan::D));
    // expected grows cumulatively because newLines always slices from the same start.
    std::vector<std::string> expected = failing;
    expected.insert(expected.end(), back.begin(), back.end());
    EXPECT_EQ(newLines(before), expected);
    // A second loss of the focus is a new failure, logged again.
    hl::SetFocus(false);
    for (int i = 0; i < 10; ++i) Frame(in);
    expected.insert(expected.end(), failing.begin(), failing.end());
    EXPECT_EQ(newLines(before), expected);
}

// Each fault gives exactly one "Error" box with its text and its own log line. The manager still
// starts: a system failure leaves both devices out, a keyboard step failure leaves only the
// keyboard out, and a mouse step failure leaves only the mouse out.
TEST_F(InputManagerTest, SetUpFailuresShowTheirBoxLogAndLeaveTheDeviceOut) {
    struct Case {
        plat::InputFault fault;
        const char* box;
        const char* log;
        bool keyboardWorks, mouseWorks;
    } cases[] = {
        {plat::InputFault::CreateSystem, "Failed to create main DirectInput object.",
         "CDInputManager- Failed to create main DirectInput object", false, false},
        {plat::InputFault::KeyboardCreate, "Failed to create Keyboard Device.",
         "CDInputManager- Failed to create Keyboard Device", false, true},
        {plat::InputFault::KeyboardSetDataFormat, "Failed to set Keyboard Data Format.",
         "CDInputManager- Failed to set Keyboard Data Format", false, true},
        {plat::InputFault::KeyboardSetCooperativeLevel, "Failed to set Keyboard Cooperative Level.",
         "CDInputManager- Failed to set Keyboard Cooperative Level", false, true},
        {plat::InputFault::KeyboardSetBufferSize, "Failed to set Keyboard Buffered Property.",
         "CDInputManager- Failed to set Keyboard Buffered Property", false, true},
        {plat::InputFault::KeyboardAcquire, "Failed to Acquire Keyboard.",
         "CDInputManager- Failed to Acquire Keyboard", false, true},
        {plat::InputFault::MouseCreate, "Failed to create Mouse Device.",
         "CDInputManager- Failed to create Mouse Device", true, false},
        {plat::InputFault::MouseSetDataFormat, "Failed to set Mouse Data Format.",
         "CDInputManager- Failed to set Mouse Data Format", true, false},
        {plat::InputFault::MouseSetCooperativeLevel, "Failed to set Mouse Cooperative Level.",
         "CDInputManager- Failed to set Mouse Cooperative Level", true, false},
        {plat::InputFault::MouseAcquire, "Failed to Acquire Mouse.", "CDInputManager- Failed to Acquire Mouse",
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        // Each case removes the log, clears the box log and sets only its own fault, so its checks
        // see nothing from earlier cases. It ends with Shutdown and Release so the next Start
        // initialises again.
        std::remove("event.log");
        hl::ClearMessageBoxLog();
        plat::ClearInputFaults();
        plat::SetInputFault(c.fault, true);
        CDInputManager* in = Start();
        ASSERT_EQ(hl::MessageBoxLog().size(), 1u);
        EXPECT_EQ(hl::MessageBoxLog()[0].caption, "Error");
        EXPECT_EQ(hl::MessageBoxLog()[0].text, c.box);
        const std::vector<std::string> lines = LogLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.log), lines.end());

        hl::KeyDown(scan::S);
        hl::MouseButton(0, true);
        hl::MouseMove(5, 5);
        Frame(in);
        EXPECT_EQ(in->IsKeyDown(scan::S), c.keyboardWorks);
        EXPECT_EQ(in->IsMouseButtonPressed(0), c.mouseWorks);
        int x = 0, y = 0;
        in->GetMousePos(&x, &y);
        // With the mouse working, MouseMove(5, 5) at two pixels per unit takes x from 512 to 522.
        EXPECT_EQ(x, c.mouseWorks ? 522 : 512);  // a missing mouse leaves the cursor where it is
        // The key and button are put back up so the next case starts with both released.
        hl::KeyUp(scan::S);
        hl::MouseButton(0, false);

        in->Shutdown();
        CDInputManager::Release();
    }
}

}  // namespace
