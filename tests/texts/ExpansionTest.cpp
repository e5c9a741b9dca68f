/*
 * Expands numbered texts from small message files and compares the finished strings. The fixture
 * writes EX.MSG, COMMON.MSG and EX.CNV and opens EX; a requested text then has its %1 style
 * markers filled through its format entry, %@[...] replaced by another text and %#[...] by one
 * line of a conversion text. Texts are numbered by their position, so a line added in the middle
 * of a file shifts the numbers the cases use. The message object keeps its flags, conversion line
 * and installed formats between calls.
 */
#include "MessageFixture.h"

#include "texts/TMessages.h"
#include "texts/TextKey.h"

#include <string>
#include <vector>

namespace {

// The texts of MSG\EX.MSG, its format entries, and its neighbours COMMON.MSG and EX.CNV.
const char kExpansion[] =
    "text X%2Y%1\n"                      // 0
    "format 0 %s %d\n"
    "text keep %0, % and %G\n"           // 1
    "text %A%a\n"                        // 2
    "format 2 %s %s %s %s %s %s %s %s %s %03d\n"
    "text A%@[5]B\n"                     // 3
    "text A%@[COMMON 5]B\n"              // 4
    "text five %1\n"                     // 5
    "text A%@[COMMON]B\n"                // 6
    "text A%@[5B\n"                      // 7
    "text [%1]\n"                        // 8
    "format 8 %.5s\n"
    "text %@[10]!\n"                     // 9
    "format 9 %5d\n"
    "text inc %1\n"                      // 10
    "text a%@[x]b%@[COMMON 99]c%@[NONE 1]d\n"  // 11
    "text n=%3.\n"                       // 12
    "text %1|%2\n"                       // 13
    "format 13 %5d %-3s\n"
    "text conv %#[3] end\n"              // 14
    "text conv %#[9] end\n"              // 15
    "text A%#[3\n"                       // 16
    "text %@[COMMON 0]\n"                // 17
    "format 17 %x\n"
    "text <%@[COMMON 7]>\n"              // 18
    "text %o%[bold%] %#[EX 4]\n"         // 19
    "text end %#\n"                      // 20
    "text line\n+ two%@[5]x\n"           // 21: CR LF of the text and of the included one
    "text %#[EX 5]|%#[EX 3]\n"           // 22
    "text %@[5]%@[3\n";                  // 23

// Text 5 holds a CR LF, and text 7 has a checksum entry that makes it arrive as three 0xFF bytes
// where text 18 of EX includes it.
const char kCommon[] =
    "text c0 %1\n"
    "text\ntext\ntext\ntext\n"
    "text common\\r\\nfive\n"
    "text\n"
    "text bad\n"
    "checksum 7 1\n";

const char kConversions[] =
    "text\ntext\ntext\n"
    "text 12 km\\r\\n7.5 mi\n"  // 3
    "text one line only\n"      // 4
    "text \\r\\nsecond\n";      // 5: an empty first line

class Expansion : public MessageFiles {
protected:
    // The files must be written before Open reads them. A failed ASSERT here keeps the test body
    // from running.
    void SetUp() override {
        MessageFiles::SetUp();
        Write("MSG\\EX.MSG", kExpansion);
        Write("MSG\\COMMON.MSG", kCommon);
        Write("MSG\\EX.CNV", kConversions);
        ASSERT_TRUE(m.Open("MSG\\EX", ProgramTextKey));
    }
    TMessages m{"", 0};
};

}  // namespace

// Marker digits are hexadecimal, so %A and %a both mean the tenth argument, printed by the tenth
// conversion %03d as 007. An included text is formatted by the including one: text 9 brings in
// text 10 and prints 42 with its own %5d. Inclusion goes one level deep.
TEST_F(Expansion, FinishedTexts) {
    const std::string hundred(100, 'h');
    struct Case {
        uint32_t n;
        std::vector<MsgArg> args;
        std::string expected;
        uint32_t line = 0;
    } cases[] = {
        {0, {"abc", 7}, "X7Yabc"},
        {0, {"abc"}, "XYabc"},  // a missing argument gives nothing
        {1, {}, "keep %0, % and %G"},
        {2, {"", "", "", "", "", "", "", "", "", 7}, "007007"},
        {3, {}, "Afive B"},  // raw text 5: its own marker stays unresolved until argument time
        {3, {"x"}, "Afive xB"},
        {4, {}, "Acommon\nfiveB"},
        {5, {"one"}, "five one"},
        {6, {}, "AB"},
        {7, {}, "Afive "},
        {8, {hundred}, "[" + hundred.substr(0, 80) + "]"},
        {8, {"abcdefgh"}, "[abcde]"},
        {9, {42}, "inc    42!"},  // included markers take the including text's arguments
        {10, {3.5}, "inc 3.5"},
        {11, {}, "abcd"},
        {12, {1, 2}, "n=."},
        {13, {42, "ab"}, "   42|ab "},
        {14, {}, "conv 12 km end"},
        {14, {}, "conv 7.5 mi end", 1},
        {15, {}, "conv  end"},
        {16, {}, "A12 km"},  // no "]": the rest is dropped
        {17, {255}, "c0 ff"},
        {18, {}, "<\xFF\xFF\xFF>"},
        {19, {}, "bold one line only"},
        {19, {}, "bold ", 1},  // the conversion text lacks line 1
        {20, {}, "end "},
        {21, {}, "line\ntwofive x"},
        {22, {}, "|12 km"},
        {22, {}, "second|7.5 mi", 1},
        {23, {}, "five A%@[5]B"},  // the included raw text keeps its markers
        {99, {1}, ""},
    };
    for (const Case& c : cases) {
        m.conversionLine = c.line;
        EXPECT_EQ(std::string(m.GetArgs(c.n, c.args.data(), c.args.size())), c.expected) << "text " << c.n;
    }
}

TEST_F(Expansion, VariadicArgumentsAndMarkupKept) {
    EXPECT_STREQ(m.Get(0, "abc", 7), "X7Yabc");
    EXPECT_STREQ(m.Get(0, {"z", 1}), "X1Yz");
    m.flags |= mfKeepMarkup;
    // The flag keeps the markup alone; the conversion marker is still replaced.
    EXPECT_STREQ(m.Get(19), "%o%[bold%] one line only");
    m.flags &= ~mfKeepMarkup;
    EXPECT_STREQ(m.Get(19), "bold one line only");
    EXPECT_EQ(m.runStarts.count, 1u);
    // A text argument may be a copy of an earlier text of the same object, or that text itself.
    const std::string earlier = m.Get(5, "x");
    EXPECT_STREQ(m.Get(0, earlier, 1), "X1Yfive x");
    // The argument points at the result of the inner call on the same object, so the outer call
    // must not lose it while building its own result.
    EXPECT_STREQ(m.Get(0, m.Get(5, "y"), 2), "X2Yfive y");
}

// Both sources of line ends are covered: escapes in an included text, and a continued line in text
// 21. Without the flag each CR LF comes out as a single LF.
TEST_F(Expansion, KeepCrLfLeavesLineEnds) {
    m.flags |= mfKeepCrLf;
    EXPECT_STREQ(m.Get(4), "Acommon\r\nfiveB");
    EXPECT_STREQ(m.Get(21), "line\r\ntwofive x");
}

// The number replaces the text, even for 500, which does not exist. Text 3, which includes
// another, gets an @ behind its number.
TEST_F(Expansion, AuthorModeShowsNumbers) {
    m.flags |= mfShowNumbers;
    EXPECT_STREQ(m.Get(12), "#12");
    EXPECT_STREQ(m.Get(3), "#3@");
    EXPECT_STREQ(m.Get(500), "#500");
}

TEST_F(Expansion, InstalledFormatTablesReplaceTheFilesOwn) {
    // Entries are matched to texts by position, and the null pointer ends the table.
    static const char* const table[] = {"%d %s", nullptr};
    m.SetFormats(table);
    EXPECT_EQ(m.formatCount, 1u);
    EXPECT_STREQ(m.Get(0, 7, "abc"), "XabcY7");
    char conversion[84];
    EXPECT_EQ(m.FormatConversion(13, conversion, 1), akText);  // beyond the table
    m.SetFormats(nullptr);
    // The count is what proves the removal: the file's own %s %d would also give XabcY7 for these
    // arguments, because mismatched values show in their natural form.
    EXPECT_EQ(m.formatCount, 0u);
    EXPECT_STREQ(m.Get(0, 7, "abc"), "XabcY7");
    // Re-opening loads the file's own entries again.
    ASSERT_TRUE(m.Open("MSG\\EX", ProgramTextKey));
    EXPECT_STREQ(m.Get(0, "abc", 7), "X7Yabc");
}

TEST_F(Expansion, FormatEntriesAreCutToTheirConversions) {
    Write("MSG\\F.MSG",
          "text a\ntext b\ntext c\n"
          "format 0 %s %-10.3lf\n"
          "format 2 %" + std::string(200, '9') + "d\n"
          "chunktail no\n");
    TMessages f("MSG\\F", ProgramTextKey);
    char conversion[84];
    // The entry is split at its conversions, counted from 1, and the second is copied without its
    // neighbour. Asking for a third yields the default %s and akText.
    EXPECT_EQ(f.FormatConversion(0, conversion, 2), akDouble);
    EXPECT_STREQ(conversion, "%-10.3lf");
    EXPECT_EQ(f.FormatConversion(0, conversion, 3), akText);
    EXPECT_STREQ(conversion, "%s");
    // Without the piece behind it, the last entry is lost.
    EXPECT_EQ(f.formatCount, 2u);
    EXPECT_EQ(f.FormatConversion(2, conversion, 1), akText);
}

TEST_F(Expansion, LongConversionsStayInTheirField) {
    Write("MSG\\L.MSG", "text [%1]\nformat 0 %" + std::string(300, '9') + "d\n");
    TMessages f("MSG\\L", ProgramTextKey);
    char conversion[84];
    f.FormatConversion(0, conversion, 1);
    // The 84-byte field holds 83 characters and the NUL. The cut takes the final d away, so what
    // is left is no usable conversion and 5 prints in its natural form.
    EXPECT_EQ(std::strlen(conversion), 83u);
    EXPECT_STREQ(f.Get(0, 5), "[5]");
}
