// Two stations where the one in this process waits for the other to count as
// gone after it was killed: that station alone has a short silence limit, so
// that the wait is short. Every other station keeps the game's own limit, a
// stall of a loaded machine being no loss.
#pragma once

#include <memory>

#include "tests/netplay/NetplayTest.h"

namespace np {

constexpr uint32_t kLossTimeoutMs = 1500;
// A wait for the loss to be seen: it only ends a hang.
constexpr int kLossWaitMs = 60000;

class LossTest : public TwoStations {
protected:
    void SetUp() override {
        TwoStations::SetUp();
        if (HasFatalFailure()) return;
        // This process's station once more, now with the short limit; no
        // session has begun yet.
        host.reset();
        harness::StationOptions options = Options();
        options.peerTimeoutMs = kLossTimeoutMs;
        host = std::make_unique<harness::Station>(options);
        ASSERT_TRUE(host->Started());
        ToLobby(*host);
        ASSERT_EQ(host->State(), GS_LOBBY);
    }
};

}  // namespace np
