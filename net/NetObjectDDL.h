// Replicated class NetObject: its generated base with the datasets in memory
// order and its class descriptor.
#pragma once

#include "net/DDLFamily.h"

class NetObject;

class NetObjectDDL : public TGenerated<NetObjectDDL, NetObject> {
public:
    Loc dsLoc;
    States dsStates;

    static const FamilyInfo kFamily;
};

using NetObjectDOClass = TFamilyClass<NetObject>;
