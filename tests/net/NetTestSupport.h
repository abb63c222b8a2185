// Shared pieces of the network tests: a kit on loopback with captured log
// lines, free loopback ports, and a second station in its own process.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/KestrivalNamespace.h"
#include "net/NetClasses.h"
#include "platform/netkit/Kit.h"
#include "platform/netkit/Log.h"

// Runs the second station; returns the process's exit code.
int RunStation(int argc, char** argv);

uint16_t FreeLoopbackPort();

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    bool Contains(const std::string& part) const;
    std::vector<std::string> Lines() const;

private:
    struct State {
        std::mutex mu;
        std::vector<std::string> lines;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// A kit for one test, on loopback only.
class KitTest : public ::testing::Test {
protected:
    void SetUp() override { MakeKit(); }
    void TearDown() override { kit.reset(); }
    void MakeKit(uint32_t peerTimeoutMs = 10000) {
        kit.reset();
        netkit::KitOptions o;
        o.loopbackOnly = true;
        o.discoveryPort = discoveryPort;
        o.peerTimeoutMs = peerTimeoutMs;
        // Only ends a join that hangs: over a lossy link the handshake is sent
        // again and again, and on a loaded machine each time takes long.
        o.joinTimeoutMs = 20000;
        kit = std::make_unique<netkit::Kit>(&InitKestrivalNetworking, o);
        ASSERT_TRUE(kit->IsCreated());
    }
    uint16_t discoveryPort = FreeLoopbackPort();
    LogCapture log;
    std::unique_ptr<netkit::Kit> kit;
};

// The second station: this test executable started again in station mode,
// driven by one-line commands on its standard input.
class Station {
public:
    explicit Station(const std::vector<std::string>& args = {});
    ~Station();
    // Sends a command and returns its answer line (empty on time-out). The
    // default wait only ends a hung station: a command can take as long as a
    // join's own limit and more.
    std::string Ask(const std::string& command, int timeoutMs = 120000);
    void Kill();
    bool LogContains(const std::string& part) const;

private:
    bool ReadLine(std::string& line, int timeoutMs);
    int m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
    std::vector<std::string> m_log;
};

template <class T>
std::vector<T*> Objects() {
    std::vector<T*> v;
    for (netkit::Selection<T> it; !it.EndReached(); ++it) v.push_back(*it);
    return v;
}

// One object of a "list" answer: " <object id>:m" for a master, ":d" for a
// duplica. Appended piece by piece: GCC 12 warns (-Wrestrict) about
// prepending to a temporary string in optimised builds.
inline std::string Entry(const netkit::Replica* r) {
    std::string s(1, ' ');
    s += std::to_string(r->ObjectId());
    s += r->IsADuplicationMaster() ? ":m" : ":d";
    return s;
}

std::string Hex(const std::vector<uint8_t>& bytes, size_t from = 0, size_t count = std::string::npos);
