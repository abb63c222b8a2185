/*
 * Writes, reads and formats the fixed records of the dataset types by walking each type's table of
 * name, kind and byte offset, so one loop serves every type. Serialization puts out each field in
 * table order at its kind's width: one byte for a bool or char, four for an int or float,
 * sixty-four for a text. A States record therefore comes to 1+1+4+4+4+4 = 18 bytes. Reading back
 * must use the same table, because the wire holds values only and no names. The constructors below
 * set each type's start values.
 */
#include "net/DataSets.h"

#include <cstdio>
#include <cstring>

// rec must point at a record laid out as the table says; each value is copied out with memcpy, so
// its address needs no particular alignment.
void SerializeFields(const void* rec, const FieldDesc* fields, size_t n, netkit::MsgWriter& msg) {
    const auto* base = static_cast<const uint8_t*>(rec);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = base + fields[i].offset;
        switch (fields[i].kind) {
        // A bool goes out as exactly 0 or 1, whatever byte it holds.
        case FieldKind::Bool: msg.PutU8(*reinterpret_cast<const bool*>(p) ? 1 : 0); break;
        case FieldKind::Char: msg.PutU8(*p); break;
        case FieldKind::Int32: {
            int32_t v;
            std::memcpy(&v, p, 4);
            msg.PutI32(v);
            break;
        }
        case FieldKind::Float: {
            float v;
            std::memcpy(&v, p, 4);
            msg.PutF32(v);
            break;
        }
        // The whole 64-byte buffer is sent, including any bytes after the terminator.
        case FieldKind::Text64: msg.PutBytes(p, 64); break;
        }
    }
}

// Mirrors SerializeFields, reading in the same table order. If sender and receiver tables differ
// in order or kind, every later field is read from the wrong bytes.
void DeserializeFields(void* rec, const FieldDesc* fields, size_t n, netkit::MsgReader& msg) {
    auto* base = static_cast<uint8_t*>(rec);
    for (size_t i = 0; i < n; ++i) {
        uint8_t* p = base + fields[i].offset;
        switch (fields[i].kind) {
        // Any nonzero byte reads as true.
        case FieldKind::Bool: *reinterpret_cast<bool*>(p) = msg.GetU8() != 0; break;
        case FieldKind::Char: *p = msg.GetU8(); break;
        case FieldKind::Int32: {
            int32_t v = msg.GetI32();
            std::memcpy(p, &v, 4);
            break;
        }
        case FieldKind::Float: {
            float v = msg.GetF32();
            std::memcpy(p, &v, 4);
            break;
        }
        case FieldKind::Text64:
            msg.GetBytes(p, 64);
            // A text always ends inside its field, whatever the sender wrote.
            p[63] = 0;
            break;
        }
    }
}

// Looks for the first field whose name equals name and writes its value as text into out. It
// returns false, leaving out untouched, when no name matches.
bool FieldText(const void* rec, const FieldDesc* fields, size_t n, const char* name, std::string& out) {
    const auto* base = static_cast<const uint8_t*>(rec);
    for (size_t i = 0; i < n; ++i) {
        if (std::strcmp(fields[i].name, name) != 0) continue;
        const uint8_t* p = base + fields[i].offset;
        char buf[64];
        switch (fields[i].kind) {
        case FieldKind::Bool: std::snprintf(buf, sizeof buf, "%d", *reinterpret_cast<const bool*>(p) ? 1 : 0); break;
        // A char field has no text form; it still counts as found and yields "N/A".
        case FieldKind::Char: std::snprintf(buf, sizeof buf, "N/A"); break;
        case FieldKind::Int32: {
            int32_t v;
            std::memcpy(&v, p, 4);
            std::snprintf(buf, sizeof buf, "%d", v);
            break;
        }
        case FieldKind::Float: {
            float v;
            std::memcpy(&v, p, 4);
            // %f gives six decimals, so 1.5 becomes "1.500000".
            std::snprintf(buf, sizeof buf, "%f", static_cast<double>(v));
            break;
        }
        case FieldKind::Text64: return false;  // texts are not shown by name
        }
        out = buf;
        return true;
    }
    return false;
}

// Builds one table entry from a member name; #f makes the name string from the member's spelling.
// For example, KRV_FIELD(Loc, _31, Float) gives {"_31", Float, offsetof(Loc, _31)}.
#define KRV_FIELD(T, f, k) FieldDesc{#f, FieldKind::k, offsetof(T, f)}

const FieldDesc NetMatrix::kFields[16] = {
    KRV_FIELD(NetMatrix, _11, Float), KRV_FIELD(NetMatrix, _12, Float), KRV_FIELD(NetMatrix, _13, Float),
    KRV_FIELD(NetMatrix, _14, Float), KRV_FIELD(NetMatrix, _21, Float), KRV_FIELD(NetMatrix, _22, Float),
    KRV_FIELD(NetMatrix, _23, Float), KRV_FIELD(NetMatrix, _24, Float), KRV_FIELD(NetMatrix, _31, Float),
    KRV_FIELD(NetMatrix, _32, Float), KRV_FIELD(NetMatrix, _33, Float), KRV_FIELD(NetMatrix, _34, Float),
    KRV_FIELD(NetMatrix, _41, Float), KRV_FIELD(NetMatrix, _42, Float), KRV_FIELD(NetMatrix, _43, Float),
    KRV_FIELD(NetMatrix, _44, Float),
};
// Loc's six floats reuse NetMatrix's names _31 to _43: 6 × 4 = 24 bytes, the value of kSize.
const FieldDesc Loc::kFields[6] = {
    KRV_FIELD(Loc, _31, Float), KRV_FIELD(Loc, _32, Float), KRV_FIELD(Loc, _33, Float),
    KRV_FIELD(Loc, _41, Float), KRV_FIELD(Loc, _42, Float), KRV_FIELD(Loc, _43, Float),
};
const FieldDesc Effect::kFields[5] = {
    KRV_FIELD(Effect, fX, Float), KRV_FIELD(Effect, fY, Float), KRV_FIELD(Effect, fZ, Float),
    KRV_FIELD(Effect, nHit, Int32), KRV_FIELD(Effect, nType, Int32),
};
// Eight floats and one int: 9 × 4 = 36 bytes.
const FieldDesc Health::kFields[9] = {
    KRV_FIELD(Health, fBody, Float), KRV_FIELD(Health, fFat, Float),  KRV_FIELD(Health, fHead, Float),
    KRV_FIELD(Health, fLArm, Float), KRV_FIELD(Health, fLLeg, Float), KRV_FIELD(Health, fMaxFat, Float),
    KRV_FIELD(Health, fRArm, Float), KRV_FIELD(Health, fRLeg, Float), KRV_FIELD(Health, nHits, Int32),
};
const FieldDesc States::kFields[6] = {
    KRV_FIELD(States, bEngaged, Bool), KRV_FIELD(States, cMove, Char),   KRV_FIELD(States, fTime, Float),
    KRV_FIELD(States, nAction, Int32), KRV_FIELD(States, nState, Int32), KRV_FIELD(States, nType, Int32),
};
const FieldDesc TextLine::kFields[2] = {
    KRV_FIELD(TextLine, bReady, Bool),
    KRV_FIELD(TextLine, strChat, Text64),
};

// The fourth column of a new matrix has no start value of its own; it starts
// as 0 like the rest, and every crate fills all sixteen before publishing.
NetMatrix::NetMatrix() {
    _11 = _12 = _13 = 0.0f;
    _21 = _22 = _23 = 0.0f;
    _31 = _32 = _33 = 0.0f;
    _41 = _42 = _43 = 0.0f;
    _14 = _24 = _34 = _44 = 0.0f;
}

Loc::Loc() {
    _31 = _32 = _33 = 0.0f;
    _41 = _42 = _43 = 0.0f;
}

Effect::Effect() {
    nType = 0;
    fX = fY = fZ = 0.0f;
    nHit = 0;
}

Health::Health() {
    // Fatigue and its maximum start at 1, each body part at 100, and the hit count at 0.
    fFat = 1.0f;
    fMaxFat = 1.0f;
    fHead = 100.0f;
    fBody = 100.0f;
    fLArm = 100.0f;
    fRArm = 100.0f;
    fLLeg = 100.0f;
    fRLeg = 100.0f;
    nHits = 0;
}

States::States() {
    bEngaged = false;
    cMove = 0;
    nType = 0;
    nState = 0;
    nAction = 0;
    fTime = 0.0f;
}
