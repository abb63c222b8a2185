// The profile list, its file, and the profile menu as a player uses it.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include "app/ModuleMgr.h"
#include "frontend/ProfileIO.h"
#include "tests/frontend/FrontendTestSupport.h"
#include "tests/support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;

// Turns the file's contents into bytes so they can be compared directly with Expected.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    const std::string bytes = ScratchDir::ReadFile(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Appends the low 32 bits of v, least significant byte first; for example 33 gives 21 00 00 00 and
// -5 gives FB FF FF FF, because the cast to uint64_t keeps the two's-complement bits.
void Put32(std::vector<uint8_t>* out, int64_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(uint8_t((uint64_t(v) >> (8 * i)) & 0xFF));
}

// One profile as the file holds it: the name and then the four counters in the order Expected
// writes them.
struct Record {
    std::string name;
    int32_t wins1, losses1, wins2, losses2;
};

// The file as laid out: count, then length, name, a space and four counters.
std::vector<uint8_t> Expected(const std::vector<Record>& records) {
    // Each count and length is a 32-bit little-endian field, the name has no terminator, and the
    // single space separates it from the counters.
    std::vector<uint8_t> out;
    Put32(&out, int64_t(records.size()));
    for (const Record& r : records) {
        Put32(&out, int64_t(r.name.size()));
        out.insert(out.end(), r.name.begin(), r.name.end());
        out.push_back(' ');
        for (int32_t v : {r.wins1, r.losses1, r.wins2, r.losses2}) Put32(&out, v);
    }
    return out;
}

// A fresh profile list in a scratch folder of its own.
class ProfileList : public ::testing::Test {
protected:
    // Each test gets the list from GetInstance and TearDown releases it, so the next GetInstance
    // starts again from only the built-in profile; several tests depend on that fresh start.
    void SetUp() override { m_list = CProfileIO::GetInstance(); }
    void TearDown() override { CProfileIO::Release(); }
    std::string Path(const char* name) const { return (m_dir.Path() / name).string(); }

    // Path joins a file name onto this fixture's own scratch folder, so files from one test never
    // meet another's.
    ScratchDir m_dir;
    CProfileIO* m_list = nullptr;
};

TEST_F(ProfileList, StartsWithTheBuiltInProfileSelected) {
    // A fresh list holds one profile and selects it, and indices on either side of the list give
    // nullptr instead of a profile.
    ASSERT_EQ(m_list->GetProfileCount(), 1);
    EXPECT_STREQ(m_list->GetProfile(0)->m_szName, "Team Zor");
    EXPECT_EQ(m_list->GetCurrent(), m_list->GetProfile(0));
    EXPECT_EQ(m_list->GetProfile(1), nullptr);
    EXPECT_EQ(m_list->GetProfile(-1), nullptr);
}

TEST_F(ProfileList, SelectionClampsAndFollowsOnlyIndicesInsideTheList) {
    m_list->AddProfile("Tolvo");
    m_list->AddProfile("Ann");
    struct Case {
        int index, used;
        const char* current;
    } cases[] = {
        {1, 1, "Tolvo"}, {3, 2, "Tolvo"}, {2, 2, "Ann"}, {100, 2, "Ann"}, {-1, 0, "Ann"},
        {INT_MIN, 0, "Ann"}, {0, 0, "Team Zor"}, {INT_MAX, 2, "Team Zor"},
    };
    // The list is Team Zor, Tolvo, Ann (0 to 2). SelectProfile returns the index clamped into
    // 0..2, but the selection moves only when the index given was inside the list: 3 returns 2 and
    // leaves Tolvo, -1 returns 0 and leaves Ann, and INT_MAX returns 2 while Team Zor, chosen by
    // the case before, stays.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(m_list->SelectProfile(c.index), c.used);
        EXPECT_STREQ(m_list->GetCurrent()->m_szName, c.current);
    }
}

TEST_F(ProfileList, NamesKeepAtMostFifteenCharacters) {
    struct Case {
        const char* given;
        const char* kept;
    } cases[] = {
        {"", ""},
        {"Tolvo", "Tolvo"},
        {"ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO"},
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNO"},
        {"A name far longer than any field could hold", "A name far long"},
    };
    for (const Case& c : cases) {
        // An added name keeps only its first fifteen characters, so the sixteenth and any later
        // ones are dropped; an empty name is still added as a profile.
        m_list->AddProfile(c.given);
        // Each new profile is appended, so the last index is the one just added.
        const PlayerProfile* p = m_list->GetProfile(m_list->GetProfileCount() - 1);
        EXPECT_STREQ(p->m_szName, c.kept);
        // The OR of the four counters is zero only when every counter is zero.
        EXPECT_EQ(p->m_nWins1 | p->m_nLosses1 | p->m_nWins2 | p->m_nLosses2, 0);
    }
    // Adding never moves the selection.
    EXPECT_EQ(m_list->GetCurrent(), m_list->GetProfile(0));
}

TEST_F(ProfileList, FileHoldsEveryProfileAsLaidOut) {
    struct Case {
        const char* what;
        std::vector<Record> records;
    } cases[] = {
        {"fresh", {{"Team Zor", 0, 0, 0, 0}}},
        {"two of one name", {{"Team Zor", 0, 0, 0, 0}, {"Tolvo", 0, 0, 0, 0}, {"Tolvo", 0, 0, 0, 0}}},
        {"counters in full", {{"Team Zor", 1000, -5, INT32_MAX, INT32_MIN}}},
        {"empty and longest names", {{"Team Zor", 1, 2, 3, 4}, {"", 0, 0, 0, 0}, {"ABCDEFGHIJKLMNO", 7, 0, 0, 9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh list whose only profile is Team Zor, which is why
        // records[0] is always Team Zor and the loop below adds from index 1; a repeated name
        // becomes a separate profile.
        CProfileIO::Release();
        m_list = CProfileIO::GetInstance();
        for (size_t i = 1; i < c.records.size(); ++i) m_list->AddProfile(c.records[i].name.c_str());
        for (size_t i = 0; i < c.records.size(); ++i) {
            PlayerProfile* p = m_list->GetProfile(int(i));
            p->m_nWins1 = c.records[i].wins1;
            p->m_nLosses1 = c.records[i].losses1;
            p->m_nWins2 = c.records[i].wins2;
            p->m_nLosses2 = c.records[i].losses2;
        }
        // Every case saves over the same path, and each case compares the file only with its own
        // records.
        ASSERT_TRUE(m_list->Save(Path("PlayerProfiles.pfl").c_str()));
        EXPECT_EQ(ReadBytes(Path("PlayerProfiles.pfl")), Expected(c.records));
    }
    // 4 bytes of count, 4 of length, 8 of name, 1 space and 16 of counters give the 33 bytes of a
    // fresh list.
    EXPECT_EQ(Expected({{"Team Zor", 0, 0, 0, 0}}).size(), 33u);
}

TEST_F(ProfileList, SaveReplacesAnEarlierFileWhole) {
    // A 500-byte file is longer than the new content, so any bytes surviving past the 33 written
    // would show in the comparison.
    ScratchDir::WriteFile(Path("PlayerProfiles.pfl"), std::string(500, 'x'));
    ASSERT_TRUE(m_list->Save(Path("PlayerProfiles.pfl").c_str()));
    EXPECT_EQ(ReadBytes(Path("PlayerProfiles.pfl")), Expected({{"Team Zor", 0, 0, 0, 0}}));
    // No scratch file named .tmp may be left beside the target after a successful save.
    EXPECT_FALSE(fs::exists(Path("PlayerProfiles.pfl.tmp")));
}

TEST_F(ProfileList, AWriteThatCannotFinishLeavesTheOldFile) {
    const std::string old = "the profiles of an earlier run";
    ScratchDir::WriteFile(Path("PlayerProfiles.pfl"), old);
    // The scratch file beside it cannot be made.
    fs::create_directory(Path("PlayerProfiles.pfl.tmp"));
    m_list->AddProfile("Tolvo");
    EXPECT_FALSE(m_list->Save(Path("PlayerProfiles.pfl").c_str()));
    const std::vector<uint8_t> kept = ReadBytes(Path("PlayerProfiles.pfl"));
    EXPECT_EQ(std::string(kept.begin(), kept.end()), old);
    // A folder that does not exist: nothing is written anywhere.
    EXPECT_FALSE(m_list->Save(Path("missing/PlayerProfiles.pfl").c_str()));
    EXPECT_FALSE(fs::exists(Path("missing")));
    // Team Zor and Tolvo are both still in memory after the two failed saves.
    EXPECT_EQ(m_list->GetProfileCount(), 2) << "the profiles in memory are unaffected";
}

TEST_F(ProfileList, AnEmptyListWritesNothing) {
    // Shutdown empties the list: with no profiles, Save returns false without creating the file,
    // and SelectProfile returns -1.
    m_list->Shutdown();
    EXPECT_FALSE(m_list->Save(Path("PlayerProfiles.pfl").c_str()));
    EXPECT_FALSE(fs::exists(Path("PlayerProfiles.pfl")));
    EXPECT_EQ(m_list->SelectProfile(0), -1);
}

// Used to give WriteFile the bytes built by Expected as a string.
std::string AsString(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST_F(ProfileList, LoadTakesTheProfilesOfASavedFile) {
    const std::vector<Record> saved = {
        {"Ann", 3, 1, 0, 2}, {"", 0, 0, 0, 0}, {"ABCDEFGHIJKLMNO", INT32_MAX, INT32_MIN, -1, 1000}};
    ScratchDir::WriteFile(Path("PlayerProfiles.pfl"), AsString(Expected(saved)));
    ASSERT_TRUE(m_list->Load(Path("PlayerProfiles.pfl").c_str()));
    ASSERT_EQ(m_list->GetProfileCount(), 3) << "the file's profiles replace the built-in one";
    // Loading replaces the built-in profile with the file's profiles and selects the first of
    // them.
    EXPECT_EQ(m_list->GetCurrent(), m_list->GetProfile(0));
    for (int i = 0; i < 3; ++i) {
        const PlayerProfile* p = m_list->GetProfile(i);
        // m_szName is a char array, so this compares it with the std::string by its characters.
        EXPECT_EQ(p->m_szName, saved[size_t(i)].name);
        EXPECT_EQ(p->m_nWins1, saved[size_t(i)].wins1);
        EXPECT_EQ(p->m_nLosses1, saved[size_t(i)].losses1);
        EXPECT_EQ(p->m_nWins2, saved[size_t(i)].wins2);
        EXPECT_EQ(p->m_nLosses2, saved[size_t(i)].losses2);
    }
    // Saved again unchanged, the file is the same bytes.
    ASSERT_TRUE(m_list->Save(Path("PlayerProfiles.pfl").c_str()));
    // A file saved again without changes comes out as the same bytes it was loaded from.
    EXPECT_EQ(ReadBytes(Path("PlayerProfiles.pfl")), Expected(saved));
}

TEST_F(ProfileList, ALinkToASavedFileIsReadThroughAndKept) {
    ScratchDir::WriteFile(Path("elsewhere.pfl"), AsString(Expected({{"Ann", 1, 0, 0, 0}})));
    // The profile file is a symbolic link to another file; it is read through the link, and the
    // link is left in place.
    fs::create_symlink(Path("elsewhere.pfl"), Path("PlayerProfiles.pfl"));
    ASSERT_TRUE(m_list->Load(Path("PlayerProfiles.pfl").c_str()));
    EXPECT_STREQ(m_list->GetProfile(0)->m_szName, "Ann");
    EXPECT_TRUE(fs::is_symlink(Path("PlayerProfiles.pfl")));
}

// A missing file leaves the built-in profile, makes Load return false and writes nothing to
// stderr.
TEST_F(ProfileList, WithoutAFileTheBuiltInProfileStaysAndNothingIsLogged) {
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(m_list->Load(Path("PlayerProfiles.pfl").c_str()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(m_list->GetProfileCount(), 1);
    EXPECT_STREQ(m_list->GetProfile(0)->m_szName, "Team Zor");
}

TEST_F(ProfileList, AFileThatCannotBeReadWholeIsKeptAsideAndLogged) {
    const std::string good = AsString(Expected({{"Ann", 1, 2, 3, 4}, {"Bo", 5, 6, 7, 8}}));
    std::string noSpace = good;
    // Offsets in good: the count takes bytes 0 to 3 and Ann's length bytes 4 to 7, so byte 11
    // (4+4+3) is the space after "Ann", byte 4 is the low byte of that length (set to 16) and byte
    // 9 (4+4+1) is the second letter of the name.
    noSpace[4 + 4 + 3] = 'x';
    std::string longName = good;
    longName[4] = 16;
    std::string nulInName = good;
    nulInName[4 + 4 + 1] = '\0';
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"count only", std::string("\1\0\0", 3)},
        {"no profiles", std::string(4, '\0')},
        {"cut in the last record", good.substr(0, good.size() - 1)},
        {"bytes after the last record", good + "x"},
        {"a count far beyond the file", std::string("\xFF\xFF\xFF\x7F", 4) + good.substr(4)},
        {"a name longer than fifteen", longName},
        {"no space after the name", noSpace},
        {"a NUL inside the name", nulInName},
        {"too large to be a profile file", std::string(2 << 20, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh list and a removed .bad file for each case, so the damaged file is always kept
        // under exactly that name and the built-in profile is what remains.
        CProfileIO::Release();
        m_list = CProfileIO::GetInstance();
        fs::remove(Path("PlayerProfiles.pfl.bad"));
        ScratchDir::WriteFile(Path("PlayerProfiles.pfl"), c.bytes);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(m_list->Load(Path("PlayerProfiles.pfl").c_str()));
        const std::string log = ::testing::internal::GetCapturedStderr();
        // The log names the damaged file and where it was kept; the file itself is gone from its
        // own name and the .bad copy holds its bytes unchanged.
        EXPECT_NE(log.find("PlayerProfiles.pfl: cannot be read whole"), std::string::npos) << log;
        EXPECT_NE(log.find("kept as " + Path("PlayerProfiles.pfl.bad")), std::string::npos) << log;
        ASSERT_EQ(m_list->GetProfileCount(), 1);
        EXPECT_STREQ(m_list->GetProfile(0)->m_szName, "Team Zor");
        EXPECT_FALSE(fs::exists(Path("PlayerProfiles.pfl")));
        EXPECT_EQ(ScratchDir::ReadFile(Path("PlayerProfiles.pfl.bad")) == c.bytes, true) << "kept byte for byte";
    }
}

// With .bad and .bad2 already taken, the damaged file goes to .bad3, and neither earlier file is
// overwritten.
TEST_F(ProfileList, AKeptFileIsNeverReplacedByALaterOne) {
    ScratchDir::WriteFile(Path("PlayerProfiles.pfl.bad"), "first");
    ScratchDir::WriteFile(Path("PlayerProfiles.pfl.bad2"), "second");
    ScratchDir::WriteFile(Path("PlayerProfiles.pfl"), "third");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(m_list->Load(Path("PlayerProfiles.pfl").c_str()));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ScratchDir::ReadFile(Path("PlayerProfiles.pfl.bad")), "first");
    EXPECT_EQ(ScratchDir::ReadFile(Path("PlayerProfiles.pfl.bad2")), "second");
    EXPECT_EQ(ScratchDir::ReadFile(Path("PlayerProfiles.pfl.bad3")), "third");
}

// A FIFO is renamed to .bad without being opened, so the FIFO stays a FIFO under its new name and
// the built-in profile remains.
TEST_F(ProfileList, ANonRegularFileIsNeitherOpenedNorSavedOver) {
    // A FIFO would block the start-up read for ever; it is only renamed aside.
    ASSERT_EQ(mkfifo(Path("PlayerProfiles.pfl").c_str(), 0600), 0);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(m_list->Load(Path("PlayerProfiles.pfl").c_str()));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("not a regular file"), std::string::npos);
    EXPECT_TRUE(fs::is_fifo(Path("PlayerProfiles.pfl.bad")));
    EXPECT_EQ(m_list->GetProfileCount(), 1);
}

TEST_F(ProfileList, AFileThatCannotBeKeptAsideIsNotSavedOver) {
    // Every name beside it is taken, so the damaged file cannot be renamed.
    ScratchDir::WriteFile(Path("PlayerProfiles.pfl.bad"), "");
    // Taking .bad and .bad2 through .bad999 leaves the damaged file at its own name; Load then
    // logs that it is neither read nor kept aside, and the following Save to that path is refused
    // instead of writing over it.
    for (int n = 2; n < 1000; ++n) ScratchDir::WriteFile(Path(("PlayerProfiles.pfl.bad" + std::to_string(n)).c_str()), "");
    ScratchDir::WriteFile(Path("PlayerProfiles.pfl"), "damaged");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(m_list->Load(Path("PlayerProfiles.pfl").c_str()));
    EXPECT_FALSE(m_list->Save(Path("PlayerProfiles.pfl").c_str()));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("nor kept aside"), std::string::npos) << log;
    EXPECT_NE(log.find("not saved"), std::string::npos) << log;
    EXPECT_EQ(ScratchDir::ReadFile(Path("PlayerProfiles.pfl")), "damaged");
    EXPECT_EQ(m_list->GetProfileCount(), 1);
    // Another file is saved as usual.
    EXPECT_TRUE(m_list->Save(Path("Other.pfl").c_str()));
}

TEST_F(ProfileList, AFailedSaveIsLogged) {
    // A folder under the .tmp name makes the save fail, as in
    // AWriteThatCannotFinishLeavesTheOldFile; this test checks only the log line naming the file.
    fs::create_directory(Path("PlayerProfiles.pfl.tmp"));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(m_list->Save(Path("PlayerProfiles.pfl").c_str()));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("PlayerProfiles.pfl: the profiles could not be saved"), std::string::npos) << log;
}

// The profile menu, one pass a step: the title shows the index after this
// frame's button and before the next frame's clamp.
struct MenuStep {
    // Each step is one pass: a click when at is not {0, 0}, otherwise a plain pass.
    const char* what;
    ft::Point at;  // {0, 0}: no click
    const char* title;
    const char* nameShown;
};

// The title shows the index right after a button and before the next frame clamps it: Next on the
// only profile shows 1 and the next pass shows 0. New appends a Tolvo without moving the
// selection, so Back at the end leaves index 1 and saves three profiles.
TEST(ProfileMenu, NewPreviousNextClampAndTheTitleBeforeTheClamp) {
    const MenuStep steps[] = {
        {"open", {0, 0}, "0", "Team Zor"},
        {"next on the only profile", ft::kProfileNext, "1", "Team Zor"},
        {"clamped back", {0, 0}, "0", "Team Zor"},
        {"previous on the first", ft::kProfilePrevious, "-1", "Team Zor"},
        {"clamped up", {0, 0}, "0", "Team Zor"},
        {"new keeps the selection", ft::kProfileNew, "0", "Team Zor"},
        {"next", ft::kProfileNext, "1", "Team Zor"},
        {"the new profile shows", {0, 0}, "1", "Tolvo"},
        {"next past the last", ft::kProfileNext, "2", "Tolvo"},
        {"clamped to the last", {0, 0}, "1", "Tolvo"},
        {"another new", ft::kProfileNew, "1", "Tolvo"},
        {"beside the buttons", ft::kNowhere, "1", "Tolvo"},
        {"next reaches it", ft::kProfileNext, "2", "Tolvo"},
        {"shown", {0, 0}, "2", "Tolvo"},
        {"previous", ft::kProfilePrevious, "1", "Tolvo"},
        {"back", ft::kProfileBack, "1", "Tolvo"},
    };
    harness::Station s;
    ft::Reach(s, GS_PROFILES);
    for (const MenuStep& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.at.x || step.at.y) ft::ClickAt(s, step.at);
        else s.Pass();
        EXPECT_EQ(s.Title(), step.title);
        ASSERT_GE(s.Texts().size(), 5u);
        // The selected profile's name is always the first text drawn, at 520, 250.
        EXPECT_EQ(s.Texts()[0].text, step.nameShown);
        EXPECT_EQ(s.Texts()[0].x, 520);
        EXPECT_EQ(s.Texts()[0].y, 250);
    }
    EXPECT_EQ(s.State(), GS_MAIN_MENU);
    // Back takes the menu's index after the clamp, here 1, as the game's profile index.
    EXPECT_EQ(CGameMain::GetInstance()->GetProfileIndex(), 1);
    EXPECT_EQ(s.Bytes("PlayerProfiles.pfl"),
              Expected({{"Team Zor", 0, 0, 0, 0}, {"Tolvo", 0, 0, 0, 0}, {"Tolvo", 0, 0, 0, 0}}));
}

TEST(ProfileMenu, AFreshRunSavesThirtyThreeBytesAndEveryBackSavesAgain) {
    harness::Station s;
    ft::Reach(s, GS_PROFILES);
    // Reaching the profile menu writes nothing; only Back saves.
    EXPECT_FALSE(s.Exists("PlayerProfiles.pfl")) << "only the back button writes the file";
    ft::ClickAt(s, ft::kProfileBack);
    const std::vector<uint8_t> fresh = s.Bytes("PlayerProfiles.pfl");
    ASSERT_EQ(fresh.size(), 33u);
    EXPECT_EQ(fresh, Expected({{"Team Zor", 0, 0, 0, 0}}));
    // Again: the list grew meanwhile and the file follows.
    ft::ClickAt(s, ft::kMenuProfiles);
    ft::ClickAt(s, ft::kProfileNew);
    ft::ClickAt(s, ft::kProfileBack);
    EXPECT_EQ(s.Bytes("PlayerProfiles.pfl"), Expected({{"Team Zor", 0, 0, 0, 0}, {"Tolvo", 0, 0, 0, 0}}));
    EXPECT_EQ(s.Stop(), 0);
    // 33 bytes for Team Zor plus 26 for Tolvo (4 of length, 5 of name, 1 space, 16 of counters)
    // share one count field, giving 59; Stop adds nothing to that.
    EXPECT_EQ(s.Bytes("PlayerProfiles.pfl").size(), 33u + 26u) << "nothing is written at exit";
}

TEST(ProfileMenu, AnEarlierRunsProfilesAreShownAndKeptByTheNextSave) {
    harness::StationOptions options;
    const std::vector<Record> earlier = {{"Team Zor", 4, 1, 0, 0}, {"Tolvo", 2, 9, 1, 1}};
    const std::vector<uint8_t> bytes = Expected(earlier);
    // The earlier run's file is placed in the run directory before start-up, which loads it.
    options.files = {{"PlayerProfiles.pfl", bytes}};
    harness::Station s(options);
    ft::Reach(s, GS_PROFILES);
    ft::ClickAt(s, ft::kProfileNext);
    s.Pass();
    ASSERT_GE(s.Texts().size(), 5u);
    EXPECT_EQ(s.Texts()[0].text, "Tolvo");
    // Below the name come the counters in file order, so Tolvo's wins1 and losses1 show as 2 and
    // 9.
    EXPECT_EQ(s.Texts()[1].text, "2");
    EXPECT_EQ(s.Texts()[2].text, "9");
    ft::ClickAt(s, ft::kProfileNew);
    ft::ClickAt(s, ft::kProfileBack);
    std::vector<Record> now = earlier;
    now.push_back({"Tolvo", 0, 0, 0, 0});
    EXPECT_EQ(s.Bytes("PlayerProfiles.pfl"), Expected(now)) << "the earlier profiles and their counts survive";
}

TEST(ProfileMenu, DrawsTheCountersInFull) {
    harness::Station s;
    ft::Reach(s, GS_PROFILES);
    // The counters are changed in memory, so the next pass draws them without any file being
    // involved.
    PlayerProfile* p = g_pModuleMgr->m_pProfileIO->GetProfile(0);
    p->m_nWins1 = 1000;
    p->m_nLosses1 = -5;
    p->m_nWins2 = INT32_MAX;
    p->m_nLosses2 = INT32_MIN;
    s.Pass();
    const std::pair<const char*, int> expected[] = {
        {"Team Zor", 250}, {"1000", 280}, {"-5", 310}, {"2147483647", 340}, {"-2147483648", 370}};
    ASSERT_EQ(s.Texts().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(s.Texts()[i].text, expected[i].first);
        EXPECT_EQ(s.Texts()[i].x, 520);
        EXPECT_EQ(s.Texts()[i].y, expected[i].second);
        EXPECT_EQ(s.Texts()[i].colour, 0xFFFFFFFFu);
    }
}

}  // namespace
