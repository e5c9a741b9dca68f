#include <algorithm>
#include <cstring>

#include "storage/isentry.h"
#include "storage/isfree.h"
#include "storage/isgrow.h"
#include "storage/isidxio.h"
#include "storage/iskey.h"
#include "storage/islock.h"
#include "storage/ispath.h"
#include "storage/isread.h"

namespace {

bool inIndex(int32_t mask, int k) { return (static_cast<uint32_t>(mask) & (1u << k)) == 0; }

int32_t writeMask(const IsamFile* file) { return (file->mode & iomMasks) ? file->mask : 0; }

// The order of a change's writes makes what a failure or a power cut leaves behind at worst
// unused space, or a record missing from an index; never a record listed free, a node that
// two owners hold, nor an entry naming a slot that is not live:
//   - nodes past the last node the header counts, which nothing on disk can name yet;
//   - the free lists and the header when the change took numbers (a write): what it took is
//     in use before anything holds it;
//   - the other nodes it took, whole before a parent names them;
//   - the record's slot and the remaining nodes from the leaves up, in the order of the change
//     (a write's slot before any index names it, a delete's marker after no index does);
//   - the free lists and the header with what the change gave back, once nothing names it.
struct WriteOrder {
    IsamFile* file;
    uint32_t countedNodes;
    bool headerWritten = false;

    explicit WriteOrder(IsamFile* f)
        : file(f), countedNodes(static_cast<uint32_t>(ldint4(f->header + ihfLastNode))) {
        isettle(file);
    }
    bool taken(uint32_t node) const {
        for (uint32_t n : file->takenNodes)
            if (n == node) return true;
        return false;
    }
    void appendedNodes() {
        iwritechosen(file, [&](const IsamCursor& c) { return c.node > countedNodes; });
    }
    void takenNodes() {
        iwritechosen(file, [&](const IsamCursor& c) { return taken(c.node); });
    }
    // The nodes a change kept, from the leaves up. A cut between a split's old node and its
    // parent then leaves the entries moved to the new node unnamed: records missing from the
    // index, which a rebuild of the index puts back. Parents first would leave those entries
    // twice instead; deleting such a record later would keep one entry naming a number that
    // is reused, and that spreads.
    void keptNodes() {
        int top = -1;
        iwritechosen(file, [&](const IsamCursor& c) {
            top = std::max(top, static_cast<int>(c.level));
            return false;
        });
        for (int level = 0; level <= top; ++level)
            iwritechosen(file, [&](const IsamCursor& c) { return c.level == level; });
    }
    void counters() {
        iflushfree(file);
        iwriteheader(file);
        headerWritten = true;
    }
    // The header is written at the end of every change unless it was written since the last
    // change of counters: its change counter tells other handles to drop what they hold.
    void rest() {
        keptNodes();
        iflush(file, file->indexCount);
        if (file->headerDirty || !headerWritten) counters();
        file->takenNodes.clear();
        file->freedNodes = 0;
    }
};

void beginChange(IsamFile* file) {
    file->takenNodes.clear();
    file->freedNodes = 0;
}

// A change of a key-only table: its nodes and the free lists, in the same order.
void writeBack(IsamFile* file) {
    WriteOrder order(file);
    order.appendedNodes();
    if (!file->takenNodes.empty() && file->freedNodes == 0) order.counters();
    order.takenNodes();
    order.rest();
}

// The last record number that the header on disk counts.
uint32_t countedRecords(const IsamFile* file) {
    return static_cast<uint32_t>(ldint4(file->header + ihfLastRecord));
}

void requireRecords(IsamFile* file) {
    if (file->recordLength == 0) israise(file, iseBadArgument, 0);
}

// Index 0 must identify a record: present and without duplicates.
IsamIndex* primaryIndex(IsamFile* file) {
    if (file->indexCount == 0 || (file->index[0]->keyDesc.flags & ikfDuplicates))
        israise(file, iseNoPrimaryKey, 0);
    IsamIndex* index = file->index[0];
    index->compareLength = index->keyDesc.keyLength;
    return index;
}

uint32_t iwritedata(IsamFile* file, const uint8_t* record) {
    beginChange(file);
    const int32_t mask = writeMask(file);
    const uint32_t n = inewnum(file, ifkData);
    uint8_t key[isMaxKeyLength];
    for (int k = 0; k < file->indexCount; ++k) {
        if (!inIndex(mask, k)) continue;
        IsamIndex* index = file->index[k];
        imakekey(index, key, record);
        if (!ikeynull(index, key)) iaddkey(file, index, key, n);
    }
    // Every refusal comes before the first write: the lock of a reused number included.
    if ((file->state & ifsKeepLocked) && !ilockrec(file, n, true)) israise(file, iseRecordLocked, 0);
    // A slot past the records the header counts is unseen until the header counts it.
    WriteOrder order(file);
    order.appendedNodes();
    const bool appended = n > countedRecords(file);
    if (appended) iwriteslot(file, record, n);
    order.counters();
    order.takenNodes();
    if (!appended) iwriteslot(file, record, n);
    order.rest();
    file->record = static_cast<int32_t>(n);
    return n;
}

void iwritekeys(IsamFile* file, const uint8_t* record) {
    if (file->indexCount == 0) israise(file, iseBadArgument, 0);
    beginChange(file);
    IsamIndex* index = file->index[0];
    uint8_t key[isMaxKeyLength];
    imakekey(index, key, record);
    iaddkey(file, index, key, static_cast<uint32_t>(file->record));
    writeBack(file);
}

bool iwrite(IsamFile* file, const uint8_t* record) {
    if (!isentry(file, iocWrite)) return false;
    if (!record) israise(file, iseBadArgument, 0);
    iwritelock(file);
    irefresh(file);
    if (file->recordLength > 0)
        iwritedata(file, record);
    else
        iwritekeys(file, record);
    iunlock(file);
    return true;
}

// Checks that a rewrite or delete of record n may go on, and reads its slot.
void ireadlive(IsamFile* file, uint32_t n) {
    if ((file->state & ifsLockCheck) && !iholdsrec(file, n)) israise(file, iseNoCurrent, 0);
    if (!irecfree(file, n)) israise(file, iseRecordLocked, 0);
    ireadslot(file, nullptr, n);
    if (!islotlive(file)) israise(file, iseNoCurrent, 0);
}

void irewritedata(IsamFile* file, const uint8_t* record, uint32_t n) {
    ireadlive(file, n);
    beginChange(file);
    const int32_t oldMask = islotmask(file);
    const int32_t newMask = writeMask(file);
    uint8_t newKey[isMaxKeyLength];
    uint8_t oldKey[isMaxKeyLength];
    // Where this is the index's current record, the handle's place stays where it was; only
    // what it knows of the record's own entry follows the change, so that the next read goes
    // on from the place and does not meet the record again right there.
    bool own[isMaxIndexes] = {};
    bool ownIn[isMaxIndexes] = {};
    uint32_t newDup[isMaxIndexes] = {};
    for (int k = 0; k < file->indexCount; ++k) {
        IsamIndex* index = file->index[k];
        index->compareLength = index->keyDesc.keyLength;
        imakekey(index, newKey, record);
        imakekey(index, oldKey, file->slot);
        bool changed = !ikeyequal(index, newKey, oldKey);
        bool newIn = inIndex(newMask, k) && !ikeynull(index, newKey);
        bool oldIn = inIndex(oldMask, k) && !ikeynull(index, oldKey);
        if (!newIn && !oldIn) changed = false;
        if (newIn != oldIn) changed = true;
        if (!changed) continue;
        // A number reused since the current record was deleted names another record.
        const size_t keyLength = static_cast<size_t>(index->keyDesc.keyLength);
        own[k] = index->currentRecord == n && index->recordIn == oldIn &&
                 (!oldIn || memcmp(index->recordKey, oldKey, keyLength) == 0);
        ownIn[k] = newIn;
        if (oldIn) idelkey(file, index, oldKey, n);
        if (newIn) newDup[k] = iaddkey(file, index, newKey, n);
    }
    WriteOrder order(file);
    order.appendedNodes();
    // Numbers taken go out of the free lists first, unless the change also gave nodes back:
    // those may join the lists only after the nodes that named them are written.
    if (!file->takenNodes.empty() && file->freedNodes == 0) order.counters();
    order.takenNodes();
    order.keptNodes();
    iflush(file, file->indexCount);
    iwriteslot(file, record, n);
    order.rest();
    file->record = static_cast<int32_t>(n);
    for (int k = 0; k < file->indexCount; ++k) {
        if (!own[k]) continue;
        IsamIndex* index = file->index[k];
        index->recordIn = ownIn[k];
        imakekey(index, index->recordKey, record);
        index->recordDup = newDup[k];
        index->recordMoved = true;
    }
}

// The key-only table's current entry, re-found; 112 when it is gone, or when a search that
// found nothing has put the place at its key, where no entry stands (the entry read before it
// is not current any more: a key-only entry is named by its key alone).
IsamIndex* icurrententry(IsamFile* file) {
    if (file->indexCount == 0) israise(file, iseNoCurrent, 0);
    IsamIndex* index = file->index[0];
    index->compareLength = index->keyDesc.keyLength;
    const bool searchedAway =
        !index->recordMoved &&
        memcmp(index->currentKey, index->recordKey, static_cast<size_t>(index->keyDesc.keyLength)) != 0;
    if (searchedAway || iempty(index) || !irefindrecord(file, index) || !ikeyequal(index, index->recordKey))
        israise(file, iseNoCurrent, 0);
    return index;
}

void irewritekeys(IsamFile* file, const uint8_t* record) {
    IsamIndex* index = icurrententry(file);
    uint8_t key[isMaxKeyLength];
    imakekey(index, key, record);
    if (ikeyequal(index, key) && index->currentRecord == static_cast<uint32_t>(file->record)) {
        iflushfree(file);
        iwriteheader(file);
        return;
    }
    beginChange(file);
    idelkey(file, index, nullptr, 0);
    const uint32_t dup = iaddkey(file, index, key, static_cast<uint32_t>(file->record));
    writeBack(file);
    // The place stays; the current entry is the one just entered.
    index->currentRecord = static_cast<uint32_t>(file->record);
    memcpy(index->recordKey, key, static_cast<size_t>(index->keyDesc.keyLength));
    index->recordDup = dup;
    index->recordIn = true;
    index->recordMoved = true;
}

void ideleterec(IsamFile* file, uint32_t n) {
    ireadlive(file, n);
    beginChange(file);
    const int32_t mask = islotmask(file);
    uint8_t key[isMaxKeyLength];
    for (int k = 0; k < file->indexCount; ++k) {
        if (!inIndex(mask, k)) continue;
        IsamIndex* index = file->index[k];
        imakekey(index, key, file->slot);
        if (!ikeynull(index, key)) idelkey(file, index, key, n);
    }
    // The reverse of a write: no index names the record before it is marked deleted, and
    // its number and the emptied nodes join the free lists last.
    WriteOrder order(file);
    order.appendedNodes();
    order.takenNodes();
    order.keptNodes();
    iflush(file, file->indexCount);
    imarkdeleted(file, n);
    ifreenum(file, ifkData, n);
    iunlockrec(file, n);
    order.rest();
}

void idelkeys(IsamFile* file, bool check) {
    IsamIndex* index = check ? icurrententry(file) : file->index[0];
    beginChange(file);
    idelkey(file, index, nullptr, 0);
    writeBack(file);
}

// Runs a write core under the exclusive update lock.
template <class Fn> int writeFrame(int handle, Fn&& core) {
    return isframe(handle, [&](IsamFile* file) {
        if (!isentry(file, iocWrite)) return false;
        iwritelock(file);
        irefresh(file);
        core(file);
        iunlock(file);
        return true;
    });
}

const uint8_t* bytes(const char* record) { return reinterpret_cast<const uint8_t*>(record); }

}  // namespace

int iswrite(int handle, char* record) {
    return isframe(handle, [&](IsamFile* file) { return iwrite(file, bytes(record)); });
}

int iswrlock(int handle, char* record) {
    return isframe(handle, [&](IsamFile* file) {
        if (file->recordLength == 0) {
            if (!isentry(file, iocWrite)) return false;
            israise(file, iseBadArgument, 0);
        }
        file->state |= ifsKeepLocked;
        bool ok = irun(file, [&] { return iwrite(file, bytes(record)); });
        file->state &= static_cast<uint16_t>(~ifsKeepLocked);
        return ok;
    });
}

int iswrcurr(int handle, char* record) {
    return isframe(handle, [&](IsamFile* file) {
        if (!isentry(file, iocWrite)) return false;
        if (file->recordLength == 0) israise(file, iseBadArgument, 0);
        if (!iwrite(file, bytes(record))) return false;
        ireadlock(file);
        if (!igotorec(file, static_cast<uint32_t>(file->record))) israise(file, iseNotFound, 0);
        iunlock(file);
        return true;
    });
}

int isrewrite(int handle, char* record) {
    return writeFrame(handle, [&](IsamFile* file) {
        requireRecords(file);
        IsamIndex* index = primaryIndex(file);
        uint8_t key[isMaxKeyLength];
        imakekey(index, key, bytes(record));
        if (!isearch(file, index, key, irmEqual)) israise(file, iseNotFound, 0);
        irewritedata(file, bytes(record), index->top->pointer);
    });
}

int isrewcurr(int handle, char* record) {
    return writeFrame(handle, [&](IsamFile* file) {
        if (file->recordLength > 0)
            irewritedata(file, bytes(record), icurrent(file));
        else
            irewritekeys(file, bytes(record));
    });
}

int isrewrec(int handle, int32_t n, char* record) {
    return writeFrame(handle, [&](IsamFile* file) {
        requireRecords(file);
        irewritedata(file, bytes(record), static_cast<uint32_t>(n));
    });
}

int isrewnext(int handle, char* record) {
    return isframe(handle, [&](IsamFile* file) {
        const uint32_t m = icurrent(file);
        bool stepped = irun(file, [&] {
            if (!isentry(file, iocRead)) return false;
            ireadlock(file);
            irefresh(file);
            if (!iphysical(file))
                file->index[file->currentIndex]->compareLength =
                    file->index[file->currentIndex]->keyDesc.keyLength;
            ilocate(file, nullptr, irmNext);  // at the end the position stays
            iunlock(file);
            return true;
        });
        if (!isentry(file, iocWrite)) return false;
        iwritelock(file);
        irefresh(file);
        if (file->recordLength > 0)
            irewritedata(file, bytes(record), m);
        else
            irewritekeys(file, bytes(record));
        iunlock(file);
        if (!stepped) {
            file->error = iseEndOfFile;
            file->detail = 0;
        }
        return stepped;
    });
}

int isdelete(int handle, char* record) {
    return writeFrame(handle, [&](IsamFile* file) {
        IsamIndex* index = primaryIndex(file);
        uint8_t key[isMaxKeyLength];
        imakekey(index, key, bytes(record));
        if (!isearch(file, index, key, irmEqual)) israise(file, iseNotFound, 0);
        if (file->recordLength > 0)
            ideleterec(file, index->top->pointer);
        else
            idelkeys(file, false);
    });
}

int isdelcurr(int handle) {
    return writeFrame(handle, [&](IsamFile* file) {
        if (file->state & ifsAtEnd) israise(file, iseNoCurrent, 0);
        if (file->recordLength > 0)
            ideleterec(file, icurrent(file));
        else
            idelkeys(file, true);
    });
}

int isdelrec(int handle, int32_t n) {
    return writeFrame(handle, [&](IsamFile* file) {
        requireRecords(file);
        ideleterec(file, static_cast<uint32_t>(n));
    });
}

int issetunique(int handle, int32_t value) {
    return writeFrame(handle, [&](IsamFile* file) {
        file->uniqueId = value;
        iwriteheader(file);
    });
}

int isuniqueid(int handle, int32_t* value) {
    return writeFrame(handle, [&](IsamFile* file) {
        if (value) *value = file->uniqueId;
        int32_t next = static_cast<int32_t>(static_cast<uint32_t>(file->uniqueId) + 1u);
        file->uniqueId = next < 0 ? 1 : next;
        iwriteheader(file);
    });
}

int isnoreuse(int handle, int on) {
    return writeFrame(handle, [&](IsamFile* file) {
        const bool set = (file->state & ifsNoReuse) != 0;
        if (on && !set) {
            if (file->recordLength > 0) iresetfree(file, ifkData);
            file->state |= ifsNoReuse;
        } else if (!on && set) {
            file->state &= static_cast<uint16_t>(~ifsNoReuse);
            for (uint32_t n = file->dataFree.last; file->recordLength > 0 && n >= 1; --n)
                if (islotdeleted(file, n)) ifreenum(file, ifkData, n);
        }
        iflushfree(file);
        iwriteheader(file);
    });
}
