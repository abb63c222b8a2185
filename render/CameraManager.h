// The camera mode and the one camera of the battle.
#pragma once

#include "Camera.h"
#include "Singleton.h"

class CCameraManager : public TSingleton<CCameraManager> {
public:
    static constexpr const char* kSourceFile = "CameraManager";

    void SetMode(int mode);
    int GetMode() const { return m_nMode; }
    CCamera& GetCamera() { return m_Camera; }
    void Update(CDirect3D* renderer);

private:
    friend class TSingleton<CCameraManager>;
    CCameraManager() = default;

    int m_nMode = 0;
    CCamera m_Camera;
};
