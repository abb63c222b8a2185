#include "NetMessageDDL.h"

#include "NetClasses.h"

namespace {
constexpr DataSetMember kMembers[] = {
    Member<&NetMessageDDL::dsText>("dsText"),
};
}

const FamilyInfo NetMessageDDL::kFamily = {"NetMessage", "NetMessageDDL", 10, 45, kMembers};

template class TFamilyClass<NetMessage>;
