#pragma once
// The Windows system error codes that the program shows, with their descriptions, and the
// mapping from the C library's error numbers. A box that shows "the system's description of an
// error code" takes it from here, so that code 13 reads "The data is invalid." whatever errno 13
// means on Linux.

#include <cstdint>

namespace platform {

enum SystemErrorCode : int32_t {
    seSuccess = 0,
    seFileNotFound = 2,
    sePathNotFound = 3,
    seTooManyOpenFiles = 4,
    seAccessDenied = 5,
    seInvalidHandle = 6,
    seNotEnoughMemory = 8,
    seInvalidData = 13,
    seWriteProtect = 19,
    seNotReady = 21,
    seSharingViolation = 32,
    seLockViolation = 33,
    seFileExists = 80,
    seInvalidParameter = 87,
    seBrokenPipe = 109,
    seDiskFull = 112,
    seDirNotEmpty = 145,
    seFileNameTooLong = 206,
    seIoDevice = 1117,
    seConnectionRefused = 1225,
    seTimeout = 1460,
};

// Codes with this bit set are our own: the low bits are a C library error number that has no
// Windows counterpart, and the description is the C library's text for it.
constexpr int32_t kErrnoCodeBit = 0x20000000;

// The description of a code, or null when the code has none (the caller then shows its own
// default, as a box shows its default title).
const char* SystemErrorText(int32_t code);

// The system error code for a C library error number (0 gives seSuccess).
int32_t SystemErrorFromErrno(int errnum);
// The code of the calling thread's last failed system call (from errno).
int32_t LastSystemError();

// The C library's text for an error number, in English whatever the user's locale.
const char* ErrnoText(int errnum);

}  // namespace platform
