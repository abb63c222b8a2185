// Replicated class NetHealth: its generated base with the datasets in memory
// order and its class descriptor.
#pragma once

#include "net/DDLFamily.h"

class NetHealth;

class NetHealthDDL : public TGenerated<NetHealthDDL, NetHealth> {
public:
    Health dsClient;
    Health dsHost;

    static const FamilyInfo kFamily;
};

using NetHealthDOClass = TFamilyClass<NetHealth>;
