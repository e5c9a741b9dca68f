/*
 * Checks message files byte by byte: a small source text is parsed into a MessageSource and built
 * into a string of bytes, whose words are compared with values worked out by hand. The offsets
 * follow from the layout, which is header, index, texts with their zero byte, checksums, then the
 * formats if there are some. The dump test looks for phrases in the report on whole, cut and
 * altered bytes. The last test runs the command through the shell and compares its output with the
 * library's.
 */
#include "tools/msgkit/MessageKit.h"

#include "tests/support/TempDir.h"
#include "texts/TextKey.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

msgkit::MessageSource Parse(const std::string& text) {
    msgkit::MessageSource source;
    std::string error;
    // EXPECT, since ASSERT cannot be used in a function that returns a value; after a failure the
    // test goes on with whatever was parsed.
    EXPECT_TRUE(msgkit::ParseMessageSource(text, source, error)) << error;
    return source;
}

// Reads four bytes, lowest first. The cast to unsigned char keeps a byte such as 0xFF from being
// sign-extended over the higher bits. The caller must leave four bytes from at onwards.
uint32_t WordAt(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

}  // namespace

TEST(MessageKit, DefaultsToTheProgramsTextKey) {
    const std::string bytes = msgkit::BuildMessageFile(Parse("text a\n"));
    // High half: the index offset, 0x18 = 24. Low half: version 1.0.
    EXPECT_EQ(WordAt(bytes, 0), 0x00180100u);
    EXPECT_EQ(WordAt(bytes, 4), ProgramTextKey);
    // The checksum modulus follows the key unless given.
    EXPECT_EQ(WordAt(bytes, bytes.size() - 4), 97u % ProgramTextKey);
    msgkit::MessageSource plain = Parse("key 0\ntext a\n");
    EXPECT_EQ(plain.modulus, 0u);
}

TEST(MessageKit, LayoutSwitchesAndDamage) {
    // Index further back, plain texts, version 2.7, unread words.
    std::string bytes = msgkit::BuildMessageFile(Parse("key 0\nindex 40\nversion 2.7\nword 3 0x55\ntext ab\n"));
    EXPECT_EQ(WordAt(bytes, 0), (40u << 16) | 0x0207u);
    EXPECT_EQ(WordAt(bytes, 20), 0x55u);
    // The index at 40 has two entries of four bytes, one for the text and one for the end, so the
    // text begins at 48.
    EXPECT_EQ(WordAt(bytes, 40), 48u);
    EXPECT_EQ(bytes.substr(48, 3), std::string("ab\0", 3));

    bytes = msgkit::BuildMessageFile(Parse("key 0\ntext ab\nformat 0 %d\nchunktail no\nchunkid 0x1234\n"));
    // Index 24 to 31, "ab" with its zero 32 to 34, one checksum 35 to 38, hence the chunk id at
    // 39.
    EXPECT_EQ(WordAt(bytes, 39), 0x1234u);
    EXPECT_EQ(bytes.substr(47), "%d#");

    bytes = msgkit::BuildMessageFile(Parse("key 0\ntext ab\npatch 24 ff00\npatch 60 01\ntruncate 59\n"));
    // The file is built with 39 bytes; the patch at 60 lies beyond them, and the truncation then
    // leaves 59.
    EXPECT_EQ(bytes.size(), 59u);
    EXPECT_EQ(WordAt(bytes, 24), 0x00FFu);
}

TEST(MessageKit, EscapesAndMistakes) {
    msgkit::MessageSource s = Parse("text  x\\r\\n\\x41\\\\\\t\n+ second\n");
    ASSERT_EQ(s.texts.size(), 1u);
    // One space ends the keyword and the second belongs to the text; a + line is joined on with CR
    // LF.
    EXPECT_EQ(s.texts[0], " x\r\nA\\\t\r\nsecond");
    EXPECT_EQ(msgkit::Escape(s.texts[0]), " x\\r\\nA\\\\\\t\\r\\nsecond");

    const char* bad[] = {"text \\q\n", "+ x\n", "version 1\n", "index 8\n", "format 0 a#b\n", "bogus 1\n",
                         "patch 0 abc\n", "format 1024 %s\n", "key\n"};
    for (const char* source : bad) {
        msgkit::MessageSource out;
        std::string error;
        EXPECT_FALSE(msgkit::ParseMessageSource(source, out, error)) << source;
        EXPECT_NE(error.find("line 1"), std::string::npos) << error;
    }
}

TEST(MessageKit, DumpShowsTextsAndChecksumVerdicts) {
    const std::string bytes =
        msgkit::BuildMessageFile(Parse("key 12\nmodulus 1000\ntext Hi\ntext A\n+ B\ntext Bad\nchecksum 2 7\nformat 1 %d\n"));
    const std::string dump = msgkit::DumpMessageFile(bytes, 1000);
    EXPECT_NE(dump.find("texts: 3"), std::string::npos) << dump;
    // The checksum takes 64 times the sum so far plus the next character: 72 * 64 + 105 = 4713,
    // modulo 1000 is 713.
    EXPECT_NE(dump.find("checksum 713 ok (computed 713): \"Hi\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"A\\r\\nB\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("checksum 7 BAD (computed 644): \"Bad\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("formats: \"#%d##\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("checksums: 1 bad"), std::string::npos) << dump;

    // Damaged files are described, never read past their end.
    EXPECT_NE(msgkit::DumpMessageFile(bytes.substr(0, 10), 1000).find("shorter than its header"), std::string::npos);
    // Four entries from 24 need 40 bytes. With 50 bytes the index is whole, but "Bad" runs from 48
    // to 51.
    EXPECT_NE(msgkit::DumpMessageFile(bytes.substr(0, 30), 1000).find("index of 4 entries beyond"), std::string::npos);
    EXPECT_NE(msgkit::DumpMessageFile(bytes.substr(0, 50), 1000).find("beyond the end of the file"), std::string::npos);
    std::string descending = bytes;
    // Raises the second entry from 43 to 127, above the third, which is 48.
    descending[28] = 0x7F;
    EXPECT_NE(msgkit::DumpMessageFile(descending, 1000).find("not ascending"), std::string::npos);
}

TEST(MessageKit, CommandBuildsAndDumps) {
    testsupport::TempDir dir;
    dir.write("a.txt", "key 0\ntext hello\n");
    // The folder sub does not exist yet, so the command has to create it.
    const std::string out = (dir / "sub/A.MSG").string();
    const std::string build = std::string(MSGKIT_COMMAND) + " build " + (dir / "a.txt").string() + " " + out;
    ASSERT_EQ(std::system(build.c_str()), 0);
    EXPECT_EQ(testsupport::readFile(out).substr(32), std::string("hello\0\0\0\0\0", 10));

    const std::string dump = std::string(MSGKIT_COMMAND) + " dump " + out + " 0 > " + (dir / "dump.txt").string();
    ASSERT_EQ(std::system(dump.c_str()), 0);
    EXPECT_NE(dir.read("dump.txt").find("\"hello\""), std::string::npos);

    std::string error;
    EXPECT_TRUE(msgkit::WriteMessageSource((dir / "B.MSG").string(), "key 0\ntext hello\n", error)) << error;
    EXPECT_EQ(dir.read("B.MSG"), testsupport::readFile(out));
    EXPECT_FALSE(msgkit::WriteMessageSource((dir / "C.MSG").string(), "nonsense\n", error));

    dir.write("bad.txt", "text \\q\n");
    const std::string failing = std::string(MSGKIT_COMMAND) + " build " + (dir / "bad.txt").string() + " " + out +
                                " 2>/dev/null";
    EXPECT_NE(std::system(failing.c_str()), 0);
}
