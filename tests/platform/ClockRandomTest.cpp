/*
 * Checks the replaceable clock, the repeatable random numbers and number formatting that ignores
 * the locale. The clock and the random source are shared by the whole process, so each test that
 * fixes the clock or installs a source puts the normal one back before it ends. The time zone and
 * the numeric locale are saved and restored in the same way.
 */
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Runs a test body in the UTC time zone and puts the zone back.
class UtcZone {
public:
    UtcZone() {
        // The text is copied before setenv runs, because setenv may overwrite what getenv points
        // to.
        const char* tz = std::getenv("TZ");
        hadTz_ = tz != nullptr;
        if (tz)
            saved_ = tz;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~UtcZone() {
        if (hadTz_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Tells an unset TZ from an empty one: the first must be unset again, the second set again.
    bool hadTz_ = false;
    std::string saved_;
};

TEST(Clock, FixedClockStandsStillUntilAdvanced) {
    platform::FixClock(1000, 315626635);
    EXPECT_EQ(platform::TickCount(), 1000u);
    EXPECT_EQ(platform::CurrentTime(), 315626635);
    // 2500 ms move the tick count by 2500 but the time only by the 2 whole seconds: 315626635
    // becomes 315626637.
    platform::AdvanceClock(2500);
    EXPECT_EQ(platform::TickCount(), 3500u);
    EXPECT_EQ(platform::CurrentTime(), 315626637);
    platform::FixClock(0xFFFFFF00u, 0);
    platform::AdvanceClock(0x200);
    EXPECT_EQ(platform::TickCount(), 0x100u);  // wraps as a 32-bit count
    platform::UseSystemClock();
    std::time_t now = std::time(nullptr);
    EXPECT_LE(std::abs(platform::CurrentTime() - now), 2);
}

TEST(Clock, CTimeTextMatchesTheCLibrary) {
    UtcZone utc;
    EXPECT_EQ(platform::CTimeText(315626635), "Wed Jan  2 02:03:55 1980\n");
    for (std::time_t t : {std::time_t(0), std::time_t(951782400), std::time_t(1700000000)}) {
        EXPECT_EQ(platform::CTimeText(t), std::ctime(&t));
    }
    platform::FixClock(0, 315626635);
    std::tm local = platform::CurrentLocalTime();
    EXPECT_EQ(local.tm_year, 80);
    EXPECT_EQ(local.tm_mday, 2);
    EXPECT_EQ(local.tm_hour, 2);
    platform::UseSystemClock();
}

TEST(Random, SeedGivesTheCStandardSequence) {
    platform::SeedRandom(1);
    std::vector<int> first;
    for (int k = 0; k < 5; ++k)
        first.push_back(platform::Rand());
    EXPECT_EQ(first, (std::vector<int>{16838, 5758, 10113, 17515, 31051}));
    platform::SeedRandom(1);
    EXPECT_EQ(platform::Rand(), 16838);
    platform::SeedRandom(12345);
    for (int k = 0; k < 1000; ++k) {
        int v = platform::Rand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, platform::kRandMax);
    }
}

TEST(Random, TestsCanHandTheNumbers) {
    std::vector<int> numbers{3, 0, 40000, -5};
    size_t next = 0;
    // Numbers from a source are clamped to 0..kRandMax: 40000 gives kRandMax and -5 gives 0. The
    // lambda refers to locals, so it must be removed before the test returns.
    platform::SetRandomSource([&] { return numbers[next++ % numbers.size()]; });
    EXPECT_EQ(platform::Rand(), 3);
    EXPECT_EQ(platform::Rand(), 0);
    EXPECT_EQ(platform::Rand(), platform::kRandMax);
    EXPECT_EQ(platform::Rand(), 0);
    platform::SetRandomSource(nullptr);
    platform::SeedRandom(1);
    EXPECT_EQ(platform::Rand(), 16838);
}

// Numbers print in the C locale even when the environment's locale (set by Qt) says otherwise.
TEST(Format, NumbersPrintInTheCLocale) {
    // Copied at once, as the next setlocale call may overwrite the returned string.
    std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    char text[64];
    platform::FormatC(text, sizeof text, "%.2f|%d|%s", 1.5, 42, "x");
    EXPECT_STREQ(text, "1.50|42|x");
    // In 4 bytes there is room for three characters and the terminator; the result is still the
    // full length, 6, as with snprintf.
    EXPECT_EQ(platform::FormatC(text, 4, "%s", "abcdef"), 6);
    EXPECT_STREQ(text, "abc");
    std::setlocale(LC_NUMERIC, previous.c_str());
}

}  // namespace
