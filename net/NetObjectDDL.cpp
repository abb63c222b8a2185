/*
 * Names the location and states datasets in the class descriptor, in member order, and
 * instantiates the family class template.
 */
#include "net/NetObjectDDL.h"

#include "net/NetClasses.h"

namespace {
constexpr DataSetMember kMembers[] = {
    Member<&NetObjectDDL::dsLoc>("dsLoc"),
    Member<&NetObjectDDL::dsStates>("dsStates"),
};
}

const FamilyInfo NetObjectDDL::kFamily = {"NetObject", "NetObjectDDL", 10, 47, kMembers};

template class TFamilyClass<NetObject>;
