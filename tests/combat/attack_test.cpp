// Attack input: strokes drawn on the grid in the stance, the fixed strikes
// outside it, pending strokes, and what focus and a running action block.
#include "tests/combat/CombatTestSupport.h"

namespace {

using namespace ct;

// Inside each square of the grid (even coordinates: the cursor moves two at a time).
struct Point {
    int x, y;
};
constexpr Point kSquare[10] = {{}, {850, 100}, {512, 100}, {100, 100}, {850, 384}, {512, 384},
                               {100, 384}, {850, 650}, {512, 650}, {100, 650}};

class Attack : public CombatTest {
protected:
    void Step() {
        Frame(1.0 / 60.0);
        m_combat->HandleAttackInput();
    }
    // A stroke with one button from square a to square b, one frame for each
    // end, or (quick) drawn whole before the next frame.
    void Stroke(int button, int a, int b, bool quick = false) {
        MoveCursor(kSquare[a].x, kSquare[a].y);
        hl::MouseButton(button, true);
        if (quick) hl::MouseMove((kSquare[b].x - kSquare[a].x) / 2, (kSquare[b].y - kSquare[a].y) / 2);
        else {
            Step();
            MoveCursor(kSquare[b].x, kSquare[b].y);
        }
        hl::MouseButton(button, false);
        Step();
        if (quick) Step();
    }
};

TEST_F(Attack, StrokesInTheStanceGiveCodeCostAndDuration) {
    struct Case {
        int button, from, to;
        int code;
        float fatigue, duration;
    } cases[] = {
        // Sarn at full health: (level + 3) x 0.2 - 6 x 0.05, plus the penalty after the cost.
        {0, 1, 9, 19, 0.8f, 0.9f + 0.2f * 1 * 0.33f},
        {0, 5, 5, 55, 0.95f, 0.5f + 0.05f * 3 * 0.33f},
        {0, 4, 5, 45, 0.9f, 0.7f + 0.1f * 2 * 0.33f},
        {1, 5, 5, 155, 0.975f, 0.5f + 0.025f * 3 * 0.33f},
        {1, 7, 3, 173, 0.9f, 0.9f + 0.1f * 1 * 0.33f},
    };
    for (const Case& c : cases) for (bool quick : {false, true}) {
        SCOPED_TRACE(quick ? "drawn between two frames" : "one frame for each end");
        p1.Init(1, plat::MatIdentity());
        p1.SetWalking(true);
        Stroke(c.button, c.from, c.to, quick);
        EXPECT_EQ(p1.GetAction(), c.code);
        EXPECT_FLOAT_EQ(p1.GetFatigue(), c.fatigue) << c.code;
        EXPECT_NEAR(p1.GetActionTime(), c.duration, 1e-5) << c.code;
        EXPECT_EQ(m_combat->GetPressSquare(), c.from);
        EXPECT_EQ(m_combat->GetReleaseSquare(), c.to);
        EXPECT_FALSE(m_combat->IsLeftHeld() || m_combat->IsRightHeld());
    }
}

TEST_F(Attack, BothButtonsInOneFrameTheLeftBegins) {
    p1.SetWalking(true);
    MoveCursor(kSquare[2].x, kSquare[2].y);
    hl::MouseButton(0, true);
    hl::MouseButton(1, true);
    Step();
    EXPECT_TRUE(m_combat->IsLeftHeld());
    EXPECT_FALSE(m_combat->IsRightHeld());
    hl::MouseButton(1, false);
    Step();
    EXPECT_EQ(p1.GetAction(), 0);
    hl::MouseButton(0, false);
    Step();
    EXPECT_EQ(p1.GetAction(), 22);
}

TEST_F(Attack, OutsideTheStanceTheFixedStrikes) {
    struct Case {
        int button;  // -1 for the left Ctrl key
        bool ctrlToo;
        int code;
        float fatigue, duration;
    } cases[] = {
        {0, false, ACT_SWING, 0.9f, 1.0f + 0.1f * 2 * 0.33f},
        {0, true, ACT_SWING, 0.9f, 1.0f + 0.1f * 2 * 0.33f},  // a release and Ctrl together: only the swing
        {1, false, ACT_THRUST, 0.95f, 0.5f + 0.05f * 2 * 0.33f},
        {-1, true, ACT_POMMEL, 0.8f, 1.0f + 0.2f * 1 * 0.33f},
    };
    for (const Case& c : cases) {
        p1.Init(1, plat::MatIdentity());
        if (c.button >= 0) {
            hl::MouseButton(c.button, true);
            Step();
            hl::MouseButton(c.button, false);
        }
        if (c.ctrlToo) hl::KeyTap(scan::LControl);
        Step();
        EXPECT_EQ(p1.GetAction(), c.code);
        EXPECT_FLOAT_EQ(p1.GetFatigue(), c.fatigue);
        EXPECT_NEAR(p1.GetActionTime(), c.duration, 1e-5);
        EXPECT_EQ(CPlayer::GetAttackLevel(p1.GetAction()), 0);
    }
}

TEST_F(Attack, NothingStartsOrIsRecordedWithoutFocus) {
    p1.SetWalking(true);
    hl::SetFocus(false);
    Stroke(0, 1, 9);
    EXPECT_EQ(p1.GetAction(), 0);
    EXPECT_FALSE(m_combat->IsLeftHeld());
    p1.SetWalking(false);
    hl::KeyTap(scan::LControl);
    Step();
    EXPECT_EQ(p1.GetAction(), 0);
}

TEST_F(Attack, AReleaseDuringAnActionIsLostAndTheStrokeStaysPending) {
    p1.SetWalking(true);
    p1.SetAction(ACT_HITSTUN);
    Stroke(0, 3, 3);
    EXPECT_EQ(p1.GetAction(), ACT_HITSTUN);
    EXPECT_TRUE(m_combat->IsLeftHeld());
    p1.SetAction(0);
    // The next release starts it from the square stored at the press.
    MoveCursor(kSquare[6].x, kSquare[6].y);
    hl::MouseButton(0, true);
    Step();  // a second press moves the start square
    hl::MouseButton(0, false);
    Step();
    EXPECT_EQ(p1.GetAction(), 66);
}

TEST_F(Attack, StrokesAcrossAStanceChange) {
    // Pressed outside, released inside: nothing.
    hl::MouseButton(0, true);
    Step();
    p1.SetWalking(true);
    hl::MouseButton(0, false);
    Step();
    EXPECT_EQ(p1.GetAction(), 0);
    EXPECT_FALSE(m_combat->IsLeftHeld());

    // Pressed inside, released outside: the out-of-stance swing; the stroke stays pending.
    hl::MouseButton(0, true);
    Step();
    p1.SetWalking(false);
    hl::MouseButton(0, false);
    Step();
    EXPECT_EQ(p1.GetAction(), ACT_SWING);
    EXPECT_TRUE(m_combat->IsLeftHeld());
}

}  // namespace
