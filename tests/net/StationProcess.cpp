// The second station of the two-station tests: this executable started with
// --station, driven by one-line commands on its standard input and answering
// one line each on its standard output (log lines come as "log ...").
#include <arpa/inet.h>
#include <dirent.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/netkit/Discovery.h"
#include "tests/net/NetTestSupport.h"

namespace {

// Each entry holds a name for commands, the class's id getter, and a factory for a new object of
// that class.
struct ClassOps {
    const char* name;
    uint32_t (*id)();
    netkit::Replica* (*create)();
};

template <class T>
ClassOps Ops(const char* name) {
    return {name, &T::StaticClassId, []() -> netkit::Replica* { return T::Create(-1); }};
}

// The order of this table is also the order in which the "classids" command prints the ids.
const ClassOps kClasses[] = {
    Ops<NetMessage>("NetMessage"), Ops<NetHealth>("NetHealth"), Ops<NetObject>("NetObject"),
    Ops<NetCrate>("NetCrate"),     Ops<NetEvent>("NetEvent"),   Ops<NetStates>("NetStates"),
};

const ClassOps* FindOps(const std::string& name) {
    for (const ClassOps& c : kClasses)
        if (name == c.name) return &c;
    return nullptr;
}

// Collects objects in the order the kit's First and Next give them; "dump" and "delete" use
// positions in this list as indexes.
std::vector<netkit::Replica*> ObjectsOf(netkit::Kit& kit, uint32_t classId) {
    std::vector<netkit::Replica*> v;
    for (netkit::Replica* r = kit.First(classId); r; r = kit.Next(classId, r->ObjectId())) v.push_back(r);
    return v;
}

// Reads two digits at a time, so an odd final digit is ignored: "ab1" gives {0xab}.
std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// A schema the real game does not have: one more dataset type.
class ExtraNamespace : public netkit::NamespaceRecord {
public:
    ExtraNamespace() : NamespaceRecord(0) {}
    // Registers no classes and adds only the schema text.
    void RegisterClasses() override {}
    // Appends one list describing a single dataset, "Extra", with one int32 field.
    bool Describe(netkit::ByteRep& rep) override {
        netkit::SchemaWriter w;
        w.BeginList(1);
        w.Dataset("Extra", "Testing", {{"nValue", "int32", 1}});
        rep.Append(w.Bytes().data(), w.Bytes().size());
        return true;
    }
};

// The game's classes with the same schema text, but NetStates read and
// written with two fields in another order: the code's tables differ.
class SwappedStates : public netkit::ReplicaClass {
public:
    // Every call goes to the wrapped NetStatesDOClass except LayoutText, which alone differs.
    explicit SwappedStates(uint32_t id) : ReplicaClass(id), m_inner(id) {}
    void InitializeClass(int release) override { m_inner.InitializeClass(release); }
    netkit::Replica* CreateObject() override { return m_inner.CreateObject(); }
    void DeleteObject(netkit::Replica* o) override { m_inner.DeleteObject(o); }
    void SerializeDataSets(netkit::Replica& o, netkit::MsgWriter& w) override { m_inner.SerializeDataSets(o, w); }
    void DeserializeDataSets(netkit::Replica& o, netkit::MsgReader& r, uint32_t s) override {
        m_inner.DeserializeDataSets(o, r, s);
    }
    bool ReceiveDataSet(netkit::Replica& o, netkit::MsgReader& r, int id, uint32_t s) override {
        return m_inner.ReceiveDataSet(o, r, id, s);
    }
    bool UpdateDataSets(netkit::Replica& o, const void* ds) override { return m_inner.UpdateDataSets(o, ds); }
    const char* GetClassName() const override { return m_inner.GetClassName(); }
    bool GetDataSetFieldText(netkit::Replica& o, const char* m, const char* f, std::string& out) override {
        return m_inner.GetDataSetFieldText(o, m, f, out);
    }
    std::vector<uint16_t> DataSetSizes() const override { return m_inner.DataSetSizes(); }
    // Swaps the first occurrences of "nAction" and "nState", and leaves the text unchanged if
    // either is missing. nState's spot is rewritten first, which keeps a valid when nAction comes
    // earlier, because the extra character lands after it.
    std::string LayoutText() const override {
        std::string s = m_inner.LayoutText();
        size_t a = s.find("nAction"), b = s.find("nState");
        if (a != std::string::npos && b != std::string::npos) s.replace(b, 6, "nAction").replace(a, 7, "nState");
        return s;
    }

private:
    NetStatesDOClass m_inner;
};

class SwappedNamespace : public netkit::NamespaceRecord {
public:
    SwappedNamespace() : NamespaceRecord(0) {}
    // Takes the next free id from the shared counter and registers the game's classes at
    // consecutive ids. NetStates is pointed at the SwappedStates wrapper at c+5, and the counter
    // moves past all six ids so later registrations do not reuse them.
    void RegisterClasses() override {
        uint32_t& counter = netkit::ClassIdCounter();
        uint32_t c = counter;
        NetMessageDOClass::RegisterDOClass(c + 0);
        NetHealthDOClass::RegisterDOClass(c + 1);
        NetObjectDOClass::RegisterDOClass(c + 2);
        NetCrateDOClass::RegisterDOClass(c + 3);
        NetEventDOClass::RegisterDOClass(c + 4);
        NetStates::s_nClassId = c + 5;
        (new SwappedStates(c + 5))->Register();
        counter = c + 6;
    }
    // The schema text is the game's own, so the two stations agree on the text while their code
    // tables differ.
    bool Describe(netkit::ByteRep& rep) override { return KestrivalNamespace::Instance().Describe(rep); }
};

ExtraNamespace g_extra;
SwappedNamespace g_swapped;
std::string g_appOverride;
bool g_extraSchema = false;
bool g_swappedLayout = false;

// Runs as the kit's set-up hook. The swapped layout replaces the game's set-up entirely; otherwise
// the name override and the extra schema are applied after the normal set-up.
void StationHook() {
    if (g_swappedLayout) {
        netkit::SetApplicationName("Kestrival");
        g_swapped.Register();
        return;
    }
    InitKestrivalNetworking();
    if (!g_appOverride.empty()) netkit::SetApplicationName(g_appOverride.c_str());
    if (g_extraSchema) g_extra.Register();
}

std::mutex g_outMu;
// The log sink and the command answers both write here, so the lock keeps each line whole. endl
// flushes, so the parent's poll sees the line at once.
void Say(const std::string& s) {
    std::lock_guard<std::mutex> lock(g_outMu);
    std::cout << s << std::endl;
}

// Counts the kit's threads (named "netkit") while static objects are
// destroyed, after the exit handlers: they must be gone by then.
struct ExitProbe {
    // Only exitnow arms the probe. The count goes straight to descriptor 1 as "kit threads N",
    // which the parent reads as an ordinary answer line.
    bool armed = false;
    ~ExitProbe() {
        if (!armed) return;
        int threads = 0;
        if (DIR* d = opendir("/proc/self/task")) {
            while (dirent* e = readdir(d)) {
                if (e->d_name[0] == '.') continue;
                char comm[32] = {};
                std::string path = std::string("/proc/self/task/") + e->d_name + "/comm";
                if (FILE* f = std::fopen(path.c_str(), "r")) {
                    // comm holds the thread's name; a name starting with "netkit" counts as a kit
                    // thread.
                    if (std::fgets(comm, sizeof comm, f)) threads += std::strncmp(comm, "netkit", 6) == 0;
                    std::fclose(f);
                }
            }
            closedir(d);
        }
        std::string line = "kit threads " + std::to_string(threads) + "\n";
        if (write(1, line.data(), line.size()) < 0) {
        }
    }
} g_exitProbe;

// in holds the rest of the command line, after the command word.
struct Context {
    netkit::Kit& kit;
    bool netns;
    std::istringstream& in;
};

using Command = void (*)(Context& c);

void CmdHost(Context& c) {
    std::string name;
    c.in >> name;
    Say(c.kit.CreateSession(name.c_str()) ? "ok" : "fail");
}

void CmdFind(Context& c) {
    std::string name;
    uint16_t port = 0;
    uint32_t ms = 5000;
    c.in >> name >> port >> ms;
    netkit::StationUrl url;
    if (!c.kit.FindSession(name.c_str(), url, port, ms)) return Say("notfound");
    in_addr a{};
    a.s_addr = htonl(url.ipv4);
    // inet_ntoa needs network order, hence htonl. The number form that follows is what "join"
    // takes.
    Say(std::string("found ") + inet_ntoa(a) + " " + std::to_string(url.ipv4) + " " + std::to_string(url.port));
}

void CmdFindJoin(Context& c) {
    std::string name;
    uint16_t port = 0;
    uint32_t ms = 5000;
    c.in >> name >> port >> ms;
    netkit::StationUrl url;
    if (!c.kit.FindSession(name.c_str(), url, port, ms)) return Say("notfound");
    // Finding and joining within one command leaves no gap between them for the parent's round
    // trip.
    Say(c.kit.JoinSession(url) ? "ok" : "fail");
}

void CmdJoin(Context& c) {
    netkit::StationUrl url;
    // Takes the numeric ipv4 and port as printed by "find".
    c.in >> url.ipv4 >> url.port;
    Say(c.kit.JoinSession(url) ? "ok" : "fail");
}

// raw <hex> [reliable] [times]: the bytes as they are, as a misbehaving
// station would send them, the given number of times.
void CmdRaw(Context& c) {
    std::string hex;
    int reliable = 1, times = 1;
    c.in >> hex >> reliable >> times;
    std::vector<uint8_t> bytes = FromHex(hex);
    for (int i = 0; i < times; ++i) c.kit.SendRaw(bytes, reliable != 0);
    Say("ok");
}

void CmdPid(Context&) { Say("pid " + std::to_string(getpid())); }

void CmdSh(Context& c) {
    // Only ever run inside the station's own network namespace.
    std::string rest;
    std::getline(c.in, rest);
    // Outside a private network namespace, the command is refused. Inside one, it runs with its
    // output discarded, and the answer is "ok" only for exit status 0.
    Say(c.netns && std::system((rest + " >/dev/null 2>&1").c_str()) == 0 ? "ok" : "fail");
}

void CmdCreate(Context& c) {
    std::string cls;
    c.in >> cls;
    const ClassOps* ops = FindOps(cls);
    netkit::Replica* r = ops ? ops->create() : nullptr;
    // The answer is "id <object id>" only when the object was both created and published.
    Say(r && r->Publish(-1) ? "id " + std::to_string(r->ObjectId()) : "fail");
}

// With wait set, incoming traffic is pumped in 20 ms steps until the class has exactly want
// objects or ms runs out. The list is printed either way, so the parent sees the count it got.
void ListOrWait(Context& c, bool wait) {
    std::string cls;
    size_t want = 0;
    int ms = 0;
    c.in >> cls >> want >> ms;
    const ClassOps* ops = FindOps(cls);
    if (!ops) return Say("fail");
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (wait && ObjectsOf(c.kit, ops->id()).size() != want && std::chrono::steady_clock::now() < end) {
        c.kit.WaitForIncoming(20);
        c.kit.Dispatch();
    }
    std::string s = "list";
    for (netkit::Replica* r : ObjectsOf(c.kit, ops->id())) s += Entry(r);
    Say(s);
}
void CmdList(Context& c) { ListOrWait(c, false); }
void CmdWait(Context& c) { ListOrWait(c, true); }

void CmdDump(Context& c) {
    std::string cls;
    size_t index = 0;
    c.in >> cls >> index;
    const ClassOps* ops = FindOps(cls);
    auto objs = ops ? ObjectsOf(c.kit, ops->id()) : std::vector<netkit::Replica*>{};
    // An unknown class gives an empty list, so this check also answers "fail" before ops is used
    // below.
    if (index >= objs.size()) return Say("fail");
    netkit::MsgWriter w;
    c.kit.FindClass(ops->id())->SerializeDataSets(*objs[index], w);
    Say("hex " + Hex(w.Bytes()));
}

// The station's own NetObject counts up; every value goes out once, the last
// one again for a while as the game pushes every frame.
void CmdPushSeq(Context& c) {
    // If there are several master NetObjects, the last one is used. With count 3 and tail 2, the
    // values sent are 1, 2, 3, 3, 3, each one going into both the x translation and nAction.
    int count = 0, pauseMs = 0, tail = 0;
    c.in >> count >> pauseMs >> tail;
    NetObject* own = nullptr;
    for (NetObject* n : Objects<NetObject>())
        if (n->IsADuplicationMaster()) own = n;
    if (!own) return Say("fail");
    for (int i = 1; i <= count + tail; ++i) {
        int v = i <= count ? i : count;
        own->dsLoc._41 = static_cast<float>(v);
        own->dsStates.nAction = v;
        own->Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    Say("done");
}

void CmdDelete(Context& c) {
    std::string cls;
    size_t index = 0;
    c.in >> cls >> index;
    const ClassOps* ops = FindOps(cls);
    auto objs = ops ? ObjectsOf(c.kit, ops->id()) : std::vector<netkit::Replica*>{};
    Say(index < objs.size() && objs[index]->Delete() ? "ok" : "fail");
}

void CmdClassIds(Context&) {
    std::string s = "ids";
    for (const ClassOps& c : kClasses) {
        s += ' ';
        s += std::to_string(c.id());
    }
    Say(s);
}

// Ends the process the way a lost display does: exit() with the kit alive.
void CmdExitNow(Context&) {
    // The kit lives on RunStation's stack and std::exit does not destroy it, so only exit handlers
    // can stop its threads before the probe counts them. Flushing first makes sure earlier answers
    // reach the parent.
    g_exitProbe.armed = true;
    std::cout.flush();
    std::exit(0);
}

const struct {
    const char* name;
    Command run;
} kCommands[] = {
    {"host", CmdHost},     {"find", CmdFind},     {"findjoin", CmdFindJoin}, {"join", CmdJoin},
    {"raw", CmdRaw},       {"pid", CmdPid},       {"sh", CmdSh},             {"create", CmdCreate},
    {"list", CmdList},     {"wait", CmdWait},     {"dump", CmdDump},         {"pushseq", CmdPushSeq},
    {"delete", CmdDelete}, {"classids", CmdClassIds}, {"exitnow", CmdExitNow},
};

}  // namespace

int RunStation(int argc, char** argv) {
    netkit::KitOptions o;
    o.loopbackOnly = true;
    // As the in-process kit's (KitTest): only ends a join that hangs.
    o.joinTimeoutMs = 20000;
    bool netns = false;
    // argv[1] is "--station", so option parsing starts at argv[2].
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--netns") netns = true;
        if (a == "--any-interface") o.loopbackOnly = false;
        if (a == "--app" && i + 1 < argc) g_appOverride = argv[++i];
        if (a == "--extra-schema") g_extraSchema = true;
        if (a == "--swapped-layout") g_swappedLayout = true;
        if (a == "--discovery" && i + 1 < argc) o.discoveryPort = static_cast<uint16_t>(std::stoul(argv[++i]));
        if (a == "--peer-timeout" && i + 1 < argc) o.peerTimeoutMs = static_cast<uint32_t>(std::stoul(argv[++i]));
    }
    // The sink is set before the namespace switch and before the kit exists, so every log line
    // reaches the parent as "log ...".
    netkit::SetLogSink([](const std::string& line) { Say("log " + line); });
    // A network of its own: nothing this station sends leaves it.
    if (netns && unshare(CLONE_NEWNET) != 0) {
        std::string ignored;
        while (std::getline(std::cin, ignored)) Say("nonetns");
        return 3;
    }
    netkit::Kit kit(&StationHook, o);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        // Incoming traffic is dispatched before each command, including quit, so results are up to
        // date when a command runs.
        kit.Dispatch();
        // Breaking out lets the kit be destroyed normally when RunStation returns.
        if (cmd == "quit") {
            Say("bye");
            break;
        }
        Context c{kit, netns, in};
        bool known = false;
        for (const auto& k : kCommands) {
            if (cmd != k.name) continue;
            k.run(c);
            known = true;
            break;
        }
        if (!known) Say("unknown");
    }
    return 0;
}
