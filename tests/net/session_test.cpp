// Two stations in two processes on loopback: this process and a second
// station started from the same executable.
#include <arpa/inet.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "NetTestSupport.h"
#include "platform/netkit/Relay.h"
#include "platform/netkit/Wire.h"

namespace {

class SessionTest : public KitTest {
protected:
    void Host() { ASSERT_TRUE(kit->CreateSession("KestrivalTest")); }
    std::string FindJoin() { return "findjoin KestrivalTest " + std::to_string(discoveryPort) + " 3000"; }
    netkit::StationUrl OwnUrl() {
        netkit::StationUrl url;
        EXPECT_TRUE(kit->FindSession("KestrivalTest", url, discoveryPort, 2000));
        return url;
    }
    static std::string JoinUrl(const netkit::StationUrl& url) {
        return "join " + std::to_string(url.ipv4) + " " + std::to_string(url.port);
    }
    // The game's frame loop in small: apply what arrived until the condition holds.
    template <class Pred>
    bool PumpUntil(Pred pred, int timeoutMs = 5000) {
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
        for (T* o : Objects<T>()) s += " " + std::to_string(o->ObjectId()) + (o->IsADuplicationMaster() ? ":m" : ":d");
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
    std::vector<NetEvent*> events{NetEvent::Create(-1), NetEvent::Create(-1)};
    for (NetEvent* e : events) ASSERT_TRUE(e->Publish(-1));
    ASSERT_EQ(other.Ask("create NetEvent").rfind("id ", 0), 0u);

    ASSERT_TRUE(PumpUntil([&] { return Objects<NetObject>().size() == 2 && Objects<NetEvent>().size() == 3; }));
    EXPECT_TRUE(Objects<NetObject>()[0]->IsADuplicationMaster());  // the host's come first
    EXPECT_TRUE(Objects<NetObject>()[1]->IsADuplica());
    EXPECT_TRUE(Objects<NetObject>()[1]->Refresh());
    EXPECT_FALSE(Objects<NetObject>()[1]->Update());
    EXPECT_FALSE(Objects<NetObject>()[1]->Delete());
    EXPECT_STREQ(Objects<NetMessage>()[1]->dsText.strChat, "Hullo There...");

    EXPECT_EQ(other.Ask("wait NetObject 2 3000"), Swapped(List<NetObject>()));
    EXPECT_EQ(other.Ask("wait NetMessage 2 3000"), Swapped(List<NetMessage>()));
    EXPECT_EQ(other.Ask("wait NetEvent 3 3000"), Swapped(List<NetEvent>()));
    EXPECT_EQ(Objects<NetEvent>()[0], events[0]);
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
    ASSERT_EQ(other.Ask("wait NetEvent 1 3000"), Swapped(List<NetEvent>()));

    ev->dsClient.nType = 1;
    ev->dsClient.fX = 1.0f;
    ev->dsClient.fY = 2.0f;
    ev->dsClient.fZ = 3.0f;
    ev->dsHost.nType = 8;
    ASSERT_TRUE(ev->Update());
    std::string expected = "hex 0000803f" "00000040" "00004040" "01000000" + std::string(24, '0') + "08000000";
    std::string got;
    for (int i = 0; i < 100 && got != expected; ++i) {
        got = other.Ask("dump NetEvent 0");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(got, expected);

    EXPECT_EQ(other.Ask("wait NetCrate 3 3000"), Swapped(List<NetCrate>()));
    ASSERT_TRUE(crates[1]->Delete());
    EXPECT_EQ(List<NetCrate>(), "list " + std::to_string(crates[0]->ObjectId()) + ":m " +
                                    std::to_string(crates[2]->ObjectId()) + ":m");
    EXPECT_EQ(other.Ask("wait NetCrate 2 3000"), Swapped(List<NetCrate>()));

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
    ASSERT_TRUE(PumpUntil([&] { return Duplicas<NetObject>() == 0; }, 10000));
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
    ASSERT_EQ(other.Ask(JoinUrl(relay.Url()), 15000), "ok");
    ASSERT_EQ(other.Ask("create NetObject").rfind("id ", 0), 0u);
    ASSERT_TRUE(PumpUntil([&] { return Duplicas<NetObject>() == 1; }, 10000));

    std::vector<int> locs, states;
    kit->SetOperationObserver([&](const netkit::Operation& op, int phase) {
        if (phase != 1 || op.creation) return;
        auto* o = static_cast<NetObject*>(op.object);
        if (op.dataSetId == 1) locs.push_back(static_cast<int>(o->dsLoc._41));
        if (op.dataSetId == 2) states.push_back(o->dsStates.nAction);
    });
    const int count = 60, tail = 60;
    ASSERT_EQ(other.Ask("pushseq " + std::to_string(count) + " 2 " + std::to_string(tail), 15000), "done");
    ASSERT_TRUE(PumpUntil([&] { return locs.size() >= size_t(count + tail) && !states.empty() && states.back() == count; }, 12000))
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

    std::string found = client.Ask("find KestrivalTest " + std::to_string(port) + " 4000");
    ASSERT_EQ(found.rfind("found 10.77.0.1 ", 0), 0u) << found;
    std::istringstream parts(found.substr(std::string("found 10.77.0.1 ").size()));
    uint32_t ip = 0;
    uint16_t sessionPort = 0;
    parts >> ip >> sessionPort;
    ASSERT_EQ(client.Ask("join " + std::to_string(ip) + " " + std::to_string(sessionPort)), "ok");
    EXPECT_EQ(client.Ask("list NetObject"), "list " + id.substr(3) + ":d");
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
    auto handle = [](uint32_t classId, uint32_t objectId) {
        uint32_t h = (classId << 22) | objectId;
        return Hex({uint8_t(h), uint8_t(h >> 8), uint8_t(h >> 16), uint8_t(h >> 24)});
    };
    uint32_t theirs = static_cast<uint32_t>(std::stoul(id.substr(3)));
    std::string locTo7 = std::string(24, '0') + "0000e040" + std::string(16, '0');  // _41 = 7
    struct Case {
        const char* what;
        std::string hex;
        const char* logged;
    } cases[] = {
        {"an update of the host's own object", "02" + handle(14, own->ObjectId()) + "01" + locTo7 + "00",
         "about an object of station 1"},
        {"a deletion of the host's object", "03" + handle(14, own->ObjectId()), "about an object of station 1"},
        {"an unknown class", "03" + handle(40, theirs), "unknown class id 40"},
        {"a dataset the class does not have", "02" + handle(14, theirs) + "03" + std::string(36, '0') + "00",
         "invalid DataSet (3)"},
        {"an update cut short", "02" + handle(14, theirs) + "01" + std::string(20, '0'), "truncated dataset"},
        {"an unknown message kind", "63" + std::string(20, '0'), "unknown message kind 99"},
        {"a handshake after joining", "0401" "00" "0000000000000000", "unexpected message of kind 4"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(other.Ask("raw " + c.hex + " 1"), "ok");
        EXPECT_TRUE(PumpUntil([&] { return log.Contains(c.logged); }, 3000)) << c.what;
    }
    EXPECT_EQ(own->dsLoc._41, 0.0f);
    EXPECT_EQ(Objects<NetObject>().size(), 2u);

    // A flood of creations stops at the bound of objects a station may hold.
    uint32_t next = theirs + 1000;
    for (int packet = 0; packet < 6; ++packet) {
        std::string hex;
        for (int i = 0; i < 700; ++i) hex += "01" + handle(17, next++) + std::string(36, '0');
        ASSERT_EQ(other.Ask("raw " + hex + " 1"), "ok");
    }
    EXPECT_TRUE(PumpUntil([&] { return log.Contains("has too many objects"); }, 5000));
    EXPECT_EQ(Objects<NetStates>().size() + Duplicas<NetObject>(), 4096u);
    // The station's own well-formed updates still arrive.
    ASSERT_EQ(other.Ask("pushseq 3 1 0"), "done");
    EXPECT_TRUE(PumpUntil([&] { return dup->dsStates.nAction == 3; }));
}

}  // namespace
