// Two stations where the one in this process waits for the other to count as
// gone after it was killed: that station alone has a short silence limit, so
// that the wait is short. Every other station keeps the game's own limit, a
// stall of a loaded machine being no loss.
#pragma once

#include "tests/netplay/NetplayTest.h"

namespace np {

constexpr uint32_t kLossTimeoutMs = 1500;
// A wait for the loss to be seen: it only ends a hang.
constexpr int kLossWaitMs = 60000;

class LossTest : public TwoStations {
protected:
    uint32_t PeerTimeoutMs() const override { return kLossTimeoutMs; }
};

}  // namespace np
