/*
 * Builds and reads the discovery datagrams and runs both sides of the exchange over UDP.
 * EncodeDiscovery and DecodeDiscovery define the packet layout. DiscoveryResponder::Serve drains
 * probes from its non-blocking socket and answers only the matching ones that its RateLimiter
 * admits. FindHost sends probes to loopback and to each interface's broadcast address, then waits
 * for the first matching answer. FreeLoopbackPort and NowMs support tests and timing: NowMs reads
 * the monotonic clock, and FreeLoopbackPort hands out test ports guarded by lock files.
 */
#include "platform/netkit/Discovery.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/netkit/Log.h"

namespace netkit {

namespace {
constexpr uint8_t kMagic[4] = {'K', 'R', 'V', 'D'};
constexpr uint8_t kDiscoveryVersion = 1;
constexpr uint32_t kProbeIntervalMs = 250;
// The length byte caps each text at 63 bytes: longer strings are cut when encoded and refused when
// decoded.
constexpr size_t kMaxText = 63;

void PutText(std::vector<uint8_t>& b, const std::string& s) {
    // Truncates rather than failing, so a 70-byte name is written as length 63 followed by its
    // first 63 bytes.
    size_t len = s.size() < kMaxText ? s.size() : kMaxText;
    b.push_back(static_cast<uint8_t>(len));
    b.insert(b.end(), s.begin(), s.begin() + static_cast<long>(len));
}
}  // namespace

uint64_t NowMs() {
    using namespace std::chrono;
    // Uses the steady clock, so only differences between values mean anything; the values are not
    // wall time.
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

namespace {

// Binds and closes a UDP socket on 127.0.0.1:port (0: any); the port bound, or 0.
uint16_t BindLoopback(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint16_t bound = 0;
    // getsockname reads back the port the kernel actually chose, which matters when port 0 was
    // asked for.
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        bound = ntohs(a.sin_port);
    close(fd);
    return bound;
}

// The first port of the kernel's ephemeral range.
int EphemeralLow() {
    int low = 0, high = 0;
    if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "re")) {
        // A missing or unreadable file gives 0, which makes FreeLoopbackPort fall back to an
        // ephemeral port.
        if (std::fscanf(f, "%d %d", &low, &high) != 2) low = 0;
        std::fclose(f);
    }
    return low;
}

}  // namespace

// A port from the kernel's ephemeral range, bound and closed, can be handed to
// any other socket on the machine before its user binds it again, and test
// runs side by side bind many. Ports are taken below that range instead, each
// held for the life of the process by a lock file that every process taking
// ports this way respects.
uint16_t FreeLoopbackPort() {
    constexpr int kFirst = 10000;
    static std::mutex mutex;
    std::lock_guard<std::mutex> hold(mutex);
    const int low = EphemeralLow();
    const std::string dir = "/tmp/kestrival-test-ports-" + std::to_string(getuid());
    // Lock files are used only when at least 1000 ports lie below the ephemeral range; with a
    // range starting at 32768 the span is 22768 ports.
    if (low > kFirst + 1000 && (mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST)) {
        const int span = low - kFirst;
        // The pid and the time spread concurrent processes to different starting points, so they
        // seldom contend for the same lock files.
        const int start = static_cast<int>((static_cast<uint64_t>(getpid()) * 7919u + NowMs()) % uint64_t(span));
        for (int i = 0; i < span; ++i) {
            // Visits each port in [10000, low) once, wrapping; with span 22768, start 22760 and i
            // 10, the port is 10000 + 2 = 10002.
            const int port = kFirst + (start + i) % span;
            const std::string path = dir + "/" + std::to_string(port);
            // O_NOFOLLOW refuses a symbolic link planted at the lock path.
            const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0) continue;
            // The non-blocking lock skips ports other processes hold, and the trial bind also
            // rejects ports that a program ignoring the lock files already uses.
            if (flock(fd, LOCK_EX | LOCK_NB) == 0 && BindLoopback(static_cast<uint16_t>(port)) != 0)
                return static_cast<uint16_t>(port);  // the descriptor stays open: it holds the lock
            close(fd);
        }
    }
    // The fallback is an ephemeral port, without the guarantee the lock files give.
    return BindLoopback(0);
}

RateLimiter::RateLimiter(double perSourcePerSec, double sourceBurst, double totalPerSec, double totalBurst,
                         size_t maxSources)
    : m_sourceRate(perSourcePerSec),
      m_sourceBurst(sourceBurst),
      m_totalRate(totalPerSec),
      m_totalBurst(totalBurst),
      m_maxSources(maxSources),
      m_total{totalBurst, 0} {}

// Refills rate tokens per elapsed second, capped at burst; at rate 4, 500 ms adds 2 tokens. A
// clock that has not advanced adds nothing. Each allowed answer costs one token.
bool RateLimiter::Take(Bucket& b, double rate, double burst, uint64_t nowMs) {
    if (nowMs > b.lastMs) {
        b.tokens += rate * static_cast<double>(nowMs - b.lastMs) / 1000.0;
        if (b.tokens > burst) b.tokens = burst;
        b.lastMs = nowMs;
    }
    if (b.tokens < 1.0) return false;
    b.tokens -= 1.0;
    return true;
}

bool RateLimiter::Allow(uint32_t source, uint64_t nowMs) {
    // Without this, the first call would count the whole time since 0 as elapsed.
    if (m_total.lastMs == 0) m_total.lastMs = nowMs;
    auto it = m_sources.find(source);
    if (it == m_sources.end()) {
        // The source table stays bounded at maxSources; eviction scans linearly for the smallest
        // lastMs.
        if (m_sources.size() >= m_maxSources) {
            // Forget the quietest source; its bucket would be full again anyway.
            auto oldest = m_sources.begin();
            for (auto i = m_sources.begin(); i != m_sources.end(); ++i)
                if (i->second.lastMs < oldest->second.lastMs) oldest = i;
            m_sources.erase(oldest);
        }
        // A new source starts with a full bucket.
        it = m_sources.emplace(source, Bucket{m_sourceBurst, nowMs}).first;
    }
    // Check the source first so one noisy source does not drain the total.
    if (!Take(it->second, m_sourceRate, m_sourceBurst, nowMs)) return false;
    // A source token already spent is not returned when the total bucket refuses.
    return Take(m_total, m_totalRate, m_totalBurst, nowMs);
}

std::vector<uint8_t> EncodeDiscovery(const DiscoveryPacket& pkt) {
    // Layout: four magic bytes, the version, the kind (1 probe, 2 answer), then session and app as
    // length-prefixed text.
    std::vector<uint8_t> b(kMagic, kMagic + 4);
    b.push_back(kDiscoveryVersion);
    b.push_back(pkt.answer ? 2 : 1);
    PutText(b, pkt.session);
    PutText(b, pkt.app);
    if (pkt.answer) {
        // Writes the port low byte first; 0x1F90 becomes 0x90 then 0x1F.
        b.push_back(static_cast<uint8_t>(pkt.port));
        b.push_back(static_cast<uint8_t>(pkt.port >> 8));
    }
    return b;
}

// Rejects wrong magic, wrong version or kind, texts over 63 bytes, an answer with port 0, short
// input and any trailing bytes.
bool DecodeDiscovery(const uint8_t* p, size_t n, DiscoveryPacket& out) {
    MsgReader r(p, n);
    uint8_t magic[4];
    r.GetBytes(magic, 4);
    if (r.Failed() || std::memcmp(magic, kMagic, 4) != 0) return false;
    if (r.GetU8() != kDiscoveryVersion) return false;
    uint8_t kind = r.GetU8();
    if (kind != 1 && kind != 2) return false;
    out.answer = kind == 2;
    for (std::string* s : {&out.session, &out.app}) {
        uint8_t len = r.GetU8();
        if (r.Failed() || len > kMaxText) return false;
        s->resize(len);
        r.GetBytes(s->data(), len);
    }
    out.port = out.answer ? r.GetU16() : 0;
    if (out.answer && out.port == 0) return false;
    // The packet must end exactly where its last field does.
    return !r.Failed() && r.Remaining() == 0;
}

DiscoveryResponder::~DiscoveryResponder() {
    if (m_fd >= 0) close(m_fd);
}

bool DiscoveryResponder::Open(uint16_t port, bool loopbackOnly) {
    m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0) return false;
    int one = 1;
    // SO_REUSEADDR lets a new responder bind the port again soon after an old one closed it.
    setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    // Loopback-only binding means only probes from this machine arrive.
    a.sin_addr.s_addr = htonl(loopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        Log("discovery: cannot bind port %u: %s", port, std::strerror(errno));
        close(m_fd);
        m_fd = -1;
        return false;
    }
    return true;
}

int DiscoveryResponder::Serve(const std::string& session, const std::string& app, uint16_t sessionPort,
                              uint64_t nowMs) {
    uint8_t buf[512];
    int handled = 0;
    // Every datagram read counts toward the limit, dropped ones included.
    for (; handled < kProbesPerPass; ++handled) {
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        ssize_t n = recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        // The socket is non-blocking, so an empty queue ends the pass instead of waiting.
        if (n < 0) break;
        DiscoveryPacket probe;
        // An answer arriving at the responder is dropped like a malformed probe.
        if (!DecodeDiscovery(buf, static_cast<size_t>(n), probe) || probe.answer) {
            LogLimited("discovery-bad", "discovery: dropped a malformed probe of %zd bytes", n);
            continue;
        }
        // Probes for another session or application are ignored without logging.
        if (probe.session != session || probe.app != app) continue;
        // Limits are kept per source IPv4 address; this responder allows 4 answers per second per
        // source (burst 8) and 32 per second overall (burst 64).
        if (!m_limiter.Allow(ntohl(from.sin_addr.s_addr), nowMs)) {
            LogLimited("discovery-rate", "discovery: answer rate exceeded, probe from %s ignored",
                       inet_ntoa(from.sin_addr));
            continue;
        }
        DiscoveryPacket answer{true, session, app, sessionPort};
        std::vector<uint8_t> bytes = EncodeDiscovery(answer);
        // The answer goes back to the probe's source address; send failures are ignored.
        sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
    }
    return handled;
}

namespace {
std::vector<uint32_t> ProbeTargets(bool loopbackOnly) {
    // Loopback is always probed. Otherwise the broadcast address of each up, broadcast-capable
    // IPv4 interface is added, without duplicates.
    std::vector<uint32_t> targets{INADDR_LOOPBACK};
    if (loopbackOnly) return targets;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return targets;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        if (!(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_BROADCAST) || !i->ifa_broadaddr) continue;
        uint32_t b = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_broadaddr)->sin_addr.s_addr);
        bool known = false;
        for (uint32_t t : targets) known |= t == b;
        if (!known) targets.push_back(b);
    }
    freeifaddrs(list);
    return targets;
}
}  // namespace

bool FindHost(const std::string& session, const std::string& app, uint16_t port, uint32_t timeoutMs,
              bool loopbackOnly, StationUrl& url) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (!loopbackOnly) {
        int one = 1;
        // Sending to broadcast addresses needs SO_BROADCAST.
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    }
    std::vector<uint32_t> targets = ProbeTargets(loopbackOnly);
    std::vector<uint8_t> probe = EncodeDiscovery(DiscoveryPacket{false, session, app, 0});
    uint64_t start = NowMs();
    uint64_t nextProbe = start;
    bool found = false;
    for (;;) {
        uint64_t now = NowMs();
        // Unsigned subtraction on the monotonic clock; the loop ends once timeoutMs has passed.
        if (now - start >= timeoutMs) break;
        if (now >= nextProbe) {
            for (uint32_t t : targets) {
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_port = htons(port);
                to.sin_addr.s_addr = htonl(t);
                sendto(fd, probe.data(), probe.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            }
            nextProbe = now + kProbeIntervalMs;
        }
        // Sleeps until the next probe or the deadline, whichever is sooner; with start 0, timeout
        // 1000, now 900 and nextProbe 1000, it waits 100 ms.
        uint64_t wait = std::min<uint64_t>(nextProbe, start + timeoutMs) - now;
        pollfd pfd{fd, POLLIN, 0};
        // A poll time-out or error loops back to check the deadline and the probe schedule.
        if (poll(&pfd, 1, static_cast<int>(wait)) <= 0) continue;
        uint8_t buf[512];
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        DiscoveryPacket answer;
        if (n <= 0 || !DecodeDiscovery(buf, static_cast<size_t>(n), answer) || !answer.answer) continue;
        if (answer.session != session || answer.app != app) continue;
        // The host address is the answer's source address; only the port comes from the packet.
        url.ipv4 = ntohl(from.sin_addr.s_addr);
        url.port = answer.port;
        found = true;
        break;
    }
    close(fd);
    return found;
}

}  // namespace netkit
