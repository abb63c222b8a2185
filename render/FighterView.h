// What the model animation and the camera read from the two fighters:
// fighter 0 is this station's, fighter 1 the other station's. The fighter
// class implements IFighterView; the game installs the lookup that pairs each
// fighter with its model. Until then no fighter exists.
#pragma once

#include "app/Globals.h"

class CModel;

class IFighterView {
public:
    virtual ~IFighterView() = default;
    virtual int GetAction() = 0;
    virtual float GetActionTime() = 0;
    virtual int GetMovement() = 0;
    virtual void SetAction(int action) = 0;
    virtual Vec3 GetPosition() = 0;
    virtual Mat4 GetWorldMatrix() = 0;
};

struct FighterRef {
    IFighterView* fighter = nullptr;
    CModel* model = nullptr;
};

using FighterLookup = FighterRef (*)(int index);
// Null restores the lookup that finds no fighter.
void SetFighterLookup(FighterLookup lookup);
FighterRef LookupFighter(int index);
