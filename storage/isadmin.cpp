#include "storage/isadmin.h"

#include "storage/isentry.h"
#include "storage/isfree.h"
#include "storage/isidxio.h"
#include "storage/islock.h"
#include "storage/ismemory.h"
#include "storage/ispath.h"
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
    if (!isentry(file, iocAdmin)) return false;
    isregister(file);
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
    return true;
}

// Registers a structure with the exclusive open lock on the given name and reads its header;
// the index and data files are closed again, the lock file and its lock kept.
bool iadminopen(IsamFile* file) {
    if (!isentry(file, iocAdmin)) return false;
    if (file->baseName.empty()) israise(file, iseBadArgument, 0);
    isregister(file);
    ireadheader(file);
    return true;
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
        // The files may be unlinked and renamed while open; they close with the structure.
        bool hasData = file->recordLength > 0;
        isunlinkfile(file, ifkIndex, file->baseName);
        if (hasData) isunlinkfile(file, ifkData, file->baseName);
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
        bool hasData = file->recordLength > 0;
        isrenamefile(file, ifkIndex, file->baseName, newName);
        if (hasData) isrenamefile(file, ifkData, file->baseName, newName);
        return true;
    });
    iclose(file);
    return iserrresult(ok);
}
