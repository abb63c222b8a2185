/*
 * Names the one states dataset in the class descriptor and instantiates the family class template.
 */
#include "net/NetStatesDDL.h"

#include "net/NetClasses.h"

namespace {
constexpr DataSetMember kMembers[] = {
    Member<&NetStatesDDL::dsLocal>("dsLocal"),
};
}

const FamilyInfo NetStatesDDL::kFamily = {"NetStates", "NetStatesDDL", 10, 45, kMembers};

template class TFamilyClass<NetStates>;
