// Entry of the network tests; the same executable started with --station is
// the second station of the two-station tests (StationProcess.cpp).
#include <csignal>
#include <cstring>

#include "tests/net/NetTestSupport.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--station") == 0) return RunStation(argc, argv);
    // A station that has ended closes its pipe: writing to it must fail, not
    // end the tests.
    std::signal(SIGPIPE, SIG_IGN);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
