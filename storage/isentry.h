#pragma once
// Handles, OS-file groups, the frames every public call runs in, raising and unwinding.

#include <exception>
#include <new>

#include "storage/isfile.h"

// Thrown by israise after it has restored the handle; caught by the public call in progress.
struct IsamRaise {
    IsamFile* file;
    int error;
    int detail;
};

// Handle table.
IsamFile* isFileOf(int handle);
int isFileNumber(const IsamFile* file);
IsamGroup* isGroupOf(const IsamFile* file);
int isSlotCount();
// Registers a file structure in the lowest free slot, sharing or opening its OS files.
void isregister(IsamFile* file);
void isunregister(IsamFile* file);
// Calls fn for every registered handle other than file.
template <class Fn> void iforeachother(const IsamFile* file, Fn&& fn) {
    for (int h = isSlotCount() - 1; h >= 0; --h) {
        IsamFile* other = isFileOf(h);
        if (other && other != file) fn(other);
    }
}

// In a child process after fork: forgets every inherited handle without touching its locks
// (they belong to the parent's open file descriptions) and closes the child's descriptors.
void isafterfork();

// Frame functions.
IsamFile* isenter(int handle);
int isleave(IsamFile* file, bool success);
int isfdresult(IsamFile* file);
// Frames O and N: the error of the failure raised last (or the C library's errno after success).
int iserrresult(bool success);
bool isentry(IsamFile* file, int opClass);

// Raises a failure: restores the handle's in-memory state from the files, releases the update
// lock, and unwinds to the public call.
[[noreturn]] void israise(IsamFile* file, int error, int detail);
// A failed consistency check: reported through the fatal hook, then raised as 105.
[[noreturn]] void iscorrupt(IsamFile* file, const char* module, int check);
inline void icheck(IsamFile* file, bool ok, const char* module, int check) {
    if (!ok) iscorrupt(file, module, check);
}
void isfatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Re-reads the header and drops cached images when another process changed the file.
void irefresh(IsamFile* file);

// Maps a system errno so that it never reads as one of the engine's own numbers.
int issyserror(int error);

// Runs a core operation; a raise (or running out of memory) makes it return false.
template <class Fn> bool irun(IsamFile* file, Fn&& core) {
    try {
        return core();
    } catch (const IsamRaise& raised) {
        if (file && raised.file != file) {
            file->error = raised.error;
            file->detail = raised.detail;
        }
        return false;
    } catch (const std::bad_alloc&) {
        try {
            israise(file, iseNoMemory, 0);
        } catch (...) {
        }
        return false;
    } catch (...) {
        try {
            israise(file, iseCorrupt, 0);
        } catch (...) {
        }
        return false;
    }
}

// Frame H: enter, core, leave.
template <class Fn> int isframe(int handle, Fn&& core) {
    IsamFile* file = isenter(handle);
    if (!file) return -1;
    bool ok = irun(file, [&] { return core(file); });
    return isleave(file, ok);
}
