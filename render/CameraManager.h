// The camera mode and the one camera of the battle.
#pragma once

#include "app/Singleton.h"
#include "render/Camera.h"

class CCameraManager : public TSingleton<CCameraManager> {
public:
    static constexpr const char* kSourceFile = "CameraManager.cpp";
    // Where this class registers itself with the tracking allocator.
    static const SourcePoint kRegisteredAt;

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
