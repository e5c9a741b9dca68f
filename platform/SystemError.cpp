/*
 * Translates C library error numbers into Windows system error codes, and codes into English
 * texts, by searching two constant tables. An error number without a table entry is packed into a
 * code of its own with kErrnoCodeBit set; SystemErrorText recognises that bit, unpacks the number
 * and asks the C library for the text. A code can therefore be stored or passed on alone and still
 * be described later.
 */
#include "platform/SystemError.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <locale.h>

namespace platform {

namespace {

struct Description {
    int32_t code;
    const char* text;
};

constexpr Description kDescriptions[] = {
    {seSuccess, "The operation succeeded."},
    {seFileNotFound, "The file cannot be found."},
    {sePathNotFound, "The folder of the path cannot be found."},
    {seTooManyOpenFiles, "Too many files are open."},
    {seAccessDenied, "Access to the file or folder is refused."},
    {seInvalidHandle, "The file handle is not valid."},
    {seNotEnoughMemory, "There is not enough memory for this operation."},
    {seInvalidData, "The data is invalid."},
    {seWriteProtect, "The medium cannot be written: it is write-protected."},
    {seNotReady, "The device is not ready."},
    {seSharingViolation, "The file is in use by another program."},
    {seLockViolation, "A part of the file is locked by another program."},
    {seFileExists, "The file exists already."},
    {seInvalidParameter, "A parameter is not valid."},
    {seBrokenPipe, "The other end of the connection has closed it."},
    {seDiskFull, "The disk has no room left."},
    {seDirNotEmpty, "The folder is not empty."},
    {seFileNameTooLong, "The file name or its extension is too long."},
    {seIoDevice, "The device failed to read or write."},
    {seConnectionRefused, "The remote computer refused the connection."},
    {seTimeout, "The operation did not end in the time allowed."},
};

struct ErrnoCode {
    int errnum;
    int32_t code;
};

// Several error numbers share one code, so the way back is not unique: EACCES, EPERM and EISDIR
// all become seAccessDenied.
constexpr ErrnoCode kErrnoCodes[] = {
    {ENOENT, seFileNotFound},        {ENOTDIR, sePathNotFound},      {ELOOP, sePathNotFound},
    {EMFILE, seTooManyOpenFiles},    {ENFILE, seTooManyOpenFiles},   {EACCES, seAccessDenied},
    {EPERM, seAccessDenied},         {EISDIR, seAccessDenied},       {EBADF, seInvalidHandle},
    {ENOMEM, seNotEnoughMemory},     {EILSEQ, seInvalidData},        {EBADMSG, seInvalidData},
    {EROFS, seWriteProtect},         {ENXIO, seNotReady},            {ENODEV, seNotReady},
    {ENOMEDIUM, seNotReady},         {EBUSY, seSharingViolation},    {ETXTBSY, seSharingViolation},
    {EAGAIN, seLockViolation},       {EDEADLK, seLockViolation},     {ENOLCK, seLockViolation},
    {EEXIST, seFileExists},          {EINVAL, seInvalidParameter},   {EPIPE, seBrokenPipe},
    {ENOSPC, seDiskFull},            {EDQUOT, seDiskFull},           {ENOTEMPTY, seDirNotEmpty},
    {ENAMETOOLONG, seFileNameTooLong}, {EIO, seIoDevice},            {ECONNREFUSED, seConnectionRefused},
    {ETIMEDOUT, seTimeout},
};

locale_t CLocale() {
    // Made at the first call and kept until the program ends; null when it cannot be made, and
    // ErrnoText then falls back on strerror.
    static locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

}  // namespace

const char* SystemErrorText(int32_t code) {
    // The bounds let through codes with the bit set and a number from 1 up below it. EXDEV (18) is
    // stored as 0x20000012 and comes back here as 18.
    if (code > kErrnoCodeBit && code < 2 * kErrnoCodeBit)
        return ErrnoText(code & ~kErrnoCodeBit);
    for (const Description& d : kDescriptions)
        if (d.code == code)
            return d.text;
    return nullptr;
}

int32_t SystemErrorFromErrno(int errnum) {
    if (errnum == 0)
        return seSuccess;
    for (const ErrnoCode& e : kErrnoCodes)
        if (e.errnum == errnum)
            return e.code;
    // Keeping 16 bits of the number leaves the other high bits clear, so the code stays within the
    // range SystemErrorText unpacks.
    return kErrnoCodeBit | (errnum & 0xFFFF);
}

// Call this straight after the failure, before another library call can change errno.
int32_t LastSystemError() { return SystemErrorFromErrno(errno); }

const char* ErrnoText(int errnum) {
    // Looking up a text may itself set errno, and callers may still need the old value.
    int saved = errno;
    locale_t c = CLocale();
    // The C library owns this text and a later call may overwrite it; copy it to keep it.
    const char* text = c ? strerror_l(errnum, c) : std::strerror(errnum);
    errno = saved;
    return text;
}

}  // namespace platform
