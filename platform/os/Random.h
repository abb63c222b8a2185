// The runtime random generator the game's tuning was made with: a linear
// congruential generator giving 15-bit results (0 to 32767), so that
// "rand() % n" spreads and seeded sequences behave the same everywhere.
#pragma once

#include <cstdint>

namespace plat {

constexpr int kRandMax = 32767;

void SRand(uint32_t seed);
int Rand();

}  // namespace plat
