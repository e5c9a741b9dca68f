/*
 * Checks the file layer on real files, from the choice of a C library open mode up to reading and
 * writing. PlanOpenMode turns bf bits into a mode string and two side steps, ioBFile holds the
 * stream, and TBFile works through an ioBFile and adds paths, folders, a fallback to reading and
 * line-end translation. Writes are buffered, so tests close a TBFile, by Close or by the end of
 * its block, before they look at the file on disk.
 */
#include "core/BFile.h"

#include "tests/core/TestPaths.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

TEST(OpenModeTable, EveryCombinationOfReadWriteAppendCreateMustExist) {
    // One-letter names keep the table narrow enough to read as a truth table.
    enum : uint32_t { r = bfRead, w = bfWrite, a = bfAppend, c = bfCreate, m = bfMustExist };
    // The flags fill the gaps of the library modes. "r+" fails on a missing file, so r|w asks for
    // createMissing, and adding m takes that away again. "a" does not empty a file, so append with
    // create asks for deleteFirst. w|m becomes "r+", because "w" would create the file or empty
    // it. Create with reading alone has no mode at all.
    struct Row {
        uint32_t bits;
        const char* mode;  // null: the open fails
        bool createMissing;
        bool deleteFirst;
    } rows[] = {
        {0, nullptr, false, false},
        {a, nullptr, false, false},
        {c, nullptr, false, false},
        {m, nullptr, false, false},
        {a | c | m, nullptr, false, false},
        {r, "r", false, false},
        {r | a, "r", false, false},
        {r | m, "r", false, false},
        {r | a | m, "r", false, false},
        {r | c, nullptr, false, false},
        {r | a | c, nullptr, false, false},
        {r | c | m, nullptr, false, false},
        {r | a | c | m, nullptr, false, false},
        {w, "w", false, false},
        {w | c, "w", false, false},
        {w | c | m, "w", false, false},
        {w | m, "r+", false, false},
        {w | a, "a", false, false},
        {w | a | m, "a", false, false},
        {w | a | c, "a", false, true},
        {w | a | c | m, "a", false, true},
        {r | w, "r+", true, false},
        {r | w | m, "r+", false, false},
        {r | w | a, "a+", false, false},
        {r | w | a | m, "a+", false, false},
        {r | w | c, "w+", false, false},
        {r | w | c | m, "w+", false, false},
        {r | w | a | c, "a+", false, true},
        {r | w | a | c | m, "a+", false, true},
    };
    for (const Row& row : rows) {
        // bfSeekEnd, bfBinary and 0x40 take no part in the choice.
        for (uint32_t extra : {0u, uint32_t(bfSeekEnd | bfBinary | 0x40)}) {
            SCOPED_TRACE(testing::Message() << "bits 0x" << std::hex << (row.bits | extra));
            OpenModePlan plan = PlanOpenMode(row.bits | extra);
            // For a failing row the null mode is the whole answer, so the two flags are not looked
            // at.
            if (!row.mode) {
                EXPECT_EQ(plan.libraryMode, nullptr);
                continue;
            }
            ASSERT_NE(plan.libraryMode, nullptr);
            EXPECT_STREQ(plan.libraryMode, row.mode);
            EXPECT_EQ(plan.createMissing, row.createMissing);
            EXPECT_EQ(plan.deleteFirst, row.deleteFirst);
        }
    }
}

TEST(OpenModeTable, FailingModeOpensNothing) {
    TempDir tmp;
    ioBFile h;
    // Read with create is one of the failing rows above, so the call must stop before it touches
    // the disk.
    EXPECT_FALSE(h.Open(WinPath(tmp, "x").c_str(), bfRead | bfCreate, 64));
    EXPECT_EQ(h.stream, nullptr);
    EXPECT_FALSE(std::filesystem::exists(tmp / "x"));
}

// The program's modes on a writable, a missing and a read-only file: what opens, and where a
// write of "AB" lands in a file holding 0123456789.
TEST(TBFile, ProgramModesOnWritableMissingAndReadOnlyFiles) {
    // The effective mode is the given one with the two low bits added: 16 (0x10) becomes 0x13. On
    // a read-only file only 0x01 of those two is left, and 0x08 and 0x10 drop out, while 0x20 and
    // 0x80 stay: 144 (0x90) becomes 0x81 and 160 (0xA0) becomes 0xA1.
    struct Case {
        uint32_t mode;
        uint32_t effective;          // writable or missing file
        const char* afterWrite;      // existing writable file
        bool opensMissing;
        uint32_t effectiveReadOnly;  // read-only file
    } cases[] = {
        {8, 0x0B, "0123456789AB", true, 0x01},
        {11, 0x0B, "0123456789AB", true, 0x01},
        {16, 0x13, "AB", true, 0x01},
        {32, 0x23, "AB23456789", false, 0x21},
        {144, 0x93, "AB", true, 0x81},
        {160, 0xA3, "AB23456789", false, 0xA1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        TempDir tmp;
        tmp.write("f", "0123456789");
        {
            TBFile f(new ioBFile, WinPath(tmp, "f").c_str(), c.mode, 64);
            ASSERT_TRUE(f.opened);
            EXPECT_EQ(f.missing, 0);
            EXPECT_EQ(f.mode, c.effective);
            EXPECT_TRUE(f.Write("AB", 2, 1));
        }
        EXPECT_EQ(tmp.read("f"), c.afterWrite);

        {
            TBFile f(new ioBFile, WinPath(tmp, "new").c_str(), c.mode, 64);
            EXPECT_EQ(bool(f.opened), c.opensMissing);
            // missing tells what was found before the open, so it is 1 even when the file has just
            // been created.
            EXPECT_EQ(f.missing, 1);
            if (c.opensMissing) {
                EXPECT_TRUE(f.Write("AB", 2, 1));
            }
        }
        EXPECT_EQ(std::filesystem::exists(tmp / "new"), c.opensMissing);
        if (c.opensMissing) {
            EXPECT_EQ(tmp.read("new"), "AB");
        }

        tmp.write("ro", "0123456789");
        ASSERT_EQ(chmod((tmp / "ro").c_str(), 0444), 0);
        {
            // The open succeeds in each mode, but falls back to reading; the caller learns of it
            // from mode and from the failing Write.
            TBFile f(new ioBFile, WinPath(tmp, "ro").c_str(), c.mode, 64);
            ASSERT_TRUE(f.opened);
            EXPECT_EQ(f.mode, c.effectiveReadOnly);
            char buffer[4] = {};
            EXPECT_EQ(f.Read(buffer, 1, 3), 3u);
            EXPECT_STREQ(buffer, "012");
            EXPECT_FALSE(f.Write("AB", 2, 1));
        }
        // Modes 16 and 144 empty a writable file, so this also shows that the fallback leaves the
        // old content alone.
        EXPECT_EQ(tmp.read("ro"), "0123456789");
    }
}

TEST(TBFile, MissingFoldersAreCreatedUnlessTheFileMustExist) {
    TempDir tmp;
    {
        TBFile f(new ioBFile, WinPath(tmp, "a\\b\\c.txt").c_str(), 32, 64);
        EXPECT_FALSE(f.opened);
    }
    // The refused open must not leave half of the path behind as empty folders.
    EXPECT_FALSE(std::filesystem::exists(tmp / "a"));
    {
        TBFile f(new ioBFile, WinPath(tmp, "a\\b\\c.txt").c_str(), 16, 64);
        EXPECT_TRUE(f.opened);
        EXPECT_EQ(f.missing, 1);
        // The path is split at its last backslash: name gets what follows it, dir what precedes it
        // without the backslash.
        EXPECT_STREQ(f.name, "c.txt");
        EXPECT_EQ(std::string(f.dir), WinPath(tmp, "a\\b"));
        EXPECT_EQ(std::string(f.path), WinPath(tmp, "a\\b\\c.txt"));
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(tmp / "a/b/c.txt"));
    EXPECT_EQ(tmp.read("a/b/c.txt"), "");
}

TEST(TBFile, RefusesFoldersAndOverlongPaths) {
    TempDir tmp;
    std::filesystem::create_directory(tmp / "sub");
    TBFile folder(new ioBFile, WinPath(tmp, "sub").c_str(), 16, 64);
    EXPECT_FALSE(folder.opened);
    EXPECT_TRUE(std::filesystem::is_directory(tmp / "sub"));

    // Pads the name so that the whole path has exactly 259 characters, which with the closing zero
    // fill the 260 of Windows' MAX_PATH. One more character is refused.
    std::string longPath = WinPath(tmp, std::string(259 - WinPath(tmp, "").size(), 'x'));
    ASSERT_EQ(longPath.size(), 259u);
    TBFile fits(new ioBFile, longPath.c_str(), 16, 64);
    EXPECT_TRUE(fits.opened);
    TBFile tooLong(new ioBFile, (longPath + "y").c_str(), 16, 64);
    EXPECT_FALSE(tooLong.opened);
}

TEST(TBFile, BareNameOpensInTheCurrentFolder) {
    TempDir tmp;
    tmp.write("here.txt", "x");
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // The current folder belongs to the whole process. Until it is set back below, only EXPECT
    // checks are used, since a failing ASSERT would return early and leave later tests in a
    // deleted folder.
    ASSERT_EQ(chdir(tmp.path().c_str()), 0);
    {
        TBFile f(new ioBFile, "HERE.TXT", 32, 64);
        EXPECT_TRUE(f.opened);
        EXPECT_STREQ(f.dir, "");
        // The path keeps the caller's spelling, although the file found on disk is here.txt.
        EXPECT_STREQ(f.path, "HERE.TXT");
    }
    ASSERT_EQ(chdir(previous), 0);
}

TEST(TBFile, FindsFilesWhoseFoldersAndNamesDifferInCase) {
    TempDir tmp;
    tmp.write("Course/Data/Step01.MSG", "hello");
    // Both the folders and the file name differ in case from those on disk, so each level of the
    // path has to be matched on its own.
    TBFile f(new ioBFile, WinPath(tmp, "COURSE\\data\\STEP01.msg").c_str(), 160, 64);
    ASSERT_TRUE(f.opened);
    char buffer[8] = {};
    EXPECT_EQ(f.Read(buffer, 5, 1), 5u);
    EXPECT_STREQ(buffer, "hello");
}

// Text mode: CR LF reads as LF and LF is written as CR LF; binary mode takes bytes as they are.
TEST(TBFile, TextModeTranslatesLineEndsBinaryModeDoesNot) {
    using namespace std::string_literals;
    // std::string with the s suffix keeps the zero byte in the last row. Only the CR directly
    // before an LF is dropped, so "a\r\r\nb" still has one CR after reading.
    struct Case {
        std::string onDisk;
        uint32_t mode;
        std::string read;
    } reads[] = {
        {"a\r\nb\r\n", 32, "a\nb\n"},
        {"a\r\nb\r\n", 160, "a\r\nb\r\n"},
        {"a\rb\r", 32, "a\rb\r"},  // a lone CR is data
        {"a\r\r\nb", 32, "a\r\nb"},
        {"\xFF\x00\x1A\r\n"s, 32, "\xFF\x00\x1A\n"s},  // every byte is data, 0x1A too
    };
    for (const Case& c : reads) {
        SCOPED_TRACE(c.onDisk);
        TempDir tmp;
        tmp.write("f", c.onDisk);
        TBFile f(new ioBFile, WinPath(tmp, "f").c_str(), c.mode, 64);
        ASSERT_TRUE(f.opened);
        char buffer[32] = {};
        // The count is that of the translated text: six bytes on disk, "a\r\nb\r\n", are returned
        // as four.
        uint32_t n = f.Read(buffer, sizeof buffer, 1);
        EXPECT_EQ(std::string(buffer, n), c.read);
    }

    struct Write {
        uint32_t mode;
        const char* onDisk;
    } writes[] = {{16, "x\r\ny\r\n"}, {144, "x\ny\n"}};
    for (const Write& c : writes) {
        TempDir tmp;
        {
            TBFile f(new ioBFile, WinPath(tmp, "f").c_str(), c.mode, 64);
            EXPECT_TRUE(f.Write("x\ny\n", 4, 1));
        }
        EXPECT_EQ(tmp.read("f"), c.onDisk);
    }
}

TEST(TBFile, ReadLineReturnsLongLinesInPiecesAndEndsWithOneEmptyLine) {
    TempDir tmp;
    tmp.write("f", "abcdefg\r\nxy\r\n");
    TBFile f(new ioBFile, WinPath(tmp, "f").c_str(), 32, 64);
    // Room for three characters and the closing zero, which forces the first line into pieces.
    char buffer[4];
    // The length counts the line end, but the text leaves it out. "abc" with 3 therefore means
    // that the line goes on, while "g" with 2 means that it ended here. The length 0 is left for
    // the end of the file.
    struct Piece {
        int32_t length;
        const char* text;
    } pieces[] = {{3, "abc"}, {3, "def"}, {2, "g"}, {3, "xy"}, {0, ""}};
    for (const Piece& p : pieces) {
        EXPECT_EQ(f.ReadLine(buffer, sizeof buffer, '\n'), p.length);
        EXPECT_STREQ(buffer, p.text);
    }
    EXPECT_EQ(f.handle->ReadLine(buffer, sizeof buffer, '\n'), nullptr);
    EXPECT_EQ(f.ReadLine(buffer, sizeof buffer, '\n'), 0);
}

TEST(TBFile, ReadAfterWriteReadsOnFromTheCurrentPosition) {
    TempDir tmp;
    tmp.write("f", "0123456789");
    TBFile f(new ioBFile, WinPath(tmp, "f").c_str(), 160, 64);
    // The C library requires a flush or a seek between writing and reading on one stream; TBFile
    // sees to that, so callers may alternate freely. After "AB" the position is 2, the read takes
    // "234", and "C" then replaces the 5.
    ASSERT_TRUE(f.Write("AB", 2, 1));
    char buffer[16] = {};
    EXPECT_EQ(f.Read(buffer, 3, 1), 3u);
    EXPECT_STREQ(buffer, "234");
    EXPECT_TRUE(f.Write("C", 1, 1));
    // Four bytes are asked for from two before the end, so only "89" comes back, and the rest of
    // the buffer is not to be used.
    EXPECT_EQ(f.ReadAt(buffer, 4, 1, -2, SEEK_END), 2u);
    EXPECT_EQ(std::string(buffer, 2), "89");
    EXPECT_EQ(f.Size(), 10);
    f.Close();
    EXPECT_EQ(tmp.read("f"), "AB234C6789");
}

TEST(TBFile, ReadCountsWholeItemsOnly) {
    TempDir tmp;
    tmp.write("f", "0123456");
    TBFile f(new ioBFile, WinPath(tmp, "f").c_str(), 160, 64);
    char buffer[16];
    // The count comes before the item size: four items of three bytes are asked for, seven bytes
    // are there, so two whole items or 6 bytes are reported and the seventh is not counted.
    EXPECT_EQ(f.Read(buffer, 4, 3), 6u);
}

TEST(TBFile, SetAttributesReopensWithoutEmptyingAndKeepsThePosition) {
    TempDir tmp;
    TBFile f(new ioBFile, WinPath(tmp, "f").c_str(), 16, 64);
    ASSERT_TRUE(f.Printf("hello %d", 42));
    EXPECT_TRUE(f.SetAttributes(faHidden));
    // Mode 16 empties the file on opening, so the create bit has to be gone before the reopen, or
    // "hello 42" would be lost. The position, 8, is carried over, and the "!" lands behind the
    // text.
    EXPECT_EQ(f.mode & bfCreate, 0u);
    EXPECT_TRUE(f.Write("!", 1, 1));
    f.Close();
    EXPECT_EQ(tmp.read("f"), "hello 42!");
}

TEST(TBFile, ReadOnlyAttributeRemovesWritePermission) {
    TempDir tmp;
    TBFile f(new ioBFile, WinPath(tmp, "f").c_str(), 144, 64);
    EXPECT_TRUE(f.SetAttributes(faReadOnly));
    f.Close();
    TBFile again(new ioBFile, WinPath(tmp, "f").c_str(), 144, 64);
    EXPECT_TRUE(again.opened);
    // The second open meets a file without write permission and falls back to reading, as 144 does
    // in the table of program modes.
    EXPECT_EQ(again.mode, 0x81u);
}

TEST(TBFile, PrintfCutsAt2048Characters) {
    TempDir tmp;
    {
        TBFile f(new ioBFile, WinPath(tmp, "f").c_str(), 144, 64);
        // Text over the limit is cut and the call still returns true, so a caller gets no sign of
        // the loss.
        EXPECT_TRUE(f.Printf("%s", std::string(3000, 'x').c_str()));
    }
    EXPECT_EQ(tmp.read("f"), std::string(2048, 'x'));
}

TEST(TBFile, ClosedFileReportsFailureEverywhere) {
    // No path is given, so no stream exists; each call must answer with its failure value and not
    // reach for one.
    TBFile f(new ioBFile);
    char buffer[8];
    EXPECT_FALSE(f.Close());
    EXPECT_FALSE(f.Flush());
    EXPECT_FALSE(f.Seek(0, SEEK_SET));
    EXPECT_EQ(f.Size(), 0);
    EXPECT_EQ(f.Read(buffer, 1, 1), 0u);
    EXPECT_FALSE(f.Write("x", 1, 1));
    EXPECT_EQ(f.ReadLine(buffer, sizeof buffer, '\n'), 0);
    EXPECT_FALSE(f.Printf("x"));
}

// A stream whose close fails (its buffered bytes cannot be written) is gone all the same: the
// handle forgets it, so that nothing closes it twice.
TEST(IoBFile, CloseForgetsTheStreamEvenWhenTheCloseFails) {
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    ioBFile h;
    ASSERT_TRUE(h.Open("/dev/full", bfWrite | bfBinary, 64));
    // Linux's /dev/full refuses each write with "no space left". The four bytes fit into the
    // 64-byte buffer, so this call succeeds and the error appears only when closing flushes them.
    ASSERT_TRUE(h.WriteChars("data", 4));
    EXPECT_FALSE(h.Close());
    EXPECT_EQ(h.stream, nullptr);
    EXPECT_FALSE(h.Close());
}

TEST(IoBFile, ErrorTextAfterAFailedOpen) {
    TempDir tmp;
    ioBFile h;
    EXPECT_FALSE(h.Open(WinPath(tmp, "missing").c_str(), bfRead, 64));
    // The error comes from the state of the handle, not from the failed open: without a stream it
    // is EBADF, not "no such file". With a message the result is message, " : ", error and line
    // feed, and errorText keeps it; with an empty message it is the bare error, and errorText is
    // null.
    std::string text = h.ErrorText("cannot open %s", "missing");
    EXPECT_EQ(h.errorNumber, EBADF);
    EXPECT_EQ(text, "cannot open missing : Bad file descriptor\n");
    EXPECT_STREQ(h.errorText, text.c_str());
    EXPECT_STREQ(h.ErrorText(""), "Bad file descriptor");
    EXPECT_EQ(h.errorText, nullptr);

    tmp.write("f", "x");
    ASSERT_TRUE(h.Open(WinPath(tmp, "f").c_str(), bfRead, 64));
    // A healthy stream has no error to tell, so the text is empty.
    EXPECT_STREQ(h.ErrorText(""), "");
}

TEST(IoBFile, SeekEndPositionsAtTheEnd) {
    TempDir tmp;
    tmp.write("f", "abc");
    ioBFile h;
    ASSERT_TRUE(h.Open(WinPath(tmp, "f").c_str(), bfRead | bfSeekEnd, 64));
    // The stream itself is asked, before any read or write, so the 3 can only come from the open.
    EXPECT_EQ(std::ftell(h.stream), 3);
}

}  // namespace
