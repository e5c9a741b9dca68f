#pragma once
// The engine's in-memory structures: one IsamFile per open handle, one IsamIndex per index of
// it, one IsamCursor per B-tree node held in memory. Internal to the storage room (and its
// tests).

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "storage/isam.h"

constexpr int isMaxParts = 8;
constexpr int isMaxKeyLength = 256;
constexpr int isMaxIndexes = 16;
constexpr int isCacheSlots = 20;

// Operation classes of the entry check.
enum IsamOpClass : int { iocAdmin = 16, iocControl = 48, iocRead = 64, iocWrite = 80 };

// Lock state bits of a handle.
enum IsamLockState : uint8_t {
    ilsSharedOpen = 1, ilsExclusiveOpen = 2, ilsSharedUpdate = 4, ilsExclusiveUpdate = 8,
    ilsAllRecords = 32,
};

// State bits of a handle.
enum IsamFileState : uint16_t {
    ifsNoPrimary = 1, ifsBefore = 2, ifsAfter = 4, ifsKeepLocked = 8, ifsNoReuse = 16,
    ifsLockCheck = 32, ifsAtEnd = 64,
};

// Index flags of a key description.
enum IsamKeyFlag : uint16_t {
    ikfDuplicates = 1, ikfDupCompress = 2, ikfLeadCompress = 4, ikfTrailCompress = 8,
    ikfTrailNul = 16, ikfNullSuppress = 32, ikfCompressed = 2 | 4 | 8,
};

// Part types: the low 6 bits; 0x80 descending; the high byte is the null byte.
enum IsamKeyType : int {
    iktChar = 0, iktInt2 = 1, iktInt4 = 2, iktDouble = 3, iktFloat = 4, iktNative2 = 5,
    iktNative4 = 6, iktString = 7, iktTypeMask = 0x3F, iktDescending = 0x80,
};

// The engine's own copy of a key description.
struct IsamKeyDesc {
    struct Part {
        int16_t start = 0;
        int16_t length = 0;
        int16_t type = 0;
    };
    uint16_t flags = 0;
    int16_t nparts = 0;
    Part parts[isMaxParts];
    int16_t keyLength = 0;
    uint32_t root = 0;
};

// One B-tree node in memory with a position in it.
struct IsamCursor {
    IsamCursor* parent = nullptr;
    IsamCursor* partner = nullptr;  // the node split off this one in the running operation
    uint32_t node = 0;
    uint8_t* buffer = nullptr;      // node size bytes
    uint8_t state = 0;              // 0 not loaded, 1 as on disk, 2 changed
    int32_t used = 0;
    int32_t level = 0;
    int32_t current = 0;            // offset of the current entry, 0 = none
    int32_t next = 0;               // compressed nodes: offset past the current entry
    uint32_t pointer = 0;
    uint32_t dup = 0;
    uint8_t* key = nullptr;         // the current entry's full key
    uint8_t* keyBuffer = nullptr;   // compressed nodes: the expanded key
};

enum IsamCursorState : uint8_t { icsEmpty = 0, icsLoaded = 1, icsChanged = 2 };

struct IsamIndex {
    IsamKeyDesc keyDesc;
    IsamCursor* top = nullptr;
    IsamCursor* cache[isCacheSlots] = {};
    // Changed cursors pushed out of a full cache: kept until the write-back, so that a change
    // is never lost and nothing reaches the file before the operation's end.
    std::vector<IsamCursor*> spill;
    // A cursor pushed out of the full cache, emptied, with its buffers kept for the next node
    // read: a search that misses the cache then allocates nothing. It holds no node image.
    IsamCursor* spare = nullptr;
    int32_t entryLength = 0;
    int32_t dupWidth = 0;
    int32_t startLength = 0;
    // The place the handle stands at (currentKey, currentDup; after a search that found
    // nothing, the searched key) and the number of its current record.
    uint8_t currentKey[isMaxKeyLength] = {};
    uint32_t currentRecord = 0;
    uint32_t currentDup = 0;
    // The current record's own entry: its key as the record now stands and its duplicate
    // number; none while the record is out of the index. The same as the place until a search
    // finds nothing or the handle rewrites the record under another key, which leaves the
    // place alone.
    uint8_t recordKey[isMaxKeyLength] = {};
    uint32_t recordDup = 0;
    bool recordIn = true;
    // The handle's own rewrite took the current record's entry away from the place (after a
    // search that found nothing the entry stands where it stood, and is met as any other).
    bool recordMoved = false;
    int32_t compareLength = 0;
};

// Image of the head node of a free list.
struct IsamFreeList {
    uint8_t* buffer = nullptr;
    uint8_t state = 0;   // as IsamCursorState
    uint32_t head = 0;
    uint32_t last = 0;   // last node number (index nodes) or last record number (records)
    int32_t used = 0;
    // Full list nodes changed in the running operation, written with the head at its end.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> pending;
};

// The OS files that the handles of one table (same base name) in this process share.
struct IsamGroup {
    int handles = 0;
    int indexFd = -1;
    int dataFd = -1;
    int lockFd = -1;
    dev_t lockDevice = 0;
    ino_t lockInode = 0;
};

struct IsamFile {
    std::string baseName;
    int32_t mode = 0;
    uint16_t state = 0;
    int dataFd = -1;
    int recordLength = 0;
    int slotLength = 0;
    int maxLength = 0;
    int indexFd = -1;
    int nodeSize = 0;
    int dupWidth = 0;
    int indexCount = 0;
    int currentIndex = 0;
    int lockFd = -1;
    int lockId = 0;
    uint32_t firstDict = 0;
    int32_t changeCounter = 0;
    int32_t uniqueId = 0;
    IsamIndex* index[isMaxIndexes] = {};
    IsamFreeList indexFree;  // free index-node numbers; last = last node number
    IsamFreeList dataFree;   // free record numbers; last = last record number
    std::vector<uint32_t> recordLocks;  // 0 = free entry
    uint8_t lockState = 0;
    int fileNumber = 0;
    IsamFilter filter = nullptr;
    int32_t mask = 0;
    uint8_t* header = nullptr;
    uint8_t* slot = nullptr;
    int opClass = 0;
    int32_t record = 0;
    int32_t reserved = 0;
    int32_t error = 0;
    int32_t detail = 0;
    int32_t physical = 0;

    // Our own bookkeeping.
    IsamGroup* group = nullptr;
    bool headerLoaded = false;  // the first header read has been done
    bool headerDirty = false;   // header fields changed in memory, not yet written
    bool stale = false;         // in-memory images could not be restored after a failure
    bool unwinding = false;     // a failure is being unwound; further raises only throw
    bool indexOnly = false;     // open the index and lock files only (erasing, renaming)
    // Index nodes taken and given back since the running write began: they decide the order
    // of its writes.
    std::vector<uint32_t> takenNodes;
    int freedNodes = 0;
    uint32_t readLocked = 0;    // record that the last read locked and did not hold before
};
