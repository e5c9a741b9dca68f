/*
 * Assembles one-line and short multi-line scripts and compares the resulting bytes, written as
 * hex, with a table worked out by hand. A second table holds faulty sources with the exact message
 * expected for them. The last test runs the command on the first golden source, so that row serves
 * both the library and the written file.
 */
#include "tools/wzkasm/WzkAssembler.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // Taken as unsigned char so that a byte such as 0xFE gives the digit indexes 15 and 14 instead
    // of a negative one.
    for (unsigned char c : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Bytes worked out by hand from the byte-code layout: opcode, result variable, tagged operands,
// object id and class for object commands; control words with bare operands.
struct Golden {
    // An object written without a class gets class 2, as @7 gives 07 00 02 00, while @300.3 gives
    // 2C 01 03 00.
    const char* source;
    // Numbers are stored low byte first. In the first row 00 00 is the opcode, FF FF means no
    // result variable, 07 00 marks a text and 05 00 an integer, so -2 becomes 05 00 FE FF. Labels
    // become byte offsets: NOP takes 2 bytes and GoTo 4, which puts end at 06 00.
    const char* bytes;
} const kGolden[] = {
    {"Bmp \"A\" 1 -2 @7", "00 00 FF FF 07 00 41 00 05 00 01 00 05 00 FE FF 07 00 02 00"},
    {"Clear @300.3", "02 00 FF FF 2C 01 03 00"},
    {"Zoom 1.5 @1", "28 00 FF FF 06 00 00 00 C0 3F 01 00 02 00"},
    {"MoveTo $2 !3 0 @9", "03 00 FF FF 04 00 02 00 05 00 03 00 05 00 00 00 09 00 02 00"},
    {"DialogBox \"Q\" YESNOCANCEL => 0", "4B 00 00 00 07 00 51 00 05 00 02 00"},
    {"DialogBox \"Q\" OK 10 20", "4C 00 FF FF 07 00 51 00 05 00 00 00 05 00 0A 00 05 00 14 00"},
    {"Color GREEN @4.0", "2C 00 FF FF 05 00 06 00 04 00 00 00"},
    {"Exit", "4A 00 FF FF"},
    {"Swap 7 8", "55 00 FF FF 05 00 07 00 05 00 08 00"},
    {"Random 3 @1", "18 00 FF FF 05 00 03 00 01 00 02 00"},
    {"If 401 \"yes\" 12", "E8 03 91 01 79 65 73 00 0C 00"},
    {"Numline 258", "FA 03 02 01"},
    {"Info 1 2 3 4", "F9 03 01 00 02 00 03 00 04 00"},
    {"top:\nNOP\nGoTo :top\nend:\nGoTo :end", "F5 03 F4 03 00 00 F4 03 06 00"},
    {"op 1019\nbytes 05 00", "FB 03 05 00"},
    {"Step tag 9 @1  # a comment", "07 00 FF FF 09 00 01 00 02 00"},
    {"Ident \"a\\\"b\\x41\" @1", "01 00 FF FF 07 00 61 22 62 41 00 01 00 02 00"},
    {"Ident \"B\\P\\\\\" @1", "01 00 FF FF 07 00 42 5C 50 5C 00 01 00 02 00"},
};

TEST(WzkAssembler, WritesTheByteCodeOfEachInstructionForm) {
    for (const Golden& g : kGolden) {
        wzkasm::Program program;
        std::string error;
        // ASSERT ends the test at the first source that fails to assemble, as its bytes would mean
        // nothing.
        ASSERT_TRUE(wzkasm::Assemble(g.source, program, error)) << g.source << ": " << error;
        EXPECT_EQ(Hex(program.bytes), g.bytes) << g.source;
    }
}

TEST(WzkAssembler, RefusesMistakesNamingTheLine) {
    struct Case {
        const char* source;
        const char* message;
    } const cases[] = {
        {"Bmp \"A\" 1 2", "line 1: 'Bmp' wants its object (@id)"},
        {"\nExit @3", "line 2: 'Exit' takes no object"},
        {"Load \"A\" 1 @2 ", "line 1: 'Load' does not take 2 operands"},
        {"Jump 3", "line 1: unknown word 'Jump'"},
        {"GoTo :nowhere", "line 1: unknown label 'nowhere'"},
        {"Color PINK @1", "line 1: unknown constant 'PINK'"},
        {"Ident \"open @1", "line 1: text without its closing quote"},
        {"If 1 2 3", "line 1: operand 2 is a text"},
        {"a:\na:", "line 2: label 'a' empty or defined twice"},
    };
    for (const Case& c : cases) {
        wzkasm::Program program;
        std::string error;
        EXPECT_FALSE(wzkasm::Assemble(c.source, program, error)) << c.source;
        EXPECT_EQ(error, c.message) << c.source;
    }
}

TEST(WzkAssembler, CommandWritesTheScriptFile) {
    testsupport::TempDir dir;
    dir.write("src.txt", "Bmp \"A\" 1 -2 @7\n");
    std::string command = std::string(WZKASM_COMMAND) + " " + (dir / "src.txt").string() + " " +
                          (dir / "WZK/OUT").string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The folder WZK is made by the command, and the file holds the bare byte code with nothing
    // before or after it.
    EXPECT_EQ(Hex(dir.read("WZK/OUT")), kGolden[0].bytes);
    dir.write("bad.txt", "Nothing\n");
    command = std::string(WZKASM_COMMAND) + " " + (dir / "bad.txt").string() + " " + (dir / "X").string() +
              " 2>/dev/null";
    EXPECT_NE(std::system(command.c_str()), 0);
}

}  // namespace
