/*
 * Tracks, for each kind of remote value, whether a run of bad values is open. It logs once when a
 * run begins and once when it ends, with its drop count, while a separate total serves the tests.
 */
#include "net/RemoteValues.h"

#include <string>

#include "net/NetworkMgr.h"

namespace remote {

namespace {

const char* const kWhat[kKindCount] = {"a fighter location", "a fighter state", "a health value", "an effect event",
                                       "a character", "a crate matrix"};

struct Condition {
    bool open = false;
    uint64_t dropped = 0;  // in the open run
    uint64_t total = 0;
};
Condition g_conditions[kKindCount];

}  // namespace

// For example, the sequence bad, bad, good logs "Dropped" on the first bad value and nothing on
// the second. The good value then logs "in range again (2 dropped)".
void Note(Kind kind, bool good, const char* prefix) {
    Condition& c = g_conditions[kind];
    if (!good) {
        ++c.total;
        ++c.dropped;
        if (!c.open) {
            c.open = true;
            CNetworkMgr::Log((std::string(prefix) + "Dropped " + kWhat[kind] +
                              " out of range from the other station.").c_str());
        }
        return;
    }
    if (c.open) {
        c.open = false;
        CNetworkMgr::Log((std::string(prefix) + "Values of " + kWhat[kind] + " are in range again (" +
                          std::to_string(c.dropped) + " dropped).").c_str());
        c.dropped = 0;
    }
}

// Closes open runs without logging their end. Totals stay, so Dropped counts across sessions.
void ResetNotes() {
    for (Condition& c : g_conditions) {
        c.open = false;
        c.dropped = 0;
    }
}

uint64_t Dropped(Kind kind) { return g_conditions[kind].total; }

}  // namespace remote
