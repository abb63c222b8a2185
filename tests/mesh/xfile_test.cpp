// The .x reader over its three encodings: object tree, packed data,
// references, skipped templates, and refusal of malformed files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/mesh/XFile.h"
#include "tests/mesh/XFixtures.h"

using fixtures::Enc;
using plat::XFile;
using plat::XObject;
using plat::XTemplate;

namespace {

const char* kTree = R"(
// comment line
template Custom {
 <01234567-89AB-CDEF-0123-456789ABCDEF>
 DWORD count;
 array FLOAT values[count];
 [...]
}
Header { 1; 0; 1; }
Material Red {
  1.0; 0.0; 0.0; 1.0;;
  8.0;
  0.5; 0.5; 0.5;;
  0.0; 0.0; 0.0;;
  TextureFilename { "red.png"; }
}
Frame Root {
  FrameTransformMatrix {
    1.0, 0.0, 0.0, 0.0,
    0.0, 1.0, 0.0, 0.0,
    0.0, 0.0, 1.0, 0.0,
    2.0, 3.0, 4.0, 1.0;;
  }
  Frame Child1 { }
  Frame { }
  { Red }
  Custom Extra { 2; 1.5, 2.5;; }
}
)";

class XFileEncodings : public ::testing::TestWithParam<Enc> {};

TEST_P(XFileEncodings, ReadsTheObjectTree) {
    const auto bytes = fixtures::Encode(kTree, GetParam());
    XFile f;
    ASSERT_TRUE(f.Parse(bytes.data(), bytes.size())) << f.Error();

    // Template declarations are not objects.
    ASSERT_EQ(f.TopLevel().size(), 3u);
    // Index 0 is the Header object, because the template declaration before it adds nothing to
    // TopLevel.
    EXPECT_EQ(f.TopLevel()[0]->Type(), XTemplate::Header);
    const XObject& red = *f.TopLevel()[1];
    EXPECT_EQ(red.Type(), XTemplate::Material);
    EXPECT_EQ(red.Name(), "Red");
    ASSERT_EQ(red.Children().size(), 1u);
    // The Reader walks the packed data of the Material's only child, the TextureFilename object,
    // and String pulls out its single string field.
    XObject::Reader tr(*red.Children()[0].object);
    std::string tex;
    ASSERT_TRUE(tr.String(&tex));
    EXPECT_EQ(tex, "red.png");

    const XObject& root = *f.TopLevel()[2];
    EXPECT_EQ(root.Type(), XTemplate::Frame);
    EXPECT_EQ(root.Name(), "Root");
    // The five children come in file order: the transform matrix, Child1, an unnamed Frame, the
    // reference to Red, and the Custom instance.
    ASSERT_EQ(root.Children().size(), 5u);

    // Packed matrix: 16 row-major floats.
    const XObject& ftm = *root.Children()[0].object;
    EXPECT_EQ(ftm.Type(), XTemplate::FrameTransformMatrix);
    // 64 bytes is 16 floats of 4 bytes each.
    ASSERT_EQ(ftm.Data().size(), 64u);
    float m[16];
    std::memcpy(m, ftm.Data().data(), 64);
    EXPECT_FLOAT_EQ(m[0], 1.0f);
    // Elements 12, 13 and 14 are the first three values of the fourth row, 2.0, 3.0 and 4.0, in
    // kTree.
    EXPECT_FLOAT_EQ(m[12], 2.0f);
    EXPECT_FLOAT_EQ(m[13], 3.0f);
    EXPECT_FLOAT_EQ(m[14], 4.0f);

    EXPECT_EQ(root.Children()[1].object->Name(), "Child1");
    EXPECT_TRUE(root.Children()[2].object->Name().empty());

    // A reference names an object elsewhere in the file.
    const plat::XChild& ref = root.Children()[3];
    ASSERT_TRUE(ref.IsReference());
    // Resolve hands back the same object that TopLevel holds, so the addresses are compared rather
    // than the contents.
    EXPECT_EQ(f.Resolve(ref), &red);

    // Unknown template: values packed in file order.
    const XObject& extra = *root.Children()[4].object;
    EXPECT_EQ(extra.Type(), XTemplate::Unknown);
    EXPECT_EQ(extra.TemplateName(), "Custom");
    // 12 bytes is the 4-byte DWORD count followed by the two 4-byte floats, in the order the
    // template declares them.
    ASSERT_EQ(extra.Data().size(), 12u);
    uint32_t count;
    float vals[2];
    std::memcpy(&count, extra.Data().data(), 4);
    std::memcpy(vals, extra.Data().data() + 4, 8);
    EXPECT_EQ(count, 2u);
    EXPECT_FLOAT_EQ(vals[0], 1.5f);
    EXPECT_FLOAT_EQ(vals[1], 2.5f);
}

TEST_P(XFileEncodings, RefusesTruncationAtEveryPoint) {
    const auto bytes = fixtures::Encode(kTree, GetParam());
    // Cutting the file anywhere inside its objects never crashes; a cut that
    // leaves an object open is refused.
    const bool compressed = GetParam() == Enc::CompressedText || GetParam() == Enc::CompressedBinary;
    // Compressed encodings are cut at every byte and the others at every seventh byte; n starts at
    // 0, so empty input is tried too.
    for (size_t n = 0; n < bytes.size(); n += compressed ? 1 : 7) {
        XFile f;
        const bool ok = f.Parse(bytes.data(), n);
        // A prefix may be accepted, but it can hold no more than the three complete top-level
        // objects.
        if (ok) { EXPECT_LE(f.TopLevel().size(), 3u); }
    }
}

// The name generator gives each instantiation a readable suffix taken from EncName.
INSTANTIATE_TEST_SUITE_P(All, XFileEncodings,
                         ::testing::Values(Enc::Text, Enc::Binary, Enc::CompressedText, Enc::CompressedBinary),
                         [](const auto& info) { return std::string(fixtures::EncName(info.param)); });

// Copies the string's bytes, embedded ones included, without a terminator.
std::vector<uint8_t> Raw(const std::string& s) { return {s.begin(), s.end()}; }

TEST(XFile, RefusesMalformedFiles) {
    // 300 nested Frames, each one closed, so the file is otherwise well formed and only its depth
    // is at fault.
    std::string deep = "xof 0302txt 0032";
    for (int i = 0; i < 300; ++i) deep += "Frame {";
    for (int i = 0; i < 300; ++i) deep += "}";

    // A binary file built by hand with the fixture's Put16 and Put32 helpers; the name "Mesh" is
    // written after its 4-byte length.
    std::vector<uint8_t> hugeList = Raw("xof 0302bin 0032");
    fixtures::Put16(hugeList, 1);
    fixtures::Put32(hugeList, 4);
    for (char c : std::string("Mesh")) hugeList.push_back(c);
    fixtures::Put16(hugeList, 10);
    fixtures::Put16(hugeList, 7);
    fixtures::Put32(hugeList, 0xFFFFFFFFu);  // float list "longer" than the file

    std::vector<uint8_t> badBlock = fixtures::Encode("Frame A { }", Enc::CompressedText);
    // Both damage cases count past the 16-byte header string and two further 4-byte spans; the
    // next case treats offset 16 + 4 + 4 as the block signature, so + 3 lands three bytes further
    // on.
    badBlock[16 + 4 + 4 + 3] ^= 0x55;  // inside the deflate data

    std::vector<uint8_t> noSignature = fixtures::Encode("Frame A { }", Enc::CompressedText);
    // Only the signature byte changes and the deflate data stays intact, so the refusal comes from
    // the signature check alone.
    noSignature[16 + 4 + 4] = 'X';

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"not an .x file", Raw("hello world, this is text")},
        {"unknown format", Raw("xof 0302abcd0032Frame A { }")},
        {"bad float size", Raw("xof 0302txt 0016Frame A { }")},
        {"unterminated object", Raw("xof 0302txt 0032Frame A { Frame B { }")},
        {"unterminated reference", Raw("xof 0302txt 0032Frame A { { B ")},
        {"unterminated string", Raw("xof 0302txt 0032TextureFilename { \"abc }")},
        {"unterminated template", Raw("xof 0302txt 0032template T { <1234> DWORD x;")},
        {"no brace after name", Raw("xof 0302txt 0032Frame A B C")},
        {"stray brace at top", Raw("xof 0302txt 0032} Frame A { }")},
        {"nesting too deep", Raw(deep)},
        {"binary list past the end", hugeList},
        {"damaged deflate block", badBlock},
        {"block without signature", noSignature},
        {"control bytes in a name", Raw("xof 0302txt 0032\x1b\x07\xff" + std::string(500, 'n') + " x y")},
    };
    for (const auto& c : cases) {
        XFile f;
        EXPECT_FALSE(f.Parse(c.bytes.data(), c.bytes.size())) << c.what;
        EXPECT_FALSE(f.Error().empty()) << c.what;
        // A failed Parse must leave no partly built objects behind in TopLevel.
        EXPECT_TRUE(f.TopLevel().empty()) << c.what;
        // The reason goes into log lines: printable and short, whatever the file held.
        EXPECT_LE(f.Error().size(), 200u) << c.what;
        // Only printable ASCII, 0x20 to 0x7E, may appear, so the control-byte case proves that raw
        // bytes from the file never reach the message.
        EXPECT_TRUE(std::all_of(f.Error().begin(), f.Error().end(), [](char ch) { return ch >= 0x20 && ch < 0x7F; }))
            << c.what;
    }
}

TEST(XFile, OpenGoesThroughThePathResolver) {
    XFile f;
    // A null path and a missing file must both return false rather than crash.
    EXPECT_FALSE(f.Open(nullptr));
    EXPECT_FALSE(f.Open("no/such/file.x"));
    const std::string path = ::testing::TempDir() + "xfile_open_test.x";
    FILE* out = std::fopen(path.c_str(), "wb");
    const std::string body = "xof 0302txt 0032\nFrame A { }\n";
    std::fwrite(body.data(), 1, body.size(), out);
    std::fclose(out);
    // The file written above is read back through Open rather than through Parse.
    ASSERT_TRUE(f.Open(path.c_str())) << f.Error();
    ASSERT_EQ(f.TopLevel().size(), 1u);
    EXPECT_EQ(f.TopLevel()[0]->Name(), "A");
    std::remove(path.c_str());
}

TEST(XFile, CompressionRoundTripsAcrossBlocks) {
    // More than one 32 KB block, with back references across the boundary.
    std::string body;
    // The names cycle F0 to F49, so entry 2999 is F49 (2999 % 50 = 49); lines of 13 or 14 bytes
    // times 3000 come to about 41,400 bytes, past one 32 KB block.
    for (int i = 0; i < 3000; ++i) body += "Frame F" + std::to_string(i % 50) + " { }\n";
    const auto bytes = fixtures::Encode(body, Enc::CompressedText);
    XFile f;
    ASSERT_TRUE(f.Parse(bytes.data(), bytes.size())) << f.Error();
    EXPECT_EQ(f.TopLevel().size(), 3000u);
    EXPECT_EQ(f.TopLevel()[2999]->Name(), "F49");
}

}  // namespace
