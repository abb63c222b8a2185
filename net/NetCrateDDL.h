// Replicated class NetCrate: its generated base with the datasets in memory
// order and its class descriptor.
#pragma once

#include "net/DDLFamily.h"

class NetCrate;

class NetCrateDDL : public TGenerated<NetCrateDDL, NetCrate> {
public:
    NetMatrix dsMat;

    static const FamilyInfo kFamily;
};

using NetCrateDOClass = TFamilyClass<NetCrate>;
