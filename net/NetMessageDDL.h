// Replicated class NetMessage: its generated base with the datasets in memory
// order and its class descriptor.
#pragma once

#include "net/DDLFamily.h"

class NetMessage;

class NetMessageDDL : public TGenerated<NetMessageDDL, NetMessage> {
public:
    TextLine dsText;

    static const FamilyInfo kFamily;
};

using NetMessageDOClass = TFamilyClass<NetMessage>;
