#include "storage/isread.h"

#include <cstring>

#include "storage/isentry.h"
#include "storage/isidxio.h"
#include "storage/iskey.h"
#include "storage/islock.h"
#include "storage/ispath.h"

namespace {

// The low byte of a mode is the kind of read; the bits above it are lock flags.
constexpr int lowByte = 0xFF;
constexpr int positionBits = ifsBefore | ifsAfter | ifsAtEnd;

// Valid only for an index order: currentIndex equals indexCount when the order is physical.
IsamIndex* currentIndexOf(const IsamFile* file) { return file->index[file->currentIndex]; }

bool iphyslocate(IsamFile* file, int mode) {
    const int64_t last = file->dataFree.last;
    if (last == 0 || file->recordLength == 0) return false;
    int64_t start = 0;
    // The step is the direction in which deleted slots are skipped; 0 asks for exactly
    // file->record. With last 10, position 4 and slots 5 and 6 deleted, next starts at 5 and
    // settles on 7.
    int step = 1;
    switch (mode) {
    case irmFirst: start = 1; break;
    case irmLast: start = last; step = -1; break;
    case irmNext:
    // Computed in 64 bits so that the step past either end cannot overflow before the range test.
    case irmGreater: start = int64_t{file->physical} + 1; break;
    case irmPrevious: start = int64_t{file->physical} - 1; step = -1; break;
    case irmCurrent:
    case irmGreaterEqual: start = file->physical; break;
    default: start = file->record; step = 0; break;
    }
    if (start < 1 || start > last) return false;
    ireadslot(file, nullptr, static_cast<uint32_t>(start));
    if (!islotlive(file)) {
        if (step == 0) return false;
        do {
            start += step;
        } while (start >= 1 && start <= last && islotdeleted(file, static_cast<uint32_t>(start)));
        if (start < 1 || start > last) return false;
        ireadslot(file, nullptr, static_cast<uint32_t>(start));
        if (!islotlive(file)) return false;
    }
    // Set only on success, so a failed move leaves both numbers as they were.
    file->physical = static_cast<int32_t>(start);
    file->record = static_cast<int32_t>(start);
    return true;
}

// Next, previous and current, from the index's own place, re-found by key. The entry found
// there is taken for the current record's own one by its key as well as its numbers: a deleted
// current record's number may have been given at once to a record just after its place, and
// after a search that found nothing or a rewrite of the current record the place is no longer
// the record's entry.
bool irelative(IsamFile* file, IsamIndex* index, int mode) {
    if (file->recordLength > 0 && index->currentRecord == 0) return false;
    int s = 0;
    if (irefind(file, index)) s = iownentry(file, index) ? 1 : 2;
    switch (mode) {
    case irmNext: return s == 1 ? inext(file, index) : s == 2;
    case irmPrevious: {
        // The current record's own entry, moved by this handle's rewrite to just before the
        // place, is passed over as it is going forward.
        bool found = s != 0 ? iprev(file, index) : ilast(file, index);
        if (found && s != 1 && index->recordMoved && iownentry(file, index)) found = iprev(file, index);
        return found;
    }
    default: return s != 0;
    }
}

bool ikeylocate(IsamFile* file, const uint8_t* record, int mode) {
    IsamIndex* index = currentIndexOf(file);
    if (iempty(index)) return false;
    bool found = false;
    switch (mode) {
    case irmFirst: found = ifirst(file, index); break;
    case irmLast: found = ilast(file, index); break;
    case irmNext:
    case irmPrevious:
    case irmCurrent: found = irelative(file, index, mode); break;
    default:
        if (!record) israise(file, iseBadArgument, 0);
        imakekey(index, index->currentKey, record);
        index->recordMoved = false;  // the place is the searched key's now
        found = isearch(file, index, index->currentKey, mode);
        break;
    }
    if (found) {
        itakecurrent(file, index);
        file->record = static_cast<int32_t>(index->currentRecord);
    }
    return found;
}

[[noreturn]] void ireadfail(IsamFile* file, int mode) {
    // After next ran off the end, the handle counts as standing after its entry, so the following
    // previous returns the last record instead of skipping it.
    if (mode == irmNext) file->state |= ifsAfter;
    if (mode == irmPrevious) file->state |= ifsBefore;
    israise(file, mode <= irmPrevious ? iseEndOfFile : mode == irmCurrent ? iseNoCurrent : iseNotFound, 0);
}

[[noreturn]] void istartfail(IsamFile* file, int mode) {
    israise(file, mode == irmCurrent ? iseNoCurrent : mode <= irmPrevious ? iseEndOfFile : iseNotFound, 0);
}

// Next under "before" and previous under "after" return the entry the handle stands on.
int effectiveMode(const IsamFile* file, int mode) {
    // A start leaves the handle before the entry it found, so the first next must return that
    // entry and not the one behind it.
    if ((mode == irmNext && (file->state & ifsBefore)) ||
        (mode == irmPrevious && (file->state & ifsAfter)))
        return irmCurrent;
    return mode;
}

void setCompareLength(IsamFile* file, int mode) {
    if (iphysical(file)) return;
    IsamIndex* index = currentIndexOf(file);
    // Searches compare only the part chosen by isstart; other moves need the whole key. With a
    // start length of 3 on a 10-byte key, an equal read matches on 3 bytes, while next compares
    // all 10.
    index->compareLength = mode >= irmEqual ? index->startLength : index->keyDesc.keyLength;
}

// Where a handle stands: what a read that fails part-way puts back, so that the same read
// made again returns what it would have.
struct SavedPosition {
    explicit SavedPosition(IsamFile* file)
        : record(file->record), physical(file->physical), state(file->state), k(file->currentIndex) {
        if (k < file->indexCount) {
            const IsamIndex* index = file->index[k];
            keyLength = static_cast<size_t>(index->keyDesc.keyLength);
            memcpy(key, index->currentKey, keyLength);
            current = index->currentRecord;
            dup = index->currentDup;
            compareLength = index->compareLength;
            memcpy(recordKey, index->recordKey, keyLength);
            recordDup = index->recordDup;
            recordIn = index->recordIn;
            recordMoved = index->recordMoved;
        }
    }
    void restore(IsamFile* file) const {
        file->record = record;
        file->physical = physical;
        file->state = state;
        if (k == file->currentIndex && k < file->indexCount) {
            IsamIndex* index = file->index[k];
            memcpy(index->currentKey, key, keyLength);
            index->currentRecord = current;
            index->currentDup = dup;
            index->compareLength = compareLength;
            memcpy(index->recordKey, recordKey, keyLength);
            index->recordDup = recordDup;
            index->recordIn = recordIn;
            index->recordMoved = recordMoved;
        }
    }
    int32_t record, physical;
    uint16_t state;
    int k;
    size_t keyLength = 0;
    uint8_t key[isMaxKeyLength];
    uint32_t current = 0, dup = 0;
    int32_t compareLength = 0;
    uint8_t recordKey[isMaxKeyLength];
    uint32_t recordDup = 0;
    bool recordIn = true;
    bool recordMoved = false;
};

bool ireadat(IsamFile* file, uint8_t* record, int mode, bool& keepPosition);

// Every change keeps the slots and the index entries in step under the update lock, so an
// entry that names a deleted slot, or a slot whose record does not give the entry's key, is
// damage (a change cut short by a crash): the read says so instead of handing out the record
// under a key it does not carry.
void icheckslotkey(IsamFile* file, IsamIndex* index) {
    if (!islotlive(file)) iscorrupt(file, "ISREAD", 1);
    // Relies on file->slot holding the record just read and on currentKey having been set by
    // itakecurrent for the same entry.
    uint8_t key[isMaxKeyLength];
    imakekey(index, key, file->slot);
    if (memcmp(key, index->currentKey, static_cast<size_t>(index->keyDesc.keyLength)) != 0)
        iscorrupt(file, "ISREAD", 2);
}

bool iread(IsamFile* file, uint8_t* record, int mode) {
    if (!isentry(file, iocRead)) return false;
    const SavedPosition saved(file);
    bool keepPosition = true;
    try {
        return ireadat(file, record, mode, keepPosition);
    } catch (const IsamRaise&) {
        // Copying the position back also undoes a searched key already built in currentKey.
        if (keepPosition) saved.restore(file);
        throw;
    }
}

// The read itself; keepPosition is cleared where a failure is the read's own answer (end of
// file, a record held by another) and the position it leaves is meant.
bool ireadat(IsamFile* file, uint8_t* record, int mode, bool& keepPosition) {
    const int readMode = mode & lowByte;
    int flags = mode & ~lowByte;
    if (mode < 0 || readMode > irmGreaterEqual) israise(file, iseBadArgument, 0);
    ireadlock(file);
    irefresh(file);
    // A file without records has nothing to lock, so lock flags are refused.
    if (file->recordLength == 0 && flags) israise(file, iseBadArgument, 0);
    if (file->mode & iomAutoLock) {
        // Under automatic locking each read gives up the earlier locks, then locks its own record
        // and waits for it, whatever flags were passed.
        iunlockall(file);
        flags = ilfLock | ilfWait;
    }
    setCompareLength(file, readMode);
    int m = effectiveMode(file, readMode);
    // With no current record, asking for the current one would fail; a handle before its place
    // starts at the first entry, one after it at the last.
    if (!iphysical(file) && currentIndexOf(file)->currentRecord == 0) {
        if (readMode == irmNext && (file->state & ifsBefore)) m = irmFirst;
        if (readMode == irmPrevious && (file->state & ifsAfter)) m = irmLast;
    }
    // Records only a lock this read adds, so that isread can release it if the filter passes the
    // record over.
    file->readLocked = 0;
    bool refused = false;
    for (;;) {
        if (!ilocate(file, record, m)) {
            keepPosition = false;
            ireadfail(file, readMode);
        }
        if (!flags) break;
        const uint32_t n = static_cast<uint32_t>(file->record);
        // Asked before locking, because afterwards a new lock cannot be told from one held
        // earlier.
        const bool heldBefore = iholdsrec(file, n);
        if (ilockrec(file, n, false)) {
            // A read that only tests leaves a lock the handle held before as it was.
            if (!(flags & ilfLock) && !heldBefore) iunlockrec(file, n);
            if ((flags & ilfLock) && !heldBefore) file->readLocked = n;
            break;
        }
        if (!(flags & ilfWait)) {
            refused = true;
            break;
        }
        // The wait runs without the update lock, so that the holder can go on.
        iunlock(file);
        bool got = ilockrec(file, n, true);
        ireadlock(file);
        if (!got) {
            keepPosition = false;
            israise(file, iseRecordLocked, 0);
        }
        // While the update lock was off, the record may have been changed or deleted, so the lock
        // is dropped and the loop locates and locks again.
        iunlockrec(file, n);
        irefresh(file);
        // The position already moved to this record, and another next would skip it. Current
        // returns it again, or its successor if it has been deleted.
        if (m == irmNext || m == irmPrevious) m = irmCurrent;
    }
    if (file->recordLength > 0 && !iphysical(file)) {
        // Physical order loaded the slot while locating; through an index only the record number
        // is known so far.
        ireadslot(file, nullptr, static_cast<uint32_t>(file->record));
        icheckslotkey(file, currentIndexOf(file));
    }
    file->state &= static_cast<uint16_t>(~positionBits);
    if (file->recordLength > 0) {
        if (record) memcpy(record, file->slot, static_cast<size_t>(file->recordLength));
        if (file->mode & iomMasks) file->mask = islotmask(file);
    } else if (record && file->indexCount > 0) {
        // Without records the entry itself is the data, so its key fields are put into the
        // caller's buffer.
        iputkey(file->index[0], record, nullptr);
    }
    // Raised only now, so the caller gets the record's content and the new position along with the
    // error.
    if (refused) {
        keepPosition = false;
        israise(file, iseRecordLocked, 0);
    }
    iunlock(file);
    return true;
}

bool isetrecord(IsamFile* file, uint32_t n) {
    ireadlock(file);
    irefresh(file);
    if (file->mode & iomAutoLock) iunlockall(file);
    if (!igotorec(file, n)) israise(file, iseNotFound, 0);
    iunlock(file);
    return true;
}

// Chooses the order by number: 0 physical, k the k-th index.
void iselect(IsamFile* file, int k) {
    if (k < 0 || k > file->indexCount) israise(file, iseBadKey, 0);
    // Callers count indexes from 1. With three indexes, 0 becomes 3 (physical), 1 becomes 0 and 3
    // becomes 2; 4 is refused.
    file->currentIndex = k == 0 ? file->indexCount : k - 1;
}

// Indexed by the read mode, this gives the mode that continues after the filter passes a record
// over: first goes on with next, last with previous. -1 marks modes that name a single record,
// where nothing else can be tried.
const int filteredNext[8] = {irmNext, irmPrevious, irmNext, irmPrevious, -1, -1, irmGreater, irmGreater};

}  // namespace

uint32_t icurrent(const IsamFile* file) {
    if (!iphysical(file)) return currentIndexOf(file)->currentRecord;
    return static_cast<uint32_t>(file->physical);
}

bool ilocate(IsamFile* file, const uint8_t* record, int mode) {
    return iphysical(file) ? iphyslocate(file, mode) : ikeylocate(file, record, mode);
}

bool isearch(IsamFile* file, IsamIndex* index, const uint8_t* key, int mode) {
    if (mode == irmGreater) return ifindgt(file, index, key);
    // The first entry not below the key is also the only place where an equal one can begin, so
    // equality is tested there.
    bool found = ifindge(file, index, key);
    if (mode == irmEqual) return found && ikeyequal(index, key);
    return found;
}

bool igotorec(IsamFile* file, uint32_t n) {
    if (n < 1 || n > file->dataFree.last) return false;
    if (iphysical(file)) {
        int32_t saved = file->record;
        // iphyslocate takes its exact target from file->record, so n is lent to it and the old
        // number put back on failure.
        file->record = static_cast<int32_t>(n);
        if (iphyslocate(file, irmEqual)) return true;
        file->record = saved;
        return false;
    }
    if (file->recordLength == 0) return false;
    IsamIndex* index = currentIndexOf(file);
    ireadslot(file, nullptr, n);
    uint8_t key[isMaxKeyLength];
    imakekey(index, key, file->slot);
    index->compareLength = index->keyDesc.keyLength;
    if (iempty(index) || !ifindge(file, index, key)) return false;
    // Entries with the same key may name other records, so step through them until the pointer is
    // n. Leaving the key, or an index without duplicate numbers, ends the search.
    while (index->top->pointer != n) {
        if (index->dupWidth == 0 || !inext(file, index) || !ikeyequal(index, key)) return false;
    }
    itakecurrent(file, index);
    file->record = static_cast<int32_t>(n);
    return true;
}

int isread(int handle, char* record, int mode) {
    IsamFile* file = isenter(handle);
    if (!file) return -1;
    uint8_t* buffer = reinterpret_cast<uint8_t*>(record);
    bool ok = irun(file, [&] { return iread(file, buffer, mode); });
    if (ok && file->filter) {
        const int readMode = mode & lowByte;
        for (;;) {
            // Cleared so that the filter can report an error of its own by setting it; a nonzero
            // result accepts the record.
            iserror = 0;
            IsamFilter filter = file->filter;
            if (filter(handle, record, mode) != 0) break;
            if (isFileOf(handle) != file) return -1;  // the filter closed the handle
            if (iserror != 0) {
                file->error = iserror;
                ok = false;
                break;
            }
            // The record passed over keeps no lock that this read gave it.
            if (uint32_t locked = file->readLocked) {
                irun(file, [&] {
                    if (!isentry(file, iocRead)) return false;
                    iunlockrec(file, locked);
                    return true;
                });
            }
            int next = readMode <= irmGreaterEqual ? filteredNext[readMode] : -1;
            if (next < 0) {
                file->error = iseNotFound;
                file->detail = 0;
                ok = false;
                break;
            }
            // Repeats the read with the caller's lock flags, so the next candidate is locked just
            // like the first.
            ok = irun(file, [&] { return iread(file, buffer, next | (mode & ~lowByte)); });
            if (!ok) break;
        }
    }
    return isleave(file, ok);
}

int isstart(int handle, KeyDesc* key, int length, char* record, int mode) {
    return isframe(handle, [&](IsamFile* file) {
        if (!isentry(file, iocRead)) return false;
        if (mode < 0 || mode > irmGreaterEqual) israise(file, iseBadArgument, 0);
        ireadlock(file);
        irefresh(file);
        if (file->mode & iomAutoLock) iunlockall(file);
        if (key) {
            int k = ifindindex(file, ikeyfromcaller(key));
            if (k < 0) israise(file, iseBadKey, 0);
            if (k < file->indexCount) {
                IsamIndex* index = file->index[k];
                if (length < 0 || length > index->keyDesc.keyLength) israise(file, iseBadArgument, 0);
                file->currentIndex = k;
                // A length of 0 stands for the whole key. The value is kept in the index for later
                // searching reads as well.
                index->startLength = length ? length : index->keyDesc.keyLength;
                index->compareLength = index->startLength;
            } else {
                file->currentIndex = k;
            }
            // A relative start needs a valid place in the order just chosen, so the path is first
            // led to that order's own current record. A failure here is ignored, as ilocate below
            // decides the outcome.
            if (mode == irmNext || mode == irmPrevious || mode == irmCurrent)
                igotorec(file, icurrent(file));
        }
        setCompareLength(file, mode);
        int m = effectiveMode(file, mode);
        // First and last succeed even in an empty file, since they mark an end and need no record.
        if (!ilocate(file, reinterpret_cast<const uint8_t*>(record), m) && mode != irmFirst &&
            mode != irmLast)
            istartfail(file, mode);
        uint16_t state = file->state & static_cast<uint16_t>(~positionBits);
        // The next read then returns the entry found. A start at the last entry is marked both
        // before and after, so a read in either direction returns it; a start with next leaves the
        // mark out, and the following next moves on.
        if (mode != irmNext) state |= ifsBefore;
        if (mode == irmLast) state |= ifsAfter;
        if (mode == irmFirst || mode == irmLast) state |= ifsAtEnd;
        file->state = state;
        iunlock(file);
        return true;
    });
}

int isselect(int handle, int k, int keep) {
    return isframe(handle, [&](IsamFile* file) {
        if (!isentry(file, iocRead)) return false;
        iselect(file, k);
        // Keeps the same record but finds its place in the new order, so that next continues from
        // there.
        if (keep) isetrecord(file, static_cast<uint32_t>(file->record));
        return true;
    });
}

int issetrec(int handle, int32_t n) {
    return isframe(handle, [&](IsamFile* file) {
        if (!isentry(file, iocControl)) return false;
        return isetrecord(file, static_cast<uint32_t>(n));
    });
}

int isselectrec(int handle, int k, int32_t n) {
    return isframe(handle, [&](IsamFile* file) {
        if (!isentry(file, iocRead)) return false;
        iselect(file, k);
        // Record 0 changes only the order; each index then resumes from its own position.
        if (n == 0) return true;
        if (!isentry(file, iocControl)) return false;
        return isetrecord(file, static_cast<uint32_t>(n));
    });
}

int isposition(int handle, int* k, int32_t* n) {
    return isframe(handle, [&](IsamFile* file) {
        if (!isentry(file, iocControl)) return false;
        // The reverse of iselect's numbering: 0 for physical order, otherwise the index counted
        // from 1.
        if (k) *k = iphysical(file) ? 0 : file->currentIndex + 1;
        if (n) *n = file->record;
        return true;
    });
}

int isreadrec(int handle, char* record, int32_t n) {
    return isframe(handle, [&](IsamFile* file) {
        if (!isentry(file, iocRead)) return false;
        // The test for n below 1 comes before the conversion to unsigned, where a negative number
        // would turn into a large one.
        if (file->recordLength == 0 || n < 1 || static_cast<uint32_t>(n) > file->dataFree.last)
            israise(file, iseBadArgument, 0);
        // Reads by number without going through ilocate, so the current record and the index
        // position stay as they are, and no record lock is taken.
        ireadslot(file, nullptr, static_cast<uint32_t>(n));
        if (!islotlive(file)) israise(file, iseNotFound, 0);
        if (record) memcpy(record, file->slot, static_cast<size_t>(file->recordLength));
        if (file->mode & iomMasks) file->mask = islotmask(file);
        return true;
    });
}
