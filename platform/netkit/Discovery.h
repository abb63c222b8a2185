// Finding a session on the local network over plain UDP. A searching station
// sends probes naming the session and the application; a hosting station
// answers with the port of its session socket, and the answer's source
// address is the host's address.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/netkit/Kit.h"

namespace netkit {

// Token buckets: one for all answers and one per source address, so a flood
// of probes (or of forged sources) cannot turn the host into an amplifier.
class RateLimiter {
public:
    RateLimiter(double perSourcePerSec, double sourceBurst, double totalPerSec, double totalBurst,
                size_t maxSources = 64);
    bool Allow(uint32_t source, uint64_t nowMs);

private:
    struct Bucket {
        double tokens;
        uint64_t lastMs;
    };
    static bool Take(Bucket& b, double rate, double burst, uint64_t nowMs);
    double m_sourceRate, m_sourceBurst, m_totalRate, m_totalBurst;
    size_t m_maxSources;
    Bucket m_total;
    std::map<uint32_t, Bucket> m_sources;
};

struct DiscoveryPacket {
    bool answer = false;
    std::string session;
    std::string app;
    uint16_t port = 0;  // answer only
};

std::vector<uint8_t> EncodeDiscovery(const DiscoveryPacket& pkt);
bool DecodeDiscovery(const uint8_t* p, size_t n, DiscoveryPacket& out);

// The answering side; owned by the kit's network thread.
class DiscoveryResponder {
public:
    ~DiscoveryResponder();
    bool Open(uint16_t port, bool loopbackOnly);
    int Fd() const { return m_fd; }
    // Answers waiting probes for this session and application, at most
    // kProbesPerPass of them, so a flood cannot hold the caller's thread;
    // the rest wait for the next call. Returns how many were read.
    static constexpr int kProbesPerPass = 64;
    int Serve(const std::string& session, const std::string& app, uint16_t sessionPort, uint64_t nowMs);

private:
    int m_fd = -1;
    RateLimiter m_limiter{4, 8, 32, 64};
};

// Probes every 250 ms until a matching answer or the time-out.
bool FindHost(const std::string& session, const std::string& app, uint16_t port, uint32_t timeoutMs,
              bool loopbackOnly, StationUrl& url);

uint64_t NowMs();

// Test and benchmark support: a UDP port on 127.0.0.1 that nobody uses, kept
// from other callers of this function for the life of the process.
uint16_t FreeLoopbackPort();

}  // namespace netkit
