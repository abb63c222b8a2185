// A third process sends forged and malformed packets at every UDP port of
// both stations during a battle: the battle goes on on both, each station
// keeps its role and the crates still agree.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "tests/netplay/NetplayTest.h"
#include "tests/support/TestFiles.h"
#include "net/NetworkMgr.h"

namespace np {
namespace {

namespace fs = std::filesystem;

// The socket inodes a process holds.
std::set<std::string> SocketInodes(int pid) {
    std::set<std::string> inodes;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const std::string target = fs::read_symlink(e.path(), ec).string();
        if (target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
    }
    return inodes;
}

// This process's children (the other station).
std::vector<int> Children() {
    std::vector<int> pids;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = testfiles::ReadFile(e.path() / "stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream in(stat.substr(close + 2));
        std::string state;
        int ppid = 0;
        in >> state >> ppid;
        if (ppid == getpid()) pids.push_back(std::stoi(name));
    }
    return pids;
}

// The UDP ports on 127.0.0.1 that the processes hold open.
std::vector<uint16_t> LoopbackPorts(const std::vector<int>& pids) {
    std::set<std::string> inodes;
    for (int pid : pids) inodes.merge(SocketInodes(pid));
    std::vector<uint16_t> ports;
    for (const std::string& line : testfiles::ReadLines("/proc/net/udp")) {
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
        std::istringstream in(line);
        std::string sl, local, remote, st, queues, timer, retransmit, uid, timeout, inode;
        if (!(in >> sl >> local >> remote >> st >> queues >> timer >> retransmit >> uid >> timeout >> inode)) continue;
        if (!inodes.count(inode) || local.size() != 13) continue;
        const std::string address = local.substr(0, 8);
        if (address != "0100007F" && address != "00000000") continue;
        ports.push_back(uint16_t(std::stoul(local.substr(9), nullptr, 16)));
    }
    return ports;
}

using ForgedPackets = TwoStations;

TEST_F(ForgedPackets, AThirdProcessAtEveryPortLeavesTheBattleGoingOnBothStations) {
    HostAndJoin();
    StartBattle();
    ASSERT_TRUE(Pump([&] { return peer->Ask("crates") == Crates(); }));
    std::vector<int> stations = Children();
    stations.push_back(getpid());
    ASSERT_EQ(stations.size(), 2u);
    const std::vector<uint16_t> ports = LoopbackPorts(stations);
    // Discovery and session sockets of the host, the client's session socket.
    ASSERT_GE(ports.size(), 3u);

    std::vector<std::string> args{KRV_FORGER, "7"};
    for (uint16_t p : ports) args.push_back(std::to_string(p));
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int forger = fork();
    if (forger == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    ASSERT_GT(forger, 0);
    int status = -1;
    // Both stations run their frames meanwhile.
    EXPECT_TRUE(Pump([&] { return waitpid(forger, &status, WNOHANG) == forger; }, 30000));
    if (status == -1) {
        kill(forger, SIGKILL);
        waitpid(forger, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    PumpFrames(30);
    EXPECT_EQ(host->State(), GS_BATTLE);
    EXPECT_EQ(peer->Int("state"), GS_BATTLE);
    EXPECT_EQ(NetState(), NS_HOST);
    EXPECT_EQ(peer->Int("netstate"), NS_CLIENT);
    EXPECT_TRUE(Pump([&] { return peer->Ask("crates") == Crates(); }));
    // The client's fighter still moves on the host.
    const std::string before = Split(Fighters(), ' ').at(5);
    peer->Ask("hold " + std::to_string(0x11) + " 1");
    EXPECT_TRUE(Pump([&] { return Split(Fighters(), ' ').at(5) != before; }));
    peer->Ask("hold " + std::to_string(0x11) + " 0");
}

}  // namespace
}  // namespace np
