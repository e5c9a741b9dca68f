#pragma once
// Typed arguments of a message text. A text's argument markers (%1 .. %F) are filled from a list
// of these values, formatted with the conversions of the text's format entry. Format entries come
// from data files, so they never reach printf as they stand: each conversion is parsed, and only
// the plain forms are applied, to the value of the type the caller passed.

#include <cstdint>
#include <string>

struct MsgArg {
    enum Type : uint8_t { atNone, atText, atChar, atSigned, atUnsigned, atReal };

    MsgArg() : type(atNone), i(0) {}
    MsgArg(const char* s) : type(atText), text(s) {}
    MsgArg(const std::string& s) : type(atText), text(s.c_str()) {}
    MsgArg(char c) : type(atChar), ch(c) {}
    MsgArg(short v) : type(atSigned), i(v) {}
    MsgArg(int v) : type(atSigned), i(v) {}
    MsgArg(long v) : type(atSigned), i(v) {}
    MsgArg(long long v) : type(atSigned), i(v) {}
    MsgArg(unsigned char v) : type(atUnsigned), u(v) {}
    MsgArg(unsigned short v) : type(atUnsigned), u(v) {}
    MsgArg(unsigned v) : type(atUnsigned), u(v) {}
    MsgArg(unsigned long v) : type(atUnsigned), u(v) {}
    MsgArg(unsigned long long v) : type(atUnsigned), u(v) {}
    MsgArg(float v) : type(atReal), d(v) {}
    MsgArg(double v) : type(atReal), d(v) {}

    Type type;
    union {
        const char* text;
        char ch;
        int64_t i;
        uint64_t u;
        double d;
    };
};

// Argument kinds of a conversion, by its last character and the one before it.
enum ArgKind : int32_t {
    akText = 0,
    akChar = 1,
    akInt = 2,
    akUnsigned = 3,
    akLong = 4,
    akUnsignedLong = 5,
    akFloat = 6,
    akDouble = 7,
};

ArgKind ConversionKind(const char* conversion);

// Longest field an argument fills in a finished text.
inline constexpr size_t kArgFieldMax = 80;

// The argument formatted with one conversion of a format entry ("%5.2f", "%-8s", "%lx"),
// at most kArgFieldMax characters. A null argument (none passed) gives "". A text longer than
// the field is its first kArgFieldMax characters, whatever the conversion. A conversion that is
// not one of the plain forms (%d %i %u %x %X %o %c %s %e %E %f %g %G with flags, width, precision and
// h, l or L) shows the argument in its natural form.
std::string FormatArgument(const char* conversion, const MsgArg* arg);
