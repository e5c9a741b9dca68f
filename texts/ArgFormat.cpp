/*
 * Turns one typed argument and one conversion string into the characters that fill a marker.
 * FormatArgument has ParsePlain split the string into a Conversion, FormatPlain chooses a cast by
 * conversion letter and argument type, and ConversionFormat builds a new format string from the
 * checked parts for Printf. The incoming string itself is therefore not used as a format; what
 * ParsePlain rejects falls back to NaturalForm. ConversionKind stands apart and classifies a
 * conversion by its ending alone.
 */
#include "texts/MsgArgs.h"

#include "platform/Format.h"

#include <cstdio>
#include <cstring>
#include <vector>

// Because it looks at the last two characters alone, "%5.2lf" gives akDouble and "%5.2f" gives
// akFloat. An empty string, or literal text behind the letter as in "%d,", ends in the default.
ArgKind ConversionKind(const char* conversion) {
    size_t n = std::strlen(conversion);
    char c = n ? conversion[n - 1] : 0;
    bool longBefore = n >= 2 && conversion[n - 2] == 'l';
    switch (c) {
    case 's':
        return akText;
    case 'c':
        return akChar;
    case 'd': case 'i': case 'o': case 'x': case 'X':
        return longBefore ? akLong : akInt;
    case 'u':
        return longBefore ? akUnsignedLong : akUnsigned;
    case 'D': case 'I': case 'O':
        return akLong;
    case 'e': case 'f': case 'g':
        return longBefore ? akDouble : akFloat;
    case 'E': case 'G':
        return akDouble;
    default:
        return akUnsignedLong;
    }
}

namespace {

// Width and precision beyond this are not plain: they would only pad what the field cuts.
constexpr long kMaxWidth = 4096;

struct Conversion {
    std::string flags;
    long width = -1;
    long precision = -1;
    char length = 0;  // 'h', 'l', 'L' or 0
    char type = 0;
    std::string tail;  // literal characters behind the conversion, printed as they stand
};

// Fails as soon as the value passes kMaxWidth, so it cannot overflow however many digits follow. p
// must stand on a digit.
bool ParseNumber(const char*& p, long& value) {
    if (*p < '0' || *p > '9')
        return false;
    value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        if (value > kMaxWidth)
            return false;
        ++p;
    }
    return true;
}

// "%-8.3lf," gives flags "-", width 8, precision 3, length 'l', type 'f' and tail ",". After a
// false return conv may be half filled and must not be used.
bool ParsePlain(const char* s, Conversion& conv) {
    if (*s != '%')
        return false;
    const char* p = s + 1;
    while (*p && std::strchr("-+ #0", *p))
        conv.flags += *p++;
    // Leading zeros were already taken as flags: "%08d" has flag '0' and width 8.
    if (*p >= '0' && *p <= '9' && !ParseNumber(p, conv.width))
        return false;
    if (*p == '.') {
        ++p;
        // A point without digits means precision 0, while -1 stays for no precision at all.
        conv.precision = 0;
        if (*p >= '0' && *p <= '9' && !ParseNumber(p, conv.precision))
            return false;
    }
    if (*p == 'h' || *p == 'l' || *p == 'L')
        conv.length = *p++;
    // The end is tested first because strchr also finds the terminating NUL.
    if (!*p || !std::strchr("diuxXocsefgEG", *p))
        return false;
    conv.type = *p++;
    // A '%' never follows (entries are cut at it), so the tail holds no conversion.
    conv.tail = p;
    return true;
}

// Numbers print in the C locale whatever locale the environment has set.
std::string Printf(const std::string& format, auto... values) {
    // This call gets the length; the second one writes into a buffer with one more byte for the
    // NUL.
    int n = platform::FormatC(nullptr, 0, format.c_str(), values...);
    if (n <= 0)
        return {};
    std::vector<char> out(size_t(n) + 1);
    platform::FormatC(out.data(), out.size(), format.c_str(), values...);
    return std::string(out.data(), size_t(n));
}

// lengthAndType replaces the parsed length and must match the C type of the value handed to
// Printf. Flags "-#" with width 6 and "lld" give "%-6lld".
std::string ConversionFormat(const Conversion& conv, const char* lengthAndType) {
    // Flags that C leaves undefined for a conversion are dropped, so is a precision for %c.
    char type = lengthAndType[std::strlen(lengthAndType) - 1];
    std::string f = "%";
    for (char flag : conv.flags)
        if (!((flag == '#' || flag == '0') && (type == 's' || type == 'c')) &&
            !(flag == '#' && (type == 'd' || type == 'i' || type == 'u')))
            f += flag;
    if (conv.width >= 0)
        f += std::to_string(conv.width);
    if (conv.precision >= 0 && type != 'c')
        f += "." + std::to_string(conv.precision);
    return f + lengthAndType;
}

std::string NaturalForm(const MsgArg& arg) {
    switch (arg.type) {
    case MsgArg::atText:
        return arg.text ? arg.text : "";
    case MsgArg::atChar:
        return std::string(1, arg.ch);
    case MsgArg::atSigned:
        return std::to_string(arg.i);
    case MsgArg::atUnsigned:
        return std::to_string(arg.u);
    case MsgArg::atReal:
        return Printf(std::string("%g"), arg.d);
    default:
        return {};
    }
}

// A character counts as unsigned, so byte 0xE9 gives 233. Text and atNone give 0.
int64_t AsSigned(const MsgArg& arg) {
    switch (arg.type) {
    case MsgArg::atChar:
        return static_cast<unsigned char>(arg.ch);
    case MsgArg::atSigned:
        return arg.i;
    case MsgArg::atUnsigned:
        return static_cast<int64_t>(arg.u);
    // NaN fails both comparisons and so gives 0 as well.
    case MsgArg::atReal:
        // The value as the integer conversion would see it, without undefined casts.
        return arg.d >= -9.2e18 && arg.d <= 9.2e18 ? static_cast<int64_t>(arg.d) : 0;
    default:
        return 0;
    }
}

double AsReal(const MsgArg& arg) {
    switch (arg.type) {
    case MsgArg::atReal:
        return arg.d;
    // Converted directly, since AsSigned would turn values above INT64_MAX negative.
    case MsgArg::atUnsigned:
        return static_cast<double>(arg.u);
    default:
        return static_cast<double>(AsSigned(arg));
    }
}

std::string FormatPlain(const Conversion& conv, const MsgArg& arg) {
    switch (conv.type) {
    case 's': {
        std::string text = NaturalForm(arg);
        return Printf(ConversionFormat(conv, "s"), text.c_str());
    }
    case 'c': {
        if (arg.type == MsgArg::atText)
            return Printf(ConversionFormat(conv, "s"), arg.text ? arg.text : "");
        int c = static_cast<unsigned char>(AsSigned(arg));
        return Printf(ConversionFormat(conv, "c"), c);
    }
    case 'd': case 'i': {
        // A text under a number conversion is printed as %s, keeping width and precision; its
        // pointer is never read as a number.
        if (arg.type == MsgArg::atText)
            return Printf(ConversionFormat({conv.flags, conv.width, conv.precision, 0, 's', {}}, "s"), arg.text ? arg.text : "");
        // int and long are both 32 bits wide in the program's data.
        int64_t v = AsSigned(arg);
        // The cut comes before the widening to long long: 70000 under %hd prints 4464.
        long long value = conv.length == 'h' ? static_cast<short>(v) : static_cast<int32_t>(v);
        return Printf(ConversionFormat(conv, conv.type == 'd' ? "lld" : "lli"), value);
    }
    case 'u': case 'x': case 'X': case 'o': {
        if (arg.type == MsgArg::atText)
            return Printf(ConversionFormat({conv.flags, conv.width, conv.precision, 0, 's', {}}, "s"), arg.text ? arg.text : "");
        // Cutting to 32 bits first makes -1 under %x print ffffffff rather than sixteen digits.
        auto v = static_cast<uint64_t>(AsSigned(arg));
        unsigned long long value = conv.length == 'h' ? static_cast<uint16_t>(v) : static_cast<uint32_t>(v);
        const char* type = conv.type == 'u' ? "llu" : conv.type == 'x' ? "llx" : conv.type == 'X' ? "llX" : "llo";
        return Printf(ConversionFormat(conv, type), value);
    }
    default: {  // e, f, g, E, G
        if (arg.type == MsgArg::atText)
            return Printf(ConversionFormat({conv.flags, conv.width, conv.precision, 0, 's', {}}, "s"), arg.text ? arg.text : "");
        const char type[2] = {conv.type, 0};
        // The parsed length is left out because AsReal yields a double, which "%Lf" would misread.
        return Printf(ConversionFormat(conv, type), AsReal(arg));
    }
    }
}

}  // namespace

std::string FormatArgument(const char* conversion, const MsgArg* arg) {
    // Without a value the conversion's literal tail is dropped too.
    if (!arg || arg->type == MsgArg::atNone)
        return {};
    if (arg->type == MsgArg::atText && arg->text && std::strlen(arg->text) > kArgFieldMax)
        return std::string(arg->text, kArgFieldMax);
    Conversion conv;
    std::string field = ParsePlain(conversion ? conversion : "", conv) ? FormatPlain(conv, *arg) + conv.tail
                                                                       : NaturalForm(*arg);
    field.resize(std::strlen(field.c_str()));  // a %c of NUL ends the field, as in a C string
    // The limit covers padding and tail as well as the value.
    if (field.size() > kArgFieldMax)
        field.resize(kArgFieldMax);
    return field;
}
