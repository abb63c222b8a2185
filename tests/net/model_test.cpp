// Dataset records: field order, widths, start values, serialised bytes and
// the field lookup by name.
#include <cstring>

#include "tests/net/NetTestSupport.h"

namespace {

// Serialises a record with its own Serialize and returns the written bytes.
template <class T>
std::vector<uint8_t> Bytes(const T& rec) {
    netkit::MsgWriter w;
    rec.Serialize(w);
    return w.Bytes();
}

// Builds a record from bytes and requires that decoding neither failed nor left bytes unread, so
// any size mismatch fails the test.
template <class T>
T FromBytes(const std::vector<uint8_t>& b) {
    T rec;
    netkit::MsgReader r(b.data(), b.size());
    rec.Deserialize(r);
    EXPECT_FALSE(r.Failed());
    EXPECT_EQ(r.Remaining(), 0u);
    return rec;
}

// Turns pairs of hex digits into bytes, e.g. "07ff" into 7 and 255; an odd last digit is ignored.
std::vector<uint8_t> HexBytes(const std::string& hex) {
    std::vector<uint8_t> b;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return b;
}

TEST(DataSetRecords, KnownRecordsSerialiseToTheirBytes) {
    Effect effect;
    effect.nType = 1;
    effect.fX = 1.0f;
    effect.fY = 2.0f;
    effect.fZ = 3.0f;
    effect.nHit = 5;
    // On the wire States puts nType last, at byte 14, after bEngaged, cMove, fTime, nAction and
    // nState (1+1+4+4+4 bytes).
    States character;
    character.nType = 2;
    NetMessage message;
    // TextLine goes out as bReady (one byte, 00 when false), then all 64 chat bytes: the 14
    // characters of the start text followed by 50 zero bytes, which are 100 hex digits.
    std::string helloHex = "00" + Hex(std::vector<uint8_t>(message.dsText.strChat, message.dsText.strChat + 14)) +
                           std::string(100, '0');
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string hex;
    } cases[] = {
        {"new Health", Bytes(Health()),
         "0000c842" "0000803f" "0000c842" "0000c842" "0000c842" "0000803f" "0000c842" "0000c842" "00000000"},
        {"States with character 2", Bytes(character), "0000000000000000000000000000" "02000000"},
        {"Effect 1, hit 5, at (1,2,3)", Bytes(effect), "0000803f" "00000040" "00004040" "05000000" "01000000"},
        {"TextLine of a new NetMessage", Bytes(message.dsText), helloHex},
        {"new States", Bytes(States()), std::string(36, '0')},
        {"new Loc", Bytes(Loc()), std::string(48, '0')},
        {"new Effect", Bytes(Effect()), std::string(40, '0')},
    };
    for (const Case& c : cases) EXPECT_EQ(Hex(c.bytes), c.hex) << c.what;
    // The 14 characters of the start text plus its terminator.
    EXPECT_EQ(Hex(std::vector<uint8_t>(message.dsText.strChat, message.dsText.strChat + 15)),
              "48756c6c6f2054686572652e2e2e00");
    // NetMatrix has 16 four-byte fields.
    EXPECT_EQ(Bytes(NetMatrix()).size(), 64u);
}

// Each field is found at its offset of the serialised form, whatever its
// place in the declared order.
TEST(DataSetRecords, FieldsStandAtTheirOffsets) {
    struct Case {
        const char* type;
        const FieldDesc* fields;
        size_t count;
        uint16_t size;
        std::vector<std::pair<std::string, size_t>> offsets;
        std::vector<uint8_t> (*serialise)(const std::vector<std::pair<size_t, uint8_t>>& marks);
    };
    // For each record type, makes a capture-free function that builds a record, writes the given
    // bytes at memory offsets and serialises it; the unary plus turns the lambda into the function
    // pointer the table stores.
    auto serialiser = []<class T>(T*) {
        return +[](const std::vector<std::pair<size_t, uint8_t>>& marks) {
            // Fields with start values keep them; all others are zero.
            T rec{};
            for (auto [offset, value] : marks) reinterpret_cast<uint8_t*>(&rec)[offset] = value;
            return Bytes(rec);
        };
    };
    Case cases[] = {
        {"NetMatrix", NetMatrix::kFields, 16, NetMatrix::kSize,
         {{"_11", 0}, {"_12", 4}, {"_13", 8}, {"_14", 12}, {"_21", 16}, {"_22", 20}, {"_23", 24}, {"_24", 28},
          {"_31", 32}, {"_32", 36}, {"_33", 40}, {"_34", 44}, {"_41", 48}, {"_42", 52}, {"_43", 56}, {"_44", 60}},
         serialiser((NetMatrix*)nullptr)},
        {"Loc", Loc::kFields, 6, Loc::kSize, {{"_31", 0}, {"_32", 4}, {"_33", 8}, {"_41", 12}, {"_42", 16}, {"_43", 20}},
         serialiser((Loc*)nullptr)},
        {"Effect", Effect::kFields, 5, Effect::kSize, {{"fX", 0}, {"fY", 4}, {"fZ", 8}, {"nHit", 12}, {"nType", 16}},
         serialiser((Effect*)nullptr)},
        {"Health", Health::kFields, 9, Health::kSize,
         {{"fBody", 0}, {"fFat", 4}, {"fHead", 8}, {"fLArm", 12}, {"fLLeg", 16}, {"fMaxFat", 20}, {"fRArm", 24},
          {"fRLeg", 28}, {"nHits", 32}},
         serialiser((Health*)nullptr)},
        {"States", States::kFields, 6, States::kSize,
         {{"bEngaged", 0}, {"cMove", 1}, {"fTime", 2}, {"nAction", 6}, {"nState", 10}, {"nType", 14}},
         serialiser((States*)nullptr)},
        {"TextLine", TextLine::kFields, 2, TextLine::kSize, {{"bReady", 0}, {"strChat", 1}},
         serialiser((TextLine*)nullptr)},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.count, c.offsets.size()) << c.type;
        uint16_t width = 0;
        // The record size must equal the sum of its field widths, so nothing is padded on the
        // wire; for States that is 1+1+4+4+4+4 = 18.
        for (size_t i = 0; i < c.count; ++i) width = static_cast<uint16_t>(width + FieldWidth(c.fields[i].kind));
        EXPECT_EQ(width, c.size) << c.type;
        for (size_t i = 0; i < c.count; ++i) {
            const FieldDesc& f = c.fields[i];
            EXPECT_EQ(f.name, c.offsets[i].first) << c.type;
            if (i > 0) {
                // Fields are held in strictly ascending name order, the wire order. Wire offsets
                // are running sums of widths in that order, e.g. for States: bEngaged 0, cMove 1,
                // fTime 2, nAction 6.
                EXPECT_LT(std::strcmp(c.fields[i - 1].name, f.name), 0) << c.type << " " << f.name;
            }
            // A mark in the field's first byte appears at its wire offset (bool fields carry 1).
            std::vector<uint8_t> b = c.serialise({{f.offset, 1}});
            ASSERT_EQ(b.size(), c.size);
            for (size_t k = 0; k < b.size(); ++k) {
                // Health's other fields have non-zero start values, so for Health only the marked
                // byte is checked.
                if (k != c.offsets[i].second && c.type != std::string("Health")) {
                    EXPECT_EQ(b[k], 0) << c.type << " " << f.name << " byte " << k;
                }
            }
            EXPECT_EQ(b[c.offsets[i].second], 1) << c.type << " " << f.name;
        }
    }
}

TEST(DataSetRecords, ReceivedValuesAreStoredAsTheRulesSay) {
    // cMove -1 travels as FF; a bool byte 7 is stored as true and sent back as 1.
    std::vector<uint8_t> wire = HexBytes("07ff" "00000000" "00000000" "00000000" "00000000");
    States s = FromBytes<States>(wire);
    EXPECT_EQ(s.cMove, -1);
    EXPECT_TRUE(s.bEngaged);
    EXPECT_EQ(Hex(Bytes(s)), "01ff" + std::string(32, '0'));

    // A chat line of 64 letters without a terminator is cut to 63 on arrival.
    std::vector<uint8_t> line(65, 'a');
    // Byte 0 is bReady; bytes 1 to 64 are the chat text, with no zero among them.
    line[0] = 1;
    TextLine t = FromBytes<TextLine>(line);
    EXPECT_TRUE(t.bReady);
    EXPECT_EQ(std::strlen(t.strChat), 63u);

    // Bytes after the terminator travel unchanged.
    TextLine u{};
    std::strcpy(u.strChat, "hi");
    u.strChat[10] = 'x';
    // strChat starts at wire byte 1, so its index 10 is wire byte 11.
    EXPECT_EQ(Bytes(u)[11], 'x');

    // A short message fills nothing beyond what it holds and reports the failure.
    std::vector<uint8_t> shortWire = HexBytes("0000803f");
    Effect e;
    // Only 4 of Effect's 20 bytes are present.
    netkit::MsgReader r(shortWire.data(), shortWire.size());
    e.Deserialize(r);
    EXPECT_TRUE(r.Failed());
}

TEST(DataSetRecords, FieldTextByName) {
    Effect e;
    e.nType = 1;
    e.fX = 1.5f;
    States s;
    s.cMove = 5;
    s.bEngaged = true;
    TextLine t{};
    struct Case {
        const char* what;
        bool (*lookup)(const void* rec, const char* name, std::string& out);
        const void* rec;
        const char* name;
        bool found;
        const char* text;
    } cases[] = {
        {"int32", [](const void* r, const char* n, std::string& o) { return static_cast<const Effect*>(r)->GetFieldText(n, o); }, &e, "nType", true, "1"},
        {"float", [](const void* r, const char* n, std::string& o) { return static_cast<const Effect*>(r)->GetFieldText(n, o); }, &e, "fX", true, "1.500000"},
        {"other capitals", [](const void* r, const char* n, std::string& o) { return static_cast<const Effect*>(r)->GetFieldText(n, o); }, &e, "ntype", false, nullptr},
        {"char", [](const void* r, const char* n, std::string& o) { return static_cast<const States*>(r)->GetFieldText(n, o); }, &s, "cMove", true, "N/A"},
        {"bool", [](const void* r, const char* n, std::string& o) { return static_cast<const States*>(r)->GetFieldText(n, o); }, &s, "bEngaged", true, "1"},
        {"chat text", [](const void* r, const char* n, std::string& o) { return static_cast<const TextLine*>(r)->GetFieldText(n, o); }, &t, "strChat", false, nullptr},
        {"unknown", [](const void* r, const char* n, std::string& o) { return static_cast<const TextLine*>(r)->GetFieldText(n, o); }, &t, "bReadyX", false, nullptr},
    };
    // Names match case-sensitively. char fields print N/A, floats print six decimals, and the chat
    // array is not looked up at all.
    for (const Case& c : cases) {
        // A failed lookup must leave the output string as it was.
        std::string out = "untouched";
        EXPECT_EQ(c.lookup(c.rec, c.name, out), c.found) << c.what;
        EXPECT_EQ(out, c.found ? c.text : "untouched") << c.what;
    }
}

TEST(DataSetRecords, GameClassesStartWithTheirValues) {
    NetHealth h;
    // Both NetHealth datasets start with the same bytes as a fresh Health.
    for (const Health* d : {&h.dsHost, &h.dsClient}) {
        EXPECT_EQ(Hex(Bytes(*d)), Hex(Bytes(Health())));
    }
    NetMessage m;
    EXPECT_FALSE(m.dsText.bReady);
    EXPECT_STREQ(m.dsText.strChat, "Hullo There...");
    NetObject o;
    EXPECT_EQ(o.m_pPlayer, nullptr);
    NetCrate c;
    EXPECT_EQ(c.m_pItem, nullptr);
}

}  // namespace
