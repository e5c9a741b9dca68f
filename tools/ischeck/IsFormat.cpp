/*
 * Turns the raw bytes of dictionary entries, records and B-tree nodes into plain values, and
 * orders and prints key values. DecodeDictEntry rejects only bytes that cannot be split into
 * parts; KeyProblem then judges the numbers, and MakeKey, IsNullKey and DecodeTreeNode need a
 * description that passed it, because they use part lengths unchecked. DecodeTreeNode expands
 * compressed entries to full keys, so they can be compared with the keys MakeKey builds.
 * Unreadable input comes back as text in a problem string, and no state is kept between calls.
 */
#include "tools/ischeck/IsFormat.h"

#include <cstdio>
#include <cstring>

namespace ischeck {

uint32_t LoadBig2(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }

int32_t LoadBig4(const uint8_t* p)
{
    // Each byte is widened to unsigned first, so a leading byte of 0x80 or more is not shifted
    // into the sign of an int.
    return int32_t((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]);
}

namespace {

uint32_t LoadBigU4(const uint8_t* p) { return uint32_t(LoadBig4(p)); }

uint64_t LoadLittle(const uint8_t* p, int width)
{
    uint64_t v = 0;
    // Going from the last byte down makes it the most significant: bytes 34 12 with width 2 give
    // 0x1234 whatever the host's byte order.
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// Numeric order of the first value of a part of type 3 to 6; equal values and unordered ones
// give -1, as the engine's comparison does.
int CompareNumbers(int type, const uint8_t* a, const uint8_t* b)
{
    bool greater = false;
    switch (type) {
    case 3: {
        uint64_t x = LoadLittle(a, 8), y = LoadLittle(b, 8);
        double u, v;
        // Copying the assembled bits avoids reading a double through a pointer that may be
        // unaligned.
        std::memcpy(&u, &x, 8);
        std::memcpy(&v, &y, 8);
        greater = u > v;
        break;
    }
    case 4: {
        uint32_t x = uint32_t(LoadLittle(a, 4)), y = uint32_t(LoadLittle(b, 4));
        float u, v;
        std::memcpy(&u, &x, 4);
        std::memcpy(&v, &y, 4);
        greater = u > v;
        break;
    }
    case 5:
        greater = int16_t(LoadLittle(a, 2)) > int16_t(LoadLittle(b, 2));
        break;
    case 6:
        greater = int32_t(LoadLittle(a, 4)) > int32_t(LoadLittle(b, 4));
        break;
    }
    return greater ? 1 : -1;
}

}  // namespace

int KeyInfo::keyLength() const
{
    int k = 0;
    for (const KeyPart& p : parts)
        k += p.length;
    return k;
}

int KeyInfo::entryLength(int fileWidth) const
{
    // One count byte each for leading and trailing compression, then the duplicate number and a
    // 4-byte pointer: a 10-byte key with both counts and a duplicate width of 4 takes at most 10 +
    // 1 + 1 + 4 + 4 = 20.
    return keyLength() + ((flags & 4) ? 1 : 0) + ((flags & 8) ? 1 : 0) + dupWidth(fileWidth) + 4;
}

int TypeWidth(int typeNumber)
{
    static const int widths[8] = {1, 2, 4, 8, 4, 2, 4, 1};
    return typeNumber >= 0 && typeNumber < 8 ? widths[typeNumber] : 0;
}

std::string KeyProblem(const KeyInfo& key, int recordLength)
{
    // A description without parts passes; its key length is 0.
    if (key.parts.empty())
        return "";
    if (key.parts.size() > 8)
        return std::to_string(key.parts.size()) + " parts (at most 8)";
    if (key.flags >= 64)
        return "flags " + std::to_string(key.flags) + " (below 64)";
    int total = 0;
    for (size_t i = 0; i < key.parts.size(); ++i) {
        const KeyPart& p = key.parts[i];
        std::string name = "part " + std::to_string(i) + ": ";
        int width = TypeWidth(p.type & 0x3F);
        // Must come before the length test below, which would otherwise divide by zero for an
        // unknown type.
        if (width == 0)
            return name + "type " + std::to_string(p.type & 0x3F) + " (0..7)";
        if (p.start < 0 || p.length < 0)
            return name + "start " + std::to_string(p.start) + " length " + std::to_string(p.length);
        if (p.length % width != 0)
            return name + "length " + std::to_string(p.length) + " not a multiple of " + std::to_string(width);
        if (recordLength > 0 && p.start + p.length > recordLength)
            return name + "ends at " + std::to_string(p.start + p.length) + ", beyond the record length " +
                   std::to_string(recordLength);
        total += p.length;
    }
    if (total > 256)
        return "key length " + std::to_string(total) + " (at most 256)";
    return "";
}

// An entry is a 2-byte length that counts itself, a 4-byte root, a flag byte and then the parts.
// On a problem the key may be partly filled, so the caller has to look at the problem first.
DictEntry DecodeDictEntry(const uint8_t* p, int available)
{
    DictEntry e;
    if (available < 7) {
        e.problem = "entry cut short: " + std::to_string(available) + " bytes left";
        return e;
    }
    e.length = int(LoadBig2(p));
    // Once this holds, the reads below stay within the available bytes.
    if (e.length < 7 || e.length > available) {
        e.problem = "entry length " + std::to_string(e.length) + " (7.." + std::to_string(available) + ")";
        return e;
    }
    e.key.root = LoadBigU4(p + 2);
    // The byte stores the flags shifted right by one, so 0x06 becomes 12, leading and trailing
    // compression. Bit 0, duplicates, is missing here and comes from the first part below.
    e.key.flags = unsigned(p[6]) * 2;
    // Null-key indexes use 6-byte parts, whose 2-byte type has room for the null byte. With 5-byte
    // parts an entry length of 17 means (17 - 7) / 5 = 2 parts.
    int width = (e.key.flags & 32) ? 6 : 5;
    if ((e.length - 7) % width != 0) {
        e.problem = "entry length " + std::to_string(e.length) + " is not 7 + " + std::to_string(width) + " x parts";
        return e;
    }
    int count = (e.length - 7) / width;
    for (int i = 0; i < count; ++i) {
        const uint8_t* q = p + 7 + i * width;
        uint32_t length = LoadBig2(q);
        // The top bit of the first length marks duplicates: 0x8004 means a length of 4 with
        // duplicates allowed.
        if (i == 0 && (length & 0x8000)) {
            e.key.flags |= 1;
            length &= 0x7FFF;
        }
        KeyPart part;
        // In a later part the top bit is not stripped, so the length turns negative here and
        // KeyProblem rejects it.
        part.length = int16_t(uint16_t(length));
        part.start = int16_t(uint16_t(LoadBig2(q + 2)));
        part.type = width == 6 ? int(LoadBig2(q + 4)) : q[4];
        e.key.parts.push_back(part);
    }
    return e;
}

std::string MakeKey(const KeyInfo& key, const uint8_t* record)
{
    std::string out;
    for (const KeyPart& p : key.parts) {
        size_t at = out.size();
        // The part is zero-filled first, so a string part holding AB, NUL, xy becomes AB and three
        // NULs; leftovers behind the NUL never reach the key.
        out.append(size_t(p.length), '\0');
        const uint8_t* from = record + p.start;
        if ((p.type & 0x3F) == 7) {
            for (int i = 0; i < p.length && from[i] != 0; ++i)
                out[at + i] = char(from[i]);
        } else {
            std::memcpy(&out[at], from, size_t(p.length));
        }
    }
    return out;
}

bool IsNullKey(const KeyInfo& key, const uint8_t* keyValue)
{
    if (!(key.flags & 32))
        return false;
    int o = 0;
    for (const KeyPart& p : key.parts) {
        uint8_t nullByte = uint8_t((p.type >> 8) & 0xFF);
        for (int i = 0; i < p.length; ++i)
            if (keyValue[o + i] != nullByte)
                return false;
        o += p.length;
    }
    return true;
}

// The first differing byte selects the part whose rule decides. Number parts are read whole from
// their start, so both buffers must hold the complete number even if length ends inside it.
int CompareKeys(const KeyInfo& key, const uint8_t* a, const uint8_t* b, int length)
{
    int n = 0;
    while (n < length && a[n] == b[n])
        ++n;
    if (n == length)
        return 0;
    int o = 0;
    for (const KeyPart& p : key.parts) {
        if (n >= o && n < o + p.length) {
            int type = p.type & 0x3F;
            int r;
            // Only the leading byte carries the sign: FF FE against 00 01 gives -1 - 0, so the
            // negative value sorts first.
            if (type == 1 || type == 2)
                r = n == o ? int(int8_t(a[n])) - int(int8_t(b[n])) : int(a[n]) - int(b[n]);
            else if (type >= 3 && type <= 6)
                r = CompareNumbers(type, a + o, b + o);
            else
                r = int(a[n]) - int(b[n]);
            return (p.type & 0x80) ? -r : r;
        }
        o += p.length;
    }
    // Bytes behind the last part belong to no rule and compare as unsigned.
    return int(a[n]) - int(b[n]);
}

DecodedNode DecodeTreeNode(const KeyInfo& key, int fileDupWidth, const uint8_t* node, int nodeSize)
{
    DecodedNode d;
    d.used = int(LoadBig2(node));
    d.level = int8_t(node[nodeSize - 2]);
    // The used count includes its own two bytes, so 2 means no entries. The upper limit keeps
    // entries out of the last five bytes of the node, where the level byte lies.
    if (d.used < 2 || d.used > nodeSize - 5) {
        d.problem = "used count " + std::to_string(d.used) + " outside 2.." + std::to_string(nodeSize - 5);
        return d;
    }
    const int K = key.keyLength();
    const int D = key.dupWidth(fileDupWidth);
    if (!key.compressed()) {
        // Plain entries all have one size: a 10-byte key with a 4-byte duplicate number gives 18,
        // and a used count of 38 means two entries.
        const int E = K + D + 4;
        if ((d.used - 2) % E != 0) {
            d.problem = "used count " + std::to_string(d.used) + " is not 2 + " + std::to_string(E) + " x entries";
            return d;
        }
        for (int at = 2; at < d.used; at += E) {
            NodeEntry e;
            e.offset = at;
            e.end = at + E;
            e.key.assign(reinterpret_cast<const char*>(node + at), size_t(K));
            e.dup = D == 4 ? LoadBigU4(node + at + K) : 0;
            uint32_t ptr = LoadBigU4(node + at + K + D);
            // Bit 31 is split off even though plain entries never repeat, so a caller can report
            // it and still use the pointer.
            e.nextRepeats = (ptr & 0x80000000u) != 0;
            e.pointer = ptr & 0x7FFFFFFFu;
            d.entries.push_back(std::move(e));
        }
        return d;
    }
    // Compressed entries can be read only in order from the front, since each may borrow from the
    // key before it. Entries read before a problem stay in the result.
    std::string previous(size_t(K), '\0');
    bool repeatNext = false;
    int at = 2;
    while (at < d.used) {
        NodeEntry e;
        e.offset = at;
        // Bit 31 of the previous pointer announced this entry: it has no counts or key bytes, just
        // a duplicate number, if any, and a pointer.
        if (at != 2 && repeatNext) {
            if (!(key.flags & 2)) {
                d.problem = "repeat entry at " + std::to_string(at) + " in an index without duplicate compression";
                d.countProblem = true;
                return d;
            }
            e.repeat = true;
            e.key = previous;
        } else {
            int lead = 0, trail = 0;
            int counts = ((key.flags & 4) ? 1 : 0) + ((key.flags & 8) ? 1 : 0);
            if (at + counts > d.used) {
                d.problem = "entry at " + std::to_string(e.offset) + " runs past the used count";
                return d;
            }
            if (key.flags & 4)
                lead = int8_t(node[at++]);
            if (key.flags & 8)
                trail = int8_t(node[at++]);
            // Counts are signed bytes, so a stored value above 127 is negative and fails here.
            if (lead < 0 || trail < 0 || lead + trail > K) {
                d.problem = "entry at " + std::to_string(e.offset) + ": lead " + std::to_string(lead) + " trail " +
                            std::to_string(trail) + " for a key of " + std::to_string(K);
                d.countProblem = true;
                return d;
            }
            // No key precedes the first entry, so there is nothing to borrow from.
            if (e.offset == 2 && lead != 0) {
                d.problem = "first entry has a lead count of " + std::to_string(lead);
                d.countProblem = true;
                return d;
            }
            int bytes = K - lead - trail;
            if (at + bytes > d.used) {
                d.problem = "entry at " + std::to_string(e.offset) + " runs past the used count";
                return d;
            }
            e.lead = lead;
            e.trail = trail;
            // With 8-byte keys and space padding, SMITH followed by lead 4, trail 3 and the single
            // byte Y gives SMITY: four bytes kept, one stored, three padded.
            e.key = previous;
            std::memcpy(&e.key[size_t(lead)], node + at, size_t(bytes));
            for (int i = K - trail; i < K; ++i)
                e.key[size_t(i)] = char(key.padByte());
            at += bytes;
        }
        if (at + D + 4 > d.used) {
            d.problem = "entry at " + std::to_string(e.offset) + " runs past the used count";
            return d;
        }
        e.dup = D == 4 ? LoadBigU4(node + at) : 0;
        uint32_t ptr = LoadBigU4(node + at + D);
        at += D + 4;
        e.end = at;
        e.nextRepeats = (ptr & 0x80000000u) != 0;
        e.pointer = ptr & 0x7FFFFFFFu;
        repeatNext = e.nextRepeats;
        previous = e.key;
        d.entries.push_back(std::move(e));
    }
    if (at != d.used) {
        d.problem = "entries end at " + std::to_string(at) + ", not at the used count " + std::to_string(d.used);
        d.entries.clear();
    }
    return d;
}

std::string ShowKey(const std::string& key)
{
    std::string out;
    // NULs inside or at the end do not prevent text form, but a leading NUL does. The whole key is
    // tested, although at most 24 bytes are shown.
    bool printable = !key.empty() && key[0] != 0;
    for (char c : key)
        if ((unsigned char)c != 0 && ((unsigned char)c < 0x20 || (unsigned char)c > 0x7E))
            printable = false;
    size_t shown = key.size() < 24 ? key.size() : 24;
    if (printable) {
        out += '"';
        for (size_t i = 0; i < shown; ++i)
            out += key[i] == 0 ? '.' : key[i];
        out += '"';
    } else {
        char buf[4];
        for (size_t i = 0; i < shown; ++i) {
            std::snprintf(buf, sizeof buf, "%02X", (unsigned char)key[i]);
            out += buf;
        }
    }
    if (shown < key.size())
        out += "...";
    return out;
}

}  // namespace ischeck
