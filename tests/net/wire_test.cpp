// The wire envelope decoder and discovery: every malformed input is refused
// with a reason, answers are rate-limited.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "platform/netkit/Discovery.h"
#include "platform/netkit/Wire.h"
#include "tests/net/NetTestSupport.h"

namespace {

// Dataset sizes by class id, which the decoder checks bodies against: class 16 has two datasets of
// 16 bytes, so its creation body is 32 bytes and an update of either dataset carries 16; class 15
// has one dataset of 64; id 20 is absent, and the unknown-class case relies on that.
const netkit::ClassShapes kShapes = {{12, {65}}, {15, {64}}, {16, {16, 16}}};

// Builds a message from literal head bytes, then the given number of zero bytes, then the tail;
// Msg({99}) is the single byte 99.
std::vector<uint8_t> Msg(std::initializer_list<uint8_t> head, size_t zeros = 0, std::initializer_list<uint8_t> tail = {}) {
    std::vector<uint8_t> b(head);
    b.insert(b.end(), zeros, 0);
    b.insert(b.end(), tail);
    return b;
}

// handle bytes of class 16, object 1
// A message head built with the kit's writer: the kind, the handle of object
// objectId of the class, then the given bytes.
std::vector<uint8_t> Head(uint8_t kind, uint32_t classId, std::initializer_list<uint8_t> then = {},
                          uint32_t objectId = 1) {
    netkit::MsgWriter w;
    w.PutU8(kind);
    // The handle packs the class id above the object id's bits; the first decoder test expects (16
    // << 22) | 1 for class 16, object 1.
    w.PutU32((classId << netkit::kObjectIdBits) | objectId);
    // For an update this is the dataset byte that follows the handle.
    w.PutBytes(std::data(then), then.size());
    return w.Bytes();
}

// The same builder for a head made by Head; the vector is taken by value and returned with the
// zeros and tail appended.
std::vector<uint8_t> Msg(std::vector<uint8_t> b, size_t zeros = 0, std::initializer_list<uint8_t> tail = {}) {
    b.insert(b.end(), zeros, 0);
    b.insert(b.end(), tail);
    return b;
}

TEST(WireDecoder, WellFormedBundleSplitsIntoMessages) {
    std::vector<uint8_t> p;
    auto add = [&p](const std::vector<uint8_t>& m) { p.insert(p.end(), m.begin(), m.end()); };
    std::vector<netkit::WireMsg> msgs;
    std::string why;
    // create, update of dataset 2, update of dataset 1, delete, end
    add(Msg(Head(netkit::kWireCreate, 16), 32));
    // Head, dataset byte 2, a 16-byte body, then the closing 0.
    add(Msg(Head(netkit::kWireUpdate, 16, {2}), 16, {0}));
    add(Msg(Head(netkit::kWireUpdate, 16, {1}), 16, {0}));
    add(Msg(Head(netkit::kWireDelete, 16)));
    add(Msg({netkit::kWireSnapshotEnd}));
    ASSERT_TRUE(netkit::ParsePacket(p.data(), p.size(), kShapes, msgs, &why)) << why;
    ASSERT_EQ(msgs.size(), 5u);
    // A creation body holds every dataset of the class: 2 × 16 = 32.
    EXPECT_EQ(msgs[0].bodyLen, 32u);
    // An update's body length counts the dataset byte, the 16 data bytes and the closing byte: 1 +
    // 16 + 1 = 18.
    EXPECT_EQ(msgs[1].bodyLen, 18u);
    EXPECT_EQ(msgs[2].bodyLen, 18u);
    // A deletion carries only the handle, so its body is empty.
    EXPECT_EQ(msgs[3].bodyLen, 0u);
    EXPECT_EQ(msgs[0].handle, (16u << 22) | 1u);

    netkit::MsgWriter w;
    // A welcome handshake's application name, digest and station number must come back unchanged
    // from the parser.
    netkit::WriteHandshake(w, netkit::kWireWelcome, "Kestrival", 0x1122334455667788ull, 2);
    msgs.clear();
    ASSERT_TRUE(netkit::ParsePacket(w.Bytes().data(), w.Size(), kShapes, msgs, &why)) << why;
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].app, "Kestrival");
    EXPECT_EQ(msgs[0].digest, 0x1122334455667788ull);
    EXPECT_EQ(msgs[0].station, 2);
}

TEST(WireDecoder, MalformedMessagesAreRefused) {
    // The length byte declares a 200-byte name and 208 bytes follow, so the refusal is not caused
    // by running out of bytes.
    std::vector<uint8_t> longName = {netkit::kWireHello, netkit::kWireVersion, 200};
    longName.insert(longName.end(), 208, 'a');
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"unknown kind", Msg({99}), "unknown message kind"},
        {"short header", Msg({netkit::kWireUpdate, 1, 0}), "truncated message header"},
        {"unknown class", Msg(Head(netkit::kWireDelete, 20)), "unknown class id 20"},
        {"object id 0", Msg(Head(netkit::kWireDelete, 16, {}, 0)), "object id 0"},
        {"update without closing byte", Msg(Head(netkit::kWireUpdate, 16, {1}), 16), "closing byte"},
        {"update of dataset 3", Msg(Head(netkit::kWireUpdate, 16, {3}), 16, {0}), "invalid DataSet (3)"},
        {"update of dataset 2 of a one-dataset class", Msg(Head(netkit::kWireUpdate, 15, {2}), 64, {0}), "invalid DataSet (2)"},
        {"short dataset", Msg(Head(netkit::kWireUpdate, 16, {1}), 15), "truncated dataset"},
        {"update of two datasets", Msg(Head(netkit::kWireUpdate, 16, {1}), 16, {2, 0}), "carries one dataset"},
        {"update of no dataset", Msg(Head(netkit::kWireUpdate, 16, {0})), "invalid DataSet (0)"},
        {"short creation", Msg(Head(netkit::kWireCreate, 16), 31), "truncated creation"},
        {"application name too long", longName, "bad application name"},
        {"short handshake", Msg({netkit::kWireHello, netkit::kWireVersion, 3, 'a', 'b', 'c', 1, 2}), "truncated handshake"},
        {"short refusal", Msg({netkit::kWireRefuse}), "truncated refusal"},
        {"oversized packet", std::vector<uint8_t>(netkit::kMaxPacket + 1, netkit::kWireSnapshotEnd), "oversized"},
    };
    // Each bad message is appended after a well-formed deletion of class 16, object 1, so the
    // parser must fail on the second message while keeping the first.
    for (const Case& c : cases) {
        // A good message in front is kept; the bad one is dropped.
        std::vector<uint8_t> p = Msg(Head(netkit::kWireDelete, 16));
        p.insert(p.end(), c.bytes.begin(), c.bytes.end());
        std::vector<netkit::WireMsg> msgs;
        std::string why;
        EXPECT_FALSE(netkit::ParsePacket(p.data(), p.size(), kShapes, msgs, &why)) << c.what;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
        // Only the oversized case, kMaxPacket + 1 bytes, is exempt from the check that the front
        // message was kept.
        if (c.bytes.size() < netkit::kMaxPacket) {
            EXPECT_EQ(msgs.size(), 1u) << c.what;
        }
    }
}

TEST(Discovery, PacketsRoundTripAndBadOnesAreRefused) {
    netkit::DiscoveryPacket answer{true, "KestrivalTest", "Kestrival", 40000};
    std::vector<uint8_t> b = netkit::EncodeDiscovery(answer);
    netkit::DiscoveryPacket back;
    ASSERT_TRUE(netkit::DecodeDiscovery(b.data(), b.size(), back));
    EXPECT_TRUE(back.answer);
    EXPECT_EQ(back.session, "KestrivalTest");
    EXPECT_EQ(back.app, "Kestrival");
    EXPECT_EQ(back.port, 40000);

    // The cases below each patch a single byte or the length of this valid probe, or of the answer
    // above, so each input is wrong in one way only.
    std::vector<uint8_t> probe = netkit::EncodeDiscovery({false, "KestrivalTest", "Kestrival", 0});
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"wrong magic", [&] { auto x = probe; x[0] = 'X'; return x; }()},
        {"wrong version", [&] { auto x = probe; x[4] = 9; return x; }()},
        {"unknown kind", [&] { auto x = probe; x[5] = 3; return x; }()},
        {"text longer than the packet", [&] { auto x = probe; x[6] = 60; return x; }()},
        {"text over 63", [&] { auto x = probe; x[6] = 64; x.insert(x.end(), 64, 'a'); return x; }()},
        {"trailing byte", [&] { auto x = probe; x.push_back(0); return x; }()},
        {"answer without port", [&] { auto x = b; x.pop_back(); x.pop_back(); return x; }()},
        {"answer with port 0", [&] { auto x = b; x[x.size() - 1] = 0; x[x.size() - 2] = 0; return x; }()},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        netkit::DiscoveryPacket out;
        EXPECT_FALSE(netkit::DecodeDiscovery(c.bytes.data(), c.bytes.size(), out)) << c.what;
    }
}

TEST(Discovery, AnswersAreRateLimited) {
    netkit::RateLimiter limiter(4, 8, 32, 64, 16);
    uint64_t t = 1000;
    int allowed = 0;
    // A hundred calls at the same instant from one source: only the burst of 8 passes.
    for (int i = 0; i < 100; ++i) allowed += limiter.Allow(1, t);
    EXPECT_EQ(allowed, 8);  // the burst of one source
    allowed = 0;
    // One second later the same source has regained 4 allowances, and no more.
    for (int i = 0; i < 100; ++i) allowed += limiter.Allow(1, t + 1000);
    EXPECT_EQ(allowed, 4);  // a second's worth
    // Many sources together are held to the total.
    allowed = 0;
    // A thousand distinct sources at one instant together pass no more than 64, and at least 50.
    for (uint32_t s = 100; s < 1100; ++s) allowed += limiter.Allow(s, t + 1000);
    EXPECT_LE(allowed, 64);
    EXPECT_GE(allowed, 50);
}

// One call answers a bounded number of probes and leaves the rest waiting:
// a flood cannot hold the network thread. Its throttled log lines are
// counted, not formatted.
TEST(Discovery, OneServeHandlesABoundedNumberOfProbes) {
    LogCapture log;
    uint16_t port = FreeLoopbackPort();
    netkit::DiscoveryResponder responder;
    ASSERT_TRUE(responder.Open(port, true));
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const uint8_t bad[3] = {1, 2, 3};
    // Five hundred malformed 3-byte probes wait in the responder's socket before the first Serve.
    for (int i = 0; i < 500; ++i) sendto(fd, bad, sizeof bad, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(fd);
    // The first pass handles exactly kProbesPerPass datagrams and returns that count.
    EXPECT_EQ(responder.Serve("KestrivalTest", "Kestrival", 1234, 1000), netkit::DiscoveryResponder::kProbesPerPass);
    uint8_t b[16];
    // A non-blocking receive still finds a datagram, so the pass left the remainder queued; this
    // read takes one of them.
    EXPECT_GT(recv(responder.Fd(), b, sizeof b, MSG_DONTWAIT), 0) << "the rest waits for the next pass";
    int passes = 1;
    while (responder.Serve("KestrivalTest", "Kestrival", 1234, 1000) > 0) ++passes;
    EXPECT_GE(passes, 2);
    // Five hundred bad probes produce only 20 log lines because the category is throttled.
    EXPECT_EQ(log.Lines().size(), 20u);  // the first lines of the category, then every thousandth
}

// Test runs side by side host sessions at once: a port handed to one process
// is not handed to another while the first lives, nor taken from the range the
// kernel hands out to any socket.
TEST(Discovery, TestPortsAreHeldForTheProcessThatTookThem) {
    int ephemeralLow = 0;
    // Reads the low end of the kernel's ephemeral port range; it stays 0 if the file cannot be
    // read.
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> ephemeralLow;
    std::set<uint16_t> mine;
    for (int i = 0; i < 20; ++i) {
        const uint16_t port = FreeLoopbackPort();
        ASSERT_NE(port, 0);
        // Twenty calls in one process must yield twenty distinct ports.
        EXPECT_TRUE(mine.insert(port).second) << port << " handed out twice";
        if (ephemeralLow > 11000) {
            EXPECT_LT(port, ephemeralLow) << "a port of the ephemeral range";
        }
    }
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Another process: its own descriptors, so the parent's locks bind it.
        bool clash = false;
        // The child asks 200 times; getting any port the parent still holds counts as a clash.
        for (int i = 0; i < 200; ++i) clash |= mine.count(netkit::FreeLoopbackPort()) != 0;
        const char answer = clash ? 'x' : 'o';
        // _exit ends the child without running the test framework's exit handlers; the exit status
        // reports whether the one-byte answer was written.
        _exit(write(fds[1], &answer, 1) == 1 ? 0 : 1);
    }
    char answer = 0;
    // The parent blocks here until the child has written its answer.
    EXPECT_EQ(read(fds[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'o') << "the other process got a port this one holds";
    int status = 0;
    // Reaps the child so it does not linger after the test.
    waitpid(child, &status, 0);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(KitTest, FindingWithoutAHostEndsAtTheTimeOut) {
    netkit::StationUrl url;
    uint64_t start = netkit::NowMs();
    // With no host, the search must run until its 600 ms limit; the bounds allow 50 ms early and a
    // slow machine up to 3 s.
    EXPECT_FALSE(kit->FindSession("KestrivalTest", url, discoveryPort, 600));
    uint64_t took = netkit::NowMs() - start;
    EXPECT_GE(took, 550u);
    EXPECT_LT(took, 3000u);
    // A failed search leaves the URL unset.
    EXPECT_FALSE(url.IsSet());
}

TEST_F(KitTest, HostIsFoundOnLoopbackAndAnswersOnlyItsSession) {
    ASSERT_TRUE(kit->CreateSession("KestrivalTest"));
    // A second session cannot be hosted while the first is open.
    EXPECT_FALSE(kit->CreateSession("Again"));
    netkit::StationUrl url;
    EXPECT_TRUE(kit->FindSession("KestrivalTest", url, discoveryPort, 2000));
    EXPECT_EQ(url.ipv4 >> 24, 127u);
    EXPECT_NE(url.port, 0);
    netkit::StationUrl other;
    // The host does not answer a probe for a session name it is not hosting.
    EXPECT_FALSE(kit->FindSession("OtherSession", other, discoveryPort, 400));
}

}  // namespace
