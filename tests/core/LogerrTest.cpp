/*
 * Exercises TLogerr, which opens a file, records the offset where each line starts, and then reads
 * lines by number or in sequence and writes new ones. Line numbers count from 1, and number 0
 * means the line at `current`, which each successful read moves on. A reader must size its buffer
 * from `longest` plus one, as ReadAll does. The tests make small files in a temporary folder and
 * compare either the lines read or the exact bytes left on disk.
 */
#include "core/Logerr.h"

#include "tests/core/TestPaths.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::TempDir;
using Lines = std::vector<std::string>;

// Every line of the file read in order, as the program reads a settings file.
Lines ReadAll(TLogerr& file) {
    // The extra byte is for the terminating null after a line of the greatest length.
    std::vector<char> buffer(file.longest + 1);
    Lines lines;
    // Reading begins at `current`, so this gives the whole file only for an object that has not
    // been read from yet.
    while (file.ReadLine(buffer.data(), 0))
        lines.emplace_back(buffer.data());
    return lines;
}

// Lines with long runs shortened ("x*1023"), so that a failure stays readable.
Lines Short(const Lines& lines) {
    Lines out;
    // The length stays in the short form, so two shortened lists still differ when a single
    // character is lost. Texts of up to 20 characters are kept as they are.
    for (const std::string& l : lines)
        out.push_back(l.size() > 20 && l.find_first_not_of(l[0]) == std::string::npos
                          ? std::string(1, l[0]) + "*" + std::to_string(l.size())
                          : l);
    return out;
}

TEST(TLogerr, LinesOfAFile) {
    // A delimiter always opens another line, so "a\nb\n" has three lines, the last one empty, and
    // an empty file has one. A carriage return before the delimiter is not part of the line.
    struct Case {
        std::string content;
        Lines lines;
    } cases[] = {
        {"a\nb\n", {"a", "b", ""}},
        {"a\nb", {"a", "b"}},
        {"", {""}},
        {"\n", {"", ""}},
        {"a\r\nb\r\n", {"a", "b", ""}},
        {"Language=FR\r\n\r\nUnit=1", {"Language=FR", "", "Unit=1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        TempDir tmp;
        tmp.write("f", c.content);
        TLogerr file(WinPath(tmp, "f").c_str(), bfMustExist, '\n');
        ASSERT_TRUE(file.opened);
        EXPECT_EQ(file.LineCount(), int32_t(c.lines.size()));
        // 1024 is the least reading length, however short the lines are.
        EXPECT_EQ(file.longest, 1024u);
        EXPECT_EQ(ReadAll(file), c.lines);
    }
}

// Both bytes of a CR LF count: "ab" and its line end take offsets 0 to 3, so the next line starts
// at 4. The last start, 8, equals the file size and belongs to the empty last line.
TEST(TLogerr, LineStartsAreOffsetsOnDisk) {
    TempDir tmp;
    tmp.write("f", "ab\r\ncd\r\n");
    TLogerr file(WinPath(tmp, "f").c_str(), bfMustExist, '\n');
    ASSERT_EQ(file.LineCount(), 3);
    EXPECT_EQ(*file.lineStarts.At(0), 0);
    EXPECT_EQ(*file.lineStarts.At(1), 4);
    EXPECT_EQ(*file.lineStarts.At(2), 8);
}

// Every line is read whole with its delimiter, whatever its length: a line that filled the
// reading length exactly used to leave its delimiter behind, so that every later line came one
// read late and the last line (an INI file's last setting) was lost.
TEST(TLogerr, LongLinesAreReadWholeAndLaterLinesStayInPlace) {
    // The lengths lie on both sides of the 1024 minimum: 1022 characters plus CR LF fill it
    // exactly, and 1023 are the first to exceed it.
    for (size_t length : {1022u, 1023u, 1024u, 1025u, 3000u}) {
        SCOPED_TRACE(length);
        TempDir tmp;
        std::string longLine(length, 'x');
        tmp.write("f", "first\r\n" + longLine + "\r\nUnit=2");
        TLogerr file(WinPath(tmp, "f").c_str(), bfMustExist, '\n');
        // The reading length covers the line end too, hence the 2.
        EXPECT_GE(file.longest, length + 2);
        EXPECT_EQ(Short(ReadAll(file)), Short({"first", longLine, "Unit=2"}));
    }
}

// The last line ends with the file, not with a delimiter, and must still count towards `longest`;
// otherwise ReadAll's buffer would be too small for 2000 characters and the null.
TEST(TLogerr, LongLastLineWithoutDelimiterIsReadWhole) {
    TempDir tmp;
    std::string longLine(2000, 'y');
    tmp.write("f", "a\n" + longLine);
    TLogerr file(WinPath(tmp, "f").c_str(), bfMustExist, '\n');
    EXPECT_EQ(Short(ReadAll(file)), Short({"a", longLine}));
}

TEST(TLogerr, ReadByNumberThenSequentially) {
    TempDir tmp;
    tmp.write("f", "one\ntwo\nthree");
    TLogerr file(WinPath(tmp, "f").c_str(), bfMustExist, '\n');
    std::vector<char> buffer(file.longest + 1);
    ASSERT_TRUE(file.ReadLine(buffer.data(), 2));
    EXPECT_STREQ(buffer.data(), "two");
    ASSERT_TRUE(file.ReadLine(buffer.data(), 0));
    EXPECT_STREQ(buffer.data(), "three");
    EXPECT_FALSE(file.ReadLine(buffer.data(), 0));

    // Reaching the end is not final: a read by number works again and sets the place for the
    // sequential reads after it.
    ASSERT_TRUE(file.ReadLine(buffer.data(), 1));
    EXPECT_STREQ(buffer.data(), "one");
    EXPECT_EQ(file.current, 2u);
    EXPECT_FALSE(file.ReadLine(buffer.data(), 4));
    EXPECT_FALSE(file.ReadLine(buffer.data(), -1));
    EXPECT_EQ(file.current, 2u);
    ASSERT_TRUE(file.ReadLine(buffer.data(), 0));
    EXPECT_STREQ(buffer.data(), "two");
}

// A failed open leaves an object that can still be called: it has no lines, and reads and writes
// return false.
TEST(TLogerr, MissingFileHasNoLines) {
    TempDir tmp;
    TLogerr file(WinPath(tmp, "missing.ini").c_str(), bfMustExist, '\n');
    EXPECT_FALSE(file.opened);
    EXPECT_EQ(file.LineCount(), 0);
    EXPECT_EQ(file.current, 1u);
    char buffer[1025];
    EXPECT_FALSE(file.ReadLine(buffer, 0));
    EXPECT_FALSE(file.ReadLine(buffer, 1));
    EXPECT_FALSE(file.AppendLine("x"));
    EXPECT_FALSE(file.Printf("%d", 1));
}

// The caller's text is never written into: a delimiter inside it is written as a blank.
TEST(TLogerr, AppendLineBlanksDelimitersInTheFileOnly) {
    TempDir tmp;
    char text[] = "x\ny";
    {
        // No file named "log" exists yet, so this mode has to create it.
        TLogerr log(WinPath(tmp, "log").c_str(), 11, '\n');
        ASSERT_TRUE(log.opened);
        EXPECT_TRUE(log.AppendLine(text));
        EXPECT_STREQ(text, "x\ny");
        // Printf blanks delimiters too: the newline that ends the text becomes a blank, and the
        // line end is added after it.
        EXPECT_TRUE(log.Printf(">>%s", "Wed Jan  2 02:03:55 1980\n"));
    }
    EXPECT_EQ(tmp.read("log"), "x y\r\n>>Wed Jan  2 02:03:55 1980 \r\n");
}

TEST(TLogerr, AppendingFileReceivesLinesAtItsEndAndRecordsWhere) {
    TempDir tmp;
    tmp.write("log", "old\r\n");
    TLogerr log(WinPath(tmp, "log").c_str(), 11, '\n');
    ASSERT_EQ(log.LineCount(), 2);
    EXPECT_TRUE(log.AppendLine("new"));
    EXPECT_EQ(log.LineCount(), 3);
    // The file was 5 bytes long, so the appended line starts at offset 5.
    EXPECT_EQ(*log.lineStarts.At(2), 5);
    EXPECT_EQ(tmp.read("log"), "old\r\nnew\r\n");
    // The index keeps the reading length it was built with.
    EXPECT_EQ(log.longest, 1024u);
}

TEST(TLogerr, MustExistFileIsWrittenFromItsFirstByteAndNotShortened) {
    TempDir tmp;
    tmp.write("f", "0123456789abcdefghij0123456789");
    {
        TLogerr file(WinPath(tmp, "f").c_str(), bfMustExist, '\n');
        ASSERT_TRUE(file.opened);
        EXPECT_TRUE(file.AppendLine("ABCDEFG"));
    }
    // Seven letters and CR LF make 9 bytes, which replace the digits 0 to 8. The text goes on from
    // "9" because opening does not empty the file.
    EXPECT_EQ(tmp.read("f"), "ABCDEFG\r\n9abcdefghij0123456789");
}

TEST(TLogerr, PrintfCutsAtTheFormatLengthPlus1023) {
    TempDir tmp;
    {
        TLogerr log(WinPath(tmp, "log").c_str(), 11, '\n');
        EXPECT_TRUE(log.Printf("%s", std::string(5000, 'z').c_str()));
    }
    // The format "%s" has 2 characters, so 2 + 1023 = 1025 are kept. The line end comes on top and
    // is not lost to the cut.
    EXPECT_EQ(tmp.read("log"), std::string(2 + 1023, 'z') + "\r\n");
}

TEST(TLogerr, OpenInJoinsFolderAndName) {
    TempDir tmp;
    tmp.write("Sub/f.txt", "l1\nl2");
    TLogerr file;
    EXPECT_FALSE(file.opened);
    std::string folder = WinPath(tmp, "SUB");
    EXPECT_TRUE(file.OpenIn("F.TXT", folder.c_str(), bfMustExist | bfSeekEnd, '\n'));
    EXPECT_EQ(std::string(file.path), folder + "\\F.TXT");
    EXPECT_EQ(ReadAll(file), (Lines{"l1", "l2"}));
}

// Works in place, so the text must be writable. Each match is replaced by one character, so
// neighbouring separators give as many blanks and the length stays the same.
TEST(TLogerr, ReplaceChar) {
    char text[] = "a;b;;c";
    TLogerr::ReplaceChar(text, ';', ' ');
    EXPECT_STREQ(text, "a b  c");
}

}  // namespace
