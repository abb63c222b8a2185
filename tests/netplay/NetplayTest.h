// Two stations of the game over loopback: the host runs in the test process
// (a harness station), the other station in a second process of this test
// executable, driven by one-line commands.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/GameMain.h"
#include "tests/support/Station.h"

namespace np {

// Lobby and menu places, in back-buffer pixels (even: the cursor moves two at a time).
struct Point {
    int x, y;
};
constexpr Point kNowhere{10, 10};
constexpr Point kMenuLobby{600, 400};
constexpr Point kHost{100, 100};
constexpr Point kJoin{100, 260};
constexpr Point kReturn{100, 400};
constexpr Point kSarn{100, 600};
constexpr Point kKelv{300, 600};
constexpr Point kPlay{600, 600};

// The second station's process.
class Peer {
public:
    explicit Peer(const std::vector<std::string>& args);
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    // Sends a command; its one-line answer (empty on time-out or when gone).
    // The default wait only guards against a hung peer: a command's passes
    // can take long in a sanitizer build on a loaded machine.
    std::string Ask(const std::string& command, int timeoutMs = 300000);
    // The same in two halves, for a command that runs while this process
    // goes on: Send writes it, Answer takes its answer once there (false
    // while it is not, after waiting up to the time given).
    void Send(const std::string& command);
    bool Answer(std::string& answer, int timeoutMs);
    int Int(const std::string& command) { return std::atoi(Ask(command).c_str()); }
    std::vector<std::string> List(const std::string& command);
    void Kill();
    bool Alive() const { return m_pid > 0; }

private:
    bool ReadLine(std::string& line, int timeoutMs);
    int m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
};

// Runs the peer's command loop (argv from "--peer" on); the exit code.
int RunPeer(int argc, char** argv);

// Both stations' shared answers to the same questions.
std::string NetLogAfterStart(const std::vector<std::string>& lines);
std::vector<std::string> Split(const std::string& s, char sep = '|');

// What a station shows, asked the same way on both.
int NetState();
std::string ChatHistory();
std::string ReadyFlags();  // "own other", -1 where no object
std::string Characters();  // own nType, other's nType (-1 without an object)
std::string Fighters();    // "type1 x y z type2 x y z", or "none"
// Out-of-range values written into this station's own object of a kind
// ("states", "location", "character", "health", "event", "crate") and pushed.
std::string Forge(const std::string& what);
// A hostile station: every field of every dataset this station masters set to
// the row's extreme values (1e30, -1e30, 0, NaN, infinities, the types' limits)
// and pushed; the frame number varies the event type. The rows there are.
std::string PushExtremes(int row, int frame);
int ExtremeRows();
// The selected profile's counters: "wins1 losses1 wins2 losses2".
std::string Profile();
// Both fighters' eight health values: "fighter 1|fighter 2|".
std::string Health();
// Both fighters' actions and action times: "action time|action time|".
std::string Actions();
// The crate objects here: "count x,y,z x,y,z ..." of the drawn matrices.
std::string Crates();
// Reaches the lobby from the splash screen.
void ToLobby(harness::Station& s);
// Types the text (a to z and space), one key a frame.
void Type(harness::Station& s, const std::string& text);
// Saves the station's last frame (offscreen GL) under the build's test output.
std::string SaveShot(const std::string& name);

class TwoStations : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    harness::StationOptions Options() const;
    virtual bool Offscreen() const { return false; }
    // The silence after which this process's station counts the other as
    // gone (0: the game's own).
    virtual uint32_t PeerTimeoutMs() const { return 0; }

    // Host hosts, peer joins; both in their lobby with a session.
    void HostAndJoin();
    // Both choose a character and press Play; both in battle.
    void StartBattle(np::Point hostCharacter = kSarn, np::Point peerCharacter = kKelv);
    // Frames on both, one each per round, until the condition holds; given
    // up once both the time and as many frames as it holds at 60 a second
    // are spent.
    bool Pump(const std::function<bool()>& done, int timeoutMs = 20000);
    void PumpFrames(int n);
    // Frames on one station only (the other holds still), until the
    // condition holds; given up as Pump gives up.
    bool HostOnlyUntil(const std::function<bool()>& done, int timeoutMs = 10000);
    bool PeerOnlyUntil(const std::function<bool()>& done, int timeoutMs = 10000);

    uint16_t port = 0;
    std::unique_ptr<harness::Station> host;
    std::unique_ptr<Peer> peer;
};

}  // namespace np
