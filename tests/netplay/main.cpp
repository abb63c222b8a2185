// Entry of the two-station tests, the second station's process and what both
// stations answer about themselves.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <sstream>
#include <thread>

#include "tests/netplay/NetplayTest.h"
#include "net/ChatBox.h"
#include "net/NetClasses.h"
#include "net/NetworkMgr.h"
#include "platform/gfx/Offscreen.h"
#include "platform/netkit/Relay.h"
#include "platform/os/Headless.h"
#include "platform/os/ScanCodes.h"
#include "frontend/ProfileIO.h"
#include "tests/support/CountingDevice.h"

#include "world/Player.h"

// With "--peer" as its first argument the process becomes the second station and never starts the
// test runner; Peer starts this same binary that way, so one executable plays both roles.
int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--peer") == 0) return np::RunPeer(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

namespace np {

// ---------------------------------------------------------------------------
// The parent's handle on the second station.

Peer::Peer(const std::vector<std::string>& args) {
    // The child reads commands on stdin from toChild and writes answers on stdout to fromChild.
    // O_CLOEXEC keeps these ends from surviving the exec, while dup2 clears the flag on the copies
    // placed at 0 and 1. If either pipe cannot be made, the constructor returns before any fork.
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return;
    // On Linux "/proc/self/exe" names the running executable, so the child runs these same tests
    // and takes the --peer branch of main.
    std::vector<std::string> all{"/proc/self/exe", "--peer"};
    all.insert(all.end(), args.begin(), args.end());
    // Built before the fork: the child makes only async-signal-safe calls
    // until it execs, since the kit's threads may hold the allocator's lock.
    std::vector<char*> argv;
    // Each pointer refers into a string held by all, which lives until execv has copied it. The
    // trailing null ends the array, as execv requires.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    m_pid = fork();
    // In the child, stdin becomes the command pipe and stdout the answer pipe, and then the image
    // is replaced. If execv fails, _exit(127) leaves without running exit handlers or flushing
    // stdio buffers copied from the parent.
    if (m_pid == 0) {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent closes the child's ends, so closing m_in gives the child end of file on stdin,
    // and reads of m_out end once the child exits.
    close(toChild[0]);
    close(fromChild[1]);
    m_in = toChild[1];
    m_out = fromChild[0];
}

// Shutdown asks the child to quit and waits up to 5000 ms for the answer. It then polls waitpid up
// to 500 times at 10 ms, about 5 s in all. Kill sends SIGKILL only if the child was not reaped by
// then.
Peer::~Peer() {
    if (m_pid > 0) {
        Ask("quit", 5000);
        for (int i = 0; i < 500 && m_pid > 0; ++i) {
            int status;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) m_pid = -1;
            else std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Kill();
    }
    if (m_in >= 0) close(m_in);
    if (m_out >= 0) close(m_out);
}

// A blocking waitpid after SIGKILL reaps the child. Setting m_pid to -1 makes every later Ask,
// Send and Answer return at once.
void Peer::Kill() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGKILL);
    int status;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
}

// Returns one line without its newline and keeps any bytes after it in m_buffer for the next call.
// It returns false on timeout, end of file or a read error. The deadline is fixed on entry, so a
// line arriving in pieces does not extend the wait.
bool Peer::ReadLine(std::string& line, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const size_t nl = m_buffer.find('\n');
        if (nl != std::string::npos) {
            line = m_buffer.substr(0, nl);
            m_buffer.erase(0, nl + 1);
            return true;
        }
        // What has arrived is read even when the time is up (a wait of 0).
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{m_out, POLLIN, 0};
        // A poll that times out or is interrupted returns false only once the deadline has passed;
        // with time left it loops and polls again.
        if (poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0))) <= 0) {
            if (left.count() <= 0) return false;
            continue;
        }
        char buf[4096];
        const ssize_t n = read(m_out, buf, sizeof buf);
        // A read of 0 is end of file: the child has closed its stdout or exited.
        if (n <= 0) return false;
        m_buffer.append(buf, static_cast<size_t>(n));
    }
}

// An empty string stands for a dead child or a late answer. Callers compare answers with expected
// text, so this makes the test fail rather than hang.
std::string Peer::Ask(const std::string& command, int timeoutMs) {
    if (m_pid <= 0) return "";
    Send(command);
    std::string answer;
    return Answer(answer, timeoutMs) ? answer : "";
}

// A failed write is not reported here; the Answer that follows then runs out its time and returns
// false.
void Peer::Send(const std::string& command) {
    if (m_pid <= 0) return;
    const std::string line = command + "\n";
    if (write(m_in, line.data(), line.size()) < 0) return;
}

// The timeout applies to each ReadLine call, so a run of stray lines can stretch the total wait
// beyond timeoutMs.
bool Peer::Answer(std::string& answer, int timeoutMs) {
    if (m_pid <= 0) return false;
    // Answers begin with "= "; anything else on the pipe is not ours.
    std::string line;
    while (ReadLine(line, timeoutMs)) {
        if (line.rfind("= ", 0) != 0) continue;
        answer = line.substr(2);
        return true;
    }
    return false;
}

std::vector<std::string> Peer::List(const std::string& command) { return Split(Ask(command)); }

// ---------------------------------------------------------------------------
// What a station answers about itself.

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> v;
    if (s.empty()) return v;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep)) v.push_back(part);
    if (s.back() == sep) v.push_back("");
    return v;
}

// Skips every line up to and including the first kit line. With {"banner", "Net-Z object created
// successfully", "a", "b"} the result is "a|b|". If that line is absent, i passes the end and the
// result is empty.
std::string NetLogAfterStart(const std::vector<std::string>& lines) {
    // The start-up banner and the kit's line come first; the rest joined.
    std::string out;
    size_t i = 0;
    for (; i < lines.size(); ++i)
        if (lines[i] == "Net-Z object created successfully") break;
    for (++i; i < lines.size(); ++i) out += lines[i] + "|";
    return out;
}

// Gives -1 when no network manager exists, which no real state matches.
int NetState() { return CNetworkMgr::Get() ? CNetworkMgr::Get()->GetState() : -1; }

// Each history line is followed by '|' and the input line comes last, so the last part of a split
// is always the input, possibly empty.
std::string ChatHistory() {
    const CChatBox* chat = CChatBox::Get();
    if (!chat) return "none";
    std::string s;
    for (int i = 0; i < CChatBox::kHistoryLines; ++i) s += std::string(chat->GetHistory(i)) + "|";
    return s + chat->GetInput();
}

// own is the ready flag of the NetMessage this station masters and other that of its duplica. A
// kind that is absent stays -1; if there are several, the last one iterated wins.
std::string ReadyFlags() {
    int own = -1, other = -1;
    for (netkit::Selection<NetMessage> it; !it.EndReached(); ++it)
        ((*it)->IsADuplicationMaster() ? own : other) = (*it)->dsText.bReady;
    return std::to_string(own) + " " + std::to_string(other);
}

// The same split for NetObject's character type; the lobby test expects "1 2" on one station and
// "2 1" on the other.
std::string Characters() {
    int own = -1, other = -1;
    for (netkit::Selection<NetObject> it; !it.EndReached(); ++it)
        ((*it)->IsADuplicationMaster() ? own : other) = (*it)->dsStates.nType;
    return std::to_string(own) + " " + std::to_string(other);
}

// Each fighter appears as "type x y z " with a trailing space. Hostile reads fields 1 to 3, the
// station's own g_pPlayer1.
std::string Fighters() {
    if (!g_pPlayer1 || !g_pPlayer2) return "none";
    std::ostringstream s;
    for (const CPlayer* p : {g_pPlayer1, g_pPlayer2}) {
        const Vec3 at = p->GetPosition();
        s << p->GetType() << " " << at.x << " " << at.y << " " << at.z << " ";
    }
    return s.str();
}

// Four counts of profile 0, in the order wins1 losses1 wins2 losses2. The netplay tests compare
// this string between the two stations.
std::string Profile() {
    CProfileIO* profiles = CProfileIO::Get();
    const PlayerProfile* p = profiles ? profiles->GetProfile(0) : nullptr;
    if (!p) return "none";
    return std::to_string(p->m_nWins1) + " " + std::to_string(p->m_nLosses1) + " " + std::to_string(p->m_nWins2) +
           " " + std::to_string(p->m_nLosses2);
}

// Eight values per fighter: six body parts, fatigue and maximum fatigue, with each fighter ended
// by '|'.
std::string Health() {
    if (!g_pPlayer1 || !g_pPlayer2) return "none";
    std::ostringstream s;
    for (const CPlayer* p : {g_pPlayer1, g_pPlayer2})
        s << p->GetHead() << " " << p->GetBody() << " " << p->GetRArm() << " " << p->GetLArm() << " " << p->GetRLeg()
          << " " << p->GetLLeg() << " " << p->GetFatigue() << " " << p->GetMaxFatigue() << "|";
    return s.str();
}

// The action as an int and the action time, each fighter ended by '|'. PeerOwnAction takes the
// first part, the asked station's g_pPlayer1.
std::string Actions() {
    if (!g_pPlayer1 || !g_pPlayer2) return "none";
    std::ostringstream s;
    for (const CPlayer* p : {g_pPlayer1, g_pPlayer2}) s << int(p->GetAction()) << " " << p->GetActionTime() << "|";
    return s.str();
}

// The count of NetCrate objects, then each one's translation row of its draw matrix, or "none"
// when it has none, e.g. "2 1,0,3 none".
std::string Crates() {
    // How many crate objects here, and each one's drawn position.
    int n = 0;
    std::ostringstream out;
    for (netkit::Selection<NetCrate> it; !it.EndReached(); ++it, ++n) {
        Mat4 m;
        if ((*it)->GetDrawMatrix(&m)) out << " " << m._41 << "," << m._42 << "," << m._43;
        else out << " none";
    }
    return std::to_string(n) + out.str();
}

// A first frame runs, then a click on kNowhere, then a click on the menu's lobby entry.
void ToLobby(harness::Station& s) {
    s.Pass();
    s.ClickAt(kNowhere.x, kNowhere.y);
    s.ClickAt(kMenuLobby.x, kMenuLobby.y);
    s.Pass();  // the lobby's own first frame: its title
}

// Only lowercase letters get their own codes; any other character, capitals and digits included,
// taps Space. A letter's code is its row's base plus its place in the row: 'e' is at index 2 of
// kRow1, which gives 0x10 + 2 = 0x12.
void Type(harness::Station& s, const std::string& text) {
    static const char kRow1[] = "qwertyuiop", kRow2[] = "asdfghjkl", kRow3[] = "zxcvbnm";
    for (char c : text) {
        uint8_t code = plat::scan::Space;
        if (const char* p = std::strchr(kRow1, c)) code = uint8_t(0x10 + (p - kRow1));
        else if (const char* p2 = std::strchr(kRow2, c)) code = uint8_t(0x1E + (p2 - kRow2));
        else if (const char* p3 = std::strchr(kRow3, c)) code = uint8_t(0x2C + (p3 - kRow3));
        // A frame after each tap lets the station handle one key before the next arrives.
        s.TapKey(code);
        s.Pass();
    }
}

// The PNG is written only when the last frame holds exactly 1024 × 768 pixels. The path is
// returned on success, and an empty string otherwise.
std::string SaveShot(const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(KRV_BINARY_DIR) / "netplay-shots";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / (name + ".png")).string();
    const std::vector<uint32_t>& frame = harness::LastFrame();
    if (frame.size() != size_t(1024) * 768) return "";
    return plat::gfx::offscreen::WritePng(path, 1024, 768, frame) ? path : "";
}

// ---------------------------------------------------------------------------
// The second station: commands in, one answer line each out.

namespace {

using Command = std::string (*)(harness::Station&, std::istringstream&);

// A function-local static keeps the relay alive across commands. RunPeer resets it before it
// returns.
std::unique_ptr<netkit::FaultyRelay>& Relay() {
    static std::unique_ptr<netkit::FaultyRelay> relay;
    return relay;
}

// Returns the first object of type T that this station masters, or nullptr when it masters none.
template <class T>
T* OwnObject() {
    for (netkit::Selection<T> it; !it.EndReached(); ++it)
        if ((*it)->IsADuplicationMaster()) return *it;
    return nullptr;
}

}  // namespace

// Each case writes one out-of-range value into this station's own object and pushes it with
// Update. An unknown name is answered, not pushed.
std::string Forge(const std::string& what) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    if (what == "states") {
        NetStates* s = OwnObject<NetStates>();
        if (!s) return "no object";
        s->dsLocal.cMove = 42;
        s->dsLocal.nState = 7;
        s->dsLocal.nAction = 5;
        s->Update();
    } else if (what == "location") {
        NetObject* o = OwnObject<NetObject>();
        if (!o) return "no object";
        o->dsLoc._41 = nan;
        o->Update();
    } else if (what == "character") {
        NetObject* o = OwnObject<NetObject>();
        if (!o) return "no object";
        o->dsStates.nType = 7;
        o->Update();
    } else if (what == "health") {
        NetHealth* h = OwnObject<NetHealth>();
        if (!h) return "no object";
        h->dsClient.fHead = nan;
        h->dsHost.fFat = std::numeric_limits<float>::infinity();
        h->Update();
    } else if (what == "event") {
        NetEvent* e = OwnObject<NetEvent>();
        if (!e) return "no object";
        // A host writes the forged effect into dsClient and a client into dsHost. The type is
        // reset to 0 after the push, so the local object no longer holds the forged body hit.
        Effect& slot = CNetworkMgr::Get()->GetState() == NS_HOST ? e->dsClient : e->dsHost;
        slot.nType = EVT_BODY_HIT;
        slot.fX = nan;
        e->Update();
        slot.nType = 0;
    } else if (what == "crate") {
        NetCrate* c = OwnObject<NetCrate>();
        if (!c) return "no object";
        c->dsMat._42 = nan;
        c->Update();
    } else {
        return "unknown " + what;
    }
    return "forged";
}

namespace {

// One row of values: the float goes into every float field, the int into every int field, and the
// char into every char field.
struct Extreme {
    float f;
    int32_t n;
    char c;
};
// Nine rows, ending with one of all zeros.
const Extreme kExtremes[] = {
    {1e30f, std::numeric_limits<int32_t>::max(), 127},
    {-1e30f, std::numeric_limits<int32_t>::min(), -128},
    {std::numeric_limits<float>::quiet_NaN(), -1, -1},
    {std::numeric_limits<float>::infinity(), 255, 100},
    {-std::numeric_limits<float>::infinity(), 256, 10},
    {std::numeric_limits<float>::max(), 1000011, 9},
    {std::numeric_limits<float>::lowest(), 7, 5},
    {std::numeric_limits<float>::denorm_min(), 1, 1},
    {0.0f, 0, 0},
};

// Writes count floats one after another from first. Callers pass the first of a run of fields,
// such as dsMat._11 for all sixteen matrix entries.
void FillFloats(float* first, int count, float v) {
    for (int i = 0; i < count; ++i) first[i] = v;
}

void FillStates(States& s, const Extreme& e) {
    s.bEngaged = true;
    s.cMove = e.c;
    s.fTime = e.f;
    s.nAction = e.n;
    s.nState = e.n;
    s.nType = e.n;
}

}  // namespace

// Hostile::Battle runs 8 frames for each of these rows.
int ExtremeRows() { return static_cast<int>(std::size(kExtremes)); }

// Fills every object this station masters with row row and pushes it. It returns how many objects
// were pushed, or "no row" when row is out of range.
std::string PushExtremes(int row, int frame) {
    if (row < 0 || row >= ExtremeRows()) return "no row";
    const Extreme& e = kExtremes[row];
    int pushed = 0;
    for (netkit::Selection<NetHealth> it; !it.EndReached(); ++it) {
        if (!(*it)->IsADuplicationMaster()) continue;
        FillFloats(&(*it)->dsClient.fBody, 8, e.f);
        FillFloats(&(*it)->dsHost.fBody, 8, e.f);
        (*it)->dsClient.nHits = (*it)->dsHost.nHits = e.n;
        (*it)->Update();
        ++pushed;
    }
    // Every event the other station shows, and one of the row's own code.
    const int32_t types[] = {EVT_BLADE_ON_BLADE, EVT_BODY_HIT, EVT_SWING, e.n};
    for (netkit::Selection<NetEvent> it; !it.EndReached(); ++it) {
        if (!(*it)->IsADuplicationMaster()) continue;
        for (Effect* slot : {&(*it)->dsClient, &(*it)->dsHost}) {
            FillFloats(&slot->fX, 3, e.f);
            slot->nHit = e.n;
            // The type cycles with frame: frames 0 to 3 give blade on blade, body hit, swing, then
            // the row's own int. Battle's 8 frames send each type twice.
            slot->nType = types[frame % 4];
        }
        (*it)->Update();
        ++pushed;
    }
    for (netkit::Selection<NetCrate> it; !it.EndReached(); ++it) {
        if (!(*it)->IsADuplicationMaster()) continue;
        FillFloats(&(*it)->dsMat._11, 16, e.f);
        (*it)->Update();
        ++pushed;
    }
    for (netkit::Selection<NetStates> it; !it.EndReached(); ++it) {
        if (!(*it)->IsADuplicationMaster()) continue;
        FillStates((*it)->dsLocal, e);
        (*it)->Update();
        ++pushed;
    }
    for (netkit::Selection<NetObject> it; !it.EndReached(); ++it) {
        if (!(*it)->IsADuplicationMaster()) continue;
        FillFloats(&(*it)->dsLoc._31, 6, e.f);
        FillStates((*it)->dsStates, e);
        (*it)->Update();
        ++pushed;
    }
    for (netkit::Selection<NetMessage> it; !it.EndReached(); ++it) {
        if (!(*it)->IsADuplicationMaster()) continue;
        // No terminating zero byte.
        std::memset((*it)->dsText.strChat, e.c == 0 ? 'x' : e.c, sizeof((*it)->dsText.strChat));
        (*it)->dsText.bReady = row % 2 == 0;
        (*it)->Update();
        ++pushed;
    }
    return std::to_string(pushed);
}

namespace {

// Most commands answer with the station's game state as a number, so the parent can follow state
// changes after each one.
std::string Answer(harness::Station& s) { return std::to_string(s.State()); }

// Built once, on first use. The first word of a line picks the command, and the rest stays in the
// stream as its arguments. A missing argument keeps its default, so a bare "pass" runs one frame.
const std::map<std::string, Command>& Commands() {
    static const std::map<std::string, Command> table = {
        {"pass", [](harness::Station& s, std::istringstream& in) {
             int n = 1;
             in >> n;
             for (int i = 0; i < n; ++i) s.Pass();
             return Answer(s);
         }},
        {"click", [](harness::Station& s, std::istringstream& in) {
             int x = 0, y = 0;
             in >> x >> y;
             s.ClickAt(x, y);
             return Answer(s);
         }},
        {"key", [](harness::Station& s, std::istringstream& in) {
             int code = 0;
             in >> code;
             // A frame runs after the tap, so the key has been handled before the answer.
             s.TapKey(uint8_t(code));
             s.Pass();
             return Answer(s);
         }},
        {"type", [](harness::Station& s, std::istringstream& in) {
             // The rest of the line starts with the space after the command word, and substr(1)
             // drops only that space: "type howdy" types "howdy".
             std::string rest;
             std::getline(in, rest);
             Type(s, rest.empty() ? rest : rest.substr(1));
             return Answer(s);
         }},
        {"lobby", [](harness::Station& s, std::istringstream&) {
             ToLobby(s);
             return Answer(s);
         }},
        {"state", [](harness::Station& s, std::istringstream&) { return Answer(s); }},
        {"netstate", [](harness::Station&, std::istringstream&) { return std::to_string(NetState()); }},
        {"title", [](harness::Station& s, std::istringstream&) { return s.Title(); }},
        {"netlog", [](harness::Station& s, std::istringstream&) { return NetLogAfterStart(s.Lines("NetLog.txt")); }},
        {"chat", [](harness::Station&, std::istringstream&) { return ChatHistory(); }},
        {"ready", [](harness::Station&, std::istringstream&) { return ReadyFlags(); }},
        {"characters", [](harness::Station&, std::istringstream&) { return Characters(); }},
        {"fighters", [](harness::Station&, std::istringstream&) { return Fighters(); }},
        {"texts", [](harness::Station& s, std::istringstream&) {
             std::string out;
             for (const harness::DrawnText& t : s.Texts()) out += t.text + "@" + std::to_string(t.y) + "|";
             return out;
         }},
        {"images", [](harness::Station& s, std::istringstream&) {
             std::string out;
             for (const harness::DrawnImage& d : s.Drawn())
                 out += d.file + "@" + std::to_string(d.x) + "," + std::to_string(d.y) + "|";
             return out;
         }},
        {"draw", [](harness::Station& s, std::istringstream& in) {
             // "draw 0|1 [n]": frames drawn or not; undrawn, a pause's
             // presents from the n-th on are drawn.
             int on = 1, from = 0;
             in >> on >> from;
             s.DrawFrames(on != 0);
             s.DrawPresentsFrom(from);
             return std::string("drawing ") + (on ? "on" : "off");
         }},
        {"shot", [](harness::Station&, std::istringstream& in) {
             std::string name;
             in >> name;
             return SaveShot(name);
         }},
        {"profile", [](harness::Station&, std::istringstream&) { return Profile(); }},
        {"health", [](harness::Station&, std::istringstream&) { return Health(); }},
        {"actions", [](harness::Station&, std::istringstream&) { return Actions(); }},
        {"hold", [](harness::Station&, std::istringstream& in) {
             int code = 0, down = 0;
             in >> code >> down;
             if (down) plat::headless::KeyDown(uint8_t(code));
             else plat::headless::KeyUp(uint8_t(code));
             return std::string("held");
         }},
        {"crates", [](harness::Station&, std::istringstream&) { return Crates(); }},
        {"place", [](harness::Station& s, std::istringstream& in) {
             // "place x z": this station's fighter moved across the ground.
             float x = 0, z = 0;
             in >> x >> z;
             // Only x and z change; the fighter keeps its height. A frame runs before the answer.
             if (g_pPlayer1) g_pPlayer1->SetPosition(x, g_pPlayer1->GetPosition().y, z);
             s.Pass();
             return Answer(s);
         }},
        {"event", [](harness::Station& s, std::istringstream& in) {
             int code = 0;
             float x = 0, y = 0, z = 0;
             in >> code >> x >> y >> z;
             // With no network manager the event is skipped, but the frame still runs.
             if (CNetworkMgr* net = CNetworkMgr::Get()) net->QueueEvent(code, x, y, z);
             s.Pass();
             return Answer(s);
         }},
        {"seconds", [](harness::Station& s, std::istringstream& in) {
             // "seconds s": the length of each later frame on the virtual clock.
             double seconds = 1.0 / 60.0;
             in >> seconds;
             // Without a number each later frame lasts 1/60 s. Tests switch between 2 s frames
             // that run out a stun and 1/60 s frames.
             s.SetFrameSeconds(seconds);
             return std::string("seconds");
         }},
        {"received", [](harness::Station&, std::istringstream&) {
             const netkit::Kit* kit = netkit::Kit::Get();
             return std::to_string(kit ? kit->Stats().messagesReceived : 0);
         }},
        {"await", [](harness::Station&, std::istringstream& in) {
             // "await n": holds still, no frame run, until the kit has taken n
             // messages in all; the next frame then applies every one of them.
             uint64_t target = 0;
             in >> target;
             // The limit only ends a hang: the caller judges the count.
             netkit::Kit* kit = netkit::Kit::Get();
             const auto hung = std::chrono::steady_clock::now() + std::chrono::minutes(2);
             // Polls every 5 ms. The count is answered even when it stays short of the target, and
             // the caller checks it.
             while (kit && kit->Stats().messagesReceived < target && std::chrono::steady_clock::now() < hung)
                 std::this_thread::sleep_for(std::chrono::milliseconds(5));
             return std::to_string(kit ? kit->Stats().messagesReceived : 0);
         }},
        {"stunpass", [](harness::Station& s, std::istringstream&) {
             // One frame; 1 when a stun of this station's fighter starts in
             // it. A stun given while one runs does not lengthen it: its
             // animation ends it.
             const auto stunned = [] { return g_pPlayer1 && g_pPlayer1->GetAction() == ACT_HITSTUN; };
             // A stun counts as started only if the fighter was not stunned before the frame and
             // is stunned after it. A frame that begins inside a stun answers "0".
             const bool before = stunned();
             s.Pass();
             return std::string(!before && stunned() ? "1" : "0");
         }},
        {"shown", [](harness::Station&, std::istringstream&) {
             return std::to_string(CNetworkMgr::Get() ? CNetworkMgr::Get()->GetEventsShown() : 0);
         }},
        {"relay", [](harness::Station&, std::istringstream& in) {
             // The next join goes through a relay that mistreats datagrams.
             netkit::FaultSpec faults;
             in >> faults.loss >> faults.duplicate >> faults.reorder >> faults.seed;
             netkit::StationUrl url;
             netkit::Kit* kit = netkit::Kit::Get();
             // With no kit, or no session found, the answer is "no host" and the next join is left
             // as it was.
             if (!kit || !kit->FindSession("KestrivalTest", url, kit->Options().discoveryPort, 3000))
                 return std::string("no host");
             Relay() = std::make_unique<netkit::FaultyRelay>(url, faults);
             if (!Relay()->IsOpen()) return std::string("no relay");
             // From here the next join goes to the relay's address, and the relay forwards to the
             // host's address.
             CNetworkMgr::SetJoinOverride(Relay()->Url());
             return std::string("relay");
         }},
        {"relayed", [](harness::Station&, std::istringstream&) {
             return Relay() ? std::to_string(Relay()->Forwarded()) + " " + std::to_string(Relay()->Dropped())
                            : std::string("none");
         }},
        {"hostile", [](harness::Station&, std::istringstream& in) {
             int row = 0, frame = 0;
             in >> row >> frame;
             return PushExtremes(row, frame);
         }},
        {"forge", [](harness::Station&, std::istringstream& in) {
             // Out-of-range values written into this station's own objects
             // and pushed, as a broken or hostile station would.
             std::string what;
             in >> what;
             return Forge(what);
         }},
    };
    return table;
}

}  // namespace

// The arguments after "--peer" are read as key and value pairs from argv[2]. Unknown keys are
// ignored, and so is a last key with no value.
int RunPeer(int argc, char** argv) {
    harness::StationOptions options;
    options.withContent = true;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--port") options.discoveryPort = uint16_t(std::atoi(value.c_str()));
        else if (key == "--gl") options.offscreenGl = value == "1";
        else if (key == "--timeout") options.peerTimeoutMs = uint32_t(std::atoi(value.c_str()));
    }
    // Replies go to the saved pipe; the game's own output to stdout goes to stderr.
    const int replies = dup(1);
    // With stdout sent to stderr, only fprintf to out reaches the parent's pipe, so game output
    // cannot be taken for an answer.
    dup2(2, 1);
    FILE* out = fdopen(replies, "w");
    harness::Station station(options);
    std::string line;
    // Ends on "quit" or end of file on stdin. An unknown command still answers "unknown name", so
    // the parent gets exactly one "= " line for each command.
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string name;
        in >> name;
        if (name == "quit") {
            std::fprintf(out, "= bye\n");
            std::fflush(out);
            break;
        }
        const auto it = Commands().find(name);
        const std::string answer = it == Commands().end() ? "unknown " + name : it->second(station, in);
        std::fprintf(out, "= %s\n", answer.c_str());
        std::fflush(out);
    }
    // The station is stopped and the relay released before returning, not at process exit.
    station.Stop();
    Relay().reset();
    return 0;
}

}  // namespace np
