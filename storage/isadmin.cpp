#include "storage/isadmin.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "storage/isentry.h"
#include "storage/isfree.h"
#include "storage/isgrow.h"
#include "storage/isidxio.h"
#include "storage/iskey.h"
#include "storage/islock.h"
#include "storage/ismemory.h"
#include "storage/ispath.h"
#include "storage/isread.h"
#include "storage/issystem.h"

namespace {

constexpr int maxVarLength = 32511;
constexpr int maxRecordLength = 65535;

IsamFile* newFile(const char* name, int mode) {
    IsamFile* file = new IsamFile;
    file->baseName = name ? name : "";
    file->mode = mode;
    return file;
}

void allocSlot(IsamFile* file) {
    if (file->recordLength > 0)
        file->slot = iszallocof<uint8_t>(static_cast<size_t>(file->slotLength));
}

// Positions a freshly opened handle on the first entry of index 0.
void positionAtStart(IsamFile* file) {
    if (file->state & ifsNoPrimary) {
        file->physical = 1;
        file->record = 1;
        file->currentIndex = file->indexCount;
    } else {
        file->currentIndex = 0;
        if (file->indexCount > 0) {
            IsamIndex* index = file->index[0];
            if (!iempty(index) && ifirst(file, index)) {
                itakecurrent(file, index);
                file->record = static_cast<int32_t>(index->currentRecord);
            }
        }
    }
    file->state |= ifsBefore;
}

// Frame O: the new handle, or -1 with the failure raised.
int openResult(IsamFile* file, bool ok) {
    if (ok) return isfdresult(file);
    iclose(file);
    return iserrresult(false);
}

bool ibuild(IsamFile* file, int recordLength, int maxLength, KeyDesc* caller) {
    if (file->mode < iomReadOnly) file->mode |= iomManualLock;
    if (!isentry(file, iocAdmin)) return false;
    if (!caller || recordLength < 0 || recordLength > maxRecordLength)
        israise(file, iseBadArgument, 0);
    file->dupWidth = 4;
    file->nodeSize = isBuildNodeSize;
    file->recordLength = recordLength;
    file->slotLength = recordLength + 1;
    file->maxLength = 0;
    if (file->mode & iomVarLength) {
        if (maxLength > maxVarLength || maxLength <= recordLength) israise(file, iseBadArgument, 0);
        file->maxLength = maxLength;
        file->slotLength += 6;
    }
    if (file->mode & iomMasks) file->slotLength += 4;
    if (recordLength == 0 && (file->slotLength > 1 || (file->mode & iomAutoLock)))
        israise(file, iseBadArgument, 0);
    IsamKeyDesc key = ikeyfromcaller(caller);
    if (!icheckkey(file, key)) israise(file, iseBadKey, 0);
    iscreatefile(file, ifkIndex, file->baseName);
    iinitheader(file);
    iadddict(file, caller, key);
    iwriteheader(file);
    // The handle's own structures are made anew when it is registered and opened below.
    for (int k = 0; k < file->indexCount; ++k) {
        ifreeindex(file, file->index[k]);
        file->index[k] = nullptr;
    }
    file->indexCount = 0;
    isclosefile(file, ifkIndex);
    if (recordLength > 0) {
        iscreatefile(file, ifkData, file->baseName);
        isclosefile(file, ifkData);
    }
    return true;
}

bool iopen(IsamFile* file, bool built = false) {
    if (!(file->mode & iomLockBits)) file->mode |= iomManualLock;
    bool openVar = (file->mode & iomOpenVar) != 0;
    file->mode &= ~iomOpenVar;
    // Whether slots carry masks is the table's to say (its header), not the caller's.
    file->mode &= ~iomMasks;
    if (!isentry(file, iocAdmin)) return false;
    isregister(file);
    // The header, the dictionary and the roots are read under the update lock, as every read
    // is: a writer in another process may be half-way through changing them.
    ireadlock(file);
    ireadheader(file);
    ireaddict(file);
    if (openVar && file->maxLength) file->mode |= iomVarLength;
    file->slotLength = file->recordLength + 1 + ((file->mode & iomMasks) ? 4 : 0) +
                       (file->maxLength ? 6 : 0);
    // Variable-length tables are not opened again (their build's own open goes on).
    if (!built && ((file->mode & iomVarLength) || file->maxLength)) israise(file, iseBadArgument, 0);
    if (file->recordLength == 0 && (file->mode & iomAutoLock)) israise(file, iseBadArgument, 0);
    allocSlot(file);
    positionAtStart(file);
    iunlock(file);
    return true;
}

// Registers a structure with the exclusive open lock on the given name, with its index file
// open and the data file left alone.
bool iadminopen(IsamFile* file) {
    if (!isentry(file, iocAdmin)) return false;
    if (file->baseName.empty()) israise(file, iseBadArgument, 0);
    file->indexOnly = true;
    isregister(file);
    return true;
}

// The record length in the header; -1 when the index file is too short to hold it (a build
// that failed before its header was written).
int adminRecordLength(IsamFile* file) {
    if (isfilesize(file, ifkIndex) < ihfRecordLength + 2) return -1;
    uint8_t length[2];
    isreadat(file, ifkIndex, length, sizeof length, ihfRecordLength);
    return static_cast<int>(ldint2(length));
}

bool fileExists(IsamFile* file, const std::string& base, int kind) {
    dev_t device;
    ino_t inode;
    return ispathid(isfilename(file, base, kind), &device, &inode);
}

// Text of a name up to and including its last separator; none in the first position counts.
std::string folderOf(const std::string& name) {
    size_t cut = name.find_last_of("/\\:");
    return cut == std::string::npos || cut == 0 ? std::string() : name.substr(0, cut + 1);
}

std::string processName(const std::string& name, const char* prefix) {
    char tail[32];
    snprintf(tail, sizeof tail, "%s%05ld", prefix, static_cast<long>(ilockid(nullptr)));
    return folderOf(name) + tail;
}

bool othersInGroup(IsamFile* file) {
    bool any = false;
    iforeachother(file, [&](const IsamFile* other) {
        if (other->group == file->group) any = true;
    });
    return any;
}

// The dictionary may change only while no other handle could go on with the old one: the
// exclusive open lock keeps other processes out, handles of this group are refused.
void ibeginexclusive(IsamFile* file) {
    if (othersInGroup(file)) israise(file, iseFileLocked, 0);
    if (file->mode & iomExclusive) return;
    iexcllock(file);
    irefresh(file);
}

void iendexclusive(IsamFile* file) {
    if (file->mode & iomExclusive) return;
    isharelock(file);
}

template <class Fn> void underExclusive(IsamFile* file, Fn&& fn) {
    ibeginexclusive(file);
    try {
        fn();
    } catch (...) {
        try {
            iendexclusive(file);
        } catch (...) {
        }
        throw;
    }
    iendexclusive(file);
}

bool inIndex(int32_t mask, int k) { return (static_cast<uint32_t>(mask) & (1u << k)) == 0; }

// Enters every live record into index k. The header is written whenever the operation took
// nodes, so that a failure part-way leaves every node written counted as in use.
void ifillindex(IsamFile* file, int k) {
    IsamIndex* index = file->index[k];
    uint8_t key[isMaxKeyLength];
    for (uint32_t n = 1; n <= file->dataFree.last; ++n) {
        ireadslot(file, nullptr, n);
        if (!islotlive(file) || !inIndex(islotmask(file), k)) continue;
        imakekey(index, key, file->slot);
        if (ikeynull(index, key)) continue;
        iaddkey(file, index, key, n);
        iflush(file, k);
        if (file->headerDirty) {
            iflushfree(file);
            iwriteheader(file);
        }
    }
}

// Removes index k: its nodes to the free list, its dictionary entry, its structure.
void idropindex(IsamFile* file, int k) {
    IsamIndex* index = file->index[k];
    iwalktree(file, index, [&](uint32_t node) { ifreenum(file, ifkIndex, node); });
    idropdict(file, k);
    ifreeindex(file, index);
    for (int i = k; i + 1 < file->indexCount; ++i) file->index[i] = file->index[i + 1];
    file->index[--file->indexCount] = nullptr;
    // The current index keeps naming the same order; the removed one gives way to index 0.
    if (file->currentIndex > k)
        --file->currentIndex;
    else if (file->currentIndex == k)
        file->currentIndex = 0;
    istoredict(file);
    iflushfree(file);
    iwriteheader(file);
}

// The caller's 72-byte form of an index's description.
struct CallerKey {
    alignas(8) uint8_t bytes[72] = {};
    explicit CallerKey(const IsamKeyDesc* key) {
        if (!key) return;
        auto put = [this](int offset, int16_t v) { memcpy(bytes + offset, &v, sizeof v); };
        put(0, static_cast<int16_t>(key->flags));
        put(2, key->nparts);
        for (int i = 0; i < key->nparts; ++i) {
            put(4 + 6 * i, key->parts[i].start);
            put(6 + 6 * i, key->parts[i].length);
            put(8 + 6 * i, key->parts[i].type);
        }
    }
    KeyDesc* desc() { return reinterpret_cast<KeyDesc*>(bytes); }
};

// Frames O and N report the failure of a handle's call through errno and the status words.
int failWith(IsamFile* file, int error) {
    file->error = error;
    file->detail = 0;
    iserror = error;
    isdetail = 0;
    errno = error;
    return -1;
}

}  // namespace

void ireleasefile(IsamFile* file) {
    for (int k = 0; k < isMaxIndexes; ++k) {
        ifreeindex(file, file->index[k]);
        file->index[k] = nullptr;
    }
    file->indexCount = 0;
    iclosefree(file);
    file->slot = static_cast<uint8_t*>(isfree(file->slot));
    file->header = static_cast<uint8_t*>(isfree(file->header));
    delete file;
}

void iclose(IsamFile* file) {
    if (file->recordLength > 0 && file->fileNumber) {
        try {
            iunlockall(file);
        } catch (...) {
            // The locks end with the lock file's descriptor.
        }
    }
    if (file->fileNumber) {
        isunregister(file);
    } else {
        isclosefile(file, ifkIndex);
        isclosefile(file, ifkData);
        isclosefile(file, ifkLock);
    }
    ireleasefile(file);
}

int isbuild(const char* name, int recordLength, KeyDesc* key, int mode) {
    return isbuildvar(name, recordLength, 0, key, mode);
}

int isbuildvar(const char* name, int recordLength, int maxLength, KeyDesc* key, int mode) {
    IsamFile* file = newFile(name, mode);
    bool ok = irun(file, [&] { return ibuild(file, recordLength, maxLength, key); });
    if (!ok) {
        iclose(file);
        return iserrresult(false);
    }
    int builtMode = file->mode;
    std::string baseName = file->baseName;
    ireleasefile(file);
    // Open the table just made, in the mode it was built with (variable length included).
    IsamFile* opened = newFile(baseName.c_str(), builtMode);
    ok = irun(opened, [&] { return iopen(opened, true); });
    return openResult(opened, ok);
}

int isopen(const char* name, int mode) {
    IsamFile* file = newFile(name, mode);
    bool ok = irun(file, [&] { return iopen(file); });
    return openResult(file, ok);
}

int isclose(int handle) {
    IsamFile* file = isenter(handle);
    if (!file) return -1;
    bool ok = irun(file, [&] {
        if (!isentry(file, iocAdmin)) return false;
        iclose(file);
        return true;
    });
    return iserrresult(ok);
}

int iserase(const char* name) {
    IsamFile* file = newFile(name, iomExclusive);
    bool ok = irun(file, [&] {
        if (!iadminopen(file)) return false;
        // The files may be unlinked and renamed while open; they close with the structure. A
        // table whose build failed half-way has an index file that may not say whether it has
        // records, or a data file that was never made: what is there goes.
        int recordLength = adminRecordLength(file);
        isunlinkfile(file, ifkIndex, file->baseName);
        if (recordLength != 0 && fileExists(file, file->baseName, ifkData))
            isunlinkfile(file, ifkData, file->baseName);
        return true;
    });
    iclose(file);
    return iserrresult(ok);
}

int isrename(const char* oldName, const char* newName) {
    IsamFile* file = newFile(oldName, iomExclusive);
    bool ok = irun(file, [&] {
        if (!iadminopen(file)) return false;
        if (!newName || !*newName) israise(file, iseBadArgument, 0);
        bool hasData = adminRecordLength(file) > 0;
        // Renaming never replaces another table.
        for (int kind : {int{ifkIndex}, int{ifkData}})
            if ((kind == ifkIndex || hasData) && fileExists(file, newName, kind))
                israise(file, EEXIST, kind);
        isrenamefile(file, ifkIndex, file->baseName, newName);
        if (hasData) isrenamefile(file, ifkData, file->baseName, newName);
        return true;
    });
    iclose(file);
    return iserrresult(ok);
}

std::string istempname(const std::string& name) { return processName(name, "ist"); }

int isaddindex(int handle, KeyDesc* caller) {
    return isframe(handle, [&](IsamFile* file) {
        if (!isentry(file, iocWrite)) return false;
        if (!caller) israise(file, iseBadArgument, 0);
        IsamKeyDesc key = ikeyfromcaller(caller);
        if (key.nparts == 0) israise(file, iseBadPrimary, 0);
        if (file->indexCount > 0) {
            if (file->recordLength == 0) israise(file, iseBadArgument, 0);
            if (file->indexCount >= isMaxIndexes - 1) israise(file, iseBadKey, 0);
            if (!(file->mode & iomMasks) && ifindindex(file, key) >= 0)
                israise(file, iseIndexExists, 0);
        }
        if (!icheckkey(file, key)) israise(file, iseBadKey, 0);
        underExclusive(file, [&] {
            // Physical order is the position after the last index: it stays physical order.
            const bool physical = iphysical(file);
            iadddict(file, caller, key);
            if (physical) file->currentIndex = file->indexCount;
            iflushfree(file);
            iwriteheader(file);
            const int k = file->indexCount - 1;
            try {
                ifillindex(file, k);
            } catch (const IsamRaise& failed) {
                // A half-filled index never stays: the raise has put memory back to the
                // files, which hold it as far as it got.
                file->opClass = iocWrite;
                irun(file, [&] {
                    idropindex(file, k);
                    return true;
                });
                file->opClass = iocWrite;
                israise(file, failed.error, failed.detail);
            }
            iflushfree(file);
            iwriteheader(file);
        });
        return true;
    });
}

int isdelindex(int handle, KeyDesc* caller) {
    return isframe(handle, [&](IsamFile* file) {
        if (!isentry(file, iocWrite)) return false;
        if (!caller) israise(file, iseBadArgument, 0);
        bool noPrimary = (file->state & ifsNoPrimary) != 0;
        if (file->indexCount == 0 || (!noPrimary && file->indexCount == 1))
            israise(file, iseBadPrimary, 0);
        IsamKeyDesc key = ikeyfromcaller(caller);
        int k = key.nparts == 0 ? -1 : ifindindex(file, key);
        if (k < 0) israise(file, iseBadKey, 0);
        underExclusive(file, [&] { idropindex(file, k); });
        return true;
    });
}

int isclone(int handle, const char* newName) {
    IsamFile* file = isenter(handle);
    if (!file) return -1;
    const bool noPrimary = (file->state & ifsNoPrimary) || file->indexCount == 0;
    CallerKey first(noPrimary ? nullptr : &file->index[0]->keyDesc);
    const int maxLength = (file->mode & iomVarLength) ? file->maxLength : 0;
    std::vector<CallerKey> more;
    for (int k = noPrimary ? 0 : 1; k < file->indexCount; ++k)
        more.emplace_back(&file->index[k]->keyDesc);
    int mode = file->mode;
    int h = isbuildvar(newName, file->recordLength, maxLength, first.desc(), mode);
    if (h < 0) return -1;
    for (CallerKey& key : more) {
        if (isaddindex(h, key.desc()) == 0) continue;
        int error = iserror, detail = isdetail;
        isclose(h);
        iserase(newName);
        iserror = error;
        isdetail = detail;
        return -1;
    }
    return h;
}

int iscopy(int destHandle, int srcHandle, KeyDesc* key) {
    IsamFile* src = isenter(srcHandle);
    if (!src) return -1;
    IsamFile* dest = isenter(destHandle);
    if (!dest) return -1;
    bool ok = irun(dest, [&] {
        if (!isentry(dest, iocWrite)) return false;
        if (!isentry(src, iocRead)) {
            dest->error = src->error;
            return false;
        }
        if (src->recordLength == 0 || dest->recordLength == 0 || src->group == dest->group)
            israise(dest, iseBadArgument, 0);
        ireadlock(src);
        try {
            irefresh(src);
            iwritelock(dest);
            irefresh(dest);
            if (key) {
                int k = ifindindex(src, ikeyfromcaller(key));
                if (k < 0) israise(src, iseBadKey, 0);
                src->currentIndex = k;
            }
            if (!iphysical(src))
                src->index[src->currentIndex]->compareLength =
                    src->index[src->currentIndex]->keyDesc.keyLength;
            std::vector<uint8_t> record(
                static_cast<size_t>(std::max(src->recordLength, dest->recordLength)), 0);
            uint8_t keyBytes[isMaxKeyLength];
            for (bool found = ilocate(src, nullptr, irmFirst); found;
                 found = ilocate(src, nullptr, irmNext)) {
                if (!iphysical(src)) {
                    ireadslot(src, nullptr, static_cast<uint32_t>(src->record));
                    if (!islotlive(src)) continue;
                }
                memcpy(record.data(), src->slot, static_cast<size_t>(src->recordLength));
                if ((src->mode & iomMasks) && (dest->mode & iomMasks)) dest->mask = islotmask(src);
                const int32_t mask = (dest->mode & iomMasks) ? dest->mask : 0;
                uint32_t n = inewnum(dest, ifkData);
                for (int k = 0; k < dest->indexCount; ++k) {
                    if (!inIndex(mask, k)) continue;
                    IsamIndex* index = dest->index[k];
                    imakekey(index, keyBytes, record.data());
                    if (!ikeynull(index, keyBytes)) iaddkey(dest, index, keyBytes, n);
                }
                iwriteslot(dest, record.data(), n);
                iflush(dest, dest->indexCount);
                iflushfree(dest);
                // Counted in the header record by record: a later failure leaves every
                // record and node written here in use.
                iwriteheader(dest);
            }
            iunlock(dest);
            iunlock(src);
        } catch (const IsamRaise& raised) {
            if (raised.file != dest) israise(dest, raised.error, raised.detail);
            try {
                iunlock(src);
            } catch (...) {
            }
            throw;
        }
        return true;
    });
    return isleave(dest, ok);
}

int iscluster(int handle, KeyDesc* key) {
    IsamFile* file = isenter(handle);
    if (!file) return -1;
    if (file->recordLength == 0) return failWith(file, iseBadArgument);
    if (!(file->mode & iomExclusive)) return failWith(file, iseNotExclusive);
    const std::string name = file->baseName;
    const int mode = file->mode;
    const std::string temp = istempname(name);
    const std::string backup = processName(name, "isb");
    int t = isclone(handle, temp.c_str());
    if (t < 0) return -1;
    if (iscopy(t, handle, key) < 0) {
        int error = iserror, detail = isdetail;
        isclose(t);
        iserase(temp.c_str());
        iserror = error;
        isdetail = detail;
        return -1;
    }
    isclose(t);
    // The table is put aside under a backup name before the new one takes its place, so that
    // a failure between the steps never leaves the name without a table. The handle keeps its
    // exclusive lock meanwhile.
    bool ok = irun(file, [&] {
        if (!isentry(file, iocAdmin)) return false;
        for (int kind : {int{ifkIndex}, int{ifkData}})
            if (fileExists(file, backup, kind)) israise(file, EEXIST, kind);
        isrenamefile(file, ifkIndex, name, backup);
        try {
            isrenamefile(file, ifkData, name, backup);
        } catch (...) {
            isrenamefile(file, ifkIndex, backup, name);
            throw;
        }
        try {
            isrenamefile(file, ifkIndex, temp, name);
            try {
                isrenamefile(file, ifkData, temp, name);
            } catch (...) {
                isrenamefile(file, ifkIndex, name, temp);
                throw;
            }
        } catch (...) {
            isrenamefile(file, ifkIndex, backup, name);
            isrenamefile(file, ifkData, backup, name);
            throw;
        }
        return true;
    });
    if (!ok) {
        isleave(file, false);
        iserase(temp.c_str());
        iserror = file->error;
        isdetail = file->detail;
        return -1;
    }
    isclose(handle);
    // The old files stand under the backup name alone now.
    for (const char* suffix : {".idx", ".dat"}) issystem().unlink((backup + suffix).c_str());
    return isopen(name.c_str(), mode);
}
