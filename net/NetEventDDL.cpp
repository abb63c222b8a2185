/*
 * Lists NetEvent's two datasets, dsClient and dsHost, in its family descriptor and instantiates
 * its class descriptor.
 */
#include "net/NetEventDDL.h"

#include "net/NetClasses.h"

namespace {
constexpr DataSetMember kMembers[] = {
    Member<&NetEventDDL::dsClient>("dsClient"),
    Member<&NetEventDDL::dsHost>("dsHost"),
};
}

const FamilyInfo NetEventDDL::kFamily = {"NetEvent", "NetEventDDL", 10, 47, kMembers};

template class TFamilyClass<NetEvent>;
