// The test side of the network tests' support: captured kit log lines, hex
// text, and the parent's handle on a second station process.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/netkit/Discovery.h"
#include "tests/net/NetTestSupport.h"

uint16_t FreeLoopbackPort() { return netkit::FreeLoopbackPort(); }

// The sink keeps its own copy of the shared state, so the lines it appends stay valid even if the
// sink is called after this object is gone. The mutex keeps appends apart from the reads in
// Contains and Lines.
LogCapture::LogCapture() {
    auto state = m_state;
    netkit::SetLogSink([state](const std::string& line) {
        std::lock_guard<std::mutex> lock(state->mu);
        state->lines.push_back(line);
    });
}

// Clearing the sink here means later log lines are no longer captured.
LogCapture::~LogCapture() { netkit::SetLogSink({}); }

bool LogCapture::Contains(const std::string& part) const {
    std::lock_guard<std::mutex> lock(m_state->mu);
    for (const std::string& l : m_state->lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

std::vector<std::string> LogCapture::Lines() const {
    std::lock_guard<std::mutex> lock(m_state->mu);
    return m_state->lines;
}

// Writes two lowercase hex digits per byte, starting at from and taking at most count bytes;
// {0x0a, 0xff} becomes "0aff". A from at or past the end gives an empty string.
std::string Hex(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
    std::string s;
    char b[4];
    for (size_t i = from; i < bytes.size() && i - from < count; ++i) {
        std::snprintf(b, sizeof b, "%02x", bytes[i]);
        s += b;
    }
    return s;
}

// ---------------------------------------------------------------------------
// The parent's handle on a second station.

Station::Station(const std::vector<std::string>& args) {
    int toChild[2], fromChild[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the new program. If either pipe fails, m_pid
    // stays -1 and Ask returns empty answers.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return;
    // The child re-runs this same executable with "--station" as argv[1]; RunStation reads its own
    // options from argv[2] on.
    std::vector<std::string> all{"/proc/self/exe", "--station"};
    all.insert(all.end(), args.begin(), args.end());
    // Built before the fork: the child may only make async-signal-safe calls
    // until it execs, as the kit's thread may hold the allocator's lock.
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
        // The copies that dup2 puts on descriptors 0 and 1 do not carry O_CLOEXEC, so they survive
        // the exec as the child's stdin and stdout.
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        execv(argv[0], argv.data());
        // If execv fails, _exit ends the child at once, without running the parent's exit
        // handlers.
        _exit(127);
    }
    // The parent closes the child's ends, so a read on m_out sees end-of-file once the child
    // exits.
    close(toChild[0]);
    close(fromChild[1]);
    m_in = toChild[1];
    m_out = fromChild[0];
}

// Asks the station to quit, then checks for its exit every 10 ms for up to 300 tries, about 3 s in
// all. Kill is a no-op if the station was already reaped.
Station::~Station() {
    if (m_pid > 0) {
        Ask("quit", 3000);
        for (int i = 0; i < 300; ++i) {
            int status;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Kill();
    }
    if (m_in >= 0) close(m_in);
    if (m_out >= 0) close(m_out);
}

void Station::Kill() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGKILL);
    int status;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
}

// A reply can arrive in pieces or several at once, so bytes are buffered and one line is returned
// at a time, without its newline. A poll that times out or fails loops back to re-check the
// deadline. End-of-file or a read error returns false.
bool Station::ReadLine(std::string& line, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        size_t nl = m_buffer.find('\n');
        if (nl != std::string::npos) {
            line = m_buffer.substr(0, nl);
            m_buffer.erase(0, nl + 1);
            return true;
        }
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        if (left <= 0) return false;
        pollfd p{m_out, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) continue;
        char buf[4096];
        ssize_t n = read(m_out, buf, sizeof buf);
        if (n <= 0) return false;
        m_buffer.append(buf, static_cast<size_t>(n));
    }
}

// Lines starting with "log " are stored for LogContains and skipped, so the answer is the first
// other line. Each ReadLine call gets the full timeoutMs, so the total wait can be longer than
// that.
std::string Station::Ask(const std::string& command, int timeoutMs) {
    if (m_pid <= 0) return "";
    std::string line = command + "\n";
    if (write(m_in, line.data(), line.size()) < 0) return "";
    std::string answer;
    while (ReadLine(answer, timeoutMs)) {
        if (answer.rfind("log ", 0) == 0) {
            m_log.push_back(answer.substr(4));
            continue;
        }
        return answer;
    }
    return "";
}

bool Station::LogContains(const std::string& part) const {
    for (const std::string& l : m_log)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

