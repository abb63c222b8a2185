// The camera's turns and moves, each mode's step, and the manager's mode
// switches, on the headless backend's keys, mouse and clock.
#include <gtest/gtest.h>

#include <cmath>

#include "app/DInputManager.h"
#include "platform/os/Headless.h"
#include "platform/os/Os.h"
#include "render/CameraManager.h"
#include "render/Model.h"
#include "render/ModelMgr.h"
#include "tests/model/ModelTestUtil.h"

using testutil::ExpectVec;
using testutil::FakeFighter;

namespace {

constexpr float kPi = plat::kPi;

Vec3 Angles(const CCamera& c) {
    Vec3 a;
    c.GetAngles(&a);
    return a;
}

TEST(Camera, ConstructionAndTurns) {
    CCamera c;
    ExpectVec(c.m_vPosition, {4, 5, 15}, "position");
    EXPECT_FLOAT_EQ(Angles(c).y, 3.15f);
    EXPECT_FLOAT_EQ(Angles(c).x, 0.25f);

    // Each turn replaces two axes and wraps its angle into [0, 2 pi).
    struct Case {
        const char* what;
        void (CCamera::*turn)(float);
        float a;
        Vec3 right, up, look;  // starting from the world axes
        int angle;
        float wantAngle;
    } cases[] = {
        // Yaw and Pitch turn by the negated angle (J turns left, L right).
        {"yaw left", &CCamera::Yaw, kPi / 2, {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, 1, kPi / 2},
        {"yaw right wraps", &CCamera::Yaw, -kPi / 2, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}, 1, 1.5f * kPi},
        {"pitch up", &CCamera::Pitch, kPi / 2, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}, 0, kPi / 2},
        {"roll", &CCamera::Roll, kPi / 2, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, 2, kPi / 2},
    };
    for (const auto& k : cases) {
        CCamera cam;
        cam.ResetAxes();
        cam.ResetAngles();
        (cam.*k.turn)(k.a);
        ExpectVec(cam.m_vRight, k.right, std::string(k.what) + " right");
        ExpectVec(cam.m_vUp, k.up, std::string(k.what) + " up");
        ExpectVec(cam.m_vLook, k.look, std::string(k.what) + " look");
        EXPECT_NEAR((&cam.m_vAngles.x)[k.angle], k.wantAngle, 1e-5f) << k.what;
    }

    // Moves along the axes; WalkXZ stays level and stops when looking straight down.
    CCamera m;
    m.ResetAxes();
    m.ResetAngles();
    m.MouseLook(0.5f, 0.0f);
    m.Fly(2);
    ExpectVec(m.m_vPosition, {0, -2 * std::sin(0.5f), 2 * std::cos(0.5f)}, "fly");
    m.SetPosition(0, 0, 0);
    m.WalkXZ(3);
    ExpectVec(m.m_vPosition, {0, 0, 3}, "walk level");
    m.Strafe(-1);
    ExpectVec(m.m_vPosition, {-1, 0, 3}, "strafe");
    m.ResetAxes();
    m.m_vLook = {0, -1, 0};
    m.WalkXZ(5);
    ExpectVec(m.m_vPosition, {0, 0, 0}, "vertical look walks nowhere");

    Mat4 mat;
    m.SetPosition(1, 2, 3);
    m.GetMatrix(&mat);
    ExpectVec(mat.Row(3), {1, 2, 3}, "matrix position row");
    EXPECT_FLOAT_EQ(mat._44, 1.0f);
    Vec3 at;
    m.GetLookAtPoint(&at);
    ExpectVec(at, {1, 1, 3}, "look-at point");
}

TEST(Camera, MouseLookClampsPitch) {
    CCamera c;
    c.ResetAxes();
    c.ResetAngles();
    c.MouseLook(-1000 * 0.005f, 0);
    EXPECT_FLOAT_EQ(c.m_vAngles.x, -(plat::kHalfPi - 0.0001f));
    EXPECT_GT(c.m_vLook.y, 0.99f);  // straight up, not flipped
    EXPECT_GT(c.m_vLook.z, 0.0f);
    c.MouseLook(0, 2.0f * kPi + 0.5f);
    EXPECT_NEAR(c.m_vAngles.y, 0.5f, 1e-5f);
    // A pitch that free flight wrapped to just below 2 pi clamps to looking down.
    c.m_vAngles.x = plat::kTwoPi - 0.01f;
    c.MouseLook(0, 0);
    EXPECT_FLOAT_EQ(c.m_vAngles.x, plat::kHalfPi - 0.0001f);
    EXPECT_LT(c.m_vLook.y, -0.99f);
}

TEST(Camera, TurnTowardHasADeadZone) {
    struct Case {
        const char* what;
        Vec3 target;
        float wantYaw, wantPitch;
    } cases[] = {
        {"straight ahead: no turn", {0, 0, 10}, 0, 0},
        {"inside the dead zone", {0.1f, 0, 10}, 0, 0},
        {"90 degrees right: one radian", {10, 0, 0}, 1, 0},
        {"below: pitch down by the sine", {0, -10, 10}, 0, std::sqrt(0.5f)},
        {"eye at the target: no turn", {0, 0, 0}, 0, 0},
    };
    for (const auto& k : cases) {
        CCamera c;
        c.ResetAxes();
        c.ResetAngles();
        c.TurnToward(0.02f, k.target);
        EXPECT_NEAR(c.m_vAngles.y, k.wantYaw, 1e-5f) << k.what;
        EXPECT_NEAR(c.m_vAngles.x, k.wantPitch, 1e-5f) << k.what;
    }
}

TEST(Camera, OrbitCirclesTheTarget) {
    CCamera c;
    c.ResetAxes();
    c.ResetAngles();
    const Vec3 target(1, 2, 3);
    for (int i = 0; i < 3; ++i) {
        c.Orbit(target, 0.01f, 2.5f);
        const float yaw = 0.01f * (i + 1);
        // Yaw turns the look toward -x, and the camera stands 2.5 behind along it.
        ExpectVec(c.m_vPosition, target + Vec3(std::sin(yaw), 0, -std::cos(yaw)) * 2.5f, "orbit step");
        EXPECT_NEAR(plat::Length(target - c.m_vPosition), 2.5f, 1e-5f);
    }
}

// Keys, mouse and the frame clock on the headless backend.
class CameraModes : public ::testing::Test {
protected:
    void SetUp() override {
        plat::headless::Reset();
        ASSERT_TRUE(plat::OsStartup(plat::OsBackendKind::Headless));
        plat::RegisterWindowClass("camera test", [](plat::Window*, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; });
        window = plat::CreateAppWindow("camera test", "camera", 1024, 768);
        CDInputManager::GetInstance()->Init(window, nullptr, false);
        testutil::StartClock();
        CCameraManager::Release();
        mgr = CCameraManager::GetInstance();
    }
    void TearDown() override {
        CCameraManager::Release();
        CDInputManager::GetInstance()->Shutdown();
        CDInputManager::Release();
        if (window) plat::DestroyAppWindow(window);
        plat::OsShutdown();
    }
    void Frame(double dt = 0.0) {
        plat::headless::AdvanceCounter(dt);
        CTimeManager::GetInstance()->Update();
        CDInputManager::GetInstance()->UpdateKeyboard();
        CDInputManager::GetInstance()->UpdateMouse();
        mgr->Update(nullptr);
    }
    plat::Window* window = nullptr;
    CCameraManager* mgr = nullptr;
};

TEST_F(CameraModes, CTogglesFreeFlightAndFlyKeysUseTheFrameTime) {
    FakeFighter local;
    local.position = {3, 0, 4};
    testutil::FighterScope scope(&local, nullptr);
    mgr->SetMode(2);
    const Vec3 look = mgr->GetCamera().m_vLook;
    plat::headless::KeyTap(0x2E);
    Frame();
    EXPECT_EQ(mgr->GetMode(), 0);
    ExpectVec(mgr->GetCamera().m_vPosition, {3, 2, 4}, "free flight from the head point");
    ExpectVec(mgr->GetCamera().m_vLook, look, "orientation kept");

    // Up and Down together: no motion; Up alone: 20 units a second.
    plat::headless::KeyDown(0xC8);
    plat::headless::KeyDown(0xD0);
    Frame(0.5);
    ExpectVec(mgr->GetCamera().m_vPosition, {3, 2, 4}, "both arrows");
    plat::headless::KeyUp(0xD0);
    Frame(0.5);
    ExpectVec(mgr->GetCamera().m_vPosition, Vec3(3, 2, 4) + look * 10.0f, "up arrow");
    plat::headless::KeyUp(0xC8);

    plat::headless::KeyTap(0x2E);
    Frame();
    EXPECT_EQ(mgr->GetMode(), 1);  // back to Freelook, not Combat
}

TEST_F(CameraModes, FreelookFollowsTheMouse) {
    mgr->SetMode(1);
    CCamera& c = mgr->GetCamera();
    c.ResetAngles();
    plat::headless::MouseMove(100, -1000);
    Frame();
    EXPECT_NEAR(c.m_vAngles.y, 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(c.m_vAngles.x, -(plat::kHalfPi - 0.0001f));
}

TEST_F(CameraModes, VictoryOrbitsTheLocalHeadOrTheOrigin) {
    mgr->SetMode(3);
    ExpectVec(mgr->GetCamera().m_vLook, {0, 0, 1}, "reset axes");
    Frame();
    ExpectVec(mgr->GetCamera().m_vPosition, Vec3(std::sin(0.01f), 0, -std::cos(0.01f)) * 2.5f,
              "no local model: around the origin");

    // With a model: the head1 bone 0.3 higher than the head point, moved by the fighter.
    testutil::ScratchDir dir;
    testutil::WriteFile("head.x", "xof 0302txt 0032\nFrame head1 { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, "
                                  "0,0,1,0, 0,1.8,0,1;; } }\n");
    CModel model;
    ASSERT_TRUE(CModelMgr::GetInstance()->LoadXFile(&model, "head.x", nullptr));
    model.UpdateFrameMatrices();
    FakeFighter local, other;
    local.world = plat::MatTranslation(10, 0, 0);
    other.world = plat::MatTranslation(0, 0, 20);
    testutil::FighterScope scope(&local, &model, &other, &model);
    ExpectVec(FighterHeadPoint(0), {10, 1.5f, 0}, "local head point");
    ExpectVec(FighterHeadPoint(1), {0, 1.5f, 20}, "other head point");
    mgr->SetMode(3);
    Frame();
    ExpectVec(mgr->GetCamera().m_vPosition,
              Vec3(10, 1.5f, 0) + Vec3(std::sin(0.01f), 0, -std::cos(0.01f)) * 2.5f, "around the local head");

    // Combat: the view centres the opponent's head point whatever the turn.
    mgr->SetMode(2);
    CCamera& c = mgr->GetCamera();
    c.ResetAxes();
    c.ResetAngles();
    c.SetPosition(0, 1.5f, 0);
    Mat4 view;
    ASSERT_TRUE(c.Step(2, &view));
    ExpectVec(plat::TransformCoord({0, 1.5f, 20}, view), {0, 0, 20}, "opponent at the centre");
    EXPECT_FALSE(c.Step(7, &view));
}

}  // namespace

// Each fly key alone for half a second, from the origin with the axes and
// angles reset: 20 units a second along look or right, half a radian a
// second about one axis (angles wrap into [0, 2 pi)).
TEST_F(CameraModes, EveryFlyKeyMovesOrTurnsItsOwnWay) {
    constexpr float kBack = 2 * kPi - 0.25f;
    struct Case {
        const char* key;
        uint8_t code;
        Vec3 position, angles;
    } cases[] = {
        {"Up", 0xC8, {0, 0, 10}, {0, 0, 0}},     {"Down", 0xD0, {0, 0, -10}, {0, 0, 0}},
        {"Right", 0xCD, {10, 0, 0}, {0, 0, 0}},  {"Left", 0xCB, {-10, 0, 0}, {0, 0, 0}},
        {"I", 0x17, {0, 0, 0}, {kBack, 0, 0}},   {"K", 0x25, {0, 0, 0}, {0.25f, 0, 0}},
        {"L", 0x26, {0, 0, 0}, {0, kBack, 0}},   {"J", 0x24, {0, 0, 0}, {0, 0.25f, 0}},
        {"O", 0x18, {0, 0, 0}, {0, 0, 0.25f}},   {"U", 0x16, {0, 0, 0}, {0, 0, kBack}},
    };
    mgr->SetMode(0);
    CCamera& c = mgr->GetCamera();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.key);
        c.ResetAxes();
        c.ResetAngles();
        c.SetPosition(0, 0, 0);
        plat::headless::KeyDown(k.code);
        Frame(0.5);
        plat::headless::KeyUp(k.code);
        Frame();
        ExpectVec(c.m_vPosition, k.position, "position");
        ExpectVec(Angles(c), k.angles, "angles");
    }
}
