// The game's six replicated classes: each is its generated base plus the
// members the game keeps beside the datasets.
#pragma once

#include "app/Globals.h"
#include "net/NetCrateDDL.h"
#include "net/NetEventDDL.h"
#include "net/NetHealthDDL.h"
#include "net/NetMessageDDL.h"
#include "net/NetObjectDDL.h"
#include "net/NetStatesDDL.h"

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
    ~NetObject() override;
    // A new character choice: the states and the location start over.
    void Init(int32_t character);
    // Battle start, on this station's object: both fighters.
    void CreatePlayers();
    // Battle frame, last network step: this station's fighter's location out.
    void SendLocation();
    // Battle frame, after the exchange: the other station's location applied.
    void ApplyRemote();

    CPlayer* m_pPlayer = nullptr;  // this station's fighter from battle start to battle end
};

// One simulated item of the battle; the host owns up to twenty.
class NetCrate : public NetCrateDDL {
public:
    ~NetCrate() override;
    // Host: makes the crate's item at the given place and fills dsMat.
    void CreateItem(int32_t type, const float position[3], const float angles[3]);
    void DeleteItem();
    // dsMat = the item's world matrix.
    void UpdateDataset();
    CItem* GetItem() const { return m_pItem; }
    // The matrix to draw: dsMat, or the last finite one when the received
    // values are not all finite (none yet: false). received: whether dsMat
    // itself was usable.
    bool GetDrawMatrix(Mat4* out, bool* received = nullptr);

    CItem* m_pItem = nullptr;  // the item, set when the crate is made

private:
    Mat4 m_matLastGood;
    bool m_bHasGood = false;
};

// The effect event slots; each station makes one per battle, deleted at its end.
class NetEvent : public NetEventDDL {};

// A station's fighter state during a battle.
class NetStates : public NetStatesDDL {};
