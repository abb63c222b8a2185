// The battle's overlay: this station's fighter as a body figure whose parts
// fade with their health, its fatigue bar, the other fighter's figure in the
// combat camera, the attack-grid and controls overlays and the end banner.
#pragma once

#include <cstdint>

#include "app/Singleton.h"

class CPlayer;

class CHud : public TSingleton<CHud> {
public:
    static constexpr const char* kSourceFile = "Hud.cpp";
    static const SourcePoint kRegisteredAt;
    // A body-part set: the red outline, six blue parts, six yellow parts.
    static constexpr int kFigureImages = 13;

    virtual ~CHud() = default;

    void LoadImages();
    void FreeImages();
    void RenderPlayer();
    void RenderOpponent();

    void SetShowGrid(bool show) { m_bShowGrid = show; }
    bool GetShowGrid() const { return m_bShowGrid; }
    void SetShowControls(bool show) { m_bShowControls = show; }
    bool GetShowControls() const { return m_bShowControls; }

    // Figure slots: red, then blue and yellow of torso, left arm, right arm,
    // left leg, right leg, head.
    static constexpr int kRed = 0, kBlue = 1, kYellow = 7;
    static constexpr int kTorso = 0, kLeftArm = 1, kRightArm = 2, kLeftLeg = 3, kRightLeg = 4, kHead = 5;

private:
    friend class TSingleton<CHud>;
    CHud() = default;

    // Loads a character's set into figure; false (figure untouched) for a
    // character without one.
    static bool LoadFigure(int character, int8_t* figure);
    // The red outline and the six parts at (x0, y0) by the fighter's health;
    // a character without a set draws nothing.
    void DrawFigure(const CPlayer* fighter, const int8_t* figure, int x0, int y0);

    int8_t m_nOutlineBottom = -1;
    int8_t m_nControls = -1;
    int8_t m_nOutlineTop = -1;
    int8_t m_nColorBar = -1;
    int8_t m_nCombatGrid = -1;
    int8_t m_nWin = -1;
    int8_t m_nLose = -1;
    int8_t m_Local[kFigureImages] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int8_t m_Opponent[kFigureImages] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    bool m_bShowGrid = false;
    bool m_bShowControls = false;
    // The character each figure was loaded for (0 none).
    int m_nLocalCharacter = 0;
    int m_nOpponentCharacter = 0;
};
