// Replicated class NetStates: its generated base with the datasets in memory
// order and its class descriptor.
#pragma once

#include "net/DDLFamily.h"

class NetStates;

class NetStatesDDL : public TGenerated<NetStatesDDL, NetStates> {
public:
    States dsLocal;

    static const FamilyInfo kFamily;
};

using NetStatesDOClass = TFamilyClass<NetStates>;
