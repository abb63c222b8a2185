// The item list file and the shapes of its item types.
#include "tests/world/WorldTestSupport.h"
#include "world/Item.h"

namespace {

// Builds item list texts in memory, so each case sets the header count and the records separately.
class ItemList : public wt::WorldTest {
protected:
    static std::string Record(int n, int type, float yaw, float pitch, Vec3 p) {
        return "item " + std::to_string(n) + " type " + std::to_string(type) + " yaw " + std::to_string(yaw) +
               " pitch " + std::to_string(pitch) + " position " + std::to_string(p.x) + " " + std::to_string(p.y) +
               " " + std::to_string(p.z) + " end\n";
    }
    // The declared count and the records written are separate arguments, so a list can claim more
    // or fewer items than it holds. Record i has type 8 when i is odd and type 5 when it is even,
    // yaw 0.1 i, pitch 0.5 and position (i, 0.5, -i).
    static std::string List(int count, int records) {
        std::string s = "Items count " + std::to_string(count) + "\n";
        for (int i = 0; i < records; ++i) s += Record(i, i % 2 ? 8 : 5, 0.1f * float(i), 0.5f, Vec3(float(i), 0.5f, -float(i)));
        return s;
    }
};

TEST_F(ItemList, SampleListOfCratesThenExtinguishers) {
    LinkSampleVisuals();
    m_level->LoadItems();
    ASSERT_EQ(m_level->GetItemCount(), 11);
    const LevelItem* items = m_level->GetItems();
    for (int i = 0; i < 11; ++i) EXPECT_EQ(items[i].nItemType, i < 5 ? 5 : 8) << i;
    EXPECT_EQ(items[0].vAngles, Vec3(0, 0.3f, 0));  // the first angle is about the vertical
    EXPECT_EQ(items[0].vPosition, Vec3(6, 0.5f, 4));
    EXPECT_TRUE(LevelLog().empty());
}

TEST_F(ItemList, RecordsAsTheFileHoldsThem) {
    // Dropping the last 5 characters removes exactly " end\n". In the crate case, the record whose
    // type is a word is expected to stop the load after the one good record, so the list appended
    // after it is never read.
    struct Case {
        std::string text;
        int items;
        size_t logLines;
    } cases[] = {
        {List(25, 25), 25, 0},
        {List(3, 2) + "item 2 type 5 yaw 1 pitch", 2, 1},                     // ends inside a record
        {List(3, 3).substr(0, List(3, 3).size() - 5), 3, 0},                  // the last record lacks only its end label
        {List(-4, 2), 0, 1},                                                  // a negative count: none, said once
        {List(2000000000, 3), 3, 1},                                          // more than the file could hold
        {List(3, 1) + "item 1 type crate yaw 0 pitch 0 position 0 0 0 end\n" + List(0, 1), 1, 1},
        {"Items count\n", 0, 1},                                              // no count: none, said once
        {"", 0, 0},
        {"Items count 1 " + std::string(300, 'x') + " label type 8 yaw 1 pitch 2 position 1 2 3 end", 1, 0},
    };
    // The log is removed first so that each case's line count starts from zero.
    for (const Case& c : cases) {
        std::filesystem::remove(CLevelManager::kLogFile);
        ScratchDir::WriteFile("items.qz", c.text);
        m_level->LoadItems("items.qz");
        EXPECT_EQ(m_level->GetItemCount(), c.items) << c.text.substr(0, 40);
        EXPECT_EQ(m_level->GetItems() != nullptr, c.items > 0);
        EXPECT_EQ(LevelLog().size(), c.logLines) << c.text.substr(0, 40);
        // A record carries only yaw and pitch, so the third angle is expected to stay zero.
        for (int i = 0; i < c.items; ++i) EXPECT_EQ(m_level->GetItems()[i].vAngles.z, 0.0f);
    }
    // The loop ends on the last case. Its one record follows a 300-character token without adding
    // a log line, and yaw 1 with pitch 2 lands as angles (2, 1, 0), pitch first.
    const LevelItem& last = m_level->GetItems()[0];
    EXPECT_EQ(last.nItemType, 8);
    EXPECT_EQ(last.vAngles, Vec3(2, 1, 0));
    EXPECT_EQ(last.vPosition, Vec3(1, 2, 3));
}

TEST_F(ItemList, MissingOrNotAFileGivesNoItems) {
    ScratchDir::WriteFile("items.qz", List(2, 2));
    m_level->LoadItems("items.qz");
    ASSERT_EQ(m_level->GetItemCount(), 2);
    std::filesystem::create_directory("folder.qz");
    // A missing path and a directory each empty the list loaded just before and log one line, two
    // lines in all.
    for (const char* path : {"nothing.qz", "folder.qz"}) {
        m_level->LoadItems(path);
        EXPECT_EQ(m_level->GetItemCount(), 0) << path;
        EXPECT_EQ(m_level->GetItems(), nullptr);
    }
    EXPECT_EQ(LevelLog().size(), 2u);
    // The level is not the item list's business, nor the other way round.
    ScratchDir::WriteFile("items.qz", List(2, 2));
    m_level->LoadItems("items.qz");
    m_level->UnloadLevel();
    EXPECT_EQ(m_level->GetItemCount(), 2);
    m_level->Shutdown();
    EXPECT_EQ(m_level->GetItemCount(), 0);
}

// Type 8 gets 0.5 by 1 by 0.5 with mass 0.7. Each other type tried, including 0, 7 and -1, gets
// the 1 by 1 by 1 crate of mass 0.5.
TEST(ItemShape, CrateUnlessExtinguisher) {
    struct Case {
        int type;
        Vec3 size;
        float mass;
    } cases[] = {{5, {1, 1, 1}, 0.5f}, {8, {0.5f, 1, 0.5f}, 0.7f}, {0, {1, 1, 1}, 0.5f}, {7, {1, 1, 1}, 0.5f},
                 {-1, {1, 1, 1}, 0.5f}};
    for (const Case& c : cases) {
        Vec3 size;
        float mass = 0;
        GetItemShape(c.type, &size, &mass);
        EXPECT_EQ(size, c.size) << c.type;
        EXPECT_EQ(mass, c.mass) << c.type;
    }
}

}  // namespace
