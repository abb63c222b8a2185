// Two stations in two processes on loopback: this process and a second
// station started from the same executable.
#include <arpa/inet.h>
#include <enet/enet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "platform/netkit/Discovery.h"
#include "platform/netkit/Relay.h"
#include "platform/netkit/Wire.h"
#include "tests/net/NetTestSupport.h"

namespace {

// The waits end as soon as what they wait for is there; the limit only ends
// a hang, far above a stall of a loaded machine.
constexpr int kHangGuardMs = 60000;

class SessionTest : public KitTest {
protected:
    void Host() { ASSERT_TRUE(kit->CreateSession("KestrivalTest")); }
    std::string FindJoin() {
        return "findjoin KestrivalTest " + std::to_string(discoveryPort) + " " + std::to_string(kHangGuardMs);
    }
    // The other station's objects of a class once there are so many.
    static std::string Wait(const std::string& cls, int count) {
        return "wait " + cls + " " + std::to_string(count) + " " + std::to_string(kHangGuardMs);
    }
    netkit::StationUrl OwnUrl() {
        netkit::StationUrl url;
        EXPECT_TRUE(kit->FindSession("KestrivalTest", url, discoveryPort, kHangGuardMs));
        return url;
    }
    static std::string JoinUrl(const netkit::StationUrl& url) {
        return "join " + std::to_string(url.ipv4) + " " + std::to_string(url.port);
    }
    // The game's frame loop in small: apply what arrived until the condition holds.
    template <class Pred>
    bool PumpUntil(Pred pred, int timeoutMs = kHangGuardMs) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            kit->Dispatch();
            if (pred()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            kit->WaitForIncoming(10);
        }
    }
    template <class T>
    std::string List() {
        std::string s = "list";
        for (T* o : Objects<T>()) s += Entry(o);
        return s;
    }
    // The other station's view: the same objects, masters and duplicas swapped.
    static std::string Swapped(std::string s) {
        for (char& c : s) c = c == 'm' ? 'd' : c == 'd' ? 'm' : c;
        return s;
    }
    template <class T>
    size_t Duplicas() {
        size_t n = 0;
        for (T* o : Objects<T>()) n += o->IsADuplica();
        return n;
    }
};

TEST_F(SessionTest, ObjectsFromBeforeAndAfterTheJoinAppearInOneOrder) {
    Host();
    NetObject* hostPlayer = NetObject::Create(-1);
    NetMessage* hostChat = NetMessage::Create(-1);
    ASSERT_TRUE(hostPlayer && hostChat);
    hostPlayer->dsStates.nType = 2;
    ASSERT_TRUE(hostPlayer->Publish(-1));
    ASSERT_TRUE(hostPlayer->Update());  // a joiner gets the values last pushed
    ASSERT_TRUE(hostChat->Publish(-1));

    Station other;
    ASSERT_EQ(other.Ask(FindJoin()), "ok");
    // The host's objects exist on the joiner as soon as the join returns.
    EXPECT_EQ(other.Ask("list NetObject"), "list " + std::to_string(hostPlayer->ObjectId()) + ":d");
    EXPECT_EQ(other.Ask("dump NetObject 0"), "hex " + std::string(48, '0') + std::string(28, '0') + "02000000");
    EXPECT_EQ(other.Ask("dump NetMessage 0"),
              "hex 00" + Hex(std::vector<uint8_t>(hostChat->dsText.strChat, hostChat->dsText.strChat + 14)) +
                  std::string(100, '0'));

    ASSERT_EQ(other.Ask("create NetObject").rfind("id ", 0), 0u);
    ASSERT_EQ(other.Ask("create NetMessage").rfind("id ", 0), 0u);
    std::vector<NetStates*> states{NetStates::Create(-1), NetStates::Create(-1)};
    for (NetStates* e : states) ASSERT_TRUE(e->Publish(-1));
    ASSERT_EQ(other.Ask("create NetStates").rfind("id ", 0), 0u);

    ASSERT_TRUE(PumpUntil([&] { return Objects<NetObject>().size() == 2 && Objects<NetStates>().size() == 3; }));
    EXPECT_TRUE(Objects<NetObject>()[0]->IsADuplicationMaster());  // the host's come first
    EXPECT_TRUE(Objects<NetObject>()[1]->IsADuplica());
    EXPECT_TRUE(Objects<NetObject>()[1]->Refresh());
    EXPECT_FALSE(Objects<NetObject>()[1]->Update());
    EXPECT_FALSE(Objects<NetObject>()[1]->Delete());
    EXPECT_STREQ(Objects<NetMessage>()[1]->dsText.strChat, "Hullo There...");

    EXPECT_EQ(other.Ask(Wait("NetObject", 2)), Swapped(List<NetObject>()));
    EXPECT_EQ(other.Ask(Wait("NetMessage", 2)), Swapped(List<NetMessage>()));
    EXPECT_EQ(other.Ask(Wait("NetStates", 3)), Swapped(List<NetStates>()));
    EXPECT_EQ(Objects<NetStates>()[0], states[0]);
}

TEST_F(SessionTest, UpdatesArriveWithTheirBytesAndDeletesReachTheOtherStation) {
    Host();
    Station other;
    ASSERT_EQ(other.Ask(FindJoin()), "ok");
    NetEvent* ev = NetEvent::Create(-1);
    ASSERT_TRUE(ev->Publish(-1));
    std::vector<NetCrate*> crates;
    for (int i = 0; i < 3; ++i) {
        crates.push_back(NetCrate::Create(-1));
        crates.back()->dsMat._41 = static_cast<float>(i);
        ASSERT_TRUE(crates.back()->Publish(-1));
    }
    ASSERT_EQ(other.Ask(Wait("NetEvent", 1)), Swapped(List<NetEvent>()));

    ev->dsClient.nType = 1;
    ev->dsClient.fX = 1.0f;
    ev->dsClient.fY = 2.0f;
    ev->dsClient.fZ = 3.0f;
    ev->dsClient.nHit = 4;
    ev->dsHost.nType = 8;
    ASSERT_TRUE(ev->Update());
    std::string expected =
        "hex 0000803f" "00000040" "00004040" "04000000" "01000000" + std::string(32, '0') + "08000000";
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangGuardMs);
    while (got != expected && std::chrono::steady_clock::now() < end) {
        got = other.Ask("dump NetEvent 0");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(got, expected);

    EXPECT_EQ(other.Ask(Wait("NetCrate", 3)), Swapped(List<NetCrate>()));
    ASSERT_TRUE(crates[1]->Delete());
    EXPECT_EQ(List<NetCrate>(), "list " + std::to_string(crates[0]->ObjectId()) + ":m " +
                                    std::to_string(crates[2]->ObjectId()) + ":m");
    EXPECT_EQ(other.Ask(Wait("NetCrate", 2)), Swapped(List<NetCrate>()));

    // And the other way: the joiner's own object goes away here.
    ASSERT_EQ(other.Ask("create NetStates").rfind("id ", 0), 0u);
    ASSERT_TRUE(PumpUntil([&] { return Objects<NetStates>().size() == 1; }));
    EXPECT_EQ(other.Ask("delete NetStates 0"), "ok");
    EXPECT_TRUE(PumpUntil([&] { return Objects<NetStates>().empty(); }));
}

TEST_F(SessionTest, ClassIdentifiersAreEqualOnBothStations) {
    Station other;
    EXPECT_EQ(other.Ask("classids"), "ids 12 13 14 15 16 17");
    EXPECT_EQ(NetMessage::StaticClassId(), 12u);
    EXPECT_EQ(NetStates::StaticClassId(), 17u);
}

TEST_F(SessionTest, AnotherApplicationOrSchemaIsRefusedOnBothSides) {
    Host();
    netkit::StationUrl url = OwnUrl();
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{"--app", "Wrongfield"}, "another application"},
        {{"--extra-schema"}, "another schema"},
        // The same schema text, but a dataset's fields in another order in code.
        {{"--swapped-layout"}, "another schema"},
    };
    for (const Case& c : cases) {
        Station other(c.args);
        EXPECT_EQ(other.Ask(JoinUrl(url)), "fail") << c.reason;
        EXPECT_TRUE(log.Contains(std::string("refused the station at 127.0.0.1")));
        EXPECT_TRUE(log.Contains(c.reason)) << c.reason;
        EXPECT_TRUE(other.LogContains(std::string("refused the join: ") + c.reason)) << c.reason;
        // Nothing of the refused station reaches this one.
        EXPECT_EQ(other.Ask("create NetObject"), "fail");
    }
    // A matching station still joins afterwards.
    Station good;
    EXPECT_EQ(good.Ask(JoinUrl(url)), "ok");
}

TEST_F(SessionTest, ASecondJoinerIsRefusedWhileOneIsIn) {
    Host();
    netkit::StationUrl url = OwnUrl();
    Station first;
    ASSERT_EQ(first.Ask(JoinUrl(url)), "ok");
    Station second;
    EXPECT_EQ(second.Ask(JoinUrl(url)), "fail");
    EXPECT_TRUE(second.LogContains("the session is full"));
}

TEST_F(SessionTest, AVanishedStationsDuplicasAreRemovedAfterTheTimeOut) {
    MakeKit(/*peerTimeoutMs=*/800);
    Host();
    Station other({"--peer-timeout", "800"});
    ASSERT_EQ(other.Ask(FindJoin()), "ok");
    ASSERT_EQ(other.Ask("create NetObject").rfind("id ", 0), 0u);
    ASSERT_EQ(other.Ask("create NetStates").rfind("id ", 0), 0u);
    NetObject* own = NetObject::Create(-1);
    ASSERT_TRUE(own->Publish(-1));
    ASSERT_TRUE(PumpUntil([&] { return Duplicas<NetObject>() == 1 && Duplicas<NetStates>() == 1; }));

    other.Kill();
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(PumpUntil([&] { return Duplicas<NetObject>() == 0; }));
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_GE(took.count(), 300);
    EXPECT_TRUE(Objects<NetStates>().empty());
    EXPECT_EQ(Objects<NetObject>(), std::vector<NetObject*>{own});
    EXPECT_TRUE(log.Contains("removed 2 duplicas of station 2"));

    // The session goes on: a new station joins and gets the host's object.
    Station next;
    ASSERT_EQ(next.Ask(FindJoin()), "ok");
    EXPECT_EQ(next.Ask("list NetObject"), "list " + std::to_string(own->ObjectId()) + ":d");
}

// The link's losses make what is sent reliably wait for retransmissions, and
// ENet doubles its retransmission timeout with each loss of the same datagram,
// from a round trip that a loaded machine makes long: the last location can
// come many seconds after the first. The limit only ends a hang.
constexpr int kFaultyLinkHangGuardMs = 120000;

// Over a link that loses, duplicates, reorders and delays datagrams, reliable
// locations arrive each once and in order, and the unreliable states never go
// back to an older value and end at the last one pushed.
TEST_F(SessionTest, DuplicasKeepTheLastValueOverAFaultyLink) {
    Host();
    netkit::FaultSpec faults;
    faults.loss = 0.15;
    faults.duplicate = 0.15;
    faults.reorder = 0.25;
    faults.delayMs = 3;
    faults.seed = 7;
    netkit::FaultyRelay relay(OwnUrl(), faults);
    ASSERT_TRUE(relay.IsOpen());
    Station other;
    ASSERT_EQ(other.Ask(JoinUrl(relay.Url())), "ok");
    ASSERT_EQ(other.Ask("create NetObject").rfind("id ", 0), 0u);
    ASSERT_TRUE(PumpUntil([&] { return Duplicas<NetObject>() == 1; }, kFaultyLinkHangGuardMs));

    std::vector<int> locs, states;
    kit->SetOperationObserver([&](const netkit::Operation& op, int phase) {
        if (phase != 1 || op.creation) return;
        auto* o = static_cast<NetObject*>(op.object);
        if (op.dataSetId == 1) locs.push_back(static_cast<int>(o->dsLoc._41));
        if (op.dataSetId == 2) states.push_back(o->dsStates.nAction);
    });
    const int count = 60, tail = 60;
    ASSERT_EQ(other.Ask("pushseq " + std::to_string(count) + " 2 " + std::to_string(tail)), "done");
    ASSERT_TRUE(PumpUntil([&] { return locs.size() >= size_t(count + tail) && !states.empty() && states.back() == count; },
                          kFaultyLinkHangGuardMs))
        << "locations " << locs.size() << ", states " << states.size();
    kit->Dispatch();
    std::vector<int> expected;
    for (int i = 1; i <= count + tail; ++i) expected.push_back(std::min(i, count));
    EXPECT_EQ(locs, expected);
    for (size_t i = 1; i < states.size(); ++i) EXPECT_LE(states[i - 1], states[i]) << i;
    EXPECT_GT(relay.Dropped(), 0u);
    kit->SetOperationObserver({});
}

// Discovery on every broadcast-capable interface: two stations, each in a
// network namespace of its own joined by a veth pair, find each other by
// broadcast (neither can reach the other over loopback) and join.
TEST_F(SessionTest, StationsFindEachOtherByBroadcastBetweenNamespaces) {
    uint16_t port = FreeLoopbackPort();
    Station client({"--netns", "--any-interface"});
    std::string pid = client.Ask("pid");
    if (pid.rfind("pid ", 0) != 0) GTEST_SKIP() << "no network namespaces here";
    Station host({"--netns", "--any-interface", "--discovery", std::to_string(port)});
    ASSERT_EQ(host.Ask("pid").rfind("pid ", 0), 0u);
    if (host.Ask("sh ip link set lo up && ip link add va type veth peer name vb netns " + pid.substr(4) +
                 " && ip addr add 10.77.0.1/24 brd + dev va && ip link set va up") != "ok")
        GTEST_SKIP() << "cannot make a veth pair here";
    ASSERT_EQ(client.Ask("sh ip link set lo up && ip addr add 10.77.0.2/24 brd + dev vb && ip link set vb up"), "ok");
    ASSERT_EQ(host.Ask("host KestrivalTest"), "ok");
    std::string id = host.Ask("create NetObject");
    ASSERT_EQ(id.rfind("id ", 0), 0u);

    std::string found = client.Ask("find KestrivalTest " + std::to_string(port) + " " + std::to_string(kHangGuardMs));
    ASSERT_EQ(found.rfind("found 10.77.0.1 ", 0), 0u) << found;
    std::istringstream parts(found.substr(std::string("found 10.77.0.1 ").size()));
    uint32_t ip = 0;
    uint16_t sessionPort = 0;
    parts >> ip >> sessionPort;
    ASSERT_EQ(client.Ask("join " + std::to_string(ip) + " " + std::to_string(sessionPort)), "ok");
    EXPECT_EQ(client.Ask("list NetObject"), "list " + id.substr(3) + ":d");
}

// Forged messages, built with the kit's own writer and wire constants.
std::vector<uint8_t> ObjectMsg(uint8_t kind, uint32_t classId, uint32_t objectId) {
    netkit::MsgWriter w;
    w.PutU8(kind);
    w.PutU32((classId << netkit::kObjectIdBits) | objectId);
    return w.Bytes();
}

std::vector<uint8_t> Update(uint32_t classId, uint32_t objectId, uint8_t dataSet, const netkit::MsgWriter& body) {
    std::vector<uint8_t> b = ObjectMsg(netkit::kWireUpdate, classId, objectId);
    b.push_back(dataSet);
    b.insert(b.end(), body.Bytes().begin(), body.Bytes().end());
    b.push_back(0);
    return b;
}

template <class DS>
std::vector<uint8_t> Create(uint32_t classId, uint32_t objectId, int dataSets = 1) {
    std::vector<uint8_t> b = ObjectMsg(netkit::kWireCreate, classId, objectId);
    netkit::MsgWriter w;
    for (int i = 0; i < dataSets; ++i) DS().Serialize(w);
    b.insert(b.end(), w.Bytes().begin(), w.Bytes().end());
    return b;
}

std::string Repeat(const std::vector<uint8_t>& one, size_t times) {
    std::vector<uint8_t> all;
    for (size_t i = 0; i < times; ++i) all.insert(all.end(), one.begin(), one.end());
    return Hex(all);
}

// A station that sends forged or broken messages: each is dropped with a log
// line, nothing of it is applied, and the session goes on.
TEST_F(SessionTest, ForgedAndBrokenMessagesAreDroppedWithALogLine) {
    Host();
    NetObject* own = NetObject::Create(-1);
    ASSERT_TRUE(own->Publish(-1));
    Station other;
    ASSERT_EQ(other.Ask(FindJoin()), "ok");
    std::string id = other.Ask("create NetObject");
    ASSERT_EQ(id.rfind("id ", 0), 0u);
    ASSERT_TRUE(PumpUntil([&] { return Duplicas<NetObject>() == 1; }));
    NetObject* dup = Objects<NetObject>()[1];
    uint32_t theirs = static_cast<uint32_t>(std::stoul(id.substr(3)));
    const uint32_t object = NetObject::StaticClassId(), health = NetHealth::StaticClassId();
    Loc at7;
    at7._41 = 7;
    netkit::MsgWriter loc, shortLoc, twoDataSets;
    at7.Serialize(loc);
    shortLoc.PutBytes(loc.Bytes().data(), 10);
    twoDataSets.PutBytes(loc.Bytes().data(), loc.Size());
    twoDataSets.PutU8(2);
    States().Serialize(twoDataSets);
    std::vector<uint8_t> unknownKind(11, 0);
    unknownKind[0] = 99;
    netkit::MsgWriter hello;
    netkit::WriteHandshake(hello, netkit::kWireHello, "", 0, 0);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* logged;
    } cases[] = {
        {"an update of the host's own object", Update(object, own->ObjectId(), 1, loc), "about an object of station 1"},
        {"a deletion of the host's object", ObjectMsg(netkit::kWireDelete, object, own->ObjectId()),
         "about an object of station 1"},
        {"an unknown class", ObjectMsg(netkit::kWireDelete, 40, theirs), "unknown class id 40"},
        {"a dataset the class does not have", Update(object, theirs, 3, loc), "invalid DataSet (3)"},
        {"an update cut short", Update(object, theirs, 1, shortLoc), "truncated dataset"},
        {"an update of two datasets", Update(object, theirs, 1, twoDataSets), "carries one dataset"},
        {"an unknown message kind", unknownKind, "unknown message kind 99"},
        {"a handshake after joining", hello.Bytes(), "unexpected message of kind 4"},
        {"a class only the host makes", Create<Health>(health, theirs + 1, 2),
         "dropped a creation of class NetHealth from station 2: that station never masters it"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(other.Ask("raw " + Hex(c.bytes) + " 1"), "ok");
        EXPECT_TRUE(PumpUntil([&] { return log.Contains(c.logged); })) << c.what;
    }
    EXPECT_EQ(own->dsLoc._41, 0.0f);
    EXPECT_EQ(dup->dsLoc._41, 0.0f);
    EXPECT_EQ(Objects<NetObject>().size(), 2u);
    EXPECT_TRUE(Objects<NetHealth>().empty());

    // A flood of creations stops at the bound of objects a station may hold,
    // counted as they arrive.
    uint32_t next = theirs + 1000;
    for (int packet = 0; packet < 6; ++packet) {
        std::vector<uint8_t> creates;
        for (int i = 0; i < 700; ++i) {
            std::vector<uint8_t> one = Create<States>(NetStates::StaticClassId(), next++);
            creates.insert(creates.end(), one.begin(), one.end());
        }
        ASSERT_EQ(other.Ask("raw " + Hex(creates) + " 1"), "ok");
    }
    EXPECT_TRUE(PumpUntil([&] { return Objects<NetStates>().size() + Duplicas<NetObject>() == 4096u; }));
    EXPECT_TRUE(log.Contains("has too many objects"));
    kit->Dispatch();
    EXPECT_EQ(Objects<NetStates>().size() + Duplicas<NetObject>(), 4096u);
    // The station's own well-formed updates still arrive.
    ASSERT_EQ(other.Ask("pushseq 3 1 0"), "done");
    EXPECT_TRUE(PumpUntil([&] { return dup->dsStates.nAction == 3; }));
}

// Deletions queue like every other message: while the game does not apply
// them, the queue stops at its bound and says so once, then recovers.
TEST_F(SessionTest, TheIncomingQueueIsBoundedForEveryKind) {
    Host();
    Station other;
    ASSERT_EQ(other.Ask(FindJoin()), "ok");
    std::string id = other.Ask("create NetObject");
    ASSERT_EQ(id.rfind("id ", 0), 0u);
    ASSERT_TRUE(PumpUntil([&] { return Duplicas<NetObject>() == 1; }));
    NetObject* dup = Objects<NetObject>()[0];
    uint32_t theirs = static_cast<uint32_t>(std::stoul(id.substr(3)));
    // 3000 deletions a packet, ten packets: more than the queue holds.
    std::string deletes = Repeat(ObjectMsg(netkit::kWireDelete, NetStates::StaticClassId(), theirs + 1), 3000);
    ASSERT_EQ(other.Ask("raw " + deletes + " 1 10"), "ok");
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangGuardMs);
    while (kit->Stats().messagesReceived < 30000 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    netkit::KitStats stats = kit->Stats();
    EXPECT_GE(stats.messagesReceived, 30000u);
    EXPECT_LE(stats.queuePeak, 16384u);
    EXPECT_LE(stats.queuePeakBytes, 4u << 20);
    EXPECT_GE(stats.messagesDropped, 30000u - 16384u);
    std::vector<std::string> lines = log.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("incoming queue full") != std::string::npos; }),
              1);
    kit->Dispatch();
    EXPECT_TRUE(log.Contains("incoming queue has room again"));
    ASSERT_EQ(other.Ask("pushseq 3 1 0"), "done");
    EXPECT_TRUE(PumpUntil([&] { return dup->dsStates.nAction == 3; }));
}

// Objects of different classes may share an object identifier; a joiner
// gets each of them.
TEST_F(SessionTest, AJoinerGetsObjectsThatShareAnIdentifierAcrossClasses) {
    Host();
    const int32_t shared = (1 << netkit::kStationShift) | 77;
    NetStates* states = NetStates::Create(shared);
    NetCrate* crate = NetCrate::Create(shared);
    ASSERT_TRUE(states && crate);
    ASSERT_TRUE(states->Publish(-1));
    ASSERT_TRUE(crate->Publish(-1));
    Station other;
    ASSERT_EQ(other.Ask(FindJoin()), "ok");
    EXPECT_EQ(other.Ask("list NetStates"), "list " + std::to_string(shared) + ":d");
    EXPECT_EQ(other.Ask("list NetCrate"), "list " + std::to_string(shared) + ":d");
}

// Connection attempts that never finish, from several addresses and at forty
// a second, do not keep a real joiner out.
TEST_F(SessionTest, HalfOpenConnectionsDoNotKeepAJoinerOut) {
    Host();
    netkit::StationUrl url = OwnUrl();
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        ENetAddress to{};
        to.host = htonl(url.ipv4);
        to.port = url.port;
        std::vector<ENetHost*> hosts;
        for (int n = 0; !stop; ++n) {
            // A connect sent and never serviced again: the host's answer is
            // never acknowledged. Six addresses take turns (each under the
            // per-address limit); 127.0.0.8 sends every time.
            for (uint32_t source : {0x7F000002u + static_cast<uint32_t>(n % 6), 0x7F000008u}) {
                ENetAddress from{};
                from.host = htonl(source);
                if (ENetHost* h = enet_host_create(&from, 1, 2, 0, 0)) {
                    enet_host_connect(h, &to, 2, 0x4B525631);
                    enet_host_flush(h);
                    hosts.push_back(h);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        for (ENetHost* h : hosts) enet_host_destroy(h);
    });
    // The join comes once the half-open attempts have taken the slots and the
    // busiest address has met its limit (a loaded machine needs longer).
    const bool slotsTaken = PumpUntil(
        [&] { return log.Contains("did not finish its handshake") || log.Contains("to keep a slot free"); });
    const bool limited =
        PumpUntil([&] { return log.Contains("dropped a connection attempt from 127.0.0.8: too many attempts"); });
    Station joiner;
    EXPECT_EQ(joiner.Ask(JoinUrl(url)), "ok");
    stop = true;
    flood.join();
    EXPECT_TRUE(slotsTaken);
    EXPECT_TRUE(limited);
}

// A flood of discovery probes at the host while the stations exchange
// updates: the updates keep arriving.
TEST_F(SessionTest, UpdatesKeepArrivingDuringADiscoveryFlood) {
    Host();
    NetObject* own = NetObject::Create(-1);
    ASSERT_TRUE(own->Publish(-1));
    Station other;
    ASSERT_EQ(other.Ask(FindJoin()), "ok");
    ASSERT_EQ(other.Ask("create NetObject").rfind("id ", 0), 0u);
    ASSERT_TRUE(PumpUntil([&] { return Duplicas<NetObject>() == 1; }));

    std::atomic<bool> stop{false};
    std::vector<std::thread> flooders;
    for (int t = 0; t < 3; ++t) {
        flooders.emplace_back([&, t] {
            int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(discoveryPort);
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // Valid probes for this session (answered only at the limited
            // rate) and malformed ones.
            std::vector<uint8_t> probe =
                netkit::EncodeDiscovery(netkit::DiscoveryPacket{false, "KestrivalTest", "Kestrival", 0});
            if (t == 2) probe.resize(3);
            while (!stop) sendto(fd, probe.data(), probe.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            close(fd);
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Each value must come back from the other station well within a second.
    for (int i = 1; i <= 5; ++i) {
        own->dsStates.nAction = i;
        own->Update();
        std::string want = "hex ";
        netkit::MsgWriter w;
        own->dsLoc.Serialize(w);
        own->dsStates.Serialize(w);
        want += Hex(w.Bytes());
        std::string got;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
        while (got != want && std::chrono::steady_clock::now() < end) got = other.Ask("dump NetObject 0", 1000);
        EXPECT_EQ(got, want) << "update " << i;
    }
    stop = true;
    for (std::thread& t : flooders) t.join();
    EXPECT_TRUE(log.Contains("discovery: dropped a malformed probe"));
}

// A process that ends with exit() while the kit is alive: the kit's thread
// is stopped before the program's static objects are destroyed.
// The fuzzers' kit: nothing runs beside the caller, so a session call has no
// thread to run it and must fail at once rather than wait for it.
TEST_F(SessionTest, AKitWithoutItsThreadHostsAndJoinsNothing) {
    kit.reset();
    netkit::KitOptions o;
    o.loopbackOnly = true;
    o.discoveryPort = discoveryPort;
    o.withoutThread = true;
    kit = std::make_unique<netkit::Kit>(&InitKestrivalNetworking, o);
    ASSERT_TRUE(kit->IsCreated());
    EXPECT_FALSE(kit->CreateSession("KestrivalTest"));
    netkit::StationUrl url;
    url.ipv4 = INADDR_LOOPBACK;
    url.port = FreeLoopbackPort();
    EXPECT_FALSE(kit->JoinSession(url));
    EXPECT_FALSE(kit->InSession());
}

TEST_F(SessionTest, TheKitsThreadStopsBeforeStaticObjectsAreDestroyed) {
    Station other({"--discovery", std::to_string(FreeLoopbackPort())});
    ASSERT_EQ(other.Ask("host KestrivalOther"), "ok");
    EXPECT_EQ(other.Ask("exitnow"), "kit threads 0");
}

}  // namespace
