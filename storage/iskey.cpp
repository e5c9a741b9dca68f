/*
 * Turns the fields of a record into one flat index key, writes such a key back into a record, and
 * orders or tests keys. A key is the parts of the description laid end to end without separators,
 * so each function walks the parts in order and advances by part.length. isetlengths derives the
 * lengths from the description; ikeycmp and ikeyequal rely on the compareLength it stores. Nothing
 * here reads or writes the file itself.
 */
#include "storage/iskey.h"

#include <bit>
#include <cstring>

#include "storage/isentry.h"

// Parts of types 3 to 6 hold numbers as the record stores them, in this machine's order.
static_assert(std::endian::native == std::endian::little, "key types 3 to 6 are little-endian");

// Flag bits are masked off first, so a descending part has the size of its plain type. Strings and
// unlisted types count as single bytes.
int ikeytypesize(int type) {
    switch (type & iktTypeMask) {
    case iktInt2:
    case iktNative2: return 2;
    case iktInt4:
    case iktFloat:
    case iktNative4: return 4;
    case iktDouble: return 8;
    default: return 1;
    }
}

void imakekey(const IsamIndex* index, uint8_t* key, const uint8_t* record) {
    const IsamKeyDesc& desc = index->keyDesc;
    for (int i = 0; i < desc.nparts; ++i) {
        const IsamKeyDesc::Part& part = desc.parts[i];
        const uint8_t* from = record + part.start;
        if ((part.type & iktTypeMask) == iktString) {
            // Bytes after a string's terminator are zeroed, so leftovers in the record can't make
            // equal strings differ: "ab", 0, "xy" in a 5-byte part becomes "ab" and three zeros.
            memset(key, 0, static_cast<size_t>(part.length));
            for (int j = 0; j < part.length && from[j]; ++j) key[j] = from[j];
        } else {
            memcpy(key, from, static_cast<size_t>(part.length));
        }
        key += part.length;
    }
}

void iputkey(const IsamIndex* index, uint8_t* record, const uint8_t* key) {
    if (!key) key = index->currentKey;
    const IsamKeyDesc& desc = index->keyDesc;
    for (int i = 0; i < desc.nparts; ++i) {
        const IsamKeyDesc::Part& part = desc.parts[i];
        memcpy(record + part.start, key, static_cast<size_t>(part.length));
        key += part.length;
    }
}

namespace {

// memcpy is used because a part may start at an unaligned address. It reads sizeof(T) bytes
// whatever the part's length.
template <class T> int compareValues(const uint8_t* a, const uint8_t* b) {
    T x, y;
    memcpy(&x, a, sizeof x);
    memcpy(&y, b, sizeof y);
    return x > y ? 1 : -1;
}

// The index of the first byte where two keys differ, or length: eight and four bytes at a
// time, since most comparisons of a search run through equal leading bytes.
int firstDifference(const uint8_t* a, const uint8_t* b, int length) {
    int n = 0;
    for (; n + 8 <= length; n += 8) {
        uint64_t x, y;
        memcpy(&x, a + n, sizeof x);
        memcpy(&y, b + n, sizeof y);
        // On a little-endian machine the lowest set bit of the XOR lies in the first differing
        // byte: 0x120000 has 17 trailing zeros, and 17 / 8 gives byte 2.
        if (x != y) return n + std::countr_zero(x ^ y) / 8;
    }
    if (n + 4 <= length) {
        uint32_t x, y;
        memcpy(&x, a + n, sizeof x);
        memcpy(&y, b + n, sizeof y);
        if (x != y) return n + std::countr_zero(x ^ y) / 8;
        n += 4;
    }
    while (n < length && a[n] == b[n]) ++n;
    return n;
}

}  // namespace

int ikeycmp(IsamFile* file, const IsamIndex* index, const uint8_t* a, const uint8_t* b) {
    const int length = index->compareLength;
    const int n = firstDifference(a, b, length);
    if (n == length) return 0;
    const IsamKeyDesc& desc = index->keyDesc;
    int offset = 0;
    for (int i = 0; i < desc.nparts; ++i) {
        const IsamKeyDesc::Part& part = desc.parts[i];
        // Skips parts that end before the difference; only the part containing byte n decides the
        // order.
        if (n < offset || n >= offset + part.length) {
            offset += part.length;
            continue;
        }
        int result;
        switch (part.type & iktTypeMask) {
        case iktInt2:
        case iktInt4:
            // These integers are compared high byte first, and only that byte carries the sign: FF
            // FE against 00 01 gives -1 - 0, so the negative value sorts first.
            result = n == offset ? static_cast<int8_t>(a[n]) - static_cast<int8_t>(b[n])
                                 : a[n] - b[n];
            break;
        case iktDouble: result = compareValues<double>(a + offset, b + offset); break;
        case iktFloat: result = compareValues<float>(a + offset, b + offset); break;
        case iktNative2: result = compareValues<int16_t>(a + offset, b + offset); break;
        case iktNative4: result = compareValues<int32_t>(a + offset, b + offset); break;
        default: result = a[n] - b[n]; break;
        }
        return (part.type & iktDescending) ? -result : result;
    }
    // Reached only if the difference lies beyond the last part, so compareLength and the parts
    // disagree.
    iscorrupt(file, "ISKEY", 106);
}

bool ikeyequal(const IsamIndex* index, const uint8_t* a, const uint8_t* b) {
    if (!b) b = index->top->key;
    return memcmp(a, b, static_cast<size_t>(index->compareLength)) == 0;
}

bool ikeynull(const IsamIndex* index, const uint8_t* key) {
    const IsamKeyDesc& desc = index->keyDesc;
    if (!(desc.flags & ikfNullSuppress)) return false;
    for (int i = 0; i < desc.nparts; ++i) {
        const IsamKeyDesc::Part& part = desc.parts[i];
        // The high byte of the type is the part's null byte: type 0x2000 gives 0x20. One differing
        // byte in any part makes the key non-null.
        int8_t null = static_cast<int8_t>(static_cast<uint16_t>(part.type) >> 8);
        for (int j = 0; j < part.length; ++j)
            if (static_cast<int8_t>(key[j]) != null) return false;
        key += part.length;
    }
    return true;
}

void isetlengths(const IsamFile* file, IsamIndex* index) {
    const IsamKeyDesc& desc = index->keyDesc;
    int keyLength = 0;
    for (int i = 0; i < desc.nparts; ++i) keyLength += desc.parts[i].length;
    index->keyDesc.keyLength = static_cast<int16_t>(keyLength);
    index->dupWidth = (desc.flags & ikfDuplicates) ? file->dupWidth : 0;
    // A 10-byte key with both compressions and a duplicate width of 2 takes 10 + 1 + 1 + 2 + 4 =
    // 18 bytes.
    index->entryLength = keyLength + ((desc.flags & ikfLeadCompress) ? 1 : 0) +
                         ((desc.flags & ikfTrailCompress) ? 1 : 0) + index->dupWidth + 4;
    index->compareLength = keyLength;
}
