#include "texts/TMessages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct StyleRun {
    uint32_t start, length, style;
    std::string font;
    bool operator==(const StyleRun&) const = default;
};

std::ostream& operator<<(std::ostream& os, const StyleRun& r) {
    return os << "{" << r.start << "," << r.length << ",0x" << std::hex << r.style << std::dec << ",'" << r.font << "'}";
}

std::vector<StyleRun> Runs(TMessages& m) {
    std::vector<StyleRun> runs;
    for (uint32_t i = 0; i < m.runStarts.count; ++i)
        runs.push_back({m.runStarts.Get(int32_t(i)), m.runLengths.Get(int32_t(i)), m.runStyles.Get(int32_t(i)),
                        TextAt(m.runFonts, int32_t(i))});
    return runs;
}

const std::string kSans = "MS Sans Serif";

}  // namespace

TEST(Markup, CodesBecomeRuns) {
    struct Case {
        std::string text, cleaned;
        std::vector<StyleRun> runs;
    } cases[] = {
        {"A %o%[bold%] B", "A bold B", {{2, 4, 0x01, kSans}}},
        // Colour letters replace the colour, style bits stay; after the inner run, red again.
        {"%r%[x%u%[y%]z%]", "xyz", {{0, 3, 0x10, kSans}, {1, 1, 0x30, kSans}}},
        // The run around d opens with the style of the run innermost then (red), not green.
        {"%g%[a%] %r%[b%o%[c%]%[d%]%]", "a bcd",
         {{0, 1, 0x20, kSans}, {2, 3, 0x10, kSans}, {3, 1, 0x11, kSans}, {4, 1, 0x10, kSans}}},
        // A percent sign that begins no code stays and counts.
        {"50% off%o%[x%]", "50% offx", {{7, 1, 0x01, kSans}}},
        {"%$[Arial]%[T%]", "T", {{0, 1, 0, "Arial"}}},
        {"%$Arial]%[T%]", "T", {{0, 1, 0, "rial"}}},  // the character behind "%$" is dropped
        {"%o%[%r%[t%]%]", "t", {{0, 1, 0x01, kSans}, {0, 1, 0x11, kSans}}},
        {"%l%s%i%[u%]", "u", {{0, 1, 0x0E, kSans}}},
        {"%y%w%k%[k%]", "k", {{0, 1, 0x40, kSans}}},
        // An unmatched close resets to the default; an open run left open keeps length 0.
        {"%o%]%[a", "a", {{0, 0, 0, kSans}}},
        {"", "", {}},
        {"%", "%", {}},
        {"100%", "100%", {}},
        {"%%o", "%", {}},          // the first % stays, the second begins a code
        {"%$", "", {}},            // a font code at the very end
        {"%$x", "", {}},
        {"a%$[F", "a", {}},        // no "]": the rest is the font name
        {"%z%[q%]", "%zq", {{2, 1, 0, kSans}}},
    };
    TMessages m("", 0);
    m.SetDefaultStyle(0, 0, 8, kSans.c_str());
    for (const Case& c : cases) {
        std::string buffer = c.text;
        m.ParseMarkup(buffer.data());
        EXPECT_EQ(std::string(buffer.c_str()), c.cleaned) << c.text;
        EXPECT_EQ(Runs(m), c.runs) << c.text;
    }
}

TEST(Markup, FontNamesAreCutAndDefaultsApply) {
    TMessages m("", 0);
    m.SetDefaultStyle(8, 0x30, 12, "A font name longer than twenty characters");
    EXPECT_STREQ(m.defaultFont, "A font name longer t");
    std::string text = "%$[" + std::string(200, 'f') + "]%[x%]%[y%]";
    m.ParseMarkup(text.data());
    EXPECT_STREQ(text.c_str(), "xy");
    ASSERT_EQ(m.runStarts.count, 2u);
    EXPECT_EQ(std::string(TextAt(m.runFonts, 0)), std::string(128, 'f'));
    // After a run closes with none open, the default font and style come back.
    EXPECT_EQ(std::string(TextAt(m.runFonts, 1)), "A font name longer t");
    EXPECT_EQ(m.runStyles.Get(1), 0x38u);

    EXPECT_EQ(m.RunStyle(1), 8u);
    EXPECT_EQ(m.RunColour(1), 3u);
    EXPECT_STREQ(m.RunFont(0), std::string(128, 'f').c_str());
    EXPECT_STREQ(m.RunFont(5), "");
    EXPECT_EQ(m.RunColour(5), 0u);
}
