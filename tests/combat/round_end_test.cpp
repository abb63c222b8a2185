// The end of a round in a whole station on the virtual clock: who counts as
// dead, what the selected profile gains, the 12-second victory display and
// the switch to the battle end.
#include <gtest/gtest.h>

#include "app/GameMain.h"
#include "app/ModuleMgr.h"
#include "frontend/ProfileIO.h"
#include "render/CameraManager.h"
#include "tests/combat/CombatTestSupport.h"
#include "tests/support/CountingDevice.h"
#include "tests/support/Station.h"
#include "world/CombatMgr.h"
#include "world/Player.h"

namespace {

struct Tally {
    int wins1, losses1, wins2, losses2;
};

Tally Count(const PlayerProfile* p) { return {p->m_nWins1, p->m_nLosses1, p->m_nWins2, p->m_nLosses2}; }

// The two fighters in a battle of the started station; the profile that the
// round's end counts for.
PlayerProfile* EnterBattle(CPlayer* p1, CPlayer* p2) {
    g_pPlayer1 = p1;
    g_pPlayer2 = p2;
    CGameMain* game = CGameMain::GetInstance();
    game->SetState(GS_BATTLE);
    return CProfileIO::Get()->GetProfile(game->GetProfileIndex());
}

TEST(RoundEnd, DeathsCountForTheLocalCharacterAndTheDisplayLastsTwelveSeconds) {
    struct Case {
        const char* name;
        int local, other;
        float body1, head1, body2, head2;
        bool ends;
        bool dead1, dead2;
        Tally gained;
    } cases[] = {
        {"both fall in one frame", 1, 2, 0, 100, 100, 0, true, true, true, {1, 1, 0, 0}},
        {"Kelv falls", 2, 1, 100, 0, 100, 100, true, true, false, {0, 0, 0, 1}},
        {"Kelv's opponent falls", 2, 2, 100, 100, 0, 100, true, false, true, {0, 0, 1, 0}},
        {"body at exactly 0.0", 1, 1, 100, 100, 0.0f, 100, true, false, true, {1, 0, 0, 0}},
        {"body at 0.01 lives", 1, 2, 100, 100, 0.01f, 100, false, false, false, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::Station station;
        ASSERT_TRUE(station.Started());
        station.Pass();
        CPlayer p1, p2;
        p1.Init(c.local, plat::MatIdentity());
        p2.Init(c.other, plat::MatTranslation(0, 0, 3));
        p1.SetHealth(c.head1, c.body1, 100, 100, 100, 100, 1, 1);
        p2.SetHealth(c.head2, c.body2, 100, 100, 100, 100, 1, 1);
        PlayerProfile* profile = EnterBattle(&p1, &p2);
        CGameMain* game = CGameMain::GetInstance();
        ASSERT_NE(profile, nullptr);
        const Tally before = Count(profile);
        const int presents = harness::PresentCount();

        CCombatMgr::Get()->CheckRoundEnd();

        const Tally after = Count(profile);
        EXPECT_EQ(after.wins1 - before.wins1, c.gained.wins1);
        EXPECT_EQ(after.losses1 - before.losses1, c.gained.losses1);
        EXPECT_EQ(after.wins2 - before.wins2, c.gained.wins2);
        EXPECT_EQ(after.losses2 - before.losses2, c.gained.losses2);
        EXPECT_EQ(p1.GetState() == FS_DEAD, c.dead1);
        EXPECT_EQ(p2.GetState() == FS_DEAD, c.dead2);
        // A round that ended is in the profile file at once.
        const std::vector<uint8_t> file = station.Bytes(CProfileIO::kFileName);
        if (c.ends) {
            ASSERT_GE(file.size(), 16u);
            const auto counter = [&](size_t i) {
                const size_t at = file.size() - 16 + 4 * i;
                return int(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24);
            };
            EXPECT_EQ(counter(0), after.wins1);
            EXPECT_EQ(counter(1), after.losses1);
            EXPECT_EQ(counter(2), after.wins2);
            EXPECT_EQ(counter(3), after.losses2);
        } else {
            EXPECT_TRUE(file.empty());
        }
        if (c.ends) {
            // One frame of 1/60 s per pass: twelve seconds are 720 passes, the last may run over.
            EXPECT_GE(harness::PresentCount() - presents, 720);
            EXPECT_LE(harness::PresentCount() - presents, 721);
            EXPECT_EQ(game->GetState(), GS_BATTLE_SHUTDOWN);
            EXPECT_EQ(CCameraManager::Get()->GetMode(), 3);
        } else {
            EXPECT_EQ(harness::PresentCount(), presents);
            EXPECT_EQ(game->GetState(), GS_BATTLE);
        }
        game->SetState(GS_MAIN_MENU);
        g_pPlayer1 = g_pPlayer2 = nullptr;
    }
}

TEST(RoundEnd, TheDisplayFollowsTheClockHoweverLongTheFrames) {
    struct Case {
        double frame;
        int passes;
    } cases[] = {{0.5, 24}, {5.0, 3}, {12.0, 1}, {13.0, 1}};
    for (const Case& c : cases) {
        harness::Station station;
        ASSERT_TRUE(station.Started());
        station.SetFrameSeconds(c.frame);
        station.Pass();
        CPlayer p1, p2;
        p1.Init(1, plat::MatIdentity());
        p2.Init(2, plat::MatTranslation(0, 0, 3));
        p2.DamageHead(100);
        g_pPlayer1 = &p1;
        g_pPlayer2 = &p2;
        const int presents = harness::PresentCount();
        CCombatMgr::Get()->CheckRoundEnd();
        EXPECT_EQ(harness::PresentCount() - presents, c.passes) << c.frame;
        g_pPlayer1 = g_pPlayer2 = nullptr;
        CGameMain::GetInstance()->SetState(GS_MAIN_MENU);
    }
}

// On a client the other station's fighter may be dead by its state before
// its health arrives: the round still counts the win.
TEST(RoundEnd, AnOpponentDeadByItsStateAloneCountsAsAWin) {
    harness::Station station;
    ASSERT_TRUE(station.Started());
    station.Pass();
    CPlayer p1, p2;
    p1.Init(2, plat::MatIdentity());
    p2.Init(1, plat::MatTranslation(0, 0, 3));
    p2.SetState(FS_DEAD);
    PlayerProfile* profile = EnterBattle(&p1, &p2);
    CGameMain* game = CGameMain::GetInstance();
    ASSERT_NE(profile, nullptr);
    const Tally before = Count(profile);
    CCombatMgr::Get()->CheckRoundEnd();
    EXPECT_EQ(Count(profile).wins2, before.wins2 + 1);
    EXPECT_EQ(Count(profile).losses2, before.losses2);
    EXPECT_EQ(game->GetState(), GS_BATTLE_SHUTDOWN);
    game->SetState(GS_MAIN_MENU);
    g_pPlayer1 = g_pPlayer2 = nullptr;
}

// A profile file of an earlier run may hold counters at their largest value:
// a round leaves them there (in memory and in the file), and the battle end
// shows the true totals over both characters, never a wrapped negative one.
TEST(RoundEnd, CountersAtTheirLimitStayThereAndTheTotalsAreExact) {
    struct Case {
        const char* name;
        int local;
        int32_t start;
        Tally after;
        const char* wins;
        const char* losses;
    } cases[] = {
        {"Sarn at the limit", 1, INT32_MAX, {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}, "4294967294", "4294967294"},
        {"Kelv at the limit", 2, INT32_MAX, {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}, "4294967294", "4294967294"},
        {"one below the limit", 1, INT32_MAX - 1, {INT32_MAX, INT32_MAX, INT32_MAX - 1, INT32_MAX - 1}, "4294967293",
         "4294967293"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file = {1, 0, 0, 0, 5, 0, 0, 0, 'M', 'a', 'x', 'e', 'd', ' '};
        for (int i = 0; i < 4; ++i) {
            for (int b = 0; b < 4; ++b) file.push_back(uint8_t(uint32_t(c.start) >> (8 * b)));
        }
        harness::StationOptions options;
        options.files = {{CProfileIO::kFileName, file}};
        harness::Station station(options);
        ASSERT_TRUE(station.Started());
        station.Pass();
        CPlayer p1, p2;
        p1.Init(c.local, plat::MatIdentity());
        p2.Init(3 - c.local, plat::MatTranslation(0, 0, 3));
        p1.DamageBody(100);
        p2.DamageBody(100);
        PlayerProfile* profile = EnterBattle(&p1, &p2);
        CGameMain* game = CGameMain::GetInstance();
        ASSERT_NE(profile, nullptr);
        ASSERT_STREQ(profile->m_szName, "Maxed");

        CCombatMgr::Get()->CheckRoundEnd();
        g_pPlayer1 = g_pPlayer2 = nullptr;

        const Tally after = Count(profile);
        EXPECT_EQ(after.wins1, c.after.wins1);
        EXPECT_EQ(after.losses1, c.after.losses1);
        EXPECT_EQ(after.wins2, c.after.wins2);
        EXPECT_EQ(after.losses2, c.after.losses2);
        const std::vector<uint8_t> saved = station.Bytes(CProfileIO::kFileName);
        ASSERT_EQ(saved.size(), file.size());
        for (int i = 0; i < 4; ++i) {
            const size_t at = 14 + 4 * size_t(i);
            const int32_t counter = int32_t(saved[at] | saved[at + 1] << 8 | saved[at + 2] << 16 | uint32_t(saved[at + 3]) << 24);
            const int32_t expected[] = {c.after.wins1, c.after.losses1, c.after.wins2, c.after.losses2};
            EXPECT_EQ(counter, expected[i]) << "counter " << i;
        }
        ASSERT_EQ(game->GetState(), GS_BATTLE_SHUTDOWN);
        station.Pass();
        // Every frame of the battle end's pause draws the name and the two totals.
        const std::string shown[] = {"Maxed", c.wins, c.losses};
        const std::vector<harness::DrawnText>& texts = station.Texts();
        ASSERT_GE(texts.size(), 3u);
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(texts[i].text, shown[i]);
        size_t others = 0;
        for (size_t i = 0; i < texts.size(); ++i) others += texts[i].text != shown[i % 3];
        EXPECT_EQ(others, 0u);
        game->SetState(GS_MAIN_MENU);
    }
}

// Outside a running game (no module manager, or one not started, whose
// update would not move the clock) the round still ends, at once.
using RoundEndAlone = ct::CombatTest;

TEST_F(RoundEndAlone, WithoutTheModuleManagersClockTheRoundEndDoesNotWait) {
    ASSERT_TRUE(g_pModuleMgr == nullptr || g_pModuleMgr->m_pTimeManager == nullptr);
    p2.DamageBody(100);
    m_combat->CheckRoundEnd();
    EXPECT_EQ(p2.GetState(), FS_DEAD);
    EXPECT_EQ(CCameraManager::Get()->GetMode(), 3);
}

}  // namespace
