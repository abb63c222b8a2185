// The six dataset types of the Kestrival namespace: fixed records of plain
// fields that always travel whole. In memory and on the wire the fields stand
// in ascending byte order of their names; the constructors assign the start
// values in the declared order of the schema.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/netkit/Kit.h"
#include "platform/netkit/Message.h"

enum class FieldKind : uint8_t { Bool, Char, Int32, Float, Text64 };

struct FieldDesc {
    const char* name;
    FieldKind kind;
    size_t offset;  // in the record
};

constexpr uint16_t FieldWidth(FieldKind k) {
    return k == FieldKind::Bool || k == FieldKind::Char ? 1 : k == FieldKind::Text64 ? 64 : 4;
}

// One implementation of the four record operations, driven by each type's
// field table (memory order).
void SerializeFields(const void* rec, const FieldDesc* fields, size_t n, netkit::MsgWriter& msg);
void DeserializeFields(void* rec, const FieldDesc* fields, size_t n, netkit::MsgReader& msg);
bool FieldText(const void* rec, const FieldDesc* fields, size_t n, const char* name, std::string& out);

template <class T>
struct TDataSet {
    void Serialize(netkit::MsgWriter& msg) const { SerializeFields(this, T::kFields, std::size(T::kFields), msg); }
    void Deserialize(netkit::MsgReader& msg) { DeserializeFields(this, T::kFields, std::size(T::kFields), msg); }
    bool GetFieldText(const char* name, std::string& out) const {
        return FieldText(this, T::kFields, std::size(T::kFields), name, out);
    }
    static constexpr uint16_t SerializedSize() { return T::kSize; }
};

struct NetMatrix : TDataSet<NetMatrix> {
    float _11, _12, _13, _14;
    float _21, _22, _23, _24;
    float _31, _32, _33, _34;
    float _41, _42, _43, _44;
    NetMatrix();
    static const FieldDesc kFields[16];
    static constexpr const char* kTypeName = "NetMatrix";
    static constexpr uint16_t kSize = 64;  // serialised bytes
    static netkit::DataSetCounters& Counters();
};

struct Loc : TDataSet<Loc> {
    float _31, _32, _33;
    float _41, _42, _43;
    Loc();
    static const FieldDesc kFields[6];
    static constexpr const char* kTypeName = "Loc";
    static constexpr uint16_t kSize = 24;  // serialised bytes
    static netkit::DataSetCounters& Counters();
};

struct Effect : TDataSet<Effect> {
    float fX, fY, fZ;
    // A body hit's number among the host's hits on the client's fighter
    // (from 1); 0 for every other event and for a hit on the host's fighter.
    int32_t nHit;
    int32_t nType;
    Effect();
    static const FieldDesc kFields[5];
    static constexpr const char* kTypeName = "Effect";
    static constexpr uint16_t kSize = 20;  // serialised bytes
    static netkit::DataSetCounters& Counters();
};

struct Health : TDataSet<Health> {
    float fBody, fFat, fHead, fLArm, fLLeg, fMaxFat, fRArm, fRLeg;
    // The body hits the host has found on this fighter in the battle, as of
    // this health; counted for the client's fighter only (0 for the host's).
    int32_t nHits;
    Health();
    static const FieldDesc kFields[9];
    static constexpr const char* kTypeName = "Health";
    static constexpr uint16_t kSize = 36;  // serialised bytes
    static netkit::DataSetCounters& Counters();
};

struct States : TDataSet<States> {
    bool bEngaged;
    char cMove;
    float fTime;
    int32_t nAction;
    int32_t nState;
    int32_t nType;
    States();
    static const FieldDesc kFields[6];
    static constexpr const char* kTypeName = "States";
    static constexpr uint16_t kSize = 18;  // serialised bytes
    static netkit::DataSetCounters& Counters();
};

struct TextLine : TDataSet<TextLine> {
    bool bReady;
    char strChat[64];
    TextLine() = default;  // NetMessage's constructor sets the values
    static const FieldDesc kFields[2];
    static constexpr const char* kTypeName = "TextLine";
    static constexpr uint16_t kSize = 65;  // serialised bytes
    static netkit::DataSetCounters& Counters();
};

// A fighter's location travels reliably; so does the lobby's text line, which
// carries the ready flag: a station leaves the lobby in the frame it sees both
// ready, and stops pushing its line then, so a lost last push would leave the
// other station waiting in the lobby for ever. Every other type is pushed
// again each frame, so a lost update is repaired by the next.
template <class T>
constexpr bool kReliableDataSet = false;
template <>
inline constexpr bool kReliableDataSet<Loc> = true;
template <>
inline constexpr bool kReliableDataSet<TextLine> = true;
