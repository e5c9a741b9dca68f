/*
 * Checks how a single printf-style conversion and a single typed argument become a field of text,
 * and which argument kind a conversion asks for. FormatArgument and ConversionKind are called
 * directly, so no message file is involved. The argument carries its own type, so a conversion
 * that does not fit it can be answered with the value's natural form. Whatever the conversion, the
 * tested fields end at 80 characters.
 */
#include "texts/MsgArgs.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

TEST(ArgFormat, PlainConversionsApplyToTypedValues) {
    const std::string hundred(100, 'x');
    struct Case {
        const char* conversion;
        MsgArg arg;
        std::string expected;
    } cases[] = {
        {"%s", "abc", "abc"},
        {"%-5s", "ab", "ab   "},
        {"%.2s", "abc", "ab"},
        {"%s,", "abc", "abc,"},  // characters behind the conversion print as they stand
        {"%5d", 7, "    7"},
        {"%+d", 7, "+7"},
        {"%ld", -12, "-12"},
        {"%hd", 70000, "4464"},  // h: the short value
        {"%u", -1, "4294967295"},
        {"%x", 255, "ff"},
        {"%#X", 255, "0XFF"},
        {"%o", 8, "10"},
        {"%c", 65, "A"},
        {"%c", 'z', "z"},
        {"%02.1lf", 3.14159, "3.1"},
        {"%f", 2, "2.000000"},
        {"%e", 12345.0, "1.234500e+04"},
        {"%g", 0.5f, "0.5"},
        {"%.2E", 1234.5, "1.23E+03"},  // upper case is applied as written
        {"%G", 0.000012345, "1.2345E-05"},
        {"%E", 2.0, "2.000000E+00"},
        {"%lE", 2, "2.000000E+00"},
        {"%#-9.3G", 0.5f, "0.500    "},
        {"%d", 3.9, "3"},
        {"%s", 7, "7"},         // a number for a text conversion shows as it is
        {"%d", "abc", "abc"},   // a text for a number conversion too
        {"%s", static_cast<const char*>(nullptr), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatArgument(c.conversion, &c.arg), c.expected) << c.conversion;
}

// In printf, %n stores through a pointer and * takes a width from a further argument. Just one
// value is at hand here, so such conversions must not be carried out.
TEST(ArgFormat, UnsafeOrUnknownConversionsShowTheValueInItsNaturalForm) {
    struct Case {
        const char* conversion;
        MsgArg arg;
        std::string expected;
    } cases[] = {
        {"%n", 5, "5"},
        {"%*d", 5, "5"},
        {"%.*s", "abc", "abc"},
        {"%D", 5, "5"},
        {"%p", "abc", "abc"},
        {"%lld", 5, "5"},
        {"%5000d", 1, "1"},  // a width beyond any field
        {"%", 2.5, "2.5"},
        {"", 'q', "q"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatArgument(c.conversion, &c.arg), c.expected) << c.conversion;
}

TEST(ArgFormat, FieldsStopAtEightyCharacters) {
    const std::string hundred(100, 'x');
    const MsgArg text(hundred.c_str());
    // A long text is its first 80 characters, whatever the conversion asks.
    EXPECT_EQ(FormatArgument("%.5s", &text), hundred.substr(0, 80));
    EXPECT_EQ(FormatArgument("%d", &text), hundred.substr(0, 80));
    const MsgArg one(1);
    // The full field would be 99 blanks and then the digit; cutting at 80 loses the digit.
    // Left-aligned, the digit comes first and stays.
    EXPECT_EQ(FormatArgument("%100d", &one), std::string(80, ' '));
    EXPECT_EQ(FormatArgument("%-100d", &one), "1" + std::string(79, ' '));
    // Printed in full this takes 308 characters, 301 digits plus the point and six decimals, so
    // the output must be bounded while it is made.
    const MsgArg huge(1e300);
    EXPECT_EQ(FormatArgument("%f", &huge).size(), 80u);
    // No argument passed: nothing.
    EXPECT_EQ(FormatArgument("%d", nullptr), "");
    const MsgArg none;
    EXPECT_EQ(FormatArgument("%s", &none), "");
    // A %c of NUL ends the field.
    const MsgArg nul(0);
    // The x behind the conversion is lost as well, because the field ends at the NUL.
    EXPECT_EQ(FormatArgument("%cx", &nul), "");
}

TEST(ArgFormat, NumbersIgnoreTheEnvironmentsLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because a later setlocale call may overwrite the string it returned. The
    // locale belongs to the whole process, so it is put back for the tests that follow.
    const std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma";
    const MsgArg real(1.5);
    EXPECT_EQ(FormatArgument("%.1f", &real), "1.5");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// Case matters: %e and %g ask for a float, but %E and %G for a double even without l. A capital L
// does not count as l, and an unknown ending gives akUnsignedLong.
TEST(ArgFormat, KindsFollowTheLastCharacters) {
    struct Case {
        const char* conversion;
        ArgKind kind;
    } cases[] = {
        {"%s", akText},        {"%c", akChar},          {"%d", akInt},   {"%5x", akInt},
        {"%ld", akLong},       {"%lX", akLong},         {"%D", akLong},  {"%u", akUnsigned},
        {"%lu", akUnsignedLong}, {"%p", akUnsignedLong}, {"%", akUnsignedLong},
        {"%f", akFloat},       {"%.2g", akFloat},       {"%lf", akDouble}, {"%E", akDouble},
        {"%G", akDouble},      {"%le", akDouble},       {"%lo", akLong}, {"%I", akLong},
        {"%O", akLong},        {"%i", akInt},           {"%Lf", akFloat},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConversionKind(c.conversion), c.kind) << c.conversion;
}
