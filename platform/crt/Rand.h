// The C runtime's pseudo-random generator as the game was tuned with it:
// a linear congruential recurrence with 15-bit results, one state per process.
#pragma once

#include <cstdint>

namespace plat {

constexpr int kRandMax = 0x7FFF;

void SRand(uint32_t seed);
// 0 to kRandMax.
int Rand();

}  // namespace plat
