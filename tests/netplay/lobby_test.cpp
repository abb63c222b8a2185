// The lobby between two stations: the characters, the chat, the ready flags
// and the start of the battle.
#include "net/ChatBox.h"
#include "net/NetworkMgr.h"
#include "platform/os/ScanCodes.h"
#include "tests/netplay/NetplayTest.h"

namespace np {
namespace {

using Lobby = TwoStations;

std::string Click(Point p) { return "click " + std::to_string(p.x) + " " + std::to_string(p.y); }

TEST_F(Lobby, EachCharacterChoiceIsShownOnBothStations) {
    HostAndJoin();
    host->ClickAt(kSarn.x, kSarn.y);
    peer->Ask(Click(kKelv));
    EXPECT_TRUE(Pump([&] { return Characters() == "1 2" && peer->Ask("characters") == "2 1"; }));
    // Each station's own choice shows pressed; the other character may still be taken.
    EXPECT_TRUE(host->DrewImage("visuals\\Sarn.Pressed.jpg"));
    EXPECT_FALSE(host->DrewImage("visuals\\Kelv.Pressed.jpg"));
    EXPECT_TRUE(host->DrewImage("visuals\\Play.On.jpg"));
    host->ClickAt(kKelv.x, kKelv.y);
    EXPECT_TRUE(Pump([&] { return peer->Ask("characters") == "2 2"; }));
    EXPECT_TRUE(host->DrewImage("visuals\\Kelv.Pressed.jpg"));
}

TEST_F(Lobby, ReadyNeedsACharacterAndBothReadyStartTheBattleInTheNextFrame) {
    HostAndJoin();
    // Play is neither drawn nor taken before a character is chosen.
    host->ClickAt(kPlay.x, kPlay.y);
    EXPECT_EQ(ReadyFlags(), "0 0");
    host->ClickAt(kSarn.x, kSarn.y);
    host->ClickAt(kPlay.x, kPlay.y);
    EXPECT_EQ(ReadyFlags(), "1 0");
    bool readyText = false;
    for (const harness::DrawnText& t : host->Texts())
        readyText |= t.text == "YOU'RE READY" && t.x == 510 && t.y == 530 && t.colour == 0xFF00FF00u;
    EXPECT_TRUE(readyText);
    // One station ready alone starts nothing.
    EXPECT_TRUE(Pump([&] { return peer->Ask("ready") == "0 1"; }));
    PumpFrames(3);
    EXPECT_EQ(host->State(), GS_LOBBY);
    EXPECT_EQ(peer->Int("state"), GS_LOBBY);
    EXPECT_NE(peer->Ask("texts").find("YOUR OPPONENT IS READY@690|"), std::string::npos);
    peer->Ask(Click(kKelv));
    peer->Ask(Click(kPlay));
    // The peer saw both ready in the frame of its click.
    EXPECT_EQ(peer->Int("state"), GS_BATTLE_INIT);
    // The host in the first frame after the flag arrived.
    ASSERT_TRUE(Pump([&] { return ReadyFlags() == "1 1" || host->State() != GS_LOBBY; }));
    if (host->State() == GS_LOBBY) host->Pass();
    EXPECT_EQ(host->State(), GS_BATTLE_INIT);
    host->Pass();
    EXPECT_EQ(host->State(), GS_BATTLE);
}

TEST_F(Lobby, ChatLinesGoBothWays) {
    HostAndJoin();
    // The first line seen of the other station is its object's greeting.
    EXPECT_EQ(Split(ChatHistory())[0], "Hullo There...");
    Type(*host, "hello");
    host->TapKey(plat::scan::Return);
    host->Pass();
    // The first line keeps the space the reset left in the input line.
    EXPECT_EQ(Split(ChatHistory())[0], " hello");
    EXPECT_EQ(Split(ChatHistory())[1], "Hullo There...");
    EXPECT_EQ(Split(ChatHistory()).back(), "");
    EXPECT_TRUE(Pump([&] { return Split(peer->Ask("chat"))[0] == " hello"; }));
    peer->Ask("type howdy");
    peer->Ask("key 28");
    EXPECT_TRUE(Pump([&] { return Split(ChatHistory())[0] == " howdy"; }));
    // Later lines have no leading space.
    Type(*host, "again");
    host->TapKey(plat::scan::Return);
    host->Pass();
    EXPECT_TRUE(Pump([&] { return Split(peer->Ask("chat"))[0] == "again"; }));
}

TEST_F(Lobby, TenLinesScrollTheFirstAwayAndALineHoldsSixtyThreeCharacters) {
    HostAndJoin();
    for (int i = 0; i < 10; ++i) {
        Type(*host, std::string(1, char('a' + i)));
        host->TapKey(plat::scan::Return);
        host->Pass();
        PumpFrames(2);
    }
    std::vector<std::string> lines = Split(ChatHistory());
    ASSERT_EQ(lines.size(), 10u);  // nine lines and the input
    EXPECT_EQ(lines[0], "j");
    EXPECT_EQ(lines[8], "b");
    EXPECT_TRUE(Pump([&] { return Split(peer->Ask("chat"))[0] == "j"; }));
    // The history text is drawn top to bottom, newest at y 375.
    bool newest = false;
    for (const harness::DrawnText& t : host->Texts()) newest |= t.text == "j" && t.x == 540 && t.y == 375;
    EXPECT_TRUE(newest);
    // 63 characters fit; the 64th is dropped.
    const std::string full(63, 'k');
    Type(*host, full + "zz");
    EXPECT_EQ(Split(ChatHistory()).back(), full);
    host->TapKey(plat::scan::Return);
    host->Pass();
    EXPECT_TRUE(Pump([&] { return Split(peer->Ask("chat"))[0] == full; }));
}

}  // namespace
}  // namespace np
