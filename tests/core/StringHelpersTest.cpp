/*
 * Tables of inputs and expected results for the text helpers: splitting, picking a field by
 * number, a checksum, hexadecimal reading, powers and reversal. The splitters put newly allocated
 * pieces into a TArray that does not free them itself, so the tests hold the list in a small owner
 * that does. They return the number of texts in the list, which is checked along with the texts.
 * GetField is different: it returns a buffer shared by all its calls. The numeric helpers work in
 * unsigned 32-bit arithmetic, and several rows pin down where it wraps.
 */
#include "core/StringHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

// A text list that frees its pieces, as their owner must.
struct OwnedList {
    TArray<char*> list;
    ~OwnedList() { FreeTexts(list); }
    // Copies the pieces into strings, so lists are compared by content and not by pointer.
    Texts texts() {
        Texts t;
        for (uint32_t p = 0; p < list.count; ++p)
            t.emplace_back(TextAt(list, int32_t(p)));
        return t;
    }
};

// Each separator ends a piece, even an empty one, and what remains after the last is added only if
// it is not empty. So "::" gives two empty pieces and not three, and an empty or null text gives
// none.
TEST(Split, CutsAtEverySeparatorAndDropsOnlyAnEmptyLastPiece) {
    struct Case {
        const char* text;
        Texts pieces;
    } cases[] = {
        {"a::b", {"a", "", "b"}},
        {"a:", {"a"}},
        {":a", {"", "a"}},
        {"", {}},
        {nullptr, {}},
        {"::", {"", ""}},
        {"abc", {"abc"}},
        {"1:2:3:0", {"1", "2", "3", "0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        OwnedList out;
        EXPECT_EQ(Split(out.list, c.text, ':'), int32_t(c.pieces.size()));
        EXPECT_EQ(out.texts(), c.pieces);
    }
}

TEST(Split, EmptiesTheListFirstAndLeavesTheTextAlone) {
    // A writable array, so that a separator overwritten during the split would show in the
    // comparison below.
    char text[] = "-D -S  w";
    char* stale = CopyText("stale");
    OwnedList out;
    // Split drops this entry without freeing it, so a caller that reuses a list must release its
    // texts first or keep its own pointers to them, as done here.
    out.list.Append(stale);
    EXPECT_EQ(Split(out.list, text, ' '), 4);
    EXPECT_EQ(out.texts(), (Texts{"-D", "-S", "", "w"}));
    EXPECT_STREQ(text, "-D -S  w");
    EXPECT_STREQ(stale, "stale");  // forgotten by the list, not freed
    std::free(stale);
}

// A separator counts only as a whole: "\n#" is no match for "\n## ", and the single dash in
// "a--b-c" stays in the text. An empty last piece is dropped, so "ab" cut at "ab" leaves just the
// empty piece before it.
TEST(SplitString, SkipsTheWholeSeparator) {
    struct Case {
        const char* text;
        const char* separator;
        Texts pieces;
    } cases[] = {
        {"x\n## y", "\n## ", {"x", "y"}},
        {"x\n## \n## y\n## ", "\n## ", {"x", "", "y"}},
        {"x\n#y", "\n## ", {"x\n#y"}},
        {"ab", "ab", {""}},
        {"", "ab", {}},
        {"a--b-c", "--", {"a", "b-c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        OwnedList out;
        EXPECT_EQ(SplitString(out.list, c.text, c.separator), int32_t(c.pieces.size()));
        EXPECT_EQ(out.texts(), c.pieces);
    }
}

TEST(SplitFields, AppendsNonEmptyFieldsCutTo127) {
    // Three characters over the limit: they are dropped, not carried into a field of their own,
    // and the scan goes on at the next separator.
    const std::string longField(130, 'L');
    struct Case {
        std::string text;
        Texts fields;
    } cases[] = {
        {"1-5;7-9;12-20", {"1-5", "7-9", "12-20"}},
        {";;a;", {"a"}},
        {"", {}},
        {longField + ";b", {std::string(127, 'L'), "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        OwnedList out;
        EXPECT_EQ(SplitFields(out.list, c.text.c_str(), ';'), int32_t(c.fields.size()));
        EXPECT_EQ(out.texts(), c.fields);
    }
    OwnedList out;  // the list is not emptied first
    SplitFields(out.list, "a;b", ';');
    // The result is the size of the whole list, not the number of fields added: two from before
    // and one new make 3.
    EXPECT_EQ(SplitFields(out.list, "c", ';'), 3);
    EXPECT_EQ(out.texts(), (Texts{"a", "b", "c"}));
}

// Field 0 starts at offset 0 even in an empty text. In "a#b" the separator is at 1, so field 1
// starts at 2. In "##" field 2 starts at 2, the end of the text: it exists but is empty, unlike
// the -1 for a field that is not there.
TEST(FindField, GivesTheOffsetAfterTheNthSeparator) {
    struct Case {
        const char* text;
        int32_t n;
        int32_t offset;
    } cases[] = {
        {"a#b", 0, 0}, {"a#b", 1, 2}, {"a#b", 2, -1}, {"##", 2, 2}, {"", 0, 0}, {"", 1, -1}, {nullptr, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.text ? c.text : "(null)") << " n=" << c.n);
        EXPECT_EQ(FindField(c.text, c.n, '#'), c.offset);
    }
}

TEST(GetField, ReadsUpToTheStopCharacter) {
    // Must outlive the table, which keeps only a pointer to its characters.
    const std::string longField = "a#" + std::string(200, 'x');
    // The separator finds the start of the field and the stop character ends it: in "a#b]c" field
    // 1 starts at "b" and ends before the bracket. Without a stop character the field runs to the
    // end of the text, up to 127 characters. A missing field reads as "", so the result cannot
    // tell it from an empty one.
    struct Case {
        const char* text;
        int32_t n;
        char stop;
        std::string field;
    } cases[] = {
        {"1#2#X", 2, '#', "X"},
        {"1#2", 5, '#', ""},
        {"1#2#X", 0, '#', "1"},
        {"a#b]c", 1, ']', "b"},
        {"a#]b", 1, ']', ""},  // the field starts with the stop character
        {"a#bc", 1, '#', "bc"},
        {longField.c_str(), 1, '#', std::string(127, 'x')},
        {nullptr, 0, '#', ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.text ? c.text : "(null)") << " n=" << c.n);
        EXPECT_EQ(GetField(c.text, c.n, '#', c.stop) , c.field);
    }
}

TEST(GetField, SharesOneBufferBetweenCalls) {
    const char* first = GetField("a#b", 0, '#', '#');
    const char* second = GetField("a#b", 1, '#', '#');
    EXPECT_EQ(first, second);
    // The first call returned "a", but its pointer now reads "b". A caller must copy a field
    // before asking for the next.
    EXPECT_STREQ(first, "b");
}

TEST(SplitBracketFields, StopsAtTheFirstEmptyField) {
    // Each field runs from an opening bracket to the closing one, or to the end of the text if
    // none follows. The empty third field in "[A][B][][C]" ends the split, so "C" is not reached.
    struct Case {
        const char* text;
        Texts fields;
    } cases[] = {
        {"[A][B][][C]", {"A", "B"}},
        {"[Course one][PIC.BMP][1100:0200]", {"Course one", "PIC.BMP", "1100:0200"}},
        {"no brackets", {}},
        {"[open", {"open"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        OwnedList out;
        EXPECT_EQ(SplitBracketFields(out.list, c.text, '['), int32_t(c.fields.size()));
        EXPECT_EQ(out.texts(), c.fields);
    }
}

TEST(TextChecksum, FoldsEveryByteTimesSixtyFour) {
    // Each step multiplies by 64, adds the byte and takes the remainder. For "abc" with 4001: 97,
    // then 97 * 64 + 98 = 6306, leaving 2305, then 2305 * 64 + 99 = 147619, leaving 3583.
    struct Case {
        const char* text;
        uint32_t modulus;
        uint32_t checksum;
    } cases[] = {
        {"abc", 4001, 3583},
        {"Background", 4001, 3518},
        {"Panel", 4001, 450},
        {"", 4001, 0},
        {nullptr, 4001, 0},
        {"abc", 1, 0},
        // Bytes are read unsigned: (0xFF * 64 + 0x80) mod 100000 = 16448.
        {"\xFF\x80", 100000, 16448},
        // Products wrap at 32 bits: 255, 16575, 1061055, 67907775, then 67907775 * 64 =
        // 4346097600 wraps to 51130304, + 255 = 51130559 (not 4346097855 mod 10^8 = 46097855).
        {"\xFF\xFF\xFF\xFF\xFF", 100000000, 51130559},
        {"abc", 0, 0},  // no modulus, no checksum (and no division by zero)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(TextChecksum(c.text, c.modulus), c.checksum);
    }
}

}  // namespace

namespace {

TEST(HexToLong, WeighsDigitsByTheLengthGiven) {
    // The length sets the weight of the first digit, and 0 means the length of the text. "1F" with
    // length 4 is read as if two zeros followed: 1 * 4096 + 15 * 256 = 0x1F00. A length shorter
    // than the text cuts it: "1F00" with 2 gives 31. A character that is no hex digit makes the
    // whole result 0, the same as for a true zero.
    struct Case {
        const char* text;
        int32_t length;
        uint32_t value;
    } cases[] = {
        {"1F", 0, 31},
        {"0x1F", 0, 31},
        {"0X1f", 0, 31},
        {"1F", 4, 0x1F00},
        {"1F00", 2, 31},
        {"1G", 0, 0},
        {"0x", 0, 0},
        {"", 0, 0},
        {nullptr, 0, 0},
        {"1100", 0, 0x1100},
        {"FFFFFFFF", 0, 0xFFFFFFFF},
        {"123456789", 0, 0x23456789},  // the ninth digit's weight wraps to 0
        {"0x1F", 3, 1},                 // the prefix counts against the length
        {"0x1F", 1, 0},
        {"abc", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.text ? c.text : "(null)") << " length " << c.length);
        EXPECT_EQ(HexToLong(c.text, c.length), c.value);
    }
}

TEST(Power, WrapsAt32Bits) {
    // Exponent 0 gives 1 even for base 0. 2^32 is one past the largest value and wraps to 0, and
    // 3^21 = 10460353203 less twice 2^32 leaves 1870418611.
    struct Case {
        uint32_t base, exponent, value;
    } cases[] = {
        {16, 0, 1}, {0, 0, 1}, {16, 3, 4096}, {2, 31, 0x80000000u}, {2, 32, 0}, {3, 21, 1870418611u}, {7, 1, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.base << "^" << c.exponent);
        EXPECT_EQ(Power(c.base, c.exponent), c.value);
    }
}

TEST(ReverseString, ReversesInPlace) {
    // Odd and even lengths are both here, since an odd one has a middle character that must stay
    // in place.
    for (auto [text, reversed] : {std::pair{"abc", "cba"}, {"ab", "ba"}, {"a", "a"}, {"", ""}, {"abcd", "dcba"}}) {
        // A copy is needed because the function writes into its argument and a literal must not be
        // changed.
        std::string buffer = text;
        // The result is the pointer passed in, so there is nothing new to free.
        EXPECT_EQ(ReverseString(buffer.data()), buffer.data());
        EXPECT_EQ(buffer, reversed);
    }
    // A null argument gives an empty text, so the result can be read without a check.
    EXPECT_STREQ(ReverseString(nullptr), "");
}

}  // namespace
