/*
 * Converts text between UTF-8 and two single-byte Windows code pages, and capitalises or compares
 * it without regard to case. Each code page has a Table, built at compile time, that joins its
 * upper 128 code points to a capital for each of the 256 bytes. Capitalising and comparing are
 * lookups in that map; conversion goes through ToUnicode and AppendUtf8 one way, and DecodeUtf8
 * and FromUnicode the other. SetCodePage stores a current page, but the functions here work on the
 * page passed to them.
 */
#include "platform/CodePage.h"

#include <array>
#include <cstdint>

namespace platform {

namespace {

// Bytes 0x80..0xFF of each code page; the bytes below 0x80 are ASCII. An undefined byte holds
// its own number.
constexpr char16_t kHigh1252[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  // A8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // B8
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,  // C0
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  // C8
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,  // D0
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,  // D8
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,  // E0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  // E8
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,  // F0
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,  // F8
};

// Laid out as kHigh1252: entry k belongs to byte 0x80 + k, and the order must hold because both
// directions of conversion rely on the index.
constexpr char16_t kHigh1250[128] = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,  // 98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,  // A8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,  // B8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,  // C0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,  // C8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,  // D0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,  // D8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,  // E0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,  // E8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,  // F0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,  // F8
};

// The simple capital of the code points the two code pages hold (Basic Latin, Latin-1 and
// Latin Extended-A); any other code point is its own capital.
constexpr char32_t UnicodeUpper(char32_t c) {
    if (c >= U'a' && c <= U'z')
        return c - 0x20;
    // 0xF7 is the division sign; taking 0x20 off it would give the multiplication sign, not a
    // capital.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return c - 0x20;
    // This capital lies outside Latin-1, so the fixed distance of 0x20 does not reach it.
    if (c == 0xFF)
        return 0x178;
    // Latin Extended-A places a capital just before its small letter, but the capital is even in
    // some runs and odd in others: 0x105 goes to 0x104, and 0x142 to 0x141.
    bool evenCapital = (c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
    bool oddCapital = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if ((evenCapital && (c & 1)) || (oddCapital && !(c & 1)))
        return c - 1;
    return c;
}

struct Table {
    const char16_t* high;
    std::array<unsigned char, 256> upper;
};

// Finds the byte of a code point by searching the upper half; -1 means that the page has none.
constexpr int Encode(const char16_t* high, char32_t u) {
    if (u < 0x80)
        return static_cast<int>(u);
    for (int k = 0; k < 128; ++k)
        if (high[k] == u)
            return 0x80 + k;
    return -1;
}

constexpr Table MakeTable(const char16_t* high) {
    Table t{high, {}};
    for (int b = 0; b < 256; ++b) {
        char32_t u = b < 0x80 ? char32_t(b) : char32_t(high[b - 0x80]);
        int up = Encode(high, UnicodeUpper(u));
        // Byte 0xFF of Windows-1252 is 0x00FF, its capital 0x0178 sits at index 0x1F, and so the
        // entry is 0x9F. A capital without a byte in the page would leave the byte as it is.
        t.upper[b] = static_cast<unsigned char>(up < 0 ? b : up);
    }
    return t;
}

constexpr Table k1252 = MakeTable(kHigh1252);
constexpr Table k1250 = MakeTable(kHigh1250);

int current = cpWindows1252;

// Any number other than cpWindows1250 selects Windows-1252, so there is no failure to handle.
const Table& TableOf(int codePage) { return codePage == cpWindows1250 ? k1250 : k1252; }

void AppendUtf8(std::string& out, char32_t u) {
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        // Three bytes are enough, as the tables hold 16-bit code points: 0x20AC becomes E2 82 AC.
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

// Decodes one UTF-8 sequence at text[i]; returns the code point, or -1 for a malformed one
// (i then steps over one byte).
int32_t DecodeUtf8(std::string_view text, size_t& i) {
    unsigned char b = static_cast<unsigned char>(text[i++]);
    if (b < 0x80)
        return b;
    // Counts the continuation bytes. 0x80 to 0xBF cannot begin a sequence, 0xC0 and 0xC1 could
    // only begin an overlong one, and bytes above 0xF4 would pass 0x10FFFF.
    int more = b < 0xC2 ? -1 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : b <= 0xF4 ? 3 : -1;
    if (more < 0)
        return -1;
    // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for one, two or
    // three continuation bytes.
    int32_t u = b & (0x3F >> more);
    // Works on a copy of the position, so a failure leaves i just behind the lead byte.
    size_t j = i;
    for (int k = 0; k < more; ++k, ++j) {
        if (j >= text.size() || (static_cast<unsigned char>(text[j]) & 0xC0) != 0x80)
            return -1;
        u = (u << 6) | (static_cast<unsigned char>(text[j]) & 0x3F);
    }
    // The least value each length may carry. E0 80 80 decodes to 0, below 0x800, and is refused as
    // overlong.
    static constexpr int32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (u < kLeast[more] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF))
        return -1;
    i = j;
    return u;
}

}  // namespace

// An unsupported number is ignored and the earlier choice stays.
void SetCodePage(int codePage) {
    if (codePage == cpWindows1250 || codePage == cpWindows1252)
        current = codePage;
}

int CurrentCodePage() { return current; }

int CodePageForLanguage(const char* language) {
    // The whole text must match, in either case; null compares as empty and gives Windows-1252.
    return CompareNoCase(language, "PL", cpWindows1252) == 0 ? cpWindows1250 : cpWindows1252;
}

char32_t ToUnicode(unsigned char byte, int codePage) {
    return byte < 0x80 ? char32_t(byte) : char32_t(TableOf(codePage).high[byte - 0x80]);
}

int FromUnicode(char32_t codePoint, int codePage) { return Encode(TableOf(codePage).high, codePoint); }

unsigned char UpperChar(unsigned char byte, int codePage) { return TableOf(codePage).upper[byte]; }

// Works in place up to the terminating zero. A capital is one byte too, so the length stays; null
// comes back as null.
char* UpperText(char* text, int codePage) {
    const Table& t = TableOf(codePage);
    for (char* p = text; p && *p; ++p)
        *p = static_cast<char>(t.upper[static_cast<unsigned char>(*p)]);
    return text;
}

std::string UpperText(std::string_view text, int codePage) {
    std::string out(text);
    const Table& t = TableOf(codePage);
    for (char& c : out)
        c = static_cast<char>(t.upper[static_cast<unsigned char>(c)]);
    return out;
}

// Orders by the byte value of the capitals, not by any alphabet. A text that ends first is the
// smaller, as its zero is below every other byte.
int CompareNoCaseN(const char* a, const char* b, size_t n, int codePage) {
    const Table& t = TableOf(codePage);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a ? a : "");
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b ? b : "");
    for (size_t k = 0; k < n; ++k) {
        unsigned char x = t.upper[p[k]], y = t.upper[q[k]];
        if (x != y)
            return x < y ? -1 : 1;
        // x equals y here, so both texts have ended together; going on would read past them.
        if (x == 0)
            return 0;
    }
    return 0;
}

// With SIZE_MAX as the limit, only a difference or the terminating zero ends the loop.
int CompareNoCase(const char* a, const char* b, int codePage) { return CompareNoCaseN(a, b, SIZE_MAX, codePage); }

bool EqualNoCase(std::string_view a, std::string_view b, int codePage) {
    // Lengths can decide at once, because capitalising maps byte to byte.
    if (a.size() != b.size())
        return false;
    const Table& t = TableOf(codePage);
    for (size_t k = 0; k < a.size(); ++k)
        if (t.upper[static_cast<unsigned char>(a[k])] != t.upper[static_cast<unsigned char>(b[k])])
            return false;
    return true;
}

// An empty or null prefix matches any text.
bool StartsWithNoCase(const char* text, const char* prefix, int codePage) {
    std::string_view t(text ? text : ""), p(prefix ? prefix : "");
    return t.size() >= p.size() && EqualNoCase(t.substr(0, p.size()), p, codePage);
}

std::string CodePageToUtf8(std::string_view text, int codePage) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        AppendUtf8(out, ToUnicode(static_cast<unsigned char>(c), codePage));
    return out;
}

std::string Utf8ToCodePage(std::string_view utf8, int codePage, char replacement, bool* ok) {
    std::string out;
    out.reserve(utf8.size());
    bool clean = true;
    for (size_t i = 0; i < utf8.size();) {
        // Each call moves i by at least one byte, so the loop ends on malformed input too. E2 82
        // 41 gives two replacements and then 41, while a valid character missing from the page
        // gives just one.
        int32_t u = DecodeUtf8(utf8, i);
        int b = u < 0 ? -1 : FromUnicode(static_cast<char32_t>(u), codePage);
        if (b < 0) {
            clean = false;
            out += replacement;
        } else {
            out += static_cast<char>(b);
        }
    }
    if (ok)
        *ok = clean;
    return out;
}

}  // namespace platform
