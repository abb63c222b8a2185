/*
 * Lists NetCrate's single dataset, dsMat, in its family descriptor and instantiates its class
 * descriptor.
 */
#include "net/NetCrateDDL.h"

#include "net/NetClasses.h"

namespace {
constexpr DataSetMember kMembers[] = {
    Member<&NetCrateDDL::dsMat>("dsMat"),
};
}

const FamilyInfo NetCrateDDL::kFamily = {"NetCrate", "NetCrateDDL", 10, 45, kMembers};

template class TFamilyClass<NetCrate>;
