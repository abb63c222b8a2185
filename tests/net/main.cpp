// Entry of the network tests and of the second station they start.
#include <arpa/inet.h>
#include <fcntl.h>
#include <sched.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <thread>

#include "NetTestSupport.h"
#include "platform/netkit/Discovery.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--station") == 0) return RunStation(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

uint16_t FreeLoopbackPort() { return netkit::FreeLoopbackPort(); }

LogCapture::LogCapture() {
    auto state = m_state;
    netkit::SetLogSink([state](const std::string& line) {
        std::lock_guard<std::mutex> lock(state->mu);
        state->lines.push_back(line);
    });
}

LogCapture::~LogCapture() { netkit::SetLogSink({}); }

bool LogCapture::Contains(const std::string& part) const {
    std::lock_guard<std::mutex> lock(m_state->mu);
    for (const std::string& l : m_state->lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

std::vector<std::string> LogCapture::Lines() const {
    std::lock_guard<std::mutex> lock(m_state->mu);
    return m_state->lines;
}

std::string Hex(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
    std::string s;
    char b[4];
    for (size_t i = from; i < bytes.size() && i - from < count; ++i) {
        std::snprintf(b, sizeof b, "%02x", bytes[i]);
        s += b;
    }
    return s;
}

// ---------------------------------------------------------------------------
// The parent's handle on a second station.

Station::Station(const std::vector<std::string>& args) {
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return;
    std::vector<std::string> all{"/proc/self/exe", "--station"};
    all.insert(all.end(), args.begin(), args.end());
    // Built before the fork: the child may only make async-signal-safe calls
    // until it execs, as the kit's thread may hold the allocator's lock.
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    m_in = toChild[1];
    m_out = fromChild[0];
}

Station::~Station() {
    if (m_pid > 0) {
        Ask("quit", 3000);
        for (int i = 0; i < 300; ++i) {
            int status;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Kill();
    }
    if (m_in >= 0) close(m_in);
    if (m_out >= 0) close(m_out);
}

void Station::Kill() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGKILL);
    int status;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
}

bool Station::ReadLine(std::string& line, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        size_t nl = m_buffer.find('\n');
        if (nl != std::string::npos) {
            line = m_buffer.substr(0, nl);
            m_buffer.erase(0, nl + 1);
            return true;
        }
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        if (left <= 0) return false;
        pollfd p{m_out, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) continue;
        char buf[4096];
        ssize_t n = read(m_out, buf, sizeof buf);
        if (n <= 0) return false;
        m_buffer.append(buf, static_cast<size_t>(n));
    }
}

std::string Station::Ask(const std::string& command, int timeoutMs) {
    if (m_pid <= 0) return "";
    std::string line = command + "\n";
    if (write(m_in, line.data(), line.size()) < 0) return "";
    std::string answer;
    while (ReadLine(answer, timeoutMs)) {
        if (answer.rfind("log ", 0) == 0) {
            m_log.push_back(answer.substr(4));
            continue;
        }
        return answer;
    }
    return "";
}

bool Station::LogContains(const std::string& part) const {
    for (const std::string& l : m_log)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

// ---------------------------------------------------------------------------
// Station mode.

namespace {

struct ClassOps {
    const char* name;
    uint32_t (*id)();
    netkit::Replica* (*create)();
};

template <class T>
ClassOps Ops(const char* name) {
    return {name, &T::StaticClassId, []() -> netkit::Replica* { return T::Create(-1); }};
}

const ClassOps kClasses[] = {
    Ops<NetMessage>("NetMessage"), Ops<NetHealth>("NetHealth"), Ops<NetObject>("NetObject"),
    Ops<NetCrate>("NetCrate"),     Ops<NetEvent>("NetEvent"),   Ops<NetStates>("NetStates"),
};

const ClassOps* FindOps(const std::string& name) {
    for (const ClassOps& c : kClasses)
        if (name == c.name) return &c;
    return nullptr;
}

std::vector<netkit::Replica*> ObjectsOf(netkit::Kit& kit, uint32_t classId) {
    std::vector<netkit::Replica*> v;
    for (netkit::Replica* r = kit.First(classId); r; r = kit.Next(classId, r->ObjectId())) v.push_back(r);
    return v;
}

// A schema the real game does not have: one more dataset type.
class ExtraNamespace : public netkit::NamespaceRecord {
public:
    ExtraNamespace() : NamespaceRecord(0) {}
    void RegisterClasses() override {}
    bool Describe(netkit::ByteRep& rep) override {
        netkit::SchemaWriter w;
        w.BeginList(1);
        w.Dataset("Extra", "Testing", {{"nValue", "int32", 1}});
        rep.Append(w.Bytes().data(), w.Bytes().size());
        return true;
    }
};
ExtraNamespace g_extra;
std::string g_appOverride;
bool g_extraSchema = false;

void StationHook() {
    InitKestrivalNetworking();
    if (!g_appOverride.empty()) netkit::SetApplicationName(g_appOverride.c_str());
    if (g_extraSchema) g_extra.Register();
}

}  // namespace

int RunStation(int argc, char** argv) {
    netkit::KitOptions o;
    o.loopbackOnly = true;
    o.joinTimeoutMs = 4000;
    bool netns = false;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--netns") netns = true;
        if (a == "--any-interface") o.loopbackOnly = false;
        if (a == "--app" && i + 1 < argc) g_appOverride = argv[++i];
        if (a == "--extra-schema") g_extraSchema = true;
        if (a == "--discovery" && i + 1 < argc) o.discoveryPort = static_cast<uint16_t>(std::stoul(argv[++i]));
        if (a == "--peer-timeout" && i + 1 < argc) o.peerTimeoutMs = static_cast<uint32_t>(std::stoul(argv[++i]));
    }
    std::mutex outMu;
    auto say = [&outMu](const std::string& s) {
        std::lock_guard<std::mutex> lock(outMu);
        std::cout << s << std::endl;
    };
    netkit::SetLogSink([&say](const std::string& line) { say("log " + line); });
    // A network of its own: nothing this station sends leaves it.
    if (netns && unshare(CLONE_NEWNET) != 0) {
        std::string ignored;
        while (std::getline(std::cin, ignored)) say("nonetns");
        return 3;
    }
    netkit::Kit kit(&StationHook, o);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        kit.Dispatch();
        if (cmd == "quit") {
            say("bye");
            break;
        } else if (cmd == "host") {
            std::string name;
            in >> name;
            say(kit.CreateSession(name.c_str()) ? "ok" : "fail");
        } else if (cmd == "findjoin") {
            std::string name;
            uint16_t port = 0;
            uint32_t ms = 5000;
            in >> name >> port >> ms;
            netkit::StationUrl url;
            if (!kit.FindSession(name.c_str(), url, port, ms))
                say("notfound");
            else
                say(kit.JoinSession(url) ? "ok" : "fail");
        } else if (cmd == "find") {
            std::string name;
            uint16_t port = 0;
            uint32_t ms = 5000;
            in >> name >> port >> ms;
            netkit::StationUrl url;
            if (kit.FindSession(name.c_str(), url, port, ms)) {
                in_addr a{};
                a.s_addr = htonl(url.ipv4);
                say(std::string("found ") + inet_ntoa(a) + " " + std::to_string(url.ipv4) + " " +
                    std::to_string(url.port));
            } else {
                say("notfound");
            }
        } else if (cmd == "raw") {
            std::string hex;
            int reliable = 1;
            in >> hex >> reliable;
            std::vector<uint8_t> bytes;
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
            kit.SendRaw(bytes, reliable != 0);
            say("ok");
        } else if (cmd == "pid") {
            say("pid " + std::to_string(getpid()));
        } else if (cmd == "sh") {
            // Only ever run inside the station's own network namespace.
            std::string rest;
            std::getline(in, rest);
            say(netns && std::system((rest + " >/dev/null 2>&1").c_str()) == 0 ? "ok" : "fail");
        } else if (cmd == "join") {
            netkit::StationUrl url;
            in >> url.ipv4 >> url.port;
            say(kit.JoinSession(url) ? "ok" : "fail");
        } else if (cmd == "create") {
            std::string cls;
            in >> cls;
            const ClassOps* ops = FindOps(cls);
            netkit::Replica* r = ops ? ops->create() : nullptr;
            if (r && r->Publish(-1))
                say("id " + std::to_string(r->ObjectId()));
            else
                say("fail");
        } else if (cmd == "list" || cmd == "wait") {
            std::string cls;
            size_t want = 0;
            int ms = 0;
            in >> cls >> want >> ms;
            const ClassOps* ops = FindOps(cls);
            if (!ops) {
                say("fail");
                continue;
            }
            auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
            while (cmd == "wait" && ObjectsOf(kit, ops->id()).size() != want &&
                   std::chrono::steady_clock::now() < end) {
                kit.WaitForIncoming(20);
                kit.Dispatch();
            }
            std::string s = "list";
            for (netkit::Replica* r : ObjectsOf(kit, ops->id()))
                s += " " + std::to_string(r->ObjectId()) + (r->IsADuplicationMaster() ? ":m" : ":d");
            say(s);
        } else if (cmd == "dump") {
            std::string cls;
            size_t index = 0;
            in >> cls >> index;
            const ClassOps* ops = FindOps(cls);
            auto objs = ops ? ObjectsOf(kit, ops->id()) : std::vector<netkit::Replica*>{};
            if (index >= objs.size()) {
                say("fail");
                continue;
            }
            netkit::MsgWriter w;
            kit.FindClass(ops->id())->SerializeDataSets(*objs[index], w);
            say("hex " + Hex(w.Bytes()));
        } else if (cmd == "pushseq") {
            // The station's own NetObject counts up; every value goes out
            // once, the last one again for a while as the game pushes every frame.
            int count = 0, pauseMs = 0, tail = 0;
            in >> count >> pauseMs >> tail;
            NetObject* own = nullptr;
            for (NetObject* n : Objects<NetObject>())
                if (n->IsADuplicationMaster()) own = n;
            if (!own) {
                say("fail");
                continue;
            }
            for (int i = 1; i <= count + tail; ++i) {
                int v = i <= count ? i : count;
                own->dsLoc._41 = static_cast<float>(v);
                own->dsStates.nAction = v;
                own->Update();
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            }
            say("done");
        } else if (cmd == "delete") {
            std::string cls;
            size_t index = 0;
            in >> cls >> index;
            const ClassOps* ops = FindOps(cls);
            auto objs = ops ? ObjectsOf(kit, ops->id()) : std::vector<netkit::Replica*>{};
            say(index < objs.size() && objs[index]->Delete() ? "ok" : "fail");
        } else if (cmd == "classids") {
            std::string s = "ids";
            for (const ClassOps& c : kClasses) s += " " + std::to_string(c.id());
            say(s);
        } else {
            say("unknown");
        }
    }
    return 0;
}
