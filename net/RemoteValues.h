// Checks of the values that arrive from the other station. The kit checks
// only sizes; the ranges are the game's. A value that fails is dropped (the
// last good one stays) and the condition is logged when it begins and when
// it ends, never once per frame.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace remote {

inline bool IsCharacter(int32_t n) { return n >= 0 && n <= 2; }
inline bool IsMovement(int32_t n) { return n >= 0 && n <= 9; }
inline bool IsFighterState(int32_t n) { return n >= 0 && n <= 2; }
// Actions: none, swing, thrust, pommel, recoil, hit-stun, and the grid attacks
// whose two digits name squares 1 to 9 (swings 11-99, thrusts 111-199).
inline bool IsAction(int32_t n) {
    if (n == 0 || n == 1 || n == 2 || n == 3 || n == 6 || n == 7) return true;
    const int32_t grid = n > 100 ? n - 100 : n;
    return grid >= 11 && grid <= 99 && grid % 10 != 0;
}
// A body part's health: damage floors it at 0. Comparisons also refuse NaN.
inline bool IsPartHealth(float v) { return v >= 0.0f && v <= 100.0f; }
// Fatigue stays between 0 and the fresh 1.0; its ceiling, lowered only by
// head damage, between 0.5 (head at 0) and 1.0.
inline bool IsFatigue(float v) { return v >= 0.0f && v <= 1.0f; }
inline bool IsMaxFatigue(float v) { return v >= 0.5f && v <= 1.0f; }
// A count of the host's body hits on the client's fighter, or one hit's
// number: never below 0, nor further past the hits already stunned for than
// a link could lose. At one hit a stun (a second), this many would take ten
// times the silence after which the kit drops the other station; a count that
// far ahead would also leave every later hit without its stun.
constexpr int32_t kMaxHitsUnheard = 100;
inline bool IsHitCount(int32_t n, int32_t stunned) {
    return n >= 0 && static_cast<int64_t>(n) - stunned <= kMaxHitsUnheard;
}
inline bool AllFinite(const float* values, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

// What can be dropped, one log condition each.
enum Kind { kLocation, kStates, kHealth, kEvent, kCharacter, kCrate, kKindCount };

// Notes whether this frame's value of a kind was good; writes "<prefix>..."
// lines to the network log when a run of bad values begins and ends.
void Note(Kind kind, bool good, const char* prefix);
// Forgets every open condition (a new session).
void ResetNotes();
// Values of a kind dropped since start (tests).
uint64_t Dropped(Kind kind);

}  // namespace remote
