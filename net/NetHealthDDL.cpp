/*
 * Names both health datasets in the class descriptor, in member order, and instantiates the family
 * class template.
 */
#include "net/NetHealthDDL.h"

#include "net/NetClasses.h"

namespace {
constexpr DataSetMember kMembers[] = {
    Member<&NetHealthDDL::dsClient>("dsClient"),
    Member<&NetHealthDDL::dsHost>("dsHost"),
};
}

const FamilyInfo NetHealthDDL::kFamily = {"NetHealth", "NetHealthDDL", 10, 47, kMembers};

template class TFamilyClass<NetHealth>;
