#include "net/KestrivalNamespace.h"

#include "net/NetClasses.h"

// Process-wide records, constructed in this order before the entry point.
static netkit::DataSetCounters s_EffectCounters("Effect");
static netkit::DataSetCounters s_HealthCounters("Health");
static netkit::DataSetCounters s_LocCounters("Loc");
static netkit::DataSetCounters s_NetMatrixCounters("NetMatrix");
static KestrivalNamespace s_Namespace;
static netkit::DataSetCounters s_StatesCounters("States");
static netkit::DataSetCounters s_TextLineCounters("TextLine");

netkit::DataSetCounters& Effect::Counters() { return s_EffectCounters; }
netkit::DataSetCounters& Health::Counters() { return s_HealthCounters; }
netkit::DataSetCounters& Loc::Counters() { return s_LocCounters; }
netkit::DataSetCounters& NetMatrix::Counters() { return s_NetMatrixCounters; }
netkit::DataSetCounters& States::Counters() { return s_StatesCounters; }
netkit::DataSetCounters& TextLine::Counters() { return s_TextLineCounters; }

KestrivalNamespace& KestrivalNamespace::Instance() { return s_Namespace; }

void KestrivalNamespace::Register() { s_Namespace.NamespaceRecord::Register(); }

// Identifiers follow the classes' order in the schema description; the calls
// run in the order of the class names.
void KestrivalNamespace::RegisterDOClasses() {
    uint32_t& counter = netkit::ClassIdCounter();
    uint32_t c = counter;
    NetCrateDOClass::RegisterDOClass(c + 3);
    NetEventDOClass::RegisterDOClass(c + 4);
    NetHealthDOClass::RegisterDOClass(c + 1);
    NetMessageDOClass::RegisterDOClass(c + 0);
    NetObjectDOClass::RegisterDOClass(c + 2);
    NetStatesDOClass::RegisterDOClass(c + 5);
    counter = c + 6;
    // The host makes every object of a battle; a joiner only its player, its
    // chat line, its fighter state and the event object its own swings travel in.
    if (netkit::Kit* kit = netkit::Kit::Get()) {
        kit->DeclareMasteredClasses(netkit::StationRole::kHost, {c + 0, c + 1, c + 2, c + 3, c + 4, c + 5});
        kit->DeclareMasteredClasses(netkit::StationRole::kJoiner, {c + 0, c + 2, c + 4, c + 5});
    }
}

bool KestrivalNamespace::Describe(netkit::ByteRep& rep) {
    for (const char* text : g_aszKestrivalSchema) rep.LoadDecimalText(text);
    return true;
}

void InitKestrivalNetworking() {
    netkit::SetApplicationName("Kestrival");
    KestrivalNamespace::Register();
}
