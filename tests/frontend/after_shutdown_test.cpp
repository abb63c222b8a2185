// Only start-up creates managers: a caller left over after the stop sequence
// finds every manager gone and does not bring one back.
#include <functional>

#include <gtest/gtest.h>

#include "app/DInputManager.h"
#include "app/ModuleMgr.h"
#include "app/TimeManager.h"
#include "frontend/MenuMgr.h"
#include "frontend/ProfileIO.h"
#include "render/Bitmap.h"
#include "render/Camera.h"
#include "render/CameraManager.h"
#include "render/Direct3D.h"
#include "render/Model.h"
#include "render/ParticleManager.h"
#include "tests/support/Station.h"

namespace {

// Builds one name, each with a leading space, for every manager whose Exists() reports true, so an
// empty string means none is alive and a failure message names exactly which came back; for
// example, if only the renderer and the module manager exist, the result is " renderer module
// manager".
std::string Revived() {
    std::string names;
    if (CTimeManager::Exists()) names += " frame clock";
    if (CDInputManager::Exists()) names += " input manager";
    if (CDirect3D::Exists()) names += " renderer";
    if (CBitmapMgr::Exists()) names += " image manager";
    if (CProfileIO::Exists()) names += " profile list";
    if (CParticleManager::Exists()) names += " particle manager";
    if (CModuleMgr::Exists()) names += " module manager";
    return names;
}

}  // namespace

TEST(AfterShutdown, LeftoverCallersReviveNoManager) {
    harness::Station station;
    ASSERT_TRUE(station.Started());
    station.Pass();
    station.Stop();
    // The empty baseline is taken after Stop and before any leftover caller runs, so any name seen
    // later was revived by a case and not left over from the stop sequence.
    ASSERT_EQ(Revived(), "");

    struct Case {
        const char* caller;
        std::function<void()> call;
    };
    // Each case runs in the same process after Stop, in this order, and is checked against all
    // seven managers listed in Revived; the cases that obtain their own singleton through
    // GetInstance release it before the check.
    const Case cases[] = {
        {"camera fly keys", [] { Mat4 view; CCamera().Step(0, &view); }},
        {"camera mouse look", [] { Mat4 view; CCamera().Step(1, &view); }},
        {"model clock", [] { CModel model; }},
        {"camera manager keys", [] {
             CCameraManager::GetInstance()->Update(nullptr);
             CCameraManager::Release();
         }},
        {"menu screens", [] {
             CMenuMgr* menus = CMenuMgr::GetInstance();
             menus->LoadImages();
             menus->Splash();
             menus->MainMenu();
             menus->Lobby();
             menus->Credits();
             menus->ErrorScreen();
             menus->DrawBattleShutdown(0);
             menus->DrawCursor();
             menus->FreeImages();
             CMenuMgr::Release();
         }},
        {"particle manager", [] {
             CParticleManager::GetInstance()->Init();
             CParticleManager::Release();
         }},
    };
    // A manager revived by one case can still be alive when later cases are checked, so the first
    // caller named in a failure is the one to look at.
    for (const Case& c : cases) {
        c.call();
        EXPECT_EQ(Revived(), "") << c.caller;
    }
}
