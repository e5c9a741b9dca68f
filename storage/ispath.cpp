#include "storage/ispath.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "storage/isentry.h"
#include "storage/isfree.h"
#include "storage/isidxio.h"
#include "storage/iskey.h"
#include "storage/ismemory.h"
#include "storage/isnode.h"

IsamIndex* inewindex(IsamFile* file, const IsamKeyDesc& key) {
    IsamIndex* index = new IsamIndex;
    index->keyDesc = key;
    isetlengths(file, index);
    // A node must hold at least three entries, or splitting it could leave a node empty.
    if (2 + 3 * index->entryLength > file->nodeSize - 5) {
        // Nothing else refers to the index yet, so it is freed before the error is raised.
        delete index;
        iscorrupt(file, "ISPATH", 30);
    }
    index->compareLength = index->keyDesc.keyLength;
    index->startLength = index->keyDesc.keyLength;
    return index;
}

void ifreeindex(IsamFile* file, IsamIndex* index) {
    if (!index) return;
    ireleasepath(file, index);
    // ireleasepath returns at once when there is no root, so a spare may still be here.
    if (index->spare) ifreecursor(nullptr, std::exchange(index->spare, nullptr));
    delete index;
}

void isetroot(IsamFile* file, IsamIndex* index, uint32_t node) {
    IsamCursor* cursor = inewcursor(file, index);
    cursor->node = node;
    // Node 0 gives a cursor without reading anything. For other nodes the load comes before
    // index->top changes, so a failed read leaves the old root in place.
    if (node != 0) {
        try {
            iloadcursor(file, index, cursor);
        } catch (...) {
            cursor->state = icsEmpty;
            ifreecursor(nullptr, cursor);
            throw;
        }
    }
    IsamCursor* old = index->top;
    index->top = cursor;
    if (old) {
        icheck(file, !old->parent, "ISPATH", 53);
        icachecursor(file, index, old);
    }
}

void inewpartner(IsamFile* file, IsamIndex* index) {
    icheck(file, !index->top->partner, "ISPATH", 67);
    index->top->partner = inewcursor(file, index);
}

void ipush(IsamFile* file, IsamIndex* index, uint32_t node) {
    icheck(file, node != 0, "ISPATH", 79);
    ichecknodenum(file, node, "ISPATH", 80);
    // A cached cursor is preferred because it may carry a change not yet on disk; after it come
    // the spare and then a new allocation. If loading or checking fails, the cursor goes to the
    // cache marked empty and index->top is left as it was.
    IsamCursor* cursor = icachetake(index, node);
    if (!cursor) {
        cursor = index->spare ? std::exchange(index->spare, nullptr) : inewcursor(file, index);
        cursor->node = node;
    }
    IsamCursor* top = index->top;
    bool ok = false;
    try {
        bool read = iloadcursor(file, index, cursor);
        // A child stands one level below its parent, and only the root may be empty: a file
        // that says otherwise would send a descent round in circles.
        ok = cursor->level == top->level - 1 && (!read || cursor->used > 2);
    } catch (...) {
        cursor->state = icsEmpty;
        icacheput(file, index, cursor);
        throw;
    }
    if (!ok) {
        cursor->state = icsEmpty;
        icacheput(file, index, cursor);
        iscorrupt(file, "ISPATH", 81);
    }
    cursor->parent = top;
    index->top = cursor;
}

// Leaves the top node for its parent and returns false at the root, so callers loop on it to climb
// the whole path.
bool ipop(IsamFile* file, IsamIndex* index) {
    IsamCursor* top = index->top;
    icheck(file, file != nullptr, "ISPATH", 100);
    if (!top->parent) return false;
    // The used count includes its own two bytes, so below 3 the node has no entry: its number goes
    // back to the free list and its cursor must not reach the cache.
    if (top->used < 3) {
        ifreenum(file, ifkIndex, top->node);
        index->top = top->parent;
        top->parent = nullptr;
        // ifreecursor reports a changed cursor as a lost change and refuses one with a partner, so
        // both are cleared first.
        top->state = icsEmpty;
        if (top->partner) {
            icacheput(file, index, top->partner);
            top->partner = nullptr;
        }
        ifreecursor(file, top);
        return true;
    }
    index->top = top->parent;
    top->parent = nullptr;
    icachecursor(file, index, top);
    return true;
}

// Unlike ipop this gives no emptied node back, which suits callers about to discard what is in
// memory.
void ipoptoroot(IsamFile* file, IsamIndex* index) {
    while (index->top->parent) {
        IsamCursor* top = index->top;
        index->top = top->parent;
        top->parent = nullptr;
        icachecursor(file, index, top);
    }
}

void iinvalidate(IsamFile* file, int how) {
    for (int k = file->indexCount - 1; k >= 0; --k) {
        IsamIndex* index = file->index[k];
        // The path goes into the cache first, so that icachedrop reaches its nodes too.
        ipoptoroot(file, index);
        icachedrop(file, index, how);
        IsamCursor* root = index->top;
        // With iocRead every copy is stale; otherwise only changed nodes are dropped and the
        // unchanged ones stay usable. The root is loaded again below because traversal starts from
        // it without loading.
        if (how == iocRead || root->state == icsChanged) root->state = icsEmpty;
        if (root->partner) {
            root->partner->state = icsEmpty;
            icachecursor(file, index, root->partner);
            root->partner = nullptr;
        }
        if (root->state == icsEmpty && root->node != 0) iloadcursor(file, index, root);
    }
}

void iflushindex(IsamFile* file, IsamIndex* index) {
    // Popping moves the path's nodes into the cache, where icachewrite finds them; the root is
    // never popped and is written separately, last.
    while (ipop(file, index)) {
    }
    icachewrite(file, index);
    iwritecursor(file, index->top);
}

void isettle(IsamFile* file) {
    for (int k = file->indexCount - 1; k >= 0; --k)
        while (ipop(file, file->index[k])) {
        }
}

void iflush(IsamFile* file, int k) {
    // A k equal to indexCount or above flushes all indexes.
    if (k < file->indexCount) {
        iflushindex(file, file->index[k]);
        return;
    }
    for (int i = file->indexCount - 1; i >= 0; --i) iflushindex(file, file->index[i]);
}

// Gives up all cursors of the index without writing: each is marked empty and freed with a null
// file, so pending changes vanish silently. Flush first if they matter.
void ireleasepath(IsamFile* file, IsamIndex* index) {
    if (!index->top) return;
    ipoptoroot(file, index);
    icachefree(file, index);
    IsamCursor* root = index->top;
    index->top = nullptr;
    if (root->partner) {
        root->partner->state = icsEmpty;
        ifreecursor(nullptr, root->partner);
        root->partner = nullptr;
    }
    root->state = icsEmpty;
    ifreecursor(nullptr, root);
}

// Cache.

IsamCursor* icachetake(IsamIndex* index, uint32_t node) {
    // The cursor found is taken out of the cache and belongs to the caller, who must put it back
    // or free it; otherwise two owners could hold one node.
    for (int i = isCacheSlots - 1; i >= 0; --i) {
        IsamCursor* c = index->cache[i];
        if (c && c->node == node) {
            index->cache[i] = nullptr;
            return c;
        }
    }
    auto& spill = index->spill;
    for (auto it = spill.begin(); it != spill.end(); ++it) {
        if ((*it)->node == node) {
            IsamCursor* c = *it;
            spill.erase(it);
            return c;
        }
    }
    return nullptr;
}

void icachecursor(IsamFile* file, IsamIndex* index, IsamCursor* cursor) {
    if (cursor->partner) {
        IsamCursor* partner = cursor->partner;
        cursor->partner = nullptr;
        // The partner goes in first, so the cursor itself counts as the more recent.
        icacheput(file, index, partner);
    }
    icacheput(file, index, cursor);
}

void icacheput(IsamFile* file, IsamIndex* index, IsamCursor* cursor) {
    // In place: the incoming cursor takes the last slot, the old ones follow from the last
    // slot down, skipping empty slots; the one left over is the least recently cached.
    IsamCursor* carry = cursor;
    int to = isCacheSlots - 1;
    // With four slots A, empty, B, C and a new N, the result is A, B, C, N and nothing is left
    // over. The write position never falls below the read position, so no cursor is overwritten
    // before it is read.
    for (int from = isCacheSlots - 1; from >= 0; --from) {
        IsamCursor* c = index->cache[from];
        if (!c) continue;
        index->cache[to--] = carry;
        carry = c;
    }
    if (to >= 0) {
        index->cache[to--] = carry;
        while (to >= 0) index->cache[to--] = nullptr;
        return;
    }
    IsamCursor* evicted = carry;
    if (evicted->state == icsChanged) {
        // Kept until the write-back: dropping it would lose the change, writing it now
        // would put a half-done change on disk.
        index->spill.push_back(evicted);
    } else if (!index->spare && !evicted->partner) {
        // The spare keeps its allocated buffers while everything else is reset, so ipush can use
        // it for another node without allocating.
        uint8_t* buffer = evicted->buffer;
        uint8_t* keyBuffer = evicted->keyBuffer;
        *evicted = IsamCursor{};
        evicted->buffer = buffer;
        evicted->keyBuffer = keyBuffer;
        index->spare = evicted;
    } else {
        ifreecursor(file, evicted);
    }
}

void icachedrop(IsamFile* file, IsamIndex* index, int how) {
    for (IsamCursor* c : index->cache) {
        if (!c) continue;
        // Slots keep their cursors, only marked empty so that their content is not used; spilled
        // cursors existed just for their unwritten change and are freed.
        if (how == iocRead || c->state == icsChanged) c->state = icsEmpty;
    }
    for (IsamCursor* c : index->spill) {
        c->state = icsEmpty;
        ifreecursor(file, c);
    }
    index->spill.clear();
}

void icachewrite(IsamFile* file, IsamIndex* index) {
    for (int i = isCacheSlots - 1; i >= 0; --i)
        if (index->cache[i]) iwritecursor(file, index->cache[i]);
    while (!index->spill.empty()) {
        IsamCursor* c = index->spill.back();
        // Written before it leaves the list, so a write that throws keeps the change in the spill.
        iwritecursor(file, c);
        index->spill.pop_back();
        ifreecursor(file, c);
    }
}

void icachefree(IsamFile* file, IsamIndex* index) {
    for (IsamCursor*& c : index->cache) {
        if (!c) continue;
        c->state = icsEmpty;
        ifreecursor(nullptr, c);
        c = nullptr;
    }
    for (IsamCursor* c : index->spill) {
        c->state = icsEmpty;
        ifreecursor(nullptr, c);
    }
    index->spill.clear();
    if (index->spare) ifreecursor(nullptr, std::exchange(index->spare, nullptr));
    (void)file;
}

// Traversal.

bool iempty(const IsamIndex* index) {
    // Climbs by parent links only, so the path does not move.
    const IsamCursor* root = index->top;
    while (root->parent) root = root->parent;
    return root->used <= 2;
}

void idescend(IsamFile* file, IsamIndex* index, int how) {
    // The top must stand on an entry, whose pointer names the child; each new node is then entered
    // at its first or last entry until a leaf, level 0, is reached.
    while (index->top->level != 0) {
        ipush(file, index, index->top->pointer);
        icheck(file, inodestep(file, index, how), "ISPATH", 120);
    }
}

namespace {

void popToRoot(IsamFile* file, IsamIndex* index) {
    while (ipop(file, index)) {
    }
}

bool toEnd(IsamFile* file, IsamIndex* index, int how) {
    popToRoot(file, index);
    if (index->top->used <= 2) return false;
    if (!inodestep(file, index, how)) return false;
    idescend(file, index, how);
    return true;
}

bool neighbour(IsamFile* file, IsamIndex* index, int step, int down, int back) {
    if (index->top->used > 2 && inodestep(file, index, step)) return true;
    // When the leaf has no neighbour, climb until an ancestor can step, then go down by the near
    // end: for next, the first entry of each lower node.
    while (ipop(file, index)) {
        if (inodestep(file, index, step)) {
            idescend(file, index, down);
            return true;
        }
    }
    // No neighbour exists. The path is at the root and is led back down to the end it ran off, so
    // after a failed next it stands on the last entry.
    if (index->top->used > 2) {
        if (!index->top->current) inodestep(file, index, back == isLastEntry ? isLastEntry : isFirstEntry);
        idescend(file, index, back);
    }
    return false;
}

// In an inner node the result of find is ignored, since the cursor stands on an entry to follow
// either way. In a leaf a miss means that the wanted entry, if there is one, opens the next leaf,
// hence inext.
template <class Find>
bool findDown(IsamFile* file, IsamIndex* index, const uint8_t* key, Find&& find) {
    popToRoot(file, index);
    if (index->top->used <= 2) return false;
    for (;;) {
        bool found = find(file, index, key);
        if (index->top->level == 0) return found ? true : inext(file, index);
        ipush(file, index, index->top->pointer);
    }
}

}  // namespace

bool ifirst(IsamFile* file, IsamIndex* index) { return toEnd(file, index, isFirstEntry); }
bool ilast(IsamFile* file, IsamIndex* index) { return toEnd(file, index, isLastEntry); }

bool inext(IsamFile* file, IsamIndex* index) {
    return neighbour(file, index, isNextEntry, isFirstEntry, isLastEntry);
}

bool iprev(IsamFile* file, IsamIndex* index) {
    return neighbour(file, index, isPreviousEntry, isLastEntry, isFirstEntry);
}

bool ifindge(IsamFile* file, IsamIndex* index, const uint8_t* key) {
    return findDown(file, index, key, inodefindge);
}

bool ifindgt(IsamFile* file, IsamIndex* index, const uint8_t* key) {
    return findDown(file, index, key, inodefindgt);
}

namespace {

// The first leaf entry not before (key, dup).
bool findKeyDup(IsamFile* file, IsamIndex* index, const uint8_t* key, uint32_t dup) {
    popToRoot(file, index);
    if (index->top->used <= 2) return false;
    for (;;) {
        bool found = inodefindge(file, index, key);
        while (found && ikeyequal(index, key) && index->top->dup < dup &&
               inodestep(file, index, isNextEntry)) {
        }
        if (index->top->level == 0) return found ? true : inext(file, index);
        ipush(file, index, index->top->pointer);
    }
}

// Puts the path on the entry (key, record, dup), or on the entry that now follows its place.
bool refindEntry(IsamFile* file, IsamIndex* index, const uint8_t* key, uint32_t record, uint32_t dup) {
    // The path may still stand on the entry. Numbers alone do not say so: another call may
    // have left it on a record now under another key, or on the entry that was current before
    // a search that found nothing.
    const IsamCursor* top = index->top;
    if (top->level == 0 && top->current && top->pointer == record && top->dup == dup &&
        memcmp(top->key, key, static_cast<size_t>(index->keyDesc.keyLength)) == 0)
        return true;
    if (!findKeyDup(file, index, key, dup)) return false;
    if (index->dupWidth == 0) return true;
    for (;;) {
        top = index->top;
        if (top->pointer == record && top->dup == dup) return true;
        if (!ikeyequal(index, key) || top->dup >= dup) return true;
        if (!inext(file, index)) return false;
    }
}

}  // namespace

bool irefindkey(IsamFile* file, IsamIndex* index) {
    return findKeyDup(file, index, index->currentKey, index->currentDup);
}

bool irefind(IsamFile* file, IsamIndex* index) {
    return refindEntry(file, index, index->currentKey, index->currentRecord, index->currentDup);
}

bool irefindrecord(IsamFile* file, IsamIndex* index) {
    return index->recordIn &&
           refindEntry(file, index, index->recordKey, index->currentRecord, index->recordDup);
}

bool iownentry(const IsamFile* file, const IsamIndex* index) {
    const IsamCursor* top = index->top;
    if (!index->recordIn || !top->current || top->dup != index->recordDup) return false;
    if (file->recordLength > 0 && top->pointer != index->currentRecord) return false;
    return memcmp(top->key, index->recordKey, static_cast<size_t>(index->keyDesc.keyLength)) == 0;
}

void itakecurrent(IsamFile* file, IsamIndex* index) {
    (void)file;
    const IsamCursor* top = index->top;
    const size_t length = static_cast<size_t>(index->keyDesc.keyLength);
    memcpy(index->currentKey, top->key, length);
    index->currentRecord = top->pointer;
    index->currentDup = top->dup;
    memcpy(index->recordKey, top->key, length);
    index->recordDup = top->dup;
    index->recordIn = true;
    index->recordMoved = false;
}
