/*
 * Answers from the system's clocks or, after FixClock, from stored values that stand still until
 * AdvanceClock moves them. The switch is one flag for the whole program, read by both TickCount
 * and CurrentTime.
 */
#include "platform/Clock.h"

#include <cstdio>

namespace platform {

namespace {

bool fixed = false;
uint32_t fixedTicks = 0;
// Held in milliseconds so that short steps add up: after FixClock, two advances of 600 ms move
// CurrentTime on by one second.
int64_t fixedMs = 0;  // the fixed time, in milliseconds since 1970

}  // namespace

uint32_t TickCount() {
    if (fixed)
        return fixedTicks;
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The cast keeps the low 32 bits, which gives the wrap after about 49.7 days.
    return static_cast<uint32_t>(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

std::time_t CurrentTime() { return fixed ? static_cast<std::time_t>(fixedMs / 1000) : std::time(nullptr); }

std::tm LocalTime(std::time_t moment) {
    std::tm t{};
    localtime_r(&moment, &t);
    return t;
}

std::tm CurrentLocalTime() { return LocalTime(CurrentTime()); }

std::string CTimeText(std::time_t moment) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm t = LocalTime(moment);
    char text[64];
    // The names come from the tables above, so the locale cannot change them.
    std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", kDays[t.tm_wday % 7], kMonths[t.tm_mon % 12],
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, 1900 + t.tm_year);
    return text;
}

void FixClock(uint32_t ticks, std::time_t now) {
    fixed = true;
    fixedTicks = ticks;
    fixedMs = int64_t(now) * 1000;
}

void AdvanceClock(uint32_t ms) {
    fixedTicks += ms;
    fixedMs += ms;
}

void UseSystemClock() { fixed = false; }

}  // namespace platform
