// The SIGSEGV handler that takes a fault inside a call that a lost display
// ended for that loss: every other SIGSEGV must meet whatever handled it
// before, as if the handler were not there. Each case runs in a child process
// of its own, whose signal handlers it may change and which may die.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "platform/os/OsBackend.h"

namespace {

struct Ended {
    int status = 0;
    std::string err;  // the child's standard error
};

// Runs body in a child process; the child exits 0 when body returns. The
// alarm only ends a child that hangs.
Ended InChild(const std::function<void()>& body) {
    int out[2];
    if (pipe(out) != 0) return {};
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        dup2(out[1], STDERR_FILENO);
        alarm(120);
        body();
        _exit(0);
    }
    close(out[1]);
    Ended ended;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        ended.err.append(buffer, size_t(n));
    }
    close(out[0]);
    waitpid(pid, &ended.status, 0);
    return ended;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// How a process that met SIGSEGV's handler from before ended: the default's
// death by the signal, or AddressSanitizer's report of it.
void ExpectDeadlySegv(const Ended& ended, const char* report) {
    if (kAddressSanitizer) {
        EXPECT_NE(ended.err.find(report), std::string::npos) << ended.err;
        EXPECT_FALSE(WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == 0) << ended.err;
    } else {
        ASSERT_TRUE(WIFSIGNALED(ended.status)) << "status " << ended.status << ": " << ended.err;
        EXPECT_EQ(WTERMSIG(ended.status), SIGSEGV);
    }
    EXPECT_EQ(ended.err.find("went on"), std::string::npos) << ended.err;
}

volatile int g_never = -1;
__attribute__((noinline)) int Deeper(int depth) {
    if (depth == g_never) return 0;
    volatile char frame[1024];
    frame[0] = char(depth);
    return Deeper(depth + 1) + frame[0];
}

TEST(LossFaults, AStackOverflowMeetsTheHandlerFromBefore) {
    const Ended ended = InChild([] {
        plat::HandleFaultsOfALoss();
        std::fprintf(stderr, "went on %d\n", Deeper(0));
    });
    ExpectDeadlySegv(ended, "stack-overflow");
}

TEST(LossFaults, ASentSigsegvEndsTheProcessAtOnce) {
    const struct {
        const char* how;
        void (*send)();
    } cases[] = {
        {"kill", [] { kill(getpid(), SIGSEGV); }},
        {"raise", [] { raise(SIGSEGV); }},
        {"sigqueue", [] { sigqueue(getpid(), SIGSEGV, sigval{7}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const Ended ended = InChild([&] {
            plat::HandleFaultsOfALoss();
            c.send();
            std::fprintf(stderr, "went on\n");
        });
        ExpectDeadlySegv(ended, "AddressSanitizer");
    }
}

// A handler of the program's own, before or after the loss's.
volatile sig_atomic_t g_seen = 0;
volatile sig_atomic_t g_seenCode = 0;
volatile sig_atomic_t g_seenValue = 0;
void Record(int, siginfo_t* info, void*) {
    g_seen = g_seen + 1;
    g_seenCode = info->si_code;
    g_seenValue = info->si_value.sival_int;
}
void Install(void (*handler)(int, siginfo_t*, void*), struct sigaction* before = nullptr) {
    struct sigaction action = {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, before);
}
bool Installed(void (*handler)(int, siginfo_t*, void*)) {
    struct sigaction now;
    return sigaction(SIGSEGV, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) && now.sa_sigaction == handler;
}

TEST(LossFaults, ASentSigsegvMeetsTheHandlerFromBeforeOnceWithItsDetails) {
    const Ended ended = InChild([] {
        Install(&Record);
        plat::HandleFaultsOfALoss();
        sigqueue(getpid(), SIGSEGV, sigval{42});
        if (g_seen != 1 || g_seenCode != SI_QUEUE || g_seenValue != 42)
            std::fprintf(stderr, "seen %d times, code %d, value %d\n", int(g_seen), int(g_seenCode), int(g_seenValue));
        // The loss's handler is out of the way, and can be put back.
        if (!Installed(&Record)) std::fprintf(stderr, "the handler from before is not in place\n");
        plat::HandleFaultsOfALoss();
        if (Installed(&Record)) std::fprintf(stderr, "the loss's handler was not put back\n");
        plat::StopHandlingFaults();
        if (!Installed(&Record)) std::fprintf(stderr, "the handler from before is not back\n");
    });
    EXPECT_TRUE(WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == 0) << ended.status;
    EXPECT_EQ(ended.err, "");
}

TEST(LossFaults, AHandlerSetAfterIsLeftInPlace) {
    const Ended ended = InChild([] {
        plat::HandleFaultsOfALoss();
        Install(&Record);
        plat::StopHandlingFaults();
        if (!Installed(&Record)) std::fprintf(stderr, "the later handler was overwritten when handling stopped\n");
        raise(SIGSEGV);
        if (g_seen != 1) std::fprintf(stderr, "the later handler saw %d signals\n", int(g_seen));
    });
    EXPECT_TRUE(WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == 0) << ended.status;
    EXPECT_EQ(ended.err, "");
}

// A handler set after the loss's that calls the handler it found, as
// chaining handlers do: the loss's, which is then no longer the one installed.
struct sigaction g_found;
void Chain(int sig, siginfo_t* info, void* context) { g_found.sa_sigaction(sig, info, context); }

TEST(LossFaults, AHandlerThatCallsOursReachesTheHandlerFromBefore) {
    const Ended ended = InChild([] {
        Install(&Record);
        plat::HandleFaultsOfALoss();
        Install(&Chain, &g_found);
        sigqueue(getpid(), SIGSEGV, sigval{5});
        if (g_seen != 1 || g_seenValue != 5) std::fprintf(stderr, "the handler from before saw %d signals\n", int(g_seen));
        if (!Installed(&Chain)) std::fprintf(stderr, "the later handler was overwritten\n");
    });
    EXPECT_TRUE(WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == 0) << ended.status << ": " << ended.err;
    EXPECT_EQ(ended.err, "");
}

}  // namespace
