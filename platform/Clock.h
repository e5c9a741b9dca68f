#pragma once
// The program's clock: a millisecond tick count (as Windows' tick count, wrapping at 2^32) and
// the current time. Tests fix both and move them on by hand.

#include <cstdint>
#include <ctime>
#include <string>

namespace platform {

// Milliseconds since an arbitrary start; wraps.
uint32_t TickCount();
// Seconds since 1970, as time().
std::time_t CurrentTime();
// Broken-down local time of a moment (localtime_r).
std::tm LocalTime(std::time_t moment);
std::tm CurrentLocalTime();
// The C library's ctime form in English: "Wed Jan  2 02:03:55 1980\n" (24 characters and a
// line feed), in local time.
std::string CTimeText(std::time_t moment);

// Fixes the clock: the tick count and the time stand still until advanced.
void FixClock(uint32_t ticks, std::time_t now);
// Moves a fixed clock on by ms milliseconds (the time follows in whole seconds).
void AdvanceClock(uint32_t ms);
// Back to the system's clock.
void UseSystemClock();

}  // namespace platform
