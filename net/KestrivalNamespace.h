// The Kestrival namespace record: tells the kit the six class descriptors
// with their identifiers and the namespace's schema description.
#pragma once

#include "platform/netkit/Kit.h"

class KestrivalNamespace : public netkit::NamespaceRecord {
public:
    KestrivalNamespace() : NamespaceRecord(0) {}
    void RegisterClasses() override { RegisterDOClasses(); }
    bool Describe(netkit::ByteRep& rep) override;
    void RegisterDOClasses();

    static void Register();
    static KestrivalNamespace& Instance();
};

// The schema description as decimal text, three characters a byte.
extern const char* const g_aszKestrivalSchema[244];

// The kit's start-up hook: names the application and registers the namespace.
void InitKestrivalNetworking();
