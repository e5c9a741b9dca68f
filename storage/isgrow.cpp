#include "storage/isgrow.h"

#include <cstring>
#include <vector>

#include "storage/iscomp.h"
#include "storage/isentry.h"
#include "storage/isfree.h"
#include "storage/isidxio.h"
#include "storage/iskey.h"
#include "storage/isnode.h"
#include "storage/ispath.h"

namespace {

constexpr uint32_t repeatBit = 0x80000000u;

int keyLengthOf(const IsamIndex* index) { return index->keyDesc.keyLength; }

void setUsed(IsamCursor* c, int used) {
    c->used = used;
    stint2(used, c->buffer);
    c->state = icsChanged;
    c->current = 0;
    c->next = 0;
}

void setLevel(IsamFile* file, IsamCursor* c, int level) {
    c->level = level;
    c->buffer[file->nodeSize - 2] = static_cast<uint8_t>(level);
}

// Compressed nodes are changed as a list of whole entries and encoded again: every entry is
// compressed against the one before it, the node's first against none, and a pointer carries
// bit 31 when the next entry repeats its key.
struct Entry {
    std::vector<uint8_t> key;
    uint32_t dup = 0;
    uint32_t pointer = 0;
    int start = 0;
    int end = 0;
};

std::vector<Entry> decodeNode(IsamFile* file, const IsamIndex* index, const IsamCursor* c) {
    const int k = keyLengthOf(index);
    const int d = index->dupWidth;
    std::vector<Entry> entries;
    std::vector<uint8_t> key(static_cast<size_t>(k) + 1);
    for (int p = 2; p < c->used;) {
        int walked = iexpandrun(file, index, c->buffer, c->used, key.data(), p, p + 1);
        icheck(file, walked > 0, "ISGROW", 40);
        Entry e;
        e.key.assign(key.begin(), key.begin() + k);
        e.start = p;
        e.end = p + walked;
        e.pointer = static_cast<uint32_t>(ldint4(c->buffer + e.end - 4)) & ~repeatBit;
        e.dup = d ? static_cast<uint32_t>(ldint4(c->buffer + e.end - 4 - d)) : 0;
        entries.push_back(std::move(e));
        p += walked;
    }
    return entries;
}

// Encodes entries from offset 2 of out; returns the used count.
int encodeNode(const IsamIndex* index, const std::vector<Entry>& entries, std::vector<uint8_t>& out) {
    const int k = keyLengthOf(index);
    const int d = index->dupWidth;
    const int flags = index->keyDesc.flags;
    out.assign(2 + entries.size() * static_cast<size_t>(index->entryLength) + 8, 0);
    int p = 2;
    int previousPointer = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        int a = icompress(out.data() + p, i ? entries[i - 1].key.data() : nullptr, e.key.data(),
                          flags, k);
        if (a == 0 && i > 0) out[static_cast<size_t>(previousPointer)] |= 0x80;
        p += a;
        if (d) stint4(static_cast<int32_t>(e.dup), out.data() + p);
        p += d;
        previousPointer = p;
        stint4(static_cast<int32_t>(e.pointer), out.data() + p);
        p += 4;
    }
    return p;
}

// Stores entries into the cursor's node when they fit.
bool storeNode(IsamFile* file, const IsamIndex* index, IsamCursor* c, const std::vector<Entry>& entries) {
    std::vector<uint8_t> bytes;
    int used = encodeNode(index, entries, bytes);
    if (used >= file->nodeSize - 4) return false;
    memcpy(c->buffer + 2, bytes.data() + 2, static_cast<size_t>(used - 2));
    setUsed(c, used);
    return true;
}

size_t entryAt(IsamFile* file, const std::vector<Entry>& entries, int offset, int used) {
    if (offset >= used) return entries.size();
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].start == offset) return i;
    iscorrupt(file, "ISGROW", 218);
}

Entry makeEntry(const IsamIndex* index, const uint8_t* key, uint32_t pointer, uint32_t dup) {
    Entry e;
    e.key.assign(key, key + keyLengthOf(index));
    e.pointer = pointer;
    e.dup = dup;
    return e;
}

// Puts an entry at position i of a compressed node; false when it does not fit.
bool putCompAt(IsamFile* file, IsamIndex* index, IsamCursor* c, std::vector<Entry> entries,
               size_t i, const uint8_t* key, uint32_t pointer, uint32_t dup) {
    // A branch's entry after the new one keeps bounding its child: it takes the new key when
    // its own is less.
    if (c->level != 0 && i < entries.size() &&
        ikeycmp(file, index, entries[i].key.data(), key) < 0)
        entries[i].key.assign(key, key + keyLengthOf(index));
    entries.insert(entries.begin() + static_cast<long>(i), makeEntry(index, key, pointer, dup));
    return storeNode(file, index, c, entries);
}

bool iputplain(IsamFile* file, IsamIndex* index, IsamCursor* c, int pos, const uint8_t* key,
               uint32_t pointer, uint32_t dup) {
    const int e = index->entryLength;
    const int k = keyLengthOf(index);
    const int d = index->dupWidth;
    icheck(file, pos >= 2 && pos <= c->used && (pos - 2) % e == 0, "ISGROW", 218);
    if (c->used + e >= file->nodeSize - 4) return false;
    uint8_t* at = c->buffer + pos;
    memmove(at + e, at, static_cast<size_t>(c->used - pos));
    memcpy(at, key, static_cast<size_t>(k));
    if (d) stint4(static_cast<int32_t>(dup), at + k);
    stint4(static_cast<int32_t>(pointer), at + e - 4);
    // The last entry of a branch takes every greater key: it must not fall below the new one.
    if (c->level != 0 && pos == c->used - e) {
        uint8_t* last = at + e;
        if (ikeycmp(file, index, last, key) < 0) {
            memcpy(last, key, static_cast<size_t>(k));
            if (d) stint4(static_cast<int32_t>(dup), last + k);
        }
    }
    setUsed(c, c->used + e);
    return true;
}

// Key and duplicate number of the entry before the cursor's current one; false at its start.
bool entryBefore(IsamFile* file, const IsamIndex* index, const IsamCursor* c, uint8_t* key,
                 uint32_t* dup) {
    if (c->current <= 2) return false;
    const int d = index->dupWidth;
    if (icompressed(index)) {
        iexpandrun(file, index, c->buffer, c->used, key, 2, c->current);
    } else {
        memcpy(key, c->buffer + c->current - index->entryLength,
               static_cast<size_t>(keyLengthOf(index)));
    }
    *dup = static_cast<uint32_t>(ldint4(c->buffer + c->current - 4 - d));
    return true;
}

// Duplicate number of a key entered at the start of a leaf: one more than the left
// neighbour's separator when that holds the same key. The neighbour may hang from any level
// above, so the path is climbed until an entry stands before the one it took.
uint32_t iparentdup(IsamFile* file, IsamIndex* index, const uint8_t* key) {
    uint8_t before[isMaxKeyLength + 1];
    uint32_t dup = 0;
    for (const IsamCursor* c = index->top->parent; c; c = c->parent) {
        if (!entryBefore(file, index, c, before, &dup)) continue;
        return memcmp(before, key, static_cast<size_t>(keyLengthOf(index))) == 0 ? dup + 1 : 0;
    }
    return 0;
}

// The duplicate number of a new leaf entry at pos.
uint32_t leafDup(IsamFile* file, IsamIndex* index, int pos, const uint8_t* key) {
    if (index->dupWidth == 0) return 0;
    if (pos == 2) return iparentdup(file, index, key);
    IsamCursor* c = index->top;
    uint8_t before[isMaxKeyLength + 1];
    uint32_t dup = 0;
    int saved = c->current;
    c->current = pos;
    entryBefore(file, index, c, before, &dup);
    c->current = saved;
    return memcmp(before, key, static_cast<size_t>(keyLengthOf(index))) == 0 ? dup + 1 : 0;
}

// Descends to the leaf where key goes: before the first entry greater than it, or after the
// leaf's last entry. Returns the offset.
int ifindslot(IsamFile* file, IsamIndex* index, const uint8_t* key) {
    while (ipop(file, index)) {
    }
    if (index->top->used <= 2) return 2;
    for (;;) {
        bool found = inodefindgt(file, index, key);
        if (index->top->level == 0) return found ? index->top->current : index->top->used;
        ipush(file, index, index->top->pointer);
    }
}

// Makes the top cursor the new root one level up, under the index's root number; the old root
// (its content and its partner) goes to the cache and gets a fresh node number.
IsamCursor* inewlevel(IsamFile* file, IsamIndex* index, IsamCursor* oldRoot) {
    isetroot(file, index, 0);
    IsamCursor* root = index->top;
    root->node = index->keyDesc.root;
    setLevel(file, root, oldRoot->level + 1);
    setUsed(root, 2);
    return root;
}

// Gives the node's entries before offset sp to a new partner node under a fresh number.
IsamCursor* isplitoff(IsamFile* file, IsamIndex* index, IsamCursor* c, int sp) {
    inewpartner(file, index);
    IsamCursor* partner = c->partner;
    partner->node = inewnum(file, ifkIndex);
    memcpy(partner->buffer + 2, c->buffer + 2, static_cast<size_t>(sp - 2));
    setLevel(file, partner, c->level);
    setUsed(partner, sp);
    return partner;
}

void iaddplain(IsamFile* file, IsamIndex* index, int pos, const uint8_t* key, uint32_t number,
               uint32_t dup) {
    const int e = index->entryLength;
    const int k = keyLengthOf(index);
    const int d = index->dupWidth;
    uint8_t separator[isMaxKeyLength];
    const uint8_t* entryKey = key;
    uint32_t pointer = number;
    IsamCursor* c = index->top;
    for (;;) {
        if (iputplain(file, index, c, pos, entryKey, pointer, dup)) return;
        const int used = c->used;
        const bool append = pos == used;
        const int sp = append ? used : 2 + (((used - 2) / e) / 2) * e;
        IsamCursor* partner = isplitoff(file, index, c, sp);
        memmove(c->buffer + 2, c->buffer + sp, static_cast<size_t>(used - sp));
        setUsed(c, used + 2 - sp);
        bool put;
        if (append)
            put = iputplain(file, index, c, 2, entryKey, pointer, dup);
        else if (pos <= sp)
            put = iputplain(file, index, partner, pos, entryKey, pointer, dup);
        else
            put = iputplain(file, index, c, pos - sp + 2, entryKey, pointer, dup);
        icheck(file, put, "ISGROW", 120);
        const uint8_t* last = partner->buffer + partner->used - e;
        memcpy(separator, last, static_cast<size_t>(k));
        dup = d ? static_cast<uint32_t>(ldint4(last + k)) : 0;
        entryKey = separator;
        pointer = partner->node;
        if (c->parent) {
            ipop(file, index);
            c = index->top;
            pos = c->current;
            continue;
        }
        IsamCursor* root = inewlevel(file, index, c);
        icheck(file, iputplain(file, index, root, 2, separator, partner->node, dup), "ISGROW", 121);
        c->node = inewnum(file, ifkIndex);
        pointer = c->node;
        c = root;
        pos = root->used;
    }
}

void iaddcomp(IsamFile* file, IsamIndex* index, int pos, const uint8_t* key, uint32_t number,
              uint32_t dup) {
    const int d = index->dupWidth;
    std::vector<uint8_t> separator(static_cast<size_t>(keyLengthOf(index)));
    const uint8_t* entryKey = key;
    uint32_t pointer = number;
    IsamCursor* c = index->top;
    for (;;) {
        std::vector<Entry> entries = decodeNode(file, index, c);
        icheck(file, pos >= 2 && pos <= c->used, "ISGROW", 218);
        size_t i = entryAt(file, entries, pos, c->used);
        if (putCompAt(file, index, c, entries, i, entryKey, pointer, dup)) return;
        const int used = c->used;
        const bool append = pos == used;
        size_t j = entries.size();
        if (!append) {
            // The first entry boundary at or after half the used bytes, leaving each side one.
            j = 0;
            while (j < entries.size() && entries[j].start < used / 2) ++j;
            if (j >= entries.size()) j = entries.size() - 1;
            if (j == 0) j = 1;
        }
        const int sp = j < entries.size() ? entries[j].start : used;
        std::vector<Entry> upper(entries.begin() + static_cast<long>(j), entries.end());
        std::vector<Entry> lower(entries.begin(), entries.begin() + static_cast<long>(j));
        IsamCursor* partner = isplitoff(file, index, c, sp);
        icheck(file, storeNode(file, index, c, upper), "ISGROW", 130);
        bool put;
        if (append)
            put = putCompAt(file, index, c, upper, 0, entryKey, pointer, dup);
        else if (i <= j)
            put = putCompAt(file, index, partner, lower, i, entryKey, pointer, dup);
        else
            put = putCompAt(file, index, c, upper, i - j, entryKey, pointer, dup);
        icheck(file, put, "ISGROW", 131);
        // The separator: the key before the split point, or the new key when it went to the
        // split point (the append included, where it lies above the partner's highest key).
        if (i == j)
            memcpy(separator.data(), entryKey, separator.size());
        else
            separator = lower.back().key;
        dup = d ? static_cast<uint32_t>(ldint4(partner->buffer + partner->used - 4 - d)) : 0;
        entryKey = separator.data();
        pointer = partner->node;
        if (c->parent) {
            ipop(file, index);
            c = index->top;
            pos = c->current;
            continue;
        }
        IsamCursor* root = inewlevel(file, index, c);
        c->node = inewnum(file, ifkIndex);
        icheck(file, putCompAt(file, index, root, {}, 0, separator.data(), c->node, dup),
               "ISGROW", 132);
        c = root;
        pos = 2;
    }
}

// Removes the top cursor's current entry; true when the node is left empty.
bool iremovecurrent(IsamFile* file, IsamIndex* index) {
    IsamCursor* c = index->top;
    icheck(file, c->current >= 2 && c->current < c->used, "ISGROW", 300);
    if (icompressed(index)) {
        std::vector<Entry> entries = decodeNode(file, index, c);
        size_t i = entryAt(file, entries, c->current, c->used);
        icheck(file, i < entries.size(), "ISGROW", 301);
        entries.erase(entries.begin() + static_cast<long>(i));
        icheck(file, storeNode(file, index, c, entries), "ISGROW", 302);
    } else {
        const int e = index->entryLength;
        uint8_t* at = c->buffer + c->current;
        memmove(at, at + e, static_cast<size_t>(c->used - c->current - e));
        setUsed(c, c->used - e);
    }
    return c->used == 2;
}

}  // namespace

uint32_t iaddkey(IsamFile* file, IsamIndex* index, const uint8_t* key, uint32_t number) {
    index->compareLength = keyLengthOf(index);
    if (!(index->keyDesc.flags & ikfDuplicates) && !iempty(index) &&
        ifindge(file, index, key) && ikeyequal(index, key))
        israise(file, iseDuplicate, 0);
    int pos = ifindslot(file, index, key);
    uint32_t dup = leafDup(file, index, pos, key);
    if (icompressed(index))
        iaddcomp(file, index, pos, key, number, dup);
    else
        iaddplain(file, index, pos, key, number, dup);
    return dup;
}

void idelkey(IsamFile* file, IsamIndex* index, const uint8_t* key, uint32_t number) {
    index->compareLength = keyLengthOf(index);
    if (iempty(index)) return;
    if (file->recordLength > 0) {
        const IsamCursor* top = index->top;
        bool at = top->level == 0 && top->current && top->pointer == number;
        if (!at) {
            bool found = ifindge(file, index, key) && ikeyequal(index, key);
            while (found && index->top->pointer != number)
                found = index->dupWidth && inext(file, index) && ikeyequal(index, key);
            if (!found) israise(file, iseNotFound, 0);
        }
    }
    while (iremovecurrent(file, index) && ipop(file, index)) {
    }
    IsamCursor* root = index->top;
    while (root->parent) root = root->parent;
    if (root->used == 2 && root->level != 0) {
        setLevel(file, root, 0);
        root->state = icsChanged;
    }
}

void iwalktree(IsamFile* file, IsamIndex* index, const std::function<void(uint32_t)>& fn) {
    std::vector<uint8_t> buffer(static_cast<size_t>(file->nodeSize));
    IsamCursor probe;
    probe.buffer = buffer.data();
    std::vector<uint8_t> keyBuffer(static_cast<size_t>(keyLengthOf(index)) + 1);
    probe.keyBuffer = keyBuffer.data();
    std::vector<uint32_t> pending = {index->keyDesc.root};
    uint32_t visited = 0;
    while (!pending.empty()) {
        uint32_t node = pending.back();
        pending.pop_back();
        icheck(file, ++visited < file->indexFree.last, "ISGROW", 400);
        ichecknodenum(file, node, "ISGROW", 401);
        ireadnode(file, buffer.data(), node);
        icursorload(file, index, &probe);
        if (probe.level > 0) {
            for (int p = 2; p < probe.used;) {
                int walked = icompressed(index)
                                 ? iexpandrun(file, index, buffer.data(), probe.used, nullptr, p, p + 1)
                                 : index->entryLength;
                p += walked;
                pending.push_back(static_cast<uint32_t>(ldint4(buffer.data() + p - 4)) & ~repeatBit);
            }
        }
        fn(node);
    }
}
