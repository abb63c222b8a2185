// Replicated class NetEvent: its generated base with the datasets in memory
// order and its class descriptor.
#pragma once

#include "net/DDLFamily.h"

class NetEvent;

class NetEventDDL : public TGenerated<NetEventDDL, NetEvent> {
public:
    Effect dsClient;
    Effect dsHost;

    static const FamilyInfo kFamily;
};

using NetEventDOClass = TFamilyClass<NetEvent>;
