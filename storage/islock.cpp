#include "storage/islock.h"

#include <unistd.h>

#include <algorithm>

#include "storage/isentry.h"
#include "storage/isidxio.h"
#include "storage/issystem.h"

namespace {

constexpr size_t lockTableGrowth = 10;

bool noLocking(const IsamFile* file) { return (file->mode & iomReadOnly) != 0; }

bool overlaps(int64_t a, int64_t alen, int64_t b, int64_t blen) {
    return a < b + blen && b < a + alen;
}

// Whether a handle holds any byte of the range, as its lock state and record table say.
bool holdsRange(const IsamFile* h, int64_t offset, int64_t length) {
    if ((h->lockState & ilsExclusiveOpen) && overlaps(offset, length, ilkOpenBase, ilkLevelLength))
        return true;
    if ((h->lockState & ilsSharedOpen) && overlaps(offset, length, ilkOpenBase + h->lockId, 1))
        return true;
    if ((h->lockState & ilsExclusiveUpdate) &&
        overlaps(offset, length, ilkUpdateBase, ilkLevelLength))
        return true;
    if ((h->lockState & ilsSharedUpdate) && overlaps(offset, length, ilkUpdateBase + h->lockId, 1))
        return true;
    if ((h->lockState & ilsAllRecords) &&
        overlaps(offset, length, ilkRecordBase, ilkAllRecordsLength))
        return true;
    for (uint32_t n : h->recordLocks)
        if (n && overlaps(offset, length, ilkRecordBase + n, 1)) return true;
    return false;
}

// A handle of another OS-file group of this process on the same lock file holds part of the
// range. The system would make us wait for it, and nothing in this process could release it.
bool heldByOtherGroup(const IsamFile* file, int64_t offset, int64_t length) {
    const IsamGroup* mine = file->group;
    bool held = false;
    iforeachother(file, [&](const IsamFile* other) {
        const IsamGroup* theirs = other->group;
        if (held || !theirs || theirs == mine || theirs->lockFd < 0) return;
        if (mine && (theirs->lockDevice != mine->lockDevice || theirs->lockInode != mine->lockInode))
            return;
        if (!mine) {
            dev_t device;
            ino_t inode;
            if (!isfileid(file->lockFd, &device, &inode) || device != theirs->lockDevice ||
                inode != theirs->lockInode)
                return;
        }
        held = holdsRange(other, offset, length);
    });
    return held;
}

// Locks a range of the lock file; waiting (when asked) only for other processes.
bool lockRange(IsamFile* file, int64_t offset, int64_t length, bool wait) {
    if (islockbytes(file, ifkLock, offset, length, false)) return true;
    if (!wait || heldByOtherGroup(file, offset, length)) return false;
    return islockbytes(file, ifkLock, offset, length, true);
}

void unlockRange(IsamFile* file, int64_t offset, int64_t length) {
    isunlockbytes(file, ifkLock, offset, length);
}

// Releases this handle's lock of one level (open at 0, update at 0x20000000).
void dropLevel(IsamFile* file, int64_t base, uint8_t sharedBit, uint8_t exclusiveBit) {
    if (file->lockState & exclusiveBit) unlockRange(file, base, ilkLevelLength);
    if (file->lockState & sharedBit) unlockRange(file, base + file->lockId, 1);
    file->lockState &= static_cast<uint8_t>(~(sharedBit | exclusiveBit));
}

// Takes a lock of the update level: whatever this handle holds of it is released first, so
// that two processes moving from shared to exclusive never wait for each other.
bool takeUpdate(IsamFile* file, bool exclusive) {
    int id = ilockid(file);
    dropLevel(file, ilkUpdateBase, ilsSharedUpdate, ilsExclusiveUpdate);
    bool got = exclusive ? lockRange(file, ilkUpdateBase, ilkLevelLength, true)
                         : lockRange(file, ilkUpdateBase + id, 1, true);
    if (!got) return false;
    file->lockState |= exclusive ? ilsExclusiveUpdate : ilsSharedUpdate;
    return true;
}

uint32_t* findRecord(IsamFile* file, uint32_t n) {
    auto it = std::find(file->recordLocks.begin(), file->recordLocks.end(), n);
    return it == file->recordLocks.end() ? nullptr : &*it;
}

}  // namespace

int ilockid(IsamFile* file) {
    if (!file) return static_cast<int>(getpid());
    if (noLocking(file)) return 0;
    if (file->lockId) return file->lockId;
    // Under this group's exclusive open lock the counter bytes are ours already, and
    // unlocking them would cut a hole into that lock.
    bool own = false;
    iforeachother(file, [&](const IsamFile* other) {
        if (other->group == file->group && (other->lockState & ilsExclusiveOpen)) own = true;
    });
    own = own || (file->lockState & ilsExclusiveOpen);
    if (!own && !lockRange(file, 0, 4, true)) israise(file, iseFileLocked, 0);
    try {
        uint8_t counter[4];
        int32_t id = ilkFirstId;
        if (isreadfd(file->lockFd, counter, sizeof counter, 0)) {
            int32_t last = ldint4(counter);
            if (last >= ilkFirstId - 1 && last < ilkLastId) id = last + 1;
        }
        stint4(id, counter);
        iswriteat(file, ifkLock, counter, sizeof counter, 0);
        file->lockId = id;
    } catch (...) {
        if (!own) {
            try {
                unlockRange(file, 0, 4);
            } catch (...) {
            }
        }
        throw;
    }
    if (!own) unlockRange(file, 0, 4);
    return file->lockId;
}

void iopenlock(IsamFile* file) {
    if (noLocking(file) || (file->lockState & (ilsSharedOpen | ilsExclusiveOpen))) return;
    int id = ilockid(file);
    if (!lockRange(file, ilkOpenBase + id, 1, false)) israise(file, iseFileLocked, 0);
    file->lockState |= ilsSharedOpen;
}

void iexcllock(IsamFile* file) {
    if (noLocking(file) || (file->lockState & ilsExclusiveOpen)) return;
    ilockid(file);
    // The exclusive range covers this handle's own shared byte, which stays held until the
    // range is ours: a refusal leaves the handle with the open lock it had.
    if (!lockRange(file, ilkOpenBase, ilkLevelLength, false)) israise(file, iseFileLocked, 0);
    file->lockState = static_cast<uint8_t>((file->lockState & ~ilsSharedOpen) | ilsExclusiveOpen);
}

void isharelock(IsamFile* file) {
    if (noLocking(file)) return;
    int id = ilockid(file);
    if (file->lockState & ilsExclusiveOpen) {
        // Our own byte stays held throughout: it is part of the range until the rest goes.
        if (!lockRange(file, ilkOpenBase + id, 1, true)) israise(file, iseFileLocked, 0);
        // The shared bytes of the other handles of this group lie in the same range of the
        // same descriptor: they stay too.
        std::vector<int64_t> keep = {id};
        iforeachother(file, [&](const IsamFile* other) {
            if (other->group == file->group && (other->lockState & ilsSharedOpen))
                keep.push_back(other->lockId);
        });
        std::sort(keep.begin(), keep.end());
        int64_t from = ilkOpenBase;
        for (int64_t byte : keep) {
            if (byte > from) unlockRange(file, from, byte - from);
            from = std::max(from, byte + 1);
        }
        unlockRange(file, from, ilkLevelLength - from);
        file->lockState = static_cast<uint8_t>((file->lockState & ~ilsExclusiveOpen) | ilsSharedOpen);
        return;
    }
    if (file->lockState & ilsSharedOpen) return;
    if (!lockRange(file, ilkOpenBase + id, 1, true)) israise(file, iseFileLocked, 0);
    file->lockState |= ilsSharedOpen;
}

void idroplockopen(IsamFile* file) {
    if (noLocking(file)) return;
    dropLevel(file, ilkOpenBase, ilsSharedOpen, ilsExclusiveOpen);
}

void ireadlock(IsamFile* file) {
    if (noLocking(file) || (file->lockState & (ilsExclusiveOpen | ilsSharedUpdate))) return;
    if (!takeUpdate(file, false)) israise(file, iseFileLocked, 0);
}

void iwritelock(IsamFile* file) {
    if (noLocking(file) || (file->lockState & (ilsExclusiveOpen | ilsExclusiveUpdate))) return;
    if (!takeUpdate(file, true)) israise(file, iseFileLocked, 0);
}

void iunlock(IsamFile* file) {
    if (noLocking(file) || (file->lockState & ilsExclusiveOpen)) return;
    if (!(file->lockState & (ilsSharedUpdate | ilsExclusiveUpdate))) return;
    dropLevel(file, ilkUpdateBase, ilsSharedUpdate, ilsExclusiveUpdate);
}

bool isheldhere(const IsamFile* file, uint32_t n) {
    bool conflict = false;
    iforeachother(file, [&](const IsamFile* other) {
        if (conflict || other->group != file->group) return;
        if (other->lockState & ilsAllRecords) {
            conflict = true;
        } else if (n != 0) {
            conflict = std::find(other->recordLocks.begin(), other->recordLocks.end(), n) !=
                       other->recordLocks.end();
        } else {
            conflict = std::any_of(other->recordLocks.begin(), other->recordLocks.end(),
                                   [](uint32_t r) { return r != 0; });
        }
    });
    return conflict;
}

bool iholdsrec(const IsamFile* file, uint32_t n) {
    if (file->lockState & (ilsExclusiveOpen | ilsAllRecords)) return true;
    return n != 0 && std::find(file->recordLocks.begin(), file->recordLocks.end(), n) !=
                         file->recordLocks.end();
}

bool irecfree(IsamFile* file, uint32_t n) {
    if (noLocking(file) || (file->lockState & ilsAllRecords) || (n && findRecord(file, n)))
        return true;
    if (file->lockState & ilsExclusiveOpen) return true;
    if (isheldhere(file, n)) return false;
    // Another owner's lock of the byte, in this process or another, is what would refuse it.
    return isbytesfree(file, ifkLock, ilkRecordBase + n, 1);
}

bool ilockrec(IsamFile* file, uint32_t n, bool wait) {
    // Under the exclusive open lock no one else can reach the table: every record is ours
    // without a lock of its own (which nothing would release).
    if (noLocking(file) || (file->lockState & ilsExclusiveOpen) || findRecord(file, n)) return true;
    uint32_t* entry = findRecord(file, 0);
    if (!entry) {
        size_t size = file->recordLocks.size();
        file->recordLocks.resize(size + lockTableGrowth, 0);
        entry = &file->recordLocks[size];
    }
    if (isheldhere(file, n)) return false;
    if (!lockRange(file, ilkRecordBase + n, 1, wait)) return false;
    *entry = n;
    return true;
}

void iunlockrec(IsamFile* file, uint32_t n) {
    if (file->lockState & ilsExclusiveOpen) return;
    uint32_t* entry = n ? findRecord(file, n) : nullptr;
    if (!entry) return;
    unlockRange(file, ilkRecordBase + n, 1);
    *entry = 0;
}

void iunlockall(IsamFile* file) {
    if (file->lockState & ilsExclusiveOpen) return;
    if (file->lockState & ilsAllRecords) {
        unlockRange(file, ilkRecordBase, ilkAllRecordsLength);
        file->lockState &= static_cast<uint8_t>(~ilsAllRecords);
        return;
    }
    for (uint32_t& n : file->recordLocks) {
        if (!n) continue;
        unlockRange(file, ilkRecordBase + n, 1);
        n = 0;
    }
}

bool ilockall(IsamFile* file) {
    if (noLocking(file) || (file->lockState & (ilsExclusiveOpen | ilsAllRecords))) return true;
    if (isheldhere(file, 0)) return false;
    iunlockall(file);
    if (!lockRange(file, ilkRecordBase, ilkAllRecordsLength, false)) return false;
    file->lockState |= ilsAllRecords;
    return true;
}

// Public lock operations.

int issetmode(int handle, int mode) {
    return isframe(handle, [&](IsamFile* file) {
        if (!isentry(file, iocControl)) return false;
        ireadlock(file);
        irefresh(file);
        int lockBits = mode & iomLockBits;
        if (lockBits == 0) lockBits = iomManualLock;
        if ((lockBits & iomAutoLock) && file->recordLength == 0) israise(file, iseBadArgument, 0);
        if ((file->mode & iomExclusive) || (lockBits & iomExclusive))
            israise(file, iseBadArgument, 0);
        // A handle without locks has no lock file, and one with locks shares descriptors that
        // a handle without them could not use: that bit is the open's to decide.
        if ((file->mode & iomReadOnly) || (lockBits & iomReadOnly)) israise(file, iseBadArgument, 0);
        if ((file->mode & iomAutoLock) && (lockBits & iomManualLock)) iunlockall(file);
        file->mode = (file->mode & 0xFF) | lockBits;
        iunlock(file);
        return true;
    });
}

int islockcheck(int handle, int on) {
    return isframe(handle, [&](IsamFile* file) {
        if (!isentry(file, iocControl)) return false;
        if (on)
            file->state |= ifsLockCheck;
        else
            file->state &= static_cast<uint16_t>(~ifsLockCheck);
        return true;
    });
}
