#include "storage/isentry.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "storage/isadmin.h"
#include "storage/isfree.h"
#include "storage/isidxio.h"
#include "storage/islock.h"
#include "storage/ispath.h"
#include "storage/issystem.h"

// isrecord and isreserved carry values both ways: isenter reads them into the handle and isleave
// writes them back.
int32_t isrecord = 0;
int32_t isreserved = 0;
int32_t iserror = 0;
int32_t isdetail = 0;

namespace {

// A null file marks a free slot. The handle given to callers is the slot index, while fileNumber
// holds the index plus one, so that 0 can mean unregistered.
struct Slot {
    IsamFile* file = nullptr;
    IsamGroup* group = nullptr;
};

std::vector<Slot> slots;
constexpr size_t slotGrowth = 10;

isamfatal fatalHook = nullptr;

// The failure raised last, for the frames without a handle.
int lastError = 0;
int lastDetail = 0;

// Indexed by error - iseFirst, so the order must follow the error codes: iseCorrupt, 105, picks
// entry 5.
const char* const errorTexts[] = {
    "illegal duplicate",
    "file not open",
    "illegal argument",
    "illegal key description",
    "out of isam file handles",
    "isam file is corrupt",
    "can't get exclusive access",
    "record is locked",
    "index already defined",
    "illegal primary key operation",
    "start or end file reached",
    "record not found",
    "no current record",
    "file is locked",
    "file name is too long",
    "can't create lock file",
    "can't allocate memory",
    "bad custom collating",
    "error reading log file",
    "log file is corrupt",
    "unable to open log",
    "unable to write log",
    "transaction not found",
    "out of shared memory",
    "no current transaction",
    "no NFS",
    "bad row ID",
    "no primary key",
    "logging not allowed",
    "too many users",
    "no DBS",
    "no free",
    "varlen record too big",
    "existing audit trail",
    "out of room in lock table",
};
// Checks the number of texts only; two texts in swapped order would still compile.
static_assert(sizeof errorTexts / sizeof errorTexts[0] == iseLast - iseFirst + 1);

// The table entry must point back at the same structure, so a leftover or foreign fileNumber gives
// -1 and not another handle's slot.
int slotOf(const IsamFile* file) {
    if (!file || file->fileNumber <= 0) return -1;
    size_t slot = static_cast<size_t>(file->fileNumber - 1);
    if (slot >= slots.size() || slots[slot].file != file) return -1;
    return static_cast<int>(slot);
}

void closeOwnDescriptors(IsamFile* file) {
    isclosefile(file, ifkIndex);
    isclosefile(file, ifkData);
    isclosefile(file, ifkLock);
}

// The handle's index (and data) file must be the one now at its path: an erase and rebuild
// between opening it and taking the open lock would leave it on a deleted file. Under the
// open lock the files can no longer be replaced, so one fresh open settles it.
void ensureCurrentFiles(IsamFile* file) {
    dev_t openDevice, pathDevice;
    ino_t openInode, pathInode;
    std::string name = isfilename(file, file->baseName, ifkIndex);
    // Inode numbers are unique only within one device, so both must match.
    bool same = isfileid(file->indexFd, &openDevice, &openInode) &&
                ispathid(name, &pathDevice, &pathInode) && openDevice == pathDevice &&
                openInode == pathInode;
    if (same) return;
    isclosefile(file, ifkIndex);
    isopenfile(file, ifkIndex, file->baseName);
}

// The order matters: the index file is checked against its path only once the open lock is held,
// and the data file is opened after that, so it needs no check of its own. Read-only handles take
// no lock and skip the check.
void openGroupFiles(IsamFile* file) {
    isopenfile(file, ifkIndex, file->baseName);
    if (!(file->mode & iomReadOnly)) {
        iscreatefile(file, ifkLock, file->baseName);
        if (file->mode & iomExclusive)
            iexcllock(file);
        else
            iopenlock(file);
        ensureCurrentFiles(file);
    }
    if (file->indexOnly) return;
    // A record length of 0 in the index header leaves dataFd closed.
    uint8_t length[2];
    isreadat(file, ifkIndex, length, sizeof length, ihfRecordLength);
    if (ldint2(length) != 0) isopenfile(file, ifkData, file->baseName);
}

// Attaches a file structure to its table's OS files: those of another handle with the same
// base name, or newly opened ones.
IsamGroup* isattach(IsamFile* file) {
    for (int h = static_cast<int>(slots.size()) - 1; h >= 0; --h) {
        IsamFile* other = slots[h].file;
        if (!other || other->baseName != file->baseName) continue;
        // Tested before the read-only comparison below, so an exclusive handle also turns away a
        // read-only one on the same table, and the reverse.
        if ((other->mode | file->mode) & iomExclusive) israise(file, iseFileLocked, 0);
        // A handle without locks has read-only descriptors and no lock file: nothing to share
        // with a handle that locks and writes.
        if ((other->mode & iomReadOnly) != (file->mode & iomReadOnly)) continue;
        IsamGroup* group = slots[h].group;
        file->indexFd = group->indexFd;
        file->dataFd = group->dataFd;
        file->lockFd = group->lockFd;
        ++group->handles;
        return group;
    }
    try {
        openGroupFiles(file);
    } catch (...) {
        // Closing the descriptors ends the open lock, so the state must not go on claiming it.
        if (file->lockState & (ilsSharedOpen | ilsExclusiveOpen)) file->lockState = 0;
        closeOwnDescriptors(file);
        throw;
    }
    IsamGroup* group = new IsamGroup;
    group->handles = 1;
    group->indexFd = file->indexFd;
    group->dataFd = file->dataFd;
    group->lockFd = file->lockFd;
    isfileid(file->lockFd, &group->lockDevice, &group->lockInode);
    return group;
}

// The open lock belongs to the whole group, so it is dropped only with the last handle.
void isdetach(IsamFile* file, IsamGroup* group) {
    if (--group->handles == 0) {
        if (!(file->mode & iomReadOnly)) {
            try {
                idroplockopen(file);
            } catch (...) {
                // Closing the lock file below ends every lock taken through it.
            }
        }
        file->indexFd = group->indexFd;
        file->dataFd = group->dataFd;
        file->lockFd = group->lockFd;
        closeOwnDescriptors(file);
        delete group;
    } else {
        // The descriptors still serve the group's other handles; this one just forgets the
        // numbers.
        file->indexFd = file->dataFd = file->lockFd = -1;
    }
    file->lockState = 0;
}

// Puts the in-memory images back to what the files hold after a failed operation. The header
// read here takes the change counter: when it moved, another handle or process changed the
// table, and every image held from before goes, as a refresh would drop it; otherwise only
// the changed ones.
void irestore(IsamFile* file) {
    const int32_t seen = file->changeCounter;
    int how = iocWrite;
    if (file->indexFd >= 0 && file->header) {
        ireadheader(file);
        if (file->changeCounter != seen) how = iocRead;
    }
    idropfree(file, how);
    iinvalidate(file, how);
}

}  // namespace

// The engine's own range is tested first; numbers above isSystemErrorBase are system errors
// shifted by issyserror and are shifted back here.
const char* iserrtext(int error) {
    if (error >= iseFirst && error <= iseLast) return errorTexts[error - iseFirst];
    if (error > isSystemErrorBase) return strerror(error - isSystemErrorBase);
    return strerror(error);
}

// On Linux, errno 110 (connection timed out) would otherwise read as the engine's "start or end
// file reached".
int issyserror(int error) {
    return error >= iseFirst ? isSystemErrorBase + error : error;
}

IsamFile* isFileOf(int handle) {
    if (handle < 0 || static_cast<size_t>(handle) >= slots.size()) return nullptr;
    return slots[handle].file;
}

int isFileNumber(const IsamFile* file) { return file ? file->fileNumber - 1 : -1; }

IsamGroup* isGroupOf(const IsamFile* file) {
    int slot = slotOf(file);
    return slot < 0 ? nullptr : slots[slot].group;
}

// Counts free slots too, so callers must expect null from isFileOf.
int isSlotCount() { return static_cast<int>(slots.size()); }

// The slot is filled only after isattach succeeds: a raise leaves the table without a half-open
// handle, and the search for a sharing partner cannot meet the new file itself.
void isregister(IsamFile* file) {
    size_t slot = 0;
    while (slot < slots.size() && slots[slot].file) ++slot;
    // With 10 slots all taken, the table grows to 20 and the new handle gets slot 10.
    if (slot == slots.size()) slots.resize(slots.size() + slotGrowth);
    IsamGroup* group = isattach(file);
    slots[slot].file = file;
    slots[slot].group = group;
    file->group = group;
    file->fileNumber = static_cast<int>(slot) + 1;
}

// Does nothing for a file that is not registered, so a second call is harmless.
void isunregister(IsamFile* file) {
    int slot = slotOf(file);
    if (slot < 0) return;
    isdetach(file, slots[slot].group);
    slots[slot] = Slot{};
    file->group = nullptr;
    file->fileNumber = 0;
}

// Does not throw: a bad handle sets iserror and gives null, before any raise could be caught.
IsamFile* isenter(int handle) {
    IsamFile* file = isFileOf(handle);
    if (!file) {
        iserror = iseNotOpen;
        return nullptr;
    }
    file->record = isrecord;
    file->reserved = isreserved;
    return file;
}

int isleave(IsamFile* file, bool success) {
    isrecord = file->record;
    isreserved = file->reserved;
    iserror = file->error;
    isdetail = file->detail;
    return success ? 0 : -1;
}

// For calls that return a handle; iserror and isdetail stay as they were.
int isfdresult(IsamFile* file) {
    isrecord = file->record;
    isreserved = file->reserved;
    return isFileNumber(file);
}

int iserrresult(bool success) {
    if (success) {
        iserror = issyserror(errno);
        return 0;
    }
    iserror = lastError;
    isdetail = lastDetail;
    return -1;
}

// iocAdmin skips all checks and accepts a null file. Other classes need a registered handle.
// Refusal is a false return, not a raise, so nothing is restored or unlocked.
bool isentry(IsamFile* file, int opClass) {
    if (opClass != iocAdmin) {
        if (!file) {
            errno = lastError = iseNotOpen;
            return false;
        }
        if (slotOf(file) < 0) {
            errno = lastError = file->error = iseCorrupt;
            return false;
        }
        int access = file->mode & iomAccess;
        // iocControl matches neither case and passes in every access mode.
        if ((opClass == iocRead && access == iomOutput) ||
            (opClass == iocWrite && access == iomInput)) {
            file->error = iseBadArgument;
            file->detail = 0;
            return false;
        }
    }
    if (file) {
        file->error = 0;
        file->detail = 0;
        // Arms israise, which clears the class again; a second raise without a new entry is
        // reported as a crash.
        file->opClass = opClass;
    }
    return true;
}

void israise(IsamFile* file, int error, int detail) {
    lastError = error;
    lastDetail = detail;
    // A raise from within the restore or unlock below ends here, so unwinding cannot recurse.
    if (!file || file->unwinding) {
        errno = error;
        throw IsamRaise{file, error, detail};
    }
    // Runs before the fields are overwritten, so the message shows the earlier error.
    if (file->opClass == 0) isfatal("isam crash [%d/%x]", file->error, file->detail);
    int opClass = file->opClass;
    file->opClass = 0;
    file->error = error;
    file->detail = detail;
    file->unwinding = true;
    // A read changes no images, so they are kept unless the header was modified or an earlier
    // restore failed.
    if (opClass == iocWrite || file->headerDirty || file->stale) {
        try {
            irestore(file);
            file->stale = false;
        } catch (...) {
            // The files could not be read back: the next operation starts from them anew.
            file->stale = true;
        }
    }
    // A failing unlock must not replace the error being reported.
    try {
        iunlock(file);
    } catch (...) {
    }
    file->unwinding = false;
    // Raises swallowed above may have overwritten these and errno, so the first failure is set
    // again.
    lastError = error;
    lastDetail = detail;
    errno = error;
    throw IsamRaise{file, error, detail};
}

// The hook is called first because israise does not return; module and check number appear only in
// that message.
void iscorrupt(IsamFile* file, const char* module, int check) {
    isfatal("fatal isam error %s(%d)", module, check);
    israise(file, iseCorrupt, 0);
}

void isfatal(const char* format, ...) {
    if (!fatalHook) return;
    // vsnprintf cuts longer messages to 255 characters and the terminating null.
    char message[256];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    fatalHook(message);
}

void issetfatal(isamfatal hook) { fatalHook = hook; }

void irefresh(IsamFile* file) {
    // After a failed restore the images cannot be trusted, so they are dropped whatever the change
    // counter says, even on an exclusive handle.
    if (file->stale) {
        ireadheader(file);
        iinvalidate(file, iocRead);
        idropfree(file, iocRead);
        file->stale = false;
        return;
    }
    if (file->mode & iomExclusive) return;
    // Saved first because ireadheader replaces the counter: 7 before and 8 after means the cached
    // nodes are out of date.
    int32_t seen = file->changeCounter;
    ireadheader(file);
    if (file->changeCounter != seen) {
        iinvalidate(file, iocRead);
        idropfree(file, iocRead);
    }
}

int iscloseall() {
    for (int h = static_cast<int>(slots.size()) - 1; h >= 0; --h) {
        if (slots[h].file) isclose(h);
    }
    slots.clear();
    slots.shrink_to_fit();
    return iserrresult(true);
}

// Does not use isdetach, which would drop the open lock. Each group's count still falls to 0
// before its descriptors are closed, so shared ones are closed once.
void isafterfork() {
    for (Slot& slot : slots) {
        if (!slot.file) continue;
        IsamGroup* group = slot.group;
        if (group && --group->handles == 0) {
            for (int fd : {group->indexFd, group->dataFd, group->lockFd})
                if (fd >= 0) issystem().close(fd);
            delete group;
        }
        IsamFile* file = slot.file;
        // Cleared before ireleasefile, so that it gets a handle with no descriptors left to act
        // on.
        file->indexFd = file->dataFd = file->lockFd = -1;
        file->fileNumber = 0;
        file->group = nullptr;
        ireleasefile(file);
    }
    slots.clear();
}

// The pointer leads into the handle and is valid only while it stays open; an unknown handle gets
// the global. The three functions below work alike.
int32_t* isrecordof(int handle) {
    IsamFile* file = isFileOf(handle);
    return file ? &file->record : &isrecord;
}
int32_t* isreservedof(int handle) {
    IsamFile* file = isFileOf(handle);
    return file ? &file->reserved : &isreserved;
}
int32_t* iserrorof(int handle) {
    IsamFile* file = isFileOf(handle);
    return file ? &file->error : &iserror;
}
int32_t* isdetailof(int handle) {
    IsamFile* file = isFileOf(handle);
    return file ? &file->detail : &isdetail;
}

int isfdcheck(int handle) { return handle >= 0 ? 0 : -1; }
int isNoOp() { return 1; }

int32_t isgetmask(int handle) {
    IsamFile* file = isFileOf(handle);
    return file ? file->mask : 0;
}

// An unknown handle is ignored and still gives 0.
int issetmask(int handle, int32_t mask) {
    IsamFile* file = isFileOf(handle);
    if (file) file->mask = mask;
    return 0;
}

int issetfilter(int handle, IsamFilter filter) {
    IsamFile* file = isenter(handle);
    if (!file) return -1;
    file->filter = filter;
    return 0;
}

int isgetmode(int handle, int* mode) {
    IsamFile* file = isenter(handle);
    if (!file) return -1;
    if (mode) *mode = file->mode;
    return 0;
}

// The result points into the index's own key buffer, so later operations can change it; copy it to
// keep it.
const char* iscurrkey(int handle) {
    IsamFile* file = isenter(handle);
    if (!file || file->currentIndex >= file->indexCount) return nullptr;
    return reinterpret_cast<const char*>(file->index[file->currentIndex]->currentKey);
}
