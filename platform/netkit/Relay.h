// Test support: a UDP relay on loopback that stands between a joining station
// and a host and mistreats the datagrams it forwards (loss, duplication,
// reordering, delay), so the kit runs over a bad network while both stations
// keep their real transport. A station joins through Url() instead of the
// host's own address.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/netkit/Kit.h"

namespace netkit {

struct FaultSpec {
    double loss = 0.0;       // chance a datagram is dropped
    double duplicate = 0.0;  // chance a datagram is sent twice
    double reorder = 0.0;    // chance a datagram is held back behind later ones
    uint32_t delayMs = 0;    // added to every datagram
    uint32_t holdMs = 30;    // extra delay of a held-back datagram
    uint32_t seed = 1;
};

class FaultyRelay {
public:
    FaultyRelay(const StationUrl& target, const FaultSpec& faults);
    ~FaultyRelay();
    bool IsOpen() const { return m_fd >= 0; }
    StationUrl Url() const { return m_url; }
    uint64_t Dropped() const { return m_dropped; }
    uint64_t Forwarded() const { return m_forwarded; }

private:
    void Run();
    int m_fd = -1;
    int m_wake = -1;
    StationUrl m_target;
    StationUrl m_url;
    FaultSpec m_faults;
    std::atomic<bool> m_running{false};
    std::atomic<uint64_t> m_dropped{0};
    std::atomic<uint64_t> m_forwarded{0};
    std::thread m_thread;
};

}  // namespace netkit
