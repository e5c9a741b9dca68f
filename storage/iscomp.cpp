/*
 * Packs index keys into B-tree node images and walks the packed entries. An entry holds optional
 * lead and trail count bytes, the remaining key bytes, a duplicate number if the index has one,
 * and a 4-byte pointer whose top bit says that the next entry has the same key and stores only its
 * tail. Each key is rebuilt over its predecessor in the cursor's keyBuffer, so entries decode
 * forward only: stepping back or searching lower restarts at offset 2. Steps and searches leave
 * their position in index->top.
 */
#include "storage/iscomp.h"

#include <cstring>

#include "storage/isentry.h"
#include "storage/isidxio.h"
#include "storage/iskey.h"
#include "storage/isnode.h"

namespace {

uint8_t padByte(int flags) { return (flags & ikfTrailNul) ? 0x00 : 0x20; }
constexpr uint8_t repeatBit = 0x80;

// The counts and key bytes of the entry at offset p of a node image; false when they do not
// describe a key of the index or run past the used bytes.
struct Counts {
    int lead = 0;
    int trail = 0;
    int bytes = 0;  // key bytes stored
    int end = 0;    // offset past the entry
};

bool readCounts(const IsamIndex* index, const uint8_t* node, int used, int p, Counts* c) {
    const int flags = index->keyDesc.flags;
    const int keyLength = index->keyDesc.keyLength;
    int q = p;
    c->lead = 0;
    c->trail = 0;
    if (flags & ikfLeadCompress) {
        if (q >= used) return false;
        c->lead = static_cast<int8_t>(node[q++]);
    }
    if (flags & ikfTrailCompress) {
        if (q >= used) return false;
        c->trail = static_cast<int8_t>(node[q++]);
    }
    // Counts are read as signed bytes, so a stored value above 127 comes out negative and is
    // refused here.
    if (c->lead < 0 || c->trail < 0 || c->lead + c->trail > keyLength) return false;
    c->bytes = keyLength - c->lead - c->trail;
    c->end = q + c->bytes + index->dupWidth + 4;
    return c->end <= used;
}

// Leaves the first lead bytes of key untouched, so key must already hold the previous entry's key.
void placeKey(const IsamIndex* index, const uint8_t* node, int p, const Counts& c, uint8_t* key) {
    const int flags = index->keyDesc.flags;
    const int keyLength = index->keyDesc.keyLength;
    int q = p + ((flags & ikfLeadCompress) ? 1 : 0) + ((flags & ikfTrailCompress) ? 1 : 0);
    memcpy(key + c.lead, node + q, static_cast<size_t>(c.bytes));
    memset(key + keyLength - c.trail, padByte(flags), static_cast<size_t>(c.trail));
}

}  // namespace

// Returns 0 when key equals previous under duplicate compression; the repeat bit in the preceding
// pointer is not set here. Otherwise, with both other compressions, blank padding, key length 10,
// previous SMITH and key SMYTHE, lead is 2 and trail is 4: the output is 2, 4, YTHE and the result
// 6.
int icompress(uint8_t* out, const uint8_t* previous, const uint8_t* key, int flags,
              int keyLength) {
    if (previous && (flags & ikfDupCompress) &&
        memcmp(key, previous, static_cast<size_t>(keyLength)) == 0)
        return 0;
    int n = 0;
    int lead = 0;
    if (flags & ikfLeadCompress) {
        if (previous)
            while (lead < keyLength && lead < isMaxCount && key[lead] == previous[lead]) ++lead;
        out[n++] = static_cast<uint8_t>(lead);
    }
    int trail = 0;
    if (flags & ikfTrailCompress) {
        const uint8_t pad = padByte(flags);
        // Stopping at keyLength - lead keeps a pad byte already counted in lead from being counted
        // twice, which could make bytes negative.
        while (trail < keyLength - lead && trail < isMaxCount && key[keyLength - 1 - trail] == pad)
            ++trail;
        out[n++] = static_cast<uint8_t>(trail);
    }
    int bytes = keyLength - lead - trail;
    memcpy(out + n, key + lead, static_cast<size_t>(bytes));
    return n + bytes;
}

int iexpand(IsamFile* file, const IsamIndex* index, IsamCursor* cursor, int offset) {
    const uint8_t* node = cursor->buffer;
    const int used = cursor->used;
    icheck(file, offset >= 2 && offset < used, "ISCOMP", 59);
    const int tail = index->dupWidth + 4;
    // offset - 4 is the top byte of the preceding entry's pointer; the first entry has none. For a
    // repeat, keyBuffer already holds the right key.
    if (offset != 2 && (node[offset - 4] & repeatBit)) {
        icheck(file, offset + tail <= used, "ISCOMP", 60);
        return offset + tail;
    }
    Counts c;
    icheck(file, readCounts(index, node, used, offset, &c), "ISCOMP", 70);
    placeKey(index, node, offset, c, cursor->keyBuffer);
    return c.end;
}

// Returns the bytes walked, which run past to when it falls inside an entry. A null keyBuffer only
// measures; otherwise it must hold the key of the entry before from.
int iexpandrun(IsamFile* file, const IsamIndex* index, const uint8_t* node, int used,
               uint8_t* keyBuffer, int from, int to) {
    if (from == 0) from = 2;
    const int tail = index->dupWidth + 4;
    bool repeat = from > 5 && (node[from - 4] & repeatBit);
    int p = from;
    while (p < to && p < used) {
        if (repeat) {
            p += tail;
        } else {
            Counts c;
            icheck(file, readCounts(index, node, used, p, &c), "ISCOMP", 110);
            if (keyBuffer) placeKey(index, node, p, c, keyBuffer);
            p = c.end;
        }
        icheck(file, p <= used, "ISCOMP", 111);
        repeat = (node[p - 4] & repeatBit) != 0;
    }
    return p - from;
}

void icompset(const IsamIndex* index, IsamCursor* cursor, int start, int end) {
    cursor->current = start;
    cursor->next = end;
    // The mask drops the repeat bit, which describes the following entry and is no part of the
    // number.
    cursor->pointer = static_cast<uint32_t>(ldint4(cursor->buffer + end - 4)) & 0x7FFFFFFFu;
    cursor->dup = index->dupWidth
                      ? static_cast<uint32_t>(ldint4(cursor->buffer + end - 4 - index->dupWidth))
                      : 0;
    cursor->key = cursor->keyBuffer;
}

bool icompstep(IsamFile* file, IsamIndex* index, int how) {
    IsamCursor* c = index->top;
    const int used = c->used;
    if (used <= 2) return false;
    const int current = c->current;
    if (current) {
        if (how == isFirstEntry && current == 2) return true;
        if (how == isLastEntry && c->next == used) return true;
        if (how == isNextEntry && c->next == used) return false;
        if (how == isPreviousEntry && current == 2) return false;
    } else if (how == isPreviousEntry) {
        return false;
    }
    // Next and last can continue from the current entry because keyBuffer still holds its key;
    // first and previous must decode from the start.
    int p = (how == isNextEntry || how == isLastEntry) && current ? c->next : 2;
    for (;;) {
        int end = iexpand(file, index, c, p);
        // The previous entry is the one whose end reaches the current entry's offset.
        bool stop = how == isFirstEntry || how == isNextEntry ||
                    (how == isLastEntry && end >= used) ||
                    (how == isPreviousEntry && end >= current);
        if (stop) {
            icompset(index, c, p, end);
            return true;
        }
        p = end;
    }
}

namespace {

// Expands the entries from `from` until one satisfies `done` or the range ends at `to`; the
// entry reached becomes current. True when `done` held for it.
template <class Done>
bool scan(IsamFile* file, IsamIndex* index, int from, int to, Done&& done) {
    // Every entry tried becomes current, so a false result leaves the cursor on the last one
    // examined.
    IsamCursor* c = index->top;
    int p = from;
    for (;;) {
        int end = iexpand(file, index, c, p);
        icompset(index, c, p, end);
        if (done()) return true;
        if (end >= to || end >= c->used) return false;
        p = end;
    }
}

}  // namespace

bool icompfindge(IsamFile* file, IsamIndex* index, const uint8_t* key) {
    IsamCursor* c = index->top;
    if (c->used <= 2) return false;
    if (!c->current) icompset(index, c, 2, iexpand(file, index, c, 2));
    int r = ikeycmp(file, index, key, c->key);
    if (r > 0 && c->next == c->used) return false;
    if (r < 0 && c->current == 2) return true;
    auto notLess = [&] { return ikeycmp(file, index, key, c->key) <= 0; };
    // An equal key also restarts, since earlier entries may match: among 3, 5, 5, 9, seeking 5
    // from the second 5 lands on the first.
    if (r <= 0) return scan(file, index, 2, c->next, notLess);
    return scan(file, index, c->next, c->used, notLess);
}

bool icompfindgt(IsamFile* file, IsamIndex* index, const uint8_t* key) {
    IsamCursor* c = index->top;
    if (c->used <= 2) return false;
    auto greater = [&] { return ikeycmp(file, index, key, c->key) < 0; };
    if (!c->current) return scan(file, index, 2, c->used, greater);
    int r = ikeycmp(file, index, key, c->key);
    if (r >= 0 && c->next == c->used) return false;
    if (r < 0 && c->current == 2) return true;
    if (r < 0) return scan(file, index, 2, c->next, greater);
    // Equal entries are passed over: among 3, 5, 5, 9, seeking 5 from the first 5 stops on 9.
    return scan(file, index, c->next, c->used, greater);
}
