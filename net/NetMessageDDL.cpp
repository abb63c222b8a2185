/*
 * Names the one text dataset in the class descriptor and instantiates the family class template.
 */
#include "net/NetMessageDDL.h"

#include "net/NetClasses.h"

namespace {
constexpr DataSetMember kMembers[] = {
    Member<&NetMessageDDL::dsText>("dsText"),
};
}

const FamilyInfo NetMessageDDL::kFamily = {"NetMessage", "NetMessageDDL", 10, 45, kMembers};

template class TFamilyClass<NetMessage>;
