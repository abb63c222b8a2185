// The code every replicated class of the Kestrival namespace shares: its
// generated base (class identifier, datasets, Create), its class descriptor
// and, per dataset type, the sender, the receiver and the counter hook. Each
// class's own family file (NetEventDDL and its sisters) only lists its
// datasets; everything else comes from here.
#pragma once

#include <cstring>
#include <span>
#include <string>

#include "net/DataSets.h"
#include "platform/netkit/Kit.h"
#include "platform/netkit/Log.h"

// What the family code needs of one dataset type.
struct DataSetOps {
    const char* typeName;
    uint16_t size;
    bool reliable;
    netkit::DataSetCounters& (*counters)();
    void (*serialize)(const void* ds, netkit::MsgWriter& msg);
    void (*deserialize)(void* ds, netkit::MsgReader& msg);
    bool (*fieldText)(const void* ds, const char* field, std::string& out);
    std::span<const FieldDesc> fields;  // wire order
};

template <class DS>
inline constexpr DataSetOps kDataSetOps = {
    DS::kTypeName,
    DS::SerializedSize(),
    kReliableDataSet<DS>,
    &DS::Counters,
    [](const void* ds, netkit::MsgWriter& msg) { static_cast<const DS*>(ds)->Serialize(msg); },
    [](void* ds, netkit::MsgReader& msg) { static_cast<DS*>(ds)->Deserialize(msg); },
    [](const void* ds, const char* field, std::string& out) {
        return static_cast<const DS*>(ds)->GetFieldText(field, out);
    },
    DS::kFields,
};

// Builds and sends one update of a dataset: header and identifier, the
// dataset, the closing zero byte. False when the object has no identifier.
bool SendDataSet(const DataSetOps& ops, const void* ds, netkit::Replica& object, uint8_t id);
// Reads one dataset into the object, announced as a refresh operation.
void ApplyDataSet(const DataSetOps& ops, void* ds, netkit::MsgReader& msg, bool creation, netkit::Replica& object,
                  int id, uint32_t station);

struct DataSetMember {
    const char* name;
    const DataSetOps* ops;
    void* (*get)(netkit::Replica& object);
};

template <auto PM>
struct MemberAccess;
template <class C, class DS, DS C::*PM>
struct MemberAccess<PM> {
    using Type = DS;
    static void* Get(netkit::Replica& object) { return &(static_cast<C&>(object).*PM); }
};

// One dataset member of a family, e.g. Member<&NetEventDDL::dsClient>("dsClient").
template <auto PM>
constexpr DataSetMember Member(const char* name) {
    return {name, &kDataSetOps<typename MemberAccess<PM>::Type>, &MemberAccess<PM>::Get};
}

struct FamilyInfo {
    const char* className;
    const char* sourceTag;
    int objectLine;
    int descriptorLine;
    std::span<const DataSetMember> members;  // memory order: identifier n is entry n - 1
};

// The generated base of a replicated class: writes the class identifier into
// the handle and offers the game's Create.
template <class DDL, class Game>
class TGenerated : public netkit::Replica {
public:
    static uint32_t StaticClassId() { return s_nClassId; }
    // A new master on this station (objectId -1: the kit chooses), or null.
    static Game* Create(int32_t objectId) {
        netkit::Kit* kit = netkit::Kit::Get();
        return kit ? static_cast<Game*>(kit->CreateObject(s_nClassId, objectId)) : nullptr;
    }
    static inline uint32_t s_nClassId = 0;

protected:
    TGenerated() { SetClassId(s_nClassId); }
};

// The class descriptor of one replicated class.
template <class Game>
class TFamilyClass final : public netkit::ReplicaClass {
public:
    using ReplicaClass::ReplicaClass;

    static const FamilyInfo& Info() { return Game::kFamily; }

    static bool RegisterDOClass(uint32_t classId) {
        Game::s_nClassId = classId;
        auto* d = netkit::TaggedNew<TFamilyClass>(Info().sourceTag, Info().descriptorLine, classId);
        return d && d->Register();
    }

    void InitializeClass(int release) override {
        for (const DataSetMember& m : Info().members) m.ops->counters().Init(release);
    }
    netkit::Replica* CreateObject() override {
        return netkit::TaggedNew<Game>(Info().sourceTag, Info().objectLine);
    }
    void DeleteObject(netkit::Replica* object) override { delete object; }
    void SerializeDataSets(netkit::Replica& object, netkit::MsgWriter& msg) override {
        for (const DataSetMember& m : Info().members) m.ops->serialize(m.get(object), msg);
    }
    void DeserializeDataSets(netkit::Replica& object, netkit::MsgReader& msg, uint32_t station) override {
        int id = 1;
        for (const DataSetMember& m : Info().members)
            ApplyDataSet(*m.ops, m.get(object), msg, true, object, id++, station);
    }
    bool ReceiveDataSet(netkit::Replica& object, netkit::MsgReader& msg, int id, uint32_t station) override {
        if (id < 1 || id > static_cast<int>(Info().members.size())) return false;
        const DataSetMember& m = Info().members[static_cast<size_t>(id - 1)];
        ApplyDataSet(*m.ops, m.get(object), msg, false, object, id, station);
        return true;
    }
    bool UpdateDataSets(netkit::Replica& object, const void* dataSet) override {
        int id = 1;
        for (const DataSetMember& m : Info().members) {
            void* ds = m.get(object);
            if (!dataSet || dataSet == ds) {
                SendDataSet(*m.ops, ds, object, static_cast<uint8_t>(id));
                if (dataSet) return true;
            }
            ++id;
        }
        return dataSet == nullptr;
    }
    const char* GetClassName() const override { return Info().className; }
    bool GetDataSetFieldText(netkit::Replica& object, const char* member, const char* field,
                             std::string& out) override {
        for (const DataSetMember& m : Info().members)
            if (std::strcmp(m.name, member) == 0) return m.ops->fieldText(m.get(object), field, out);
        return false;
    }
    std::string LayoutText() const override {
        std::string s;
        for (const DataSetMember& m : Info().members) {
            s += std::string(m.name) + ':' + m.ops->typeName + '(';
            for (const FieldDesc& f : m.ops->fields)
                s += std::string(f.name) + ' ' + std::to_string(static_cast<int>(f.kind)) + ',';
            s += ");";
        }
        return s;
    }
    std::vector<uint16_t> DataSetSizes() const override {
        std::vector<uint16_t> sizes;
        for (const DataSetMember& m : Info().members) sizes.push_back(m.ops->size);
        return sizes;
    }
};
