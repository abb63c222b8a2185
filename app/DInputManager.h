// Keyboard and mouse for the whole game, read once per frame. Keys are scan
// codes; the cursor is in pixels of the 1024 x 768 back buffer.
#pragma once

#include <cstdint>

#include "app/Singleton.h"
#include "platform/input/Input.h"

struct POINT {
    int32_t x;
    int32_t y;
};

class CDInputManager : public TSingleton<CDInputManager> {
public:
    static constexpr const char* kSourceFile = "DInputManager.cpp";
    // Where this class registers itself with the tracking allocator.
    static const SourcePoint kRegisteredAt;
    static constexpr int kKeyEvents = 20;
    static constexpr int kCursorMaxX = 992;
    static constexpr int kCursorMaxY = 736;

    void Init(plat::Window* window, void* instance, bool bBackgroundMouse);
    void Shutdown();
    void UpdateMouse();
    void UpdateKeyboard();

    bool IsKeyDown(int key) const;
    bool IsKeyPressed(int key) const;
    bool IsMouseButtonPressed(int button) const;
    bool IsMouseButtonReleased(int button) const;
    void GetMousePos(int* x, int* y) const;
    void GetMousePos(POINT* point) const;
    void GetMouseDelta(int* dx, int* dy) const;
    char GetTypedChar() const;

private:
    friend class TSingleton<CDInputManager>;
    CDInputManager();

    void InitKeyboard(plat::Window* window);
    void InitMouse(plat::Window* window, bool bBackgroundMouse);
    void ShutdownKeyboard();
    void ShutdownMouse();
    // A set-up step that failed: box, log line, the device shut down.
    void FailKeyboard(const char* text, const char* logLine);
    void FailMouse(const char* text, const char* logLine);
    void ClearKeyEvents() {
        for (auto& e : m_KeyEvents) e = plat::KeyEventRecord{};
    }

    plat::Window* m_pWindow = nullptr;  // owner of the set-up message boxes
    plat::InputSystem* m_pDI = nullptr;
    plat::InputDevice* m_pKeyboard = nullptr;
    uint8_t m_KeyState[256];
    plat::KeyEventRecord m_KeyEvents[kKeyEvents];
    uint32_t m_nKeyEventCount;
    plat::InputDevice* m_pMouse = nullptr;
    plat::MouseState2 m_MouseState;
    int32_t m_nCursorX;
    int32_t m_nCursorY;
    uint8_t m_bPrevButton0;
    uint8_t m_bPrevButton1;
    // Whether each per-frame read failed last time: its log lines mark changes only.
    bool m_bMouseFailing = false;
    bool m_bKeyboardFailing = false;
    bool m_bKeyEventsFailing = false;
};
