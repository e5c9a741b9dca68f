#pragma once
// The program's pseudo-random numbers, with the C library's rand/srand contract: the same seed
// gives the same sequence on every machine; numbers run from 0 to kRandMax. Tests seed it, or
// hand it the exact numbers to return.

#include <cstdint>
#include <functional>

namespace platform {

constexpr int kRandMax = 32767;

// The next number, 0..kRandMax.
int Rand();
// Restarts the sequence (before the first seed the sequence is that of seed 1).
void SeedRandom(uint32_t seed);
// Seeds with the clock's current time, as the program does at start-up.
void SeedRandomWithTime();

// Tests: every Rand() returns what source returns (kept within 0..kRandMax); an empty
// function goes back to the generator.
void SetRandomSource(std::function<int()> source);

}  // namespace platform
