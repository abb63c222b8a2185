// Animation playback on a virtual clock: channel priorities, the choice from
// the fighter's state, timed endings, stretching, wrapping and key blending.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "render/Model.h"
#include "render/ModelMgr.h"
#include "tests/model/ModelTestUtil.h"

using testutil::Bytes;
using testutil::ExpectVec;
using testutil::FakeFighter;
using testutil::PutRecord;
using testutil::ScratchDir;
using testutil::SetClock;
using testutil::Track;
using testutil::WriteFile;

namespace {

const char* kDatabase = R"(120
IDLE 0 zero 100 stand 105 standOut
MOVEMENT 101 forward 106 forwardOut
ACTION 1 act 8 stopOut 9 stopIn 10 leftSwing 15 leftAttack 20 rightSwing 115 rightAttack 70 lengthless
ATTACK 50 stab
BODY 60 kick
END)";

class Playback : public ::testing::Test {
protected:
    void SetUp() override {
        testutil::StartClock();
        WriteFile("Visuals/qz.anim.adb", kDatabase);
        WriteFile("bones.x", "xof 0302txt 0032\nFrame arm { }\nFrame leg { }\n");
        Bytes b;
        // A top track moving arm 0..10 along x over the animation, a bottom one on leg.
        auto slide = [&](int slot, int length) {
            PutRecord(b, slot, length,
                      {{"arm", 1, {{0, 0, 0, 0, 0}, {static_cast<float>(length), 10, 0, 0, 0}}, {}, {}},
                       {"leg", 0, {{0, 0, 0, 0, 0}, {static_cast<float>(length), 0, 10, 0, 0}}, {}, {}}});
        };
        for (int slot : {1, 10, 15, 20, 60, 100, 101, 105}) slide(slot, slot == 100 || slot == 101 ? 5000 : 1000);
        slide(70, 0);
        PutRecord(b, 3, 200,
                  {{"arm", 1, {{0, 0, 0, 0, 0}, {200, 4, 0, 0, 0}}, {{0, 1, 1, 1, 0}, {100, 2, 2, 2, 0}},
                    {{0, 0, 0, std::sin(0.5f), std::cos(0.5f)}}},
                   {"leg", 0, {{0, 9, 9, 9, 0}}, {}, {}},
                   {"ghost", 1, {{0, 1, 1, 1, 0}}, {}, {}}});
        WriteFile("bones.ml2", b.b);
        model = std::make_unique<CModel>();
        ASSERT_TRUE(CModelMgr::GetInstance()->LoadXFile(model.get(), "bones.x", nullptr));
        model->LoadKeyTracks("bones.ml2");
        model->BindTracks();
        arm = model->FindFrame("arm");
        leg = model->FindFrame("leg");
    }
    float ArmX() const { return arm->TransformationMatrix._41; }
    float LegY() const { return leg->TransformationMatrix._42; }

    ScratchDir dir;
    std::unique_ptr<CModel> model;
    FrameRecord* arm = nullptr;
    FrameRecord* leg = nullptr;
    FakeFighter fighter;
};

TEST_F(Playback, ChannelPriorityRules) {
    testutil::FighterScope scope(&fighter, model.get());
    struct Step {
        const char* what;
        int index;
        float duration;
        AnimChannel top, bottom;  // expected afterwards (times checked as given)
        int cleared;
    } steps[] = {
        {"movement takes both halves", 101, 0, {101, 1, 2, 0}, {101, 2, 2, 0}, 0},
        {"idle is below movement", 100, 0, {101, 1, 2, 0}, {101, 2, 2, 0}, 0},
        {"running animation is not restarted", 101, 0, {101, 1, 2, 0}, {101, 2, 2, 0}, 0},
        {"timed top without duration ignored", 1, 0, {101, 1, 2, 0}, {101, 2, 2, 0}, 0},
        {"negative index ignored", -4, 1, {101, 1, 2, 0}, {101, 2, 2, 0}, 0},
        {"negative duration ignored", 1, -1, {101, 1, 2, 0}, {101, 2, 2, 0}, 0},
        {"unnamed entry clears the action", 30, 1, {101, 1, 2, 0}, {101, 2, 2, 0}, 1},
        {"index past the database clears too", 500, 1, {101, 1, 2, 0}, {101, 2, 2, 0}, 2},
        {"action takes the top only", 1, 0.5f, {1, 2, 3, 3.5f}, {101, 2, 2, 0}, 2},
        {"body never takes the top", 60, 0.5f, {1, 2, 3, 3.5f}, {60, 3, 3, 3.5f}, 2},
        {"attack above action on top; bottom -1 never", 50, 1, {50, 3, 3, 4}, {60, 3, 3, 3.5f}, 2},
    };
    SetClock(2.0);
    model->PlayAnimation(0, 101, 0);
    SetClock(3.0);
    for (const auto& s : steps) {
        model->PlayAnimation(0, s.index, s.duration);
        EXPECT_EQ(model->m_Top.nIndex, s.top.nIndex) << s.what;
        EXPECT_EQ(model->m_Top.nPriority, s.top.nPriority) << s.what;
        EXPECT_FLOAT_EQ(model->m_Top.fStart, s.top.fStart) << s.what;
        EXPECT_FLOAT_EQ(model->m_Top.fEnd, s.top.fEnd) << s.what;
        EXPECT_EQ(model->m_Bottom.nIndex, s.bottom.nIndex) << s.what;
        EXPECT_EQ(model->m_Bottom.nPriority, s.bottom.nPriority) << s.what;
        EXPECT_FLOAT_EQ(model->m_Bottom.fStart, s.bottom.fStart) << s.what;
        EXPECT_EQ(fighter.cleared, s.cleared) << s.what;
    }
}

TEST_F(Playback, TimedActionStretchesAndEnds) {
    testutil::FighterScope scope(&fighter, model.get());
    // Walking first: the bottom half keeps the walk (priority 2 over the action's 1).
    SetClock(9.0);
    fighter.movement = 1;
    model->UpdateAnimation(0);
    fighter.movement = 0;
    SetClock(10.0);
    fighter.action = 1;
    fighter.actionTime = 0.5f;
    model->UpdateAnimation(0);
    EXPECT_EQ(model->m_Top.nIndex, 1);
    EXPECT_FLOAT_EQ(model->m_Top.fEnd, 10.5f);
    EXPECT_EQ(model->m_Bottom.nIndex, 101);

    // Half the duration is half the length; the open-ended bottom half gets
    // seconds as ticks and stays near its first key.
    fighter.actionTime = 3.0f;  // read once: the end does not move
    SetClock(10.25);
    model->UpdateAnimation(0);
    EXPECT_NEAR(ArmX(), 5.0f, 1e-3f);
    EXPECT_NEAR(LegY(), 0.25f * 10.0f / 5000.0f, 1e-5f);
    EXPECT_EQ(fighter.cleared, 0);

    // The first frame at the end clears the action and chooses again.
    SetClock(10.5);
    model->UpdateAnimation(0);
    EXPECT_EQ(fighter.cleared, 1);
    EXPECT_EQ(model->m_Top.nIndex, 100);  // standing in the stance
    EXPECT_EQ(model->m_Top.nPriority, 0);
    EXPECT_EQ(model->m_Bottom.nPriority, 0);
}

// An action taken while the quarter-second stop after a run
// holds the top channel starts when the stop ends instead of ending with it.
TEST_F(Playback, AnActionTakenDuringAStopStartsWhenTheStopEnds) {
    testutil::FighterScope scope(&fighter, model.get());
    struct Case {
        int movement, stop, action, wantTop;
    } cases[] = {{0, 9, 15, 10}, {5, 8, 1, 1}, {0, 9, 115, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        fighter.action = 0;
        fighter.cleared = 0;
        fighter.movement = 1;
        model->m_Top = model->m_Bottom = {0, 0, 0, 0};
        SetClock(1.0);
        model->UpdateAnimation(0);
        fighter.movement = c.movement;
        model->UpdateAnimation(0);
        ASSERT_EQ(model->m_Top.nIndex, c.stop);
        fighter.action = c.action;
        fighter.actionTime = 0.5f;
        SetClock(1.1);
        model->UpdateAnimation(0);
        EXPECT_EQ(model->m_Top.nIndex, c.stop);
        SetClock(1.25);
        model->UpdateAnimation(0);
        EXPECT_EQ(fighter.cleared, 0);
        EXPECT_EQ(model->m_Top.nIndex, c.wantTop);
        EXPECT_FLOAT_EQ(model->m_Top.fEnd, 1.75f);
    }
}

TEST_F(Playback, ChoiceFromTheFightersState) {
    testutil::FighterScope scope(&fighter, model.get());
    struct Case {
        const char* what;
        int action, movement;
        AnimChannel before;
        int wantTop;
        float wantEnd;
    } cases[] = {
        {"left attack then swing 10 takes the top", 15, 0, {0, 0, 0, 0}, 10, 1.5f},
        {"right attack then swing 20", 115, 0, {0, 0, 0, 0}, 20, 1.5f},
        {"plain action", 1, 0, {0, 0, 0, 0}, 1, 1.5f},
        {"moving in the stance", 0, 1, {0, 0, 0, 0}, 101, 0},
        {"stop in the stance", 0, 0, {101, 1, 0, 0}, 9, 1.25f},
        {"stop outside the stance", 0, 5, {101, 1, 0, 0}, 8, 1.25f},
        {"standing outside the stance", 0, 5, {0, 0, 0, 0}, 105, 0},
        {"nothing while timed", 1, 0, {50, 3, 0, 0}, 50, 0},
    };
    for (const auto& c : cases) {
        SetClock(1.0);
        model->m_Top = c.before;
        model->m_Bottom = {0, 0, 0, 0};
        fighter.action = c.action;
        fighter.actionTime = 0.5f;
        fighter.movement = c.movement;
        model->ChooseAnimation(0);
        EXPECT_EQ(model->m_Top.nIndex, c.wantTop) << c.what;
        EXPECT_FLOAT_EQ(model->m_Top.fEnd, c.wantEnd) << c.what;
    }
    // Without a fighter nothing is requested.
    testutil::FighterScope none(nullptr, model.get());
    model->m_Top = {0, 0, 0, 0};
    model->ChooseAnimation(0);
    EXPECT_EQ(model->m_Top.nIndex, 0);
}

TEST_F(Playback, OpenEndedLoopsAtTheTickRate) {
    testutil::FighterScope scope(&fighter, model.get());
    struct Case {
        int movement;
        double at;
        float armX;  // 10 * ticks / 5000
    } cases[] = {
        {1, 0.5, 5.0f},   // 2500 ticks of 5000 at 5000 a second
        {1, 1.2, 2.0f},   // 6000 wraps to 1000
        {0, 1.2, 6.0f},   // 100 plays at half rate: 3000 ticks
        {5, 2.2, 10.0f},  // 105 at half rate: 5500 wraps... slot 105 is 1000 long: 5500 % 1000 = 500
    };
    for (const auto& c : cases) {
        model->m_Top = model->m_Bottom = {0, 0, 0, 0};
        SetClock(0.0);
        fighter.movement = c.movement;
        model->UpdateAnimation(0);
        SetClock(c.at);
        model->UpdateAnimation(0);
        const float want = c.movement == 5 ? 5.0f : c.armX;
        EXPECT_NEAR(ArmX(), want, 1e-3f) << "movement " << c.movement << " at " << c.at;
    }
}

TEST_F(Playback, EvaluationWrapsBlendsAndSkipsWhatItMust) {
    // Open-ended channels: t is ticks.
    model->m_Top = model->m_Bottom = {0, 0, 0, 0};
    struct Wrap {
        float t, armX;
    } wraps[] = {{1000, 10}, {1000.5f, 0}, {1500.75f, 5}, {-1, -99}};
    for (const auto& w : wraps) {
        arm->TransformationMatrix._41 = -99;
        model->EvaluateAnimation(1, w.t, 1);
        EXPECT_NEAR(ArmX(), w.armX, 1e-3f) << "t " << w.t;
    }

    // Scale, rotation (stored inverted), position blended per list: S * R * T.
    model->EvaluateAnimation(3, 50, 1);
    const Mat4 want = plat::MatScaling(1.5f, 1.5f, 1.5f) *
                      plat::MatRotationQuat(plat::QuatInverse({0, 0, std::sin(0.5f), std::cos(0.5f)})) *
                      plat::MatTranslation(1, 0, 0);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(arm->TransformationMatrix.data()[i], want.data()[i], 1e-5f) << i;
    // The bottom track of the slot was not touched by the top half.
    EXPECT_NE(leg->TransformationMatrix._41, 9.0f);
    model->EvaluateAnimation(3, 50, 0);
    ExpectVec(leg->TransformationMatrix.Row(3), {9, 9, 9}, "one key holds");

    // Slots out of range or empty, and a slot of length 0, do nothing harmful.
    arm->TransformationMatrix = plat::MatIdentity();
    model->EvaluateAnimation(-1, 10, 1);
    model->EvaluateAnimation(200, 10, 1);
    model->EvaluateAnimation(4, 10, 1);
    EXPECT_EQ(arm->TransformationMatrix, plat::MatIdentity());
    model->EvaluateAnimation(70, 123.0f, 1);
    EXPECT_FLOAT_EQ(ArmX(), 0.0f);  // length 0: the first tick
    model->EvaluateAnimation(1, std::nanf(""), 1);
    EXPECT_FLOAT_EQ(ArmX(), 0.0f);

    // A timed bottom under an open-ended top has no span to stretch over.
    model->m_Top = {101, 1, 5.0f, 0.0f};
    model->m_Bottom = {60, 3, 5.0f, 5.5f};
    model->EvaluateAnimation(60, 0.25f, 0);
    EXPECT_FLOAT_EQ(LegY(), 0.0f);
}

}  // namespace
