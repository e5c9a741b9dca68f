/*
 * Manages cursors, each an in-memory copy of one index node plus the place it stands on, and finds
 * or steps to entries inside that node. A cursor is made by inewcursor, its buffer is filled
 * elsewhere, and icursorload must then run before a search or step, since these rely on the used
 * count it checks. The inode functions pick the compressed or the plain routine by index; the
 * plain ones work on index->top and leave the chosen entry's key, pointer and duplicate number in
 * the cursor.
 */
#include "storage/isnode.h"

#include "storage/iscomp.h"
#include "storage/isentry.h"
#include "storage/isidxio.h"
#include "storage/iskey.h"
#include "storage/ismemory.h"

IsamCursor* inewcursor(IsamFile* file, const IsamIndex* index) {
    IsamCursor* cursor = iszallocof<IsamCursor>(1);
    *cursor = IsamCursor{};
    try {
        cursor->buffer = iszallocof<uint8_t>(static_cast<size_t>(file->nodeSize));
        if (icompressed(index)) {
            cursor->keyBuffer =
                iszallocof<uint8_t>(static_cast<size_t>(index->keyDesc.keyLength) + 1);
        }
    } catch (...) {
        // isfree accepts null, so this works whichever allocation failed; only the cursor itself
        // is sure to exist here.
        isfree(cursor->buffer);
        isfree(cursor);
        throw;
    }
    return cursor;
}

void ifreecursor(IsamFile* file, IsamCursor* cursor) {
    icheck(file, cursor && !cursor->partner, "ISNODE", 66);
    // Read before the cursor is freed, since the test below still needs it.
    bool changed = cursor->state == icsChanged;
    isfree(cursor->keyBuffer);
    isfree(cursor->buffer);
    isfree(cursor);
    // A changed node freed unwritten would lose its change: the operation must fail.
    if (changed && file && file->opClass) iscorrupt(file, "ISNODE", 68);
}

void icursorload(IsamFile* file, const IsamIndex* index, IsamCursor* cursor) {
    const uint8_t* node = cursor->buffer;
    const int size = file->nodeSize;
    // The first two bytes hold the used count, which includes themselves, so 2 means no entries;
    // the level is in the second last byte, 0 for a leaf.
    cursor->used = static_cast<int32_t>(ldint2(node));
    cursor->level = static_cast<int8_t>(node[size - 2]);
    cursor->current = 0;
    cursor->next = 0;
    // Everything later code relies on is checked here, so that a damaged node can only fail
    // the call: used bytes within the node, a level that descends, whole entries.
    icheck(file, cursor->used >= 2 && cursor->used <= size - 5, "ISNODE", 90);
    icheck(file, cursor->level >= 0, "ISNODE", 91);
    if (icompressed(index)) {
        int walked = iexpandrun(file, index, node, cursor->used, nullptr, 2, cursor->used);
        icheck(file, 2 + walked == cursor->used, "ISNODE", 92);
    } else {
        icheck(file, (cursor->used - 2) % index->entryLength == 0, "ISNODE", 93);
    }
}

void iplainset(const IsamIndex* index, IsamCursor* cursor, int offset) {
    const int e = index->entryLength;
    cursor->current = offset;
    cursor->key = cursor->buffer + offset;
    // The pointer fills the last four bytes of an entry and its top bit is masked off; the
    // duplicate number lies dupWidth bytes before it. With entryLength 12, dupWidth 4 and offset
    // 14, the pointer is at 22 and the duplicate number at 18.
    cursor->pointer = static_cast<uint32_t>(ldint4(cursor->buffer + offset + e - 4)) & 0x7FFFFFFFu;
    cursor->dup = index->dupWidth ? static_cast<uint32_t>(ldint4(cursor->buffer + offset + e - 4 -
                                                                 index->dupWidth))
                                  : 0;
}

bool iplainstep(IsamFile*, IsamIndex* index, int how) {
    IsamCursor* c = index->top;
    const int e = index->entryLength;
    int offset;
    // A current of 0 means no entry is chosen, as entries start at 2: next then takes the first
    // and previous fails. With entryLength 10 and used 32 the entries are at 2, 12 and 22; next
    // from 22 gives 32, which fails the range test and leaves the cursor where it was.
    switch (how) {
    case isFirstEntry: offset = 2; break;
    case isLastEntry: offset = c->used - e; break;
    case isNextEntry: offset = c->current ? c->current + e : 2; break;
    default: offset = c->current ? c->current - e : 0; break;
    }
    if (offset < 2 || offset + e > c->used) return false;
    iplainset(index, c, offset);
    return true;
}

namespace {

const uint8_t* plainEntry(const IsamIndex* index, int i) {
    return index->top->buffer + 2 + i * index->entryLength;
}

int plainCount(const IsamIndex* index) { return (index->top->used - 2) / index->entryLength; }

void setEntry(IsamIndex* index, int i) { iplainset(index, index->top, 2 + i * index->entryLength); }

}  // namespace

bool iplainfindge(IsamFile* file, IsamIndex* index, const uint8_t* key) {
    int count = plainCount(index);
    if (count == 0) return false;
    int lo = 0;
    int hi = count - 1;
    // If even the last entry is below the key, the cursor still stands on it, so that a descent
    // has a child to follow.
    if (ikeycmp(file, index, key, plainEntry(index, hi)) > 0) {
        setEntry(index, hi);
        return false;
    }
    // The entry at hi is not below the key throughout. For entries 10, 20, 30, 40 and key 25, mid
    // 1 moves lo to 2, the loop ends, and entry 2 (30) is taken.
    while (hi - lo > 1) {
        int mid = lo + (hi - lo) / 2;
        if (ikeycmp(file, index, key, plainEntry(index, mid)) > 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    setEntry(index, ikeycmp(file, index, key, plainEntry(index, lo)) > 0 ? hi : lo);
    return ikeycmp(file, index, key, index->top->key) <= 0;
}

bool iplainfindgt(IsamFile* file, IsamIndex* index, const uint8_t* key) {
    int count = plainCount(index);
    if (count == 0) return false;
    int lo = 0;
    int hi = count - 1;
    if (ikeycmp(file, index, key, plainEntry(index, hi)) >= 0) {
        setEntry(index, hi);
        return false;
    }
    // Here the entry at hi stays strictly above the key, so equal entries are passed. For 10, 20,
    // 20, 30 and key 20, lo moves to 2 and the choice below falls on hi, the 30.
    while (hi - lo >= 2) {
        int mid = lo + (hi - lo) / 2;
        if (ikeycmp(file, index, key, plainEntry(index, mid)) < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    setEntry(index, ikeycmp(file, index, key, plainEntry(index, lo)) < 0 ? lo : hi);
    return true;
}

bool inodestep(IsamFile* file, IsamIndex* index, int how) {
    return icompressed(index) ? icompstep(file, index, how) : iplainstep(file, index, how);
}

bool inodefindge(IsamFile* file, IsamIndex* index, const uint8_t* key) {
    return icompressed(index) ? icompfindge(file, index, key) : iplainfindge(file, index, key);
}

bool inodefindgt(IsamFile* file, IsamIndex* index, const uint8_t* key) {
    return icompressed(index) ? icompfindgt(file, index, key) : iplainfindgt(file, index, key);
}
