/*
 * Sets up and drives the two stations. SetUp takes a free loopback port, starts the host station
 * in this process and the peer process on that port, and brings both to the lobby. TearDown ends
 * the peer before the host. HostAndJoin and StartBattle click through the lobby on both sides, and
 * the Pump loops step the stations one pass at a time until a condition holds or a Budget runs
 * out.
 */
#include <chrono>
#include <thread>

#include "net/NetworkMgr.h"
#include "tests/netplay/NetplayTest.h"

namespace np {

// Only this process's station takes PeerTimeoutMs; the peer's arguments carry no limit, so it
// keeps the game's own.
harness::StationOptions TwoStations::Options() const {
    harness::StationOptions o;
    o.discoveryPort = port;
    o.offscreenGl = Offscreen();
    o.withContent = true;
    o.peerTimeoutMs = PeerTimeoutMs();
    return o;
}

void TwoStations::SetUp() {
    port = harness::FreeLoopbackPort();
    ASSERT_NE(port, 0);
    host = std::make_unique<harness::Station>(Options());
    ASSERT_TRUE(host->Started());
    // The peer gets the same port and GL choice as the host.
    peer = std::make_unique<Peer>(std::vector<std::string>{"--port", std::to_string(port), "--gl", Offscreen() ? "1" : "0"});
    ToLobby(*host);
    ASSERT_EQ(host->State(), GS_LOBBY);
    ASSERT_EQ(peer->Ask("lobby"), std::to_string(GS_LOBBY));
}

void TwoStations::TearDown() {
    peer.reset();
    host.reset();
}

void TwoStations::HostAndJoin() {
    host->ClickAt(kHost.x, kHost.y);
    // An ASSERT here only returns from this helper, so the test that called it goes on after a
    // failure.
    ASSERT_EQ(NetState(), NS_HOST);
    peer->Ask("click " + std::to_string(kJoin.x) + " " + std::to_string(kJoin.y));
    ASSERT_EQ(peer->Int("netstate"), NS_CLIENT);
    // Each sees the other's lobby objects.
    ASSERT_TRUE(Pump([&] { return ReadyFlags() == "0 0" && peer->Ask("ready") == "0 0"; }));
}

void TwoStations::StartBattle(Point hostCharacter, Point peerCharacter) {
    host->ClickAt(hostCharacter.x, hostCharacter.y);
    peer->Ask("click " + std::to_string(peerCharacter.x) + " " + std::to_string(peerCharacter.y));
    PumpFrames(2);
    host->ClickAt(kPlay.x, kPlay.y);
    peer->Ask("click " + std::to_string(kPlay.x) + " " + std::to_string(kPlay.y));
    ASSERT_TRUE(Pump([&] { return host->State() == GS_BATTLE && peer->Int("state") == GS_BATTLE; }));
}

namespace {

// A wait gives up only once both its time and as many frames as that time
// holds at sixty a second are spent: a loaded machine runs few frames in the
// time, while a quick one runs the frames before the network's answers,
// which take real time, arrive.
class Budget {
public:
    // For example, 20000 ms gives 1200 frames.
    explicit Budget(int timeoutMs)
        : m_end(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)),
          m_frames(timeoutMs * 60 / 1000) {}
    // Each call spends a frame. It returns false only when no frames are left and the time is past
    // too.
    bool Left() { return m_frames-- > 0 || std::chrono::steady_clock::now() < m_end; }

private:
    std::chrono::steady_clock::time_point m_end;
    int m_frames;
};

}  // namespace

bool TwoStations::Pump(const std::function<bool()>& done, int timeoutMs) {
    Budget budget(timeoutMs);
    while (budget.Left()) {
        host->Pass();
        peer->Ask("pass 1");
        if (done()) return true;
        // The pause gives the loopback traffic real time between rounds.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

bool TwoStations::HostOnlyUntil(const std::function<bool()>& done, int timeoutMs) {
    Budget budget(timeoutMs);
    while (budget.Left()) {
        host->Pass();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

bool TwoStations::PeerOnlyUntil(const std::function<bool()>& done, int timeoutMs) {
    Budget budget(timeoutMs);
    while (budget.Left()) {
        peer->Ask("pass 1");
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Runs a fixed number of rounds with no condition, pausing 2 ms between them.
void TwoStations::PumpFrames(int n) {
    for (int i = 0; i < n; ++i) {
        host->Pass();
        peer->Ask("pass 1");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace np
