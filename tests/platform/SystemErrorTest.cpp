/*
 * Pins down the two-step path from an errno to a Windows-style code and from that code to a
 * message text. A table covers errnos with a Windows counterpart; EXDEV stands for those without
 * one, which travel as the errno with kErrnoCodeBit set. The last test checks that reading the
 * error leaves errno as it was.
 */
#include "platform/SystemError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

TEST(SystemError, ErrnoMapsToWindowsCodesAndTheirTexts) {
    struct Case {
        int errnum;
        int32_t code;
        const char* text;
    } cases[] = {
        {0, 0, "The operation succeeded."},
        {ENOENT, 2, "The file cannot be found."},
        {ENOTDIR, 3, "The folder of the path cannot be found."},
        {EACCES, 5, "Access to the file or folder is refused."},
        {EPERM, 5, "Access to the file or folder is refused."},
        {EISDIR, 5, "Access to the file or folder is refused."},
        {EBADF, 6, "The file handle is not valid."},
        {ENOMEM, 8, "There is not enough memory for this operation."},
        {EROFS, 19, "The medium cannot be written: it is write-protected."},
        {EEXIST, 80, "The file exists already."},
        {EINVAL, 87, "A parameter is not valid."},
        {ENOSPC, 112, "The disk has no room left."},
        {ENAMETOOLONG, 206, "The file name or its extension is too long."},
        {ECONNREFUSED, 1225, "The remote computer refused the connection."},
    };
    // The text is looked up by the expected code, not by the mapped one, so a wrong mapping and a
    // wrong text fail apart.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errnum);
        EXPECT_EQ(platform::SystemErrorFromErrno(c.errnum), c.code);
        EXPECT_STREQ(platform::SystemErrorText(c.code), c.text);
    }
}

// Code 13 is the Windows "invalid data", whatever errno 13 (EACCES) means on Linux.
TEST(SystemError, Code13IsInvalidDataNotAccessDenied) {
    // The test means something only where both numbers are 13; EACCES has to come out as 5
    // instead.
    ASSERT_EQ(EACCES, 13);
    EXPECT_STREQ(platform::SystemErrorText(13), "The data is invalid.");
    EXPECT_STREQ(platform::SystemErrorText(19), "The medium cannot be written: it is write-protected.");
    EXPECT_NE(platform::SystemErrorFromErrno(EACCES), 13);
}

TEST(SystemError, ErrnoWithoutWindowsCodeKeepsTheCLibraryText) {
    int32_t code = platform::SystemErrorFromErrno(EXDEV);
    EXPECT_EQ(code, platform::kErrnoCodeBit | EXDEV);
    EXPECT_STREQ(platform::SystemErrorText(code), "Invalid cross-device link");
    EXPECT_EQ(platform::SystemErrorText(9999), nullptr);
    // -1 has every bit set, kErrnoCodeBit included, yet it names no errno and must give null like
    // the unknown 9999.
    EXPECT_EQ(platform::SystemErrorText(-1), nullptr);
}

TEST(SystemError, LastSystemErrorComesFromErrno) {
    errno = ENOENT;
    EXPECT_EQ(platform::LastSystemError(), 2);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_STREQ(platform::ErrnoText(ENOENT), "No such file or directory");
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
