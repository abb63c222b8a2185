/*
 * Holds the battle's camera mode and its one camera. Each Update lets the kKeyC key toggle: mode 0
 * goes to mode 1, and any other mode goes to 0. The camera is then stepped in the current mode.
 */
#include "render/CameraManager.h"

#include "app/DInputManager.h"
#include "render/FighterView.h"

const SourcePoint CCameraManager::kRegisteredAt = KRV_HERE;

namespace {
constexpr int kKeyC = 0x2E;
}

void CCameraManager::SetMode(int mode) {
    m_nMode = mode;
    if (mode == 0) {
        // Free flight starts at the local fighter's head, looking as before.
        if (IFighterView* f = LookupFighter(0).fighter) {
            const Vec3 p = f->GetPosition() + Vec3(0.0f, 2.0f, 0.0f);
            m_Camera.SetPosition(p.x, p.y, p.z);
        }
    } else if (mode == 3) {
        // Mode 3's Orbit then starts from a zero position and unturned axes.
        m_Camera.ResetAxes();
        m_Camera.ResetAngles();
    }
}

void CCameraManager::Update(CDirect3D* renderer) {
    CDInputManager* in = CDInputManager::Get();
    if (in && in->IsKeyPressed(kKeyC)) SetMode(m_nMode != 0 ? 0 : 1);
    m_Camera.Update(renderer, m_nMode);
}
