/*
 * Checks the conversions between the Windows-1250 and Windows-1252 code pages, Unicode, UTF-8 and
 * QString, and the case-blind text functions. Single bytes come first, then whole strings, then
 * capitals and comparisons. ToQString called without a code page uses the current one, which is
 * shared by the whole process: the last test expects to find Windows-1252 there and puts it back
 * after switching.
 */
#include "platform/CodePage.h"
#include "platform/qt/CodePageText.h"

#include <QChar>
#include <QString>
#include <gtest/gtest.h>

#include <string>

namespace {

using platform::cpWindows1250;
using platform::cpWindows1252;

// A few bytes where the two code pages differ, checked by hand against the published tables.
TEST(CodePage, BytesToUnicode) {
    struct Case {
        int codePage;
        unsigned char byte;
        char32_t unicode;
    } cases[] = {
        {cpWindows1252, 'A', U'A'},        {cpWindows1252, 0x80, 0x20AC},  // euro sign
        {cpWindows1252, 0x8C, 0x0152},     {cpWindows1250, 0x8C, 0x015A},  // OE ligature / S acute
        {cpWindows1252, 0xA3, 0x00A3},     {cpWindows1250, 0xA3, 0x0141},  // pound / L stroke
        {cpWindows1252, 0xB9, 0x00B9},     {cpWindows1250, 0xB9, 0x0105},  // superscript 1 / a ogonek
        {cpWindows1252, 0xE9, 0x00E9},     {cpWindows1250, 0xE9, 0x00E9},  // e acute in both
        {cpWindows1252, 0xFF, 0x00FF},     {cpWindows1250, 0xFF, 0x02D9},  // y diaeresis / dot above
        {cpWindows1252, 0x81, 0x0081},     {cpWindows1250, 0x98, 0x0098},  // undefined bytes
    };
    // Each pair is checked in both directions, so a byte the code page leaves undefined must also
    // come back: 0x81 in Windows-1252 becomes U+0081 and returns as 0x81.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.codePage << " byte 0x" << std::hex << int(c.byte));
        EXPECT_EQ(platform::ToUnicode(c.byte, c.codePage), c.unicode);
        EXPECT_EQ(platform::FromUnicode(c.unicode, c.codePage), int(c.byte));
    }
    // -1 means that the code page has no byte for the character.
    EXPECT_EQ(platform::FromUnicode(0x0141, cpWindows1252), -1);
    EXPECT_EQ(platform::FromUnicode(0x4E2D, cpWindows1250), -1);
}

TEST(CodePage, EveryByteSurvivesARoundTripThroughQString) {
    std::string all;
    // Zero is left out, which leaves 255 bytes; the size check below expects one UTF-16 unit for
    // each of them.
    for (int b = 1; b < 256; ++b)
        all += static_cast<char>(b);
    for (int cp : {cpWindows1250, cpWindows1252}) {
        SCOPED_TRACE(cp);
        QString q = platform::ToQString(all, cp);
        ASSERT_EQ(q.size(), 255);
        EXPECT_EQ(platform::FromQString(q, cp), all);
        EXPECT_EQ(platform::Utf8ToCodePage(platform::CodePageToUtf8(all, cp), cp), all);
        EXPECT_EQ(platform::CodePageToUtf8(all, cp), q.toStdString());
    }
}

TEST(CodePage, CharactersTheCodePageLacksBecomeQuestionMarks) {
    QString text = QString::fromUtf8("a\xC5\x81\xE4\xB8\xAD\xF0\x9F\x98\x80z");  // a, L stroke, CJK, emoji, z
    // One question mark stands for one character, not for one UTF-16 unit: the emoji is a
    // surrogate pair in the QString and still gives a single mark.
    EXPECT_EQ(platform::FromQString(text, cpWindows1252), "a???z");
    EXPECT_EQ(platform::FromQString(text, cpWindows1250), "a\xA3??z");
    bool ok = true;
    // 0xC3 opens a two-byte sequence but '(' cannot continue it, so only 0xC3 is replaced and '('
    // is kept.
    EXPECT_EQ(platform::Utf8ToCodePage("x\xC3(y", cpWindows1252, '?', &ok), "x?(y");  // malformed UTF-8
    EXPECT_FALSE(ok);
    EXPECT_EQ(platform::ToQString(static_cast<const char*>(nullptr)), QString());
}

TEST(CodePage, UpperCaseLetters) {
    struct Case {
        int codePage;
        unsigned char lower, upper;
    } cases[] = {
        {cpWindows1252, 'a', 'A'},   {cpWindows1252, 'z', 'Z'},   {cpWindows1252, 0xE9, 0xC9},
        {cpWindows1252, 0x9A, 0x8A}, {cpWindows1252, 0x9C, 0x8C}, {cpWindows1252, 0x9E, 0x8E},
        {cpWindows1252, 0xFF, 0x9F}, {cpWindows1252, 0xFE, 0xDE}, {cpWindows1252, 0xDF, 0xDF},  // sharp s stays
        {cpWindows1252, 0xB5, 0xB5}, {cpWindows1252, 0xF7, 0xF7}, {cpWindows1252, '1', '1'},
        {cpWindows1250, 0xB9, 0xA5}, {cpWindows1250, 0xB3, 0xA3}, {cpWindows1250, 0x9C, 0x8C},
        {cpWindows1250, 0x9F, 0x8F}, {cpWindows1250, 0xBF, 0xAF}, {cpWindows1250, 0xE6, 0xC6},
        {cpWindows1250, 0xF1, 0xD1}, {cpWindows1250, 0xEA, 0xCA}, {cpWindows1250, 0xF3, 0xD3},
        {cpWindows1250, 0xFF, 0xFF}, {cpWindows1250, 0xBE, 0xBC}, {cpWindows1250, 0x9D, 0x8D},
    };
    // A capital must map to itself, which the second check covers. Subtracting 0x20 would not do
    // as a rule: 0xF7 in Windows-1252 is the division sign and stays, although 0xD7 lies 0x20
    // below it.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.codePage << " byte 0x" << std::hex << int(c.lower));
        EXPECT_EQ(platform::UpperChar(c.lower, c.codePage), c.upper);
        EXPECT_EQ(platform::UpperChar(c.upper, c.codePage), c.upper);
    }
}

// The tables agree with Unicode's capitals (Qt's) wherever the code page holds the capital.
TEST(CodePage, UpperCaseAgreesWithUnicodeForEveryByte) {
    for (int cp : {cpWindows1250, cpWindows1252}) {
        for (int b = 0; b < 256; ++b) {
            char32_t u = platform::ToUnicode(static_cast<unsigned char>(b), cp);
            // The capital is looked up in the code page, and a byte whose capital is missing there
            // stays: 0xB5 in Windows-1252 is U+00B5, its capital U+039C gives -1, so 0xB5 is
            // expected.
            int capital = platform::FromUnicode(QChar(char16_t(u)).toUpper().unicode(), cp);
            int expected = capital < 0 ? b : capital;
            EXPECT_EQ(platform::UpperChar(static_cast<unsigned char>(b), cp), expected)
                << cp << " byte " << b;
        }
    }
}

TEST(CodePage, CaseBlindComparison) {
    // The literals are split because a hex escape takes in every hex digit that follows: the c of
    // "cole" would be read as part of the number.
    EXPECT_EQ(platform::CompareNoCase("\xC9" "cole", "\xE9" "COLE", cpWindows1252), 0);
    EXPECT_EQ(platform::CompareNoCase("\xA3\xF3" "d\x9F", "\xB3\xD3" "D\x8F", cpWindows1250), 0);  // Lodz
    // In Windows-1250 the same two bytes are the capital and small L stroke, so the code page
    // decides whether they match.
    EXPECT_NE(platform::CompareNoCase("\xA3", "\xB3", cpWindows1252), 0);  // pound is no letter there
    EXPECT_EQ(platform::CompareNoCase("a", "B"), -1);
    EXPECT_EQ(platform::CompareNoCase("b", "A"), 1);
    EXPECT_EQ(platform::CompareNoCase("ab", "AB"), 0);
    // A text that is the beginning of the other sorts first; null counts as an empty text.
    EXPECT_EQ(platform::CompareNoCase("ab", "abc"), -1);
    EXPECT_EQ(platform::CompareNoCase(nullptr, ""), 0);
    // Nine is the length of "language=", so the value behind it plays no part.
    EXPECT_EQ(platform::CompareNoCaseN("LANGUAGE=FR", "language=", 9), 0);
    EXPECT_TRUE(platform::StartsWithNoCase("language=FR", "Language="));
    EXPECT_FALSE(platform::StartsWithNoCase("Lang", "Language="));
    EXPECT_TRUE(platform::EqualNoCase("Gb", "gB"));
    char text[] = "cours \xE9t\xE9";
    EXPECT_STREQ(platform::UpperText(text, cpWindows1252), "COURS \xC9T\xC9");
    EXPECT_EQ(platform::UpperText(std::string_view("\xB9\xE6"), cpWindows1250), "\xA5\xC6");
}

TEST(CodePage, CurrentCodePageFollowsTheLanguage) {
    EXPECT_EQ(platform::CodePageForLanguage("PL"), cpWindows1250);
    EXPECT_EQ(platform::CodePageForLanguage("pl"), cpWindows1250);
    EXPECT_EQ(platform::CodePageForLanguage("GB"), cpWindows1252);
    EXPECT_EQ(platform::CodePageForLanguage(nullptr), cpWindows1252);
    EXPECT_EQ(platform::CurrentCodePage(), cpWindows1252);
    platform::SetCodePage(cpWindows1250);
    EXPECT_EQ(platform::ToQString("\xB9"), QString(QChar(0x0105)));
    platform::SetCodePage(437);  // unknown: unchanged
    EXPECT_EQ(platform::CurrentCodePage(), cpWindows1250);
    platform::SetCodePage(cpWindows1252);
    EXPECT_EQ(platform::ToQString("\xB9"), QString(QChar(0x00B9)));
}

}  // namespace
