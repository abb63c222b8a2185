/*
 * Forwards UDP datagrams on loopback between one client and a fixed target, injecting loss,
 * duplication, delay and reordering drawn from a generator seeded by the fault spec. The
 * constructor binds an ephemeral loopback port, publishes it as m_url and starts Run on its own
 * thread. The destructor wakes that thread through an eventfd, joins it and closes both
 * descriptors. Run keeps pending datagrams in a queue ordered by due time and sends each one once
 * it is due.
 */
#include "platform/netkit/Relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <random>
#include <vector>

#include "platform/netkit/Discovery.h"

namespace netkit {

FaultyRelay::FaultyRelay(const StationUrl& target, const FaultSpec& faults) : m_target(target), m_faults(faults) {
    // Only loopback targets: the relay is a test tool and must not reach out.
    if ((target.ipv4 >> 24) != 127) return;
    m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Port 0 lets the kernel pick a free port; getsockname reads it back for m_url.
    if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (m_fd >= 0) close(m_fd);
        m_fd = -1;
        return;
    }
    m_url.ipv4 = INADDR_LOOPBACK;
    m_url.port = ntohs(a.sin_port);
    m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_running = true;
    m_thread = std::thread([this] { Run(); });
}

FaultyRelay::~FaultyRelay() {
    if (m_running) {
        m_running = false;
        uint64_t one = 1;
        if (write(m_wake, &one, sizeof one) < 0) {
        }
        m_thread.join();
    }
    if (m_fd >= 0) close(m_fd);
    if (m_wake >= 0) close(m_wake);
}

void FaultyRelay::Run() {
    std::mt19937 rng(m_faults.seed);
    std::uniform_real_distribution<double> coin(0.0, 1.0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(m_target.ipv4);
    target.sin_port = htons(m_target.port);
    sockaddr_in client{};
    bool haveClient = false;
    struct Pending {
        bool toTarget;
        std::vector<uint8_t> bytes;
    };
    std::multimap<uint64_t, Pending> queue;  // due time -> datagram

    while (m_running) {
        uint64_t now = NowMs();
        int timeout = 50;
        // Sleeps until the earliest queued datagram is due, or for 50 ms when nothing is queued.
        if (!queue.empty()) timeout = queue.begin()->first > now ? static_cast<int>(queue.begin()->first - now) : 0;
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
        poll(fds, 2, timeout);
        uint8_t buf[65536];
        // The socket is non-blocking, so this drains every datagram already waiting and stops at
        // the first failed receive.
        for (;;) {
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            ssize_t n = recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
            if (n < 0) break;
            bool fromTarget = from.sin_addr.s_addr == target.sin_addr.s_addr && from.sin_port == target.sin_port;
            if (!fromTarget) {
                // Any sender other than the target becomes the client, so replies go to whichever
                // client sent most recently.
                client = from;
                haveClient = true;
            } else if (!haveClient) {
                continue;
            }
            if (coin(rng) < m_faults.loss) {
                ++m_dropped;
                continue;
            }
            // Each copy draws its own reorder chance: with delayMs 30 and holdMs 100, one copy may
            // be due at now+30 and the other at now+130.
            int copies = coin(rng) < m_faults.duplicate ? 2 : 1;
            for (int c = 0; c < copies; ++c) {
                uint64_t due = NowMs() + m_faults.delayMs;
                if (coin(rng) < m_faults.reorder) due += m_faults.holdMs;
                queue.emplace(due, Pending{!fromTarget, std::vector<uint8_t>(buf, buf + n)});
            }
        }
        now = NowMs();
        while (!queue.empty() && queue.begin()->first <= now) {
            Pending& p = queue.begin()->second;
            const sockaddr_in& to = p.toTarget ? target : client;
            sendto(m_fd, p.bytes.data(), p.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            ++m_forwarded;
            queue.erase(queue.begin());
        }
    }
}

}  // namespace netkit
