/*
 * Cuts texts into pieces and converts between texts and numbers. Split and SplitString share
 * SplitAt and start with a cleared list, while SplitFields and SplitBracketFields add to what is
 * there. FindField locates a field, GetField copies it into a static buffer, and
 * SplitBracketFields turns each such result into a heap copy before asking for the next. Pieces
 * come from CopyText, so FreeTexts can release them.
 */
#include "core/StringHelpers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Fields picked out of a text are at most this long (the catalogue's and ids' field size, 128
// bytes with the NUL).
constexpr size_t kFieldLimit = 127;

const char* TextOrEmpty(const char* text) { return text ? text : ""; }

// Splits at every occurrence of separator (of separatorLength >= 1 characters) as Split says.
int32_t SplitAt(TArray<char*>& list, const char* text, const char* separator, size_t separatorLength) {
    list.Clear();
    text = TextOrEmpty(text);
    const char* start = text;
    // An empty separator would match at the same place forever, so it counts as not found and the
    // whole text becomes one piece.
    while (const char* found = separatorLength ? std::strstr(start, separator) : nullptr) {
        list.Append(CopyText(start, size_t(found - start)));
        start = found + separatorLength;
    }
    // "a,,b," gives "a", "" and "b": the empty end after the last separator adds nothing.
    if (*start)
        list.Append(CopyText(start));
    return int32_t(list.count);
}

}  // namespace

char* CopyText(const char* text, size_t limit) {
    text = TextOrEmpty(text);
    // Looks at no more than limit characters, so a piece inside a longer text needs no NUL of its
    // own.
    size_t length = strnlen(text, limit);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy) {
        std::memcpy(copy, text, length);
        copy[length] = '\0';
    }
    return copy;
}

char* CopyText(const char* text) { return CopyText(text, SIZE_MAX); }

// Every entry must come from malloc or be null; a list holding static texts must not be passed
// here.
void FreeTexts(TArray<char*>& list) {
    for (uint32_t p = 0; p < list.count; ++p)
        std::free(list.data[p]);
    list.Clear();
}

int32_t Split(TArray<char*>& list, const char* text, char separator) {
    const char sep[2] = {separator, '\0'};
    return SplitAt(list, text, sep, separator ? 1 : 0);
}

int32_t SplitString(TArray<char*>& list, const char* text, const char* separator) {
    separator = TextOrEmpty(separator);
    return SplitAt(list, text, separator, std::strlen(separator));
}

int32_t SplitFields(TArray<char*>& list, const char* text, char separator) {
    const char* start = TextOrEmpty(text);
    for (;;) {
        const char* end = start;
        while (*end && *end != separator)
            ++end;
        // Empty fields are dropped, so "a,,b" gives two pieces where Split gives three.
        if (end > start)
            list.Append(CopyText(start, std::min(size_t(end - start), kFieldLimit)));
        if (!*end)
            break;
        start = end + 1;
    }
    return int32_t(list.count);
}

int32_t FindField(const char* text, int32_t n, char separator) {
    text = TextOrEmpty(text);
    const char* p = text;
    for (int32_t k = 0; k < n; ++k) {
        // strchr would find the terminating NUL for a NUL separator and the step after it would
        // leave the text, so that case ends as not found. In "a;b;c" with ';', n = 2 gives 4 and n
        // = 3 gives -1.
        p = separator ? std::strchr(p, separator) : nullptr;
        if (!p)
            return -1;
        ++p;
    }
    return int32_t(p - text);
}

const char* GetField(const char* text, int32_t n, char separator, char stop) {
    static char field[kFieldLimit + 1];
    // Clears the previous result before text is read, so text must not point into an earlier
    // result.
    field[0] = '\0';
    text = TextOrEmpty(text);
    int32_t offset = FindField(text, n, separator);
    if (offset < 0)
        return field;
    const char* start = text + offset;
    size_t length = 0;
    while (length < kFieldLimit && start[length] && start[length] != stop)
        ++length;
    std::memcpy(field, start, length);
    field[length] = '\0';
    return field;
}

int32_t SplitBracketFields(TArray<char*>& list, const char* text, char separator) {
    // Field 0 is whatever precedes the first separator, so counting starts at 1: "[12][abc]" with
    // '[' gives "12" and "abc".
    for (int32_t k = 1;; ++k) {
        const char* field = GetField(text, k, separator, ']');
        if (!*field)
            break;
        list.Append(CopyText(field));
    }
    return int32_t(list.count);
}

uint32_t TextChecksum(const char* text, uint32_t modulus) {
    if (modulus == 0)
        return 0;
    uint32_t c = 0;
    // Bytes above 127 count as 128 to 255. "AB" with modulus 1000 goes from 65 to 65 * 64 + 66 =
    // 4226, which leaves 226.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(TextOrEmpty(text)); *p; ++p)
        c = (c * 64u + *p) % modulus;
    return c;
}

uint32_t Power(uint32_t base, uint32_t exponent) {
    uint32_t result = 1;
    // Squares base once per exponent bit and multiplies in the set ones: 3 to the power 5 takes 3
    // and 81, giving 243.
    while (exponent) {
        if (exponent & 1)
            result *= base;
        base *= base;
        exponent >>= 1;
    }
    return result;
}

uint32_t HexToLong(const char* text, int32_t length) {
    const char* p = TextOrEmpty(text);
    int64_t n = length ? length : int64_t(std::strlen(p));
    if (std::strlen(p) > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        n -= 2;
    }
    uint32_t value = 0;
    for (; *p && n > 0; ++p) {
        uint32_t d;
        if (*p >= '0' && *p <= '9')
            d = uint32_t(*p - '0');
        else if (*p >= 'A' && *p <= 'F')
            d = uint32_t(*p - 'A' + 10);
        else if (*p >= 'a' && *p <= 'f')
            d = uint32_t(*p - 'a' + 10);
        else
            return 0;
        --n;
        // "1F" with length 0 gives 16 + 15 = 31, but with length 4 it gives 4096 + 3840 = 7936.
        // Digits weighted 16 to the power 8 or more wrap to nothing.
        value += d * Power(16, uint32_t(n));
    }
    return value;
}

char* ReverseString(char* text) {
    static char empty[1];
    if (!text) {
        // Emptied on each call, since an earlier caller may have written to the shared buffer.
        empty[0] = '\0';
        return empty;
    }
    // j stays one past the right-hand character, so an empty text never makes an index below 0.
    for (size_t i = 0, j = std::strlen(text); i + 1 < j; ++i, --j)
        std::swap(text[i], text[j - 1]);
    return text;
}
