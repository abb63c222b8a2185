// The namespace's schema description, its decimal carriage and the parser.
#include <cstring>

#include "tests/net/NetTestSupport.h"

namespace {

// Joins all decimal texts of the game schema into one byte stream, the form that the parser and
// the namespace description use.
std::vector<uint8_t> Stream() {
    netkit::ByteRep rep;
    for (const char* text : g_aszKestrivalSchema) rep.LoadDecimalText(text);
    return rep.Bytes();
}

TEST(SchemaText, CarriageIsDecimalGroupsOfThree) {
    // 243 full texts of 48 digits give 16 bytes each, 3888 bytes, and the last text's 15 digits
    // give 5 more, 3893 in all.
    for (size_t i = 0; i < 244; ++i) EXPECT_EQ(std::strlen(g_aszKestrivalSchema[i]), i < 243 ? 48u : 15u) << i;
    EXPECT_EQ(Stream().size(), 3893u);

    // Groups are read one by one and never across the end of a text.
    netkit::ByteRep rep;
    // Each text is cut into groups of three characters, spaces included: " 45" and "115" give 45
    // and 115.
    rep.LoadDecimalText(" 45115");
    // "  1" gives 1; the remaining " 2" is only two characters and is dropped, not joined with the
    // next text.
    rep.LoadDecimalText("  1 2");
    rep.LoadDecimalText("  3");
    EXPECT_EQ(rep.Bytes(), (std::vector<uint8_t>{45, 115, 1, 3}));
}

TEST(SchemaText, ParsesToTheDeclarationsAtTheirOffsets) {
    std::vector<uint8_t> bytes = Stream();
    std::vector<netkit::SchemaDecl> decls;
    std::string error;
    ASSERT_TRUE(netkit::ParseSchemaStream(bytes.data(), bytes.size(), decls, &error)) << error;
    struct Row {
        const char* name;
        uint8_t kind;
        size_t offset, length;
        std::vector<uint32_t> words;
    } rows[] = {
        {"concrete", 11, 4, 51, {1, 4}}, {"buffered", 11, 55, 51, {1, 1}}, {"loopback", 11, 106, 51, {1, 1}},
        {"int64", 17, 157, 37, {}}, {"uint64", 17, 194, 39, {}}, {"int32", 17, 233, 37, {}},
        {"uint32", 17, 270, 39, {}}, {"int16", 17, 309, 37, {}}, {"uint16", 17, 346, 39, {}},
        {"byte", 17, 385, 35, {}}, {"bool", 17, 420, 35, {}}, {"float", 17, 455, 37, {}},
        {"double", 17, 492, 39, {}}, {"real", 17, 531, 35, {}}, {"dohandle", 17, 566, 43, {}},
        {"char", 17, 609, 35, {}}, {"unicodechar", 17, 644, 49, {}}, {"ansichar", 17, 693, 43, {}},
        {"string", 17, 736, 39, {}}, {"buffer", 17, 775, 39, {}}, {"buffertail", 17, 814, 47, {}},
        {"cstr", 17, 861, 35, {}}, {"vector", 16, 896, 43, {1}}, {"list", 16, 939, 39, {1}},
        {"queue", 16, 978, 41, {1}}, {"constant", 11, 1019, 51, {16, 1}},
        {"update_upon_request", 11, 1070, 73, {16, 1}}, {"unreliable", 11, 1143, 55, {2, 1}},
        {"extrapolation_filter", 11, 1198, 75, {80, 1}}, {"station_filter", 11, 1273, 63, {64, 1}},
        {"upon_request_filter", 11, 1336, 73, {16, 1}}, {"reliable", 11, 1409, 51, {2, 1}},
        {"variable", 11, 1460, 51, {2, 1}},
        {"NetMatrix", 4, 1511, 516, {}}, {"Loc", 4, 2027, 214, {}}, {"Effect", 4, 2241, 191, {}},
        {"Health", 4, 2432, 345, {}}, {"States", 4, 2777, 254, {}}, {"TextLine", 4, 3031, 120, {}},
        {"NetMessage", 3, 3151, 108, {0}}, {"NetHealth", 3, 3259, 144, {0}}, {"NetObject", 3, 3403, 139, {0}},
        {"NetCrate", 3, 3542, 103, {0}}, {"NetEvent", 3, 3645, 142, {0}}, {"NetStates", 3, 3787, 106, {0}},
    };
    // 33 kit built-ins, then 6 datasets and 6 classes.
    ASSERT_EQ(decls.size(), std::size(rows));
    for (size_t i = 0; i < decls.size(); ++i) {
        const netkit::SchemaDecl& d = decls[i];
        const Row& r = rows[i];
        EXPECT_EQ(d.name, r.name) << i;
        EXPECT_EQ(d.nameAgain, r.name) << i;
        EXPECT_EQ(d.kind, r.kind) << r.name;
        // Offsets start at 4 because the stream opens with a four-byte count. Each declaration
        // begins where the one before ends, e.g. 4 + 51 = 55, and the last ends at 3787 + 106 =
        // 3893, the stream size.
        EXPECT_EQ(d.offset, r.offset) << r.name;
        EXPECT_EQ(d.length, r.length) << r.name;
        EXPECT_EQ(d.words, r.words) << r.name;
        // The first 33 declarations belong to the kit's own namespace.
        EXPECT_EQ(d.nameSpace, i < 33 ? "DOCore" : "Kestrival") << r.name;
        EXPECT_TRUE(d.text.empty() && d.inner.empty()) << r.name;
        if (d.kind == 3) {
            EXPECT_EQ(d.base, "GlobalDO") << r.name;
        }
    }
}

TEST(SchemaText, DeclaredOrdersAreKept) {
    std::vector<uint8_t> bytes = Stream();
    std::vector<netkit::SchemaDecl> decls;
    ASSERT_TRUE(netkit::ParseSchemaStream(bytes.data(), bytes.size(), decls, nullptr));
    // Returns a shared empty declaration when the name is absent, so a missing declaration shows
    // up as an empty member list.
    auto find = [&](const char* name) -> const netkit::SchemaDecl& {
        for (const auto& d : decls)
            if (d.name == name) return d;
        static netkit::SchemaDecl none;
        return none;
    };
    struct Case {
        const char* decl;
        std::vector<std::string> members;  // name:type:count
    } cases[] = {
        {"Effect", {"nType:int32:1", "fX:float:1", "fY:float:1", "fZ:float:1", "nHit:int32:1"}},
        {"Health", {"fFat:float:1", "fMaxFat:float:1", "fHead:float:1", "fBody:float:1", "fLArm:float:1",
                    "fRArm:float:1", "fLLeg:float:1", "fRLeg:float:1", "nHits:int32:1"}},
        {"States", {"bEngaged:bool:1", "cMove:char:1", "nType:int32:1", "nState:int32:1", "nAction:int32:1",
                    "fTime:float:1"}},
        {"TextLine", {"bReady:bool:1", "strChat:char:64"}},
        {"NetHealth", {"dsHost:Health:0", "dsClient:Health:0"}},
        {"NetEvent", {"dsHost:Effect:0", "dsClient:Effect:0"}},
        {"NetObject", {"dsLoc:Loc:0", "dsStates:States:0"}},
        {"NetMessage", {"dsText:TextLine:0"}},
    };
    for (const Case& c : cases) {
        const netkit::SchemaDecl& d = find(c.decl);
        std::vector<std::string> got;
        for (const auto& m : d.members) {
            EXPECT_EQ(m.kind, netkit::kDeclVariable);
            // Class members are typed by datasets, and dataset fields by simple types.
            EXPECT_EQ(m.typeKind, d.kind == netkit::kDeclClass ? netkit::kDeclDataset : netkit::kDeclSimpleType);
            // Dataset-typed members carry count 0; an array such as strChat carries its length.
            got.push_back(m.name + ":" + m.typeName + ":" + std::to_string(m.count));
        }
        EXPECT_EQ(got, c.members) << c.decl;
    }

    // The encoding of one declaration, byte by byte.
    std::string expected = "04" "00000008" + Hex({'T', 'e', 'x', 't', 'L', 'i', 'n', 'e'});
    expected += "00000008" + Hex({'T', 'e', 'x', 't', 'L', 'i', 'n', 'e'});
    expected += "00000009" + Hex({'K', 'e', 's', 't', 'r', 'i', 'v', 'a', 'l'}) + "00000000" "00000000";
    expected += "00000002";
    expected += "06" "00000006" + Hex({'b', 'R', 'e', 'a', 'd', 'y'}) + "00000006" + Hex({'b', 'R', 'e', 'a', 'd', 'y'});
    // 0x11 is kind 17, the simple-type kind of the rows above.
    expected += "11" "00000004" + Hex({'b', 'o', 'o', 'l'}) + "00000001";
    expected += "06" "00000007" + Hex({'s', 't', 'r', 'C', 'h', 'a', 't'}) + "00000007" +
                Hex({'s', 't', 'r', 'C', 'h', 'a', 't'});
    // 0x40 is strChat's length, 64.
    expected += "11" "00000004" + Hex({'c', 'h', 'a', 'r'}) + "00000040";
    // The TextLine declaration takes bytes 3031 to 3150 of the stream.
    EXPECT_EQ(Hex(bytes, 3031, 120), expected);
}

TEST(SchemaText, DamagedStreamsAreRefused) {
    std::vector<uint8_t> good = Stream();
    // Every cut of the stream short of its end fails.
    for (size_t n = 0; n < good.size(); ++n) {
        std::vector<netkit::SchemaDecl> decls;
        ASSERT_FALSE(netkit::ParseSchemaStream(good.data(), n, decls, nullptr)) << n;
    }
    // Copies the good stream and overwrites bytes starting at position at.
    auto patched = [&](size_t at, std::vector<uint8_t> with) {
        std::vector<uint8_t> b = good;
        std::copy(with.begin(), with.end(), b.begin() + static_cast<long>(at));
        return b;
    };
    std::vector<uint8_t> nested;
    for (int i = 0; i < 100; ++i) {
        // a dataset whose inner list holds one more dataset, over and over
        uint8_t d[] = {4, 0, 0, 0, 1, 'x', 0, 0, 0, 1, 'x', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        nested.insert(nested.end(), d, d + sizeof d);
    }
    // The leading four bytes give the outer list a count of one.
    nested.insert(nested.begin(), {0, 0, 0, 1});
    // Byte 4 is the first declaration's kind, bytes 5 to 8 its name length, and bytes 0 to 3 the
    // list count.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* error;
    } cases[] = {
        {"unknown kind", patched(4, {9}), "unknown declaration kind"},
        {"text longer than the stream", patched(5, {0x7f, 0xff, 0xff, 0xff}), "text longer than the stream"},
        {"count larger than the stream", patched(0, {0xff, 0xff, 0xff, 0xff}), "stream ends"},
        {"bytes after the list", [&] { auto b = good; b.push_back(0); return b; }(), "bytes left"},
        {"deep nesting", nested, "nested too deeply"},
    };
    for (const Case& c : cases) {
        std::vector<netkit::SchemaDecl> decls;
        std::string error;
        bool ok = netkit::ParseSchemaStream(c.bytes.data(), c.bytes.size(), decls, &error);
        EXPECT_FALSE(ok) << c.what;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }
    // A field typed by a template instance is refused.
    std::vector<uint8_t> inst = good;
    // The 50-byte TextLine header (kind, name twice, namespace, two words, member count), then
    // bReady's kind byte and its name twice at 10 bytes each, lead to its type reference.
    size_t typeKindAt = 3031 + 50 + 1 + 10 + 10;  // bReady's type reference in TextLine
    ASSERT_EQ(inst[typeKindAt], 17);
    // The type reference's kind changes from the simple-type kind 17 to 18.
    inst[typeKindAt] = 18;
    std::vector<netkit::SchemaDecl> decls;
    std::string error;
    EXPECT_FALSE(netkit::ParseSchemaStream(inst.data(), inst.size(), decls, &error));
    EXPECT_NE(error.find("template instance"), std::string::npos) << error;
}

TEST(SchemaDatabase, KeepsEachNameOnceAndFingerprintsTheSchema) {
    std::vector<uint8_t> bytes = Stream();
    netkit::SchemaDb db;
    ASSERT_TRUE(db.AddStream(bytes, nullptr));
    uint64_t once = db.Digest();
    ASSERT_TRUE(db.AddStream(bytes, nullptr));
    // Adding the same stream again keeps one declaration per name, so the count stays 45 and the
    // digest is unchanged.
    EXPECT_EQ(db.Decls().size(), 45u);
    EXPECT_EQ(db.Digest(), once);

    netkit::SchemaWriter w;
    w.BeginList(1);
    w.Dataset("Extra", "Testing", {{"nValue", "int32", 1}});
    ASSERT_TRUE(db.AddStream(w.Bytes(), nullptr));
    // A new declaration changes the digest.
    EXPECT_NE(db.Digest(), once);

    std::vector<uint8_t> broken(bytes.begin(), bytes.end() - 1);
    netkit::SchemaDb db2;
    EXPECT_FALSE(db2.AddStream(broken, nullptr));
    // A stream that fails to parse adds nothing at all.
    EXPECT_TRUE(db2.Decls().empty());
}

TEST_F(KitTest, KitSchemaHoldsItsOwnBuiltInsAndTheGameDeclarations) {
    const auto& decls = kit->Schema().Decls();
    ASSERT_EQ(decls.size(), 45u);
    // The kit's own description of its built-ins is the same as the copy the
    // game's description carries.
    netkit::NamespaceRecord* own = netkit::NamespaceRecord::Head();
    ASSERT_NE(own, &KestrivalNamespace::Instance());
    netkit::ByteRep rep;
    ASSERT_TRUE(own->Describe(rep));
    std::vector<uint8_t> game = Stream();
    // The kit's own description covers only its built-ins: exactly the bytes before NetMatrix's
    // offset 1511 in the game stream.
    ASSERT_EQ(rep.Bytes().size(), 1511u);
    // The first four bytes are skipped because they hold the list count, which differs between the
    // two streams.
    EXPECT_TRUE(std::equal(rep.Bytes().begin() + 4, rep.Bytes().end(), game.begin() + 4));
}

}  // namespace
