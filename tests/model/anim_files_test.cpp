// The animation database and key-track readers.
#include <gtest/gtest.h>

#include <string>

#include "render/Model.h"
#include "render/ModelMgr.h"
#include "tests/model/ModelTestUtil.h"

using testutil::Bytes;
using testutil::PutRecord;
using testutil::ScratchDir;
using testutil::WriteFile;

namespace {

class AnimFiles : public ::testing::Test {
protected:
    // The clock is reset before each test, and dir lives as long as the fixture.
    void SetUp() override { testutil::StartClock(); }
    ScratchDir dir;
};

struct Entry {
    int index;
    const char* name;
    int top, bottom;
};

TEST_F(AnimFiles, DatabaseGrammar) {
    struct Case {
        const char* text;  // null: no file
        int count;
        // The count is one more than the leading number, so 3 gives 4. A negative number gives 0,
        // and empty text or no file gives 1.
        std::vector<Entry> entries;  // the named ones; every other entry is empty with 0, 0
    } cases[] = {
        {"3 IDLE 0 stand MOVEMENT 1 walk END", 4, {{0, "stand", 0, 0}, {1, "walk", 1, 2}}},
        {"6 idle 0 a Body 1 b action 2 c ATTACK 3 d hurt 4 e BLEND 5 f end", 7,
         {{0, "a", 0, 0}, {1, "b", -1, 3}, {2, "c", 2, 1}, {3, "d", 3, -1}, {4, "e", 4, 4}, {5, "f", 5, 5}}},
        {"2 0 first ACTION 1 IDLE End", 3, {{0, "first", 0, 0}, {1, "IDLE", 2, 1}}},  // a name after an index
        {"2 ATTACK x1 overwrite 0 second END", 3, {{0, "second", 3, -1}}},           // non-numbers count as 0
        {"1 0 kept END 1 afterwards", 2, {{0, "kept", 0, 0}}},                      // nothing after END
        {"2 ACTION 1 jump", 3, {{1, "jump", 2, 1}}},                                 // no END: the text's end ends it
        {"2 ACTION 1", 3, {}},                                                       // index without a name
        {"2 5 outside -1 negative 2 inside END", 3, {{2, "inside", 0, 0}}},          // indices out of range skipped
        {"", 1, {}},
        {nullptr, 1, {}},
        {"-7 0 a END", 0, {}},
        {"1 0 // comment\n zero END", 2, {{0, "zero", 0, 0}}},
    };
    for (const auto& c : cases) {
        // Each case starts with no database file, so a no-file case cannot see the previous case's
        // file.
        std::filesystem::remove_all("Visuals");
        if (c.text) WriteFile("Visuals/qz.anim.adb", c.text);
        // Constructing a CModel is enough to read the database.
        CModel model;
        ASSERT_EQ(model.m_nAnimCount, c.count) << (c.text ? c.text : "(no file)");
        for (int i = 0; i < model.m_nAnimCount; ++i) {
            // Indices the case does not list expect an empty name and priorities of 0 and 0.
            Entry want{i, "", 0, 0};
            for (const Entry& e : c.entries)
                if (e.index == i) want = e;
            const AnimDbEntry& got = model.m_pAnimDb[i];
            EXPECT_STREQ(got.szName, want.name) << c.text << " entry " << i;
            EXPECT_EQ(got.nTopPriority, want.top) << c.text << " entry " << i;
            EXPECT_EQ(got.nBottomPriority, want.bottom) << c.text << " entry " << i;
        }
    }
}

TEST_F(AnimFiles, DatabaseNamesAndCountsAreBounded) {
    const std::string longName(200, 'n');
    WriteFile("Visuals/qz.anim.adb", "99999999 0 " + longName + " END");
    CModel model;
    // 99999999 is capped at 65536 entries, and the 200-character name keeps only its first 63
    // characters.
    EXPECT_EQ(model.m_nAnimCount, 65536);
    EXPECT_EQ(std::string(model.m_pAnimDb[0].szName), longName.substr(0, 63));
}

TEST_F(AnimFiles, KeyTracks) {
    using testutil::Track;
    Bytes good;
    // Slot 5: one track of one position key, no scale keys, two rotation keys.
    PutRecord(good, 5, 300, {{"hips", 0, {{10, 1, 2, 3, 0}}, {}, {{0, 0, 0, 0, 1}, {300, 0, 1, 0, 0}}}});
    // Slot 7 twice: the later record replaces the earlier.
    Bytes replaced = good;
    // The second record for slot 7, with length 20 and one track "c", must replace this one with
    // its two tracks.
    PutRecord(replaced, 7, 10, {{"a", 1, {}, {}, {}}, {"b", 1, {}, {}, {}}});
    PutRecord(replaced, 7, 20, {{"c", 0, {}, {}, {}}});

    Bytes outside = good;
    // Slots 200 and -1 are both skipped, while slot 9 after them is still read.
    PutRecord(outside, 200, 10, {{"x", 1, {}, {}, {}}});
    PutRecord(outside, -1, 10, {{"x", 1, {}, {}, {}}});
    PutRecord(outside, 9, 10, {{"y", 1, {}, {}, {}}});  // reading goes on after them

    Bytes negative = good;
    // A track count of -3 for slot 8 stops the read, and slot 5 stays as it was.
    negative.I32(8).I32(10).I32(-3);
    Bytes hugeCount = good;
    // A name length of two billion runs past the remaining bytes.
    hugeCount.I32(8).I32(10).I32(1).I32(2000000000);  // name length past the file
    Bytes hugeKeys = good;
    // A key count of 0x7FFFFFFF is far more than the file can hold.
    hugeKeys.I32(8).I32(10).I32(1).Str("k").U8(1).I32(0x7FFFFFFF);

    Bytes truncatedSlot7 = replaced;
    // The cut record must not wipe slot 7, which keeps the one track "c" from the complete record
    // before it.
    truncatedSlot7.I32(7).I32(99).I32(1).Str("cut").U8(0).I32(2).F32(0);  // ends inside a key

    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::pair<int, int>> tracksPerSlot;  // slots that must hold tracks, and how many
    } cases[] = {
        {"one record", good.b, {{5, 1}}},
        {"replaced record", replaced.b, {{5, 1}, {7, 1}}},
        {"slots out of range skipped", outside.b, {{5, 1}, {9, 1}}},
        {"negative track count stops", negative.b, {{5, 1}}},
        {"name length past the end stops", hugeCount.b, {{5, 1}}},
        {"key count past the end stops", hugeKeys.b, {{5, 1}}},
        {"truncated record keeps the slot's tracks", truncatedSlot7.b, {{5, 1}, {7, 1}}},
        {"empty file", "", {}},
        {"three stray bytes", std::string("\x05\x00\x00", 3), {}},
    };
    for (const auto& c : cases) {
        WriteFile("tracks.ml2", c.bytes);
        CModel model;
        model.LoadKeyTracks("tracks.ml2");
        // Every slot is checked, and each slot a case does not list must hold no tracks.
        for (int s = 0; s < CModel::kAnimSlots; ++s) {
            int want = 0;
            for (const auto& [slot, n] : c.tracksPerSlot)
                if (slot == s) want = n;
            EXPECT_EQ(model.m_pAnimSlots[s].nTracks, want) << c.what << " slot " << s;
        }
    }

    // The first record read field by field.
    WriteFile("tracks.ml2", replaced.b);
    CModel model;
    model.LoadKeyTracks("tracks.ml2");
    const AnimSlot& s5 = model.m_pAnimSlots[5];
    EXPECT_EQ(s5.nLength, 300);
    const KeyTrack& t = s5.pTracks[0];
    EXPECT_STREQ(t.szName, "hips");
    EXPECT_EQ(t.bHalf, 0);
    ASSERT_EQ(t.nPosKeys, 1);
    EXPECT_FLOAT_EQ(t.pPosKeys[0].fTime, 10.0f);
    EXPECT_FLOAT_EQ(t.pPosKeys[0].vValue.z, 3.0f);
    EXPECT_EQ(t.nScaleKeys, 0);
    ASSERT_EQ(t.nRotKeys, 2);
    // The last rotation key's time, 300, equals the slot's length.
    EXPECT_FLOAT_EQ(t.pRotKeys[1].fTime, 300.0f);
    EXPECT_FLOAT_EQ(t.pRotKeys[1].qValue.y, 1.0f);
    EXPECT_EQ(model.m_pAnimSlots[7].nLength, 20);
    EXPECT_STREQ(model.m_pAnimSlots[7].pTracks[0].szName, "c");

    // Missing file or no path: nothing read.
    CModel none;
    none.LoadKeyTracks("missing.ml2");
    none.LoadKeyTracks(nullptr);
    // Neither call may leave tracks in any slot.
    for (int s = 0; s < CModel::kAnimSlots; ++s) EXPECT_EQ(none.m_pAnimSlots[s].nTracks, 0);
}

TEST_F(AnimFiles, BindTracksMatchesFrameNamesExactly) {
    WriteFile("bones.x", "xof 0302txt 0032\nFrame hips { Frame leftLeg { } }\n");
    Bytes b;
    // "LEFTLEG" differs from the frame leftLeg only in case, so it must stay unbound.
    PutRecord(b, 1, 10, {{"hips", 0, {}, {}, {}}, {"LEFTLEG", 0, {}, {}, {}}, {"leftLeg", 0, {}, {}, {}}});
    WriteFile("bones.ml2", b.b);
    CModel model;
    // The frames must be loaded before BindTracks can match track names to them, and the tracks
    // must be read before binding as well.
    ASSERT_TRUE(CModelMgr::GetInstance()->LoadXFile(&model, "bones.x", nullptr));
    model.LoadKeyTracks("bones.ml2");
    model.BindTracks();
    const AnimSlot& s = model.m_pAnimSlots[1];
    EXPECT_EQ(s.pTracks[0].pFrame, model.FindFrame("hips"));
    EXPECT_EQ(s.pTracks[1].pFrame, nullptr);
    EXPECT_EQ(s.pTracks[2].pFrame, model.FindFrame("leftLeg"));
}

}  // namespace
