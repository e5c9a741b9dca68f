#include "platform/Random.h"

#include "platform/Clock.h"

#include <utility>

namespace platform {

namespace {

uint32_t state = 1;
std::function<int()> override_;

}  // namespace

int Rand() {
    if (override_) {
        int v = override_();
        return v < 0 ? 0 : v > kRandMax ? kRandMax : v;
    }
    // The linear congruence of the C standard's example rand(), on 32 bits.
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state / 65536u) % 32768u);
}

void SeedRandom(uint32_t seed) { state = seed; }

void SeedRandomWithTime() { SeedRandom(static_cast<uint32_t>(CurrentTime())); }

void SetRandomSource(std::function<int()> source) { override_ = std::move(source); }

}  // namespace platform
