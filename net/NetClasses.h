// The game's six replicated classes: each is its generated base plus the
// members the game keeps beside the datasets.
#pragma once

#include "NetCrateDDL.h"
#include "NetEventDDL.h"
#include "NetHealthDDL.h"
#include "NetMessageDDL.h"
#include "NetObjectDDL.h"
#include "NetStatesDDL.h"

class CPlayer;
class CItem;

// A station's ready flag and chat line; each station owns one.
class NetMessage : public NetMessageDDL {
public:
    NetMessage();
};

// Health of both fighters; the host owns it during a battle.
class NetHealth : public NetHealthDDL {
public:
    NetHealth();
};

// A station's fighter location and chosen character; each station owns one.
class NetObject : public NetObjectDDL {
public:
    CPlayer* m_pPlayer = nullptr;  // the fighter, set at battle start
};

// One simulated item of the battle; the host owns up to twenty.
class NetCrate : public NetCrateDDL {
public:
    CItem* m_pItem = nullptr;  // the item, set when the crate is made
};

// The effect event slots; the host adds one per battle.
class NetEvent : public NetEventDDL {};

// A station's fighter state during a battle.
class NetStates : public NetStatesDDL {};
