#include "GoldenMessageFile.h"
#include "MessageFixture.h"

#include "texts/TMessages.h"
#include "texts/TextKey.h"

#include <cstring>

namespace {

std::string Ff(size_t n) { return std::string(n, '\xFF'); }

std::string Word(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

}  // namespace

using MessageFile = MessageFiles;

TEST_F(MessageFile, ReadsTheGoldenFile) {
    WriteBytes("MSG\\GOLD.MSG", golden::Bytes());
    TMessages m("MSG\\GOLD", 1000);
    ASSERT_EQ(m.status, msOpen);
    EXPECT_EQ(m.count, 4u);
    EXPECT_EQ(m.TextKey(), 12u);
    EXPECT_STREQ(m.GetRaw(0), "Hi");
    EXPECT_STREQ(m.GetRaw(1), "A\nB");
    EXPECT_STREQ(m.GetRaw(2), "");
    EXPECT_EQ(std::string(m.GetRaw(3)), Ff(3));  // stored checksum 7 is wrong
    EXPECT_EQ(std::string(m.GetRaw(3)), Ff(3));  // every time
    EXPECT_STREQ(m.GetRaw(4), "");
    EXPECT_STREQ(m.GetRaw(uint32_t(-1)), "");
    EXPECT_EQ(m.Length(0), 7u);
    EXPECT_EQ(m.Length(2), 5u);
    EXPECT_EQ(m.Length(4), 0u);
    EXPECT_EQ(m.longestBlock, 9u);
    EXPECT_STREQ(m.baseName, "GOLD");
    EXPECT_TRUE(m.CheckVersion(1, 0));
    EXPECT_TRUE(RecordedBoxes().empty());

    m.flags |= mfKeepCrLf;
    EXPECT_STREQ(m.GetRaw(1), "A\r\nB");

    char conversion[84];
    EXPECT_EQ(m.FormatConversion(1, conversion, 1), akInt);
    EXPECT_STREQ(conversion, "%d");
    EXPECT_EQ(m.formatCount, 2u);

    // Without a modulus nothing is blanked; a modulus set after opening applies to later reads.
    m.checksumModulus = 0;
    EXPECT_STREQ(m.GetRaw(3), "Bad");
    m.checksumModulus = 999;
    EXPECT_EQ(std::string(m.GetRaw(0)), Ff(2));
}

TEST_F(MessageFile, ScrambledAndPlainFilesReadAlike) {
    const std::string texts = "text A\\r\\nB\\rC\\n\ntext \\xE9t\\xE9\ntext\n";
    Write("MSG\\PLAIN.MSG", "key 0\nmodulus 4001\n" + texts);
    Write("MSG\\SCRAMBLED.MSG", "key 4001\n" + texts);
    Write("MSG\\NEGATIVE.MSG", "key -7\nmodulus 4001\n" + texts);
    TMessages plain("MSG\\PLAIN.MSG", 4001), scrambled("MSG\\SCRAMBLED.MSG", 4001),
        negative("MSG\\NEGATIVE.MSG", 4001);
    for (uint32_t n = 0; n < 3; ++n) {
        const std::string expected = plain.GetRaw(n);
        EXPECT_EQ(scrambled.GetRaw(n), expected) << n;
        EXPECT_EQ(negative.GetRaw(n), expected) << n;
    }
    // Only CR LF pairs become LF; lone CR and LF stay.
    EXPECT_STREQ(plain.GetRaw(0), "A\nB\rC\n");
}

TEST_F(MessageFile, OpensRelativeAndAbsolutePaths) {
    Write("MSG\\FR\\COMMON.MSG", "text relative\n");
    Write("MSG\\FR\\COMMON", "text no extension\n");
    TMessages m("MSG\\FR\\COMMON", ProgramTextKey);
    EXPECT_EQ(m.status, msOpen);
    EXPECT_STREQ(m.GetRaw(0), "relative");
    EXPECT_TRUE(m.Open("C:\\PROG\\MSG\\FR\\COMMON", ProgramTextKey));
    EXPECT_STREQ(m.GetRaw(0), "no extension");
    EXPECT_STREQ(m.baseName, "");
    EXPECT_TRUE(m.Open("MSG\\.\\XX\\..\\FR\\COMMON", ProgramTextKey));
    EXPECT_STREQ(m.GetRaw(0), "relative");

    // The default object opens the file named after the program.
    Write("KESH.MSG", "text own\n");
    TMessages own(ProgramTextKey);
    EXPECT_STREQ(own.GetRaw(0), "own");
}

TEST_F(MessageFile, MissingFileFailsAndTellsOnlyWhenVerbose) {
    TMessages m("MSG\\NONE", 0);
    EXPECT_EQ(m.status, msClosed);
    EXPECT_STREQ(m.GetRaw(0), "");
    EXPECT_TRUE(RecordedBoxes().empty());

    m.verbose = 1;  // survives re-opening
    EXPECT_FALSE(m.Open("MSG\\NONE", 0));
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_EQ(RecordedBoxes()[0].caption, "C:\\PROG\\MSG\\NONE.MSG");
    EXPECT_EQ(RecordedBoxes()[0].body, "The file cannot be found.");
    EXPECT_EQ(RecordedBoxes()[0].icon, sbInformation);
}

TEST_F(MessageFile, TextCountComesFromTheFirstIndexEntry) {
    const std::string header = Word((24u << 16) | 0x0100) + Word(0) + std::string(16, '\0');
    struct Case {
        const char* name;
        std::string body;
        uint32_t status;
        uint32_t count;
    } cases[] = {
        // entry 0 = 36: three entries, two texts "a" and "bc"
        {"TWO", Word(36) + Word(42) + Word(49) + std::string("a\0\0\0\0\0", 6) + std::string("bc\0\0\0\0\0", 7),
         msOpen, 2},
        {"NONE", Word(28), msOpen, 0},             // one entry, no text
        {"INSIDE", Word(24) + Word(0), msOpen, 0},  // first entry not past the index
        {"INSIDE2", Word(26) + Word(0), msOpen, 0},
        {"DOWN", Word(36) + Word(60) + Word(40) + std::string(40, '\0'), msIndexNotAscending, 0},
        {"HUGE", Word(0xFFFFFFF0u), msDamaged, 0},  // index beyond the end of the file
        {"SHORT", "", msDamaged, 0},
    };
    for (const Case& c : cases) {
        WriteBytes(std::string("MSG\\") + c.name + ".MSG", header + c.body);
        TMessages m((std::string("MSG\\") + c.name).c_str(), 0);
        EXPECT_EQ(m.status, c.status) << c.name;
        EXPECT_EQ(m.count, c.count) << c.name;
        EXPECT_STREQ(m.GetRaw(0), c.count ? "a" : "") << c.name;
        EXPECT_STREQ(m.GetRaw(5), "") << c.name;
    }
    WriteBytes("MSG\\TINY.MSG", "abc");
    TMessages tiny("MSG\\TINY", 0);
    EXPECT_EQ(tiny.status, msDamaged);
}

TEST_F(MessageFile, DamagedBlocksReadAsEmpty) {
    // Text 1's block runs past the end of the file; text 0 still reads.
    Write("MSG\\CUT.MSG", "key 0\nmodulus 0\ntext first\ntext second\ntruncate 50\n");
    TMessages cut("MSG\\CUT", 0);
    EXPECT_EQ(cut.status, msOpen);
    EXPECT_STREQ(cut.GetRaw(0), "first");
    EXPECT_STREQ(cut.GetRaw(1), "");
    EXPECT_TRUE(cut.CutShort());  // an owner can tell the file is damaged
    Write("MSG\\WHOLE.MSG", "key 0\nmodulus 0\ntext first\ntext second\n");
    EXPECT_TRUE(cut.Open("MSG\\WHOLE", 0));
    EXPECT_FALSE(cut.CutShort());

    // A block shorter than 5 bytes; an index entry far behind the end.
    Write("MSG\\SMALL.MSG", "key 0\nmodulus 0\ntext x\ntext yy\npatch 28 26000000 ffffff7f\n");
    TMessages small("MSG\\SMALL", 0);
    EXPECT_EQ(small.status, msOpen);
    EXPECT_STREQ(small.GetRaw(0), "");
    EXPECT_STREQ(small.GetRaw(1), "");
    EXPECT_LT(small.bufferSize, 1u << 20);  // the far entry did not size the buffer
    EXPECT_TRUE(small.CutShort());

    // A plain block without its NUL ends its text before the checksum.
    Write("MSG\\NONUL.MSG", "key 0\nmodulus 0\ntext ab\npatch 34 41\n");
    TMessages nonul("MSG\\NONUL", 0);
    EXPECT_STREQ(nonul.GetRaw(0), "ab");
}

TEST_F(MessageFile, DamagedFormatChunksGiveNoFormats) {
    const char* sources[] = {
        "text a\nformat 0 %d\npatch 42 ffffff7f\n",  // length beyond the file
        "text a\nformat 0 %d\nchunkid 7\n",          // another chunk
        "text a\nformat 0 %d\ntruncate 44\n",        // header of the chunk cut
        "text a\nformat 0 %d\npatch 28 ffff0000\n",  // the chunk's offset beyond the file
    };
    for (const char* source : sources) {
        Write("MSG\\CHUNK.MSG", source);
        TMessages m("MSG\\CHUNK", ProgramTextKey);
        EXPECT_EQ(m.formatCount, 0u) << source;
        char conversion[84];
        EXPECT_EQ(m.FormatConversion(0, conversion, 1), akText);
        EXPECT_STREQ(conversion, "%s");
    }
}

TEST_F(MessageFile, ChecksumFailuresAreTracedInDiagnosticMode) {
    Write("MSG\\BAD.MSG", "text good\ntext bad\nchecksum 1 5\n");
    TMessages m("MSG\\BAD", ProgramTextKey);
    EXPECT_STREQ(m.GetRaw(0), "good");
    EXPECT_EQ(std::string(m.GetRaw(1)), Ff(3));
    EXPECT_TRUE(RecordedTraces().empty());
    OptionFlags |= ofDiagnostic;
    EXPECT_EQ(std::string(m.GetRaw(1)), Ff(3));
    ASSERT_EQ(RecordedTraces().size(), 1u);
    EXPECT_NE(RecordedTraces()[0].find("text 1 of C:\\PROG\\MSG\\BAD.MSG"), std::string::npos) << RecordedTraces()[0];
}

TEST_F(MessageFile, PreloadKeepsCopiesUntilUnloaded) {
    Write("MSG\\CACHE.MSG", "text zero\ntext one\ntext two\n");
    TMessages m("MSG\\CACHE", ProgramTextKey);
    m.Preload(1);
    m.Preload(1);
    EXPECT_EQ(m.cacheKeys->count, 1u);
    // A cached text no longer depends on the key it was read with.
    m.header[1] = 0;
    EXPECT_STREQ(m.GetRaw(1), "one");
    EXPECT_STRNE(m.GetRaw(0), "zero");
    m.Unload(1);
    EXPECT_STRNE(m.GetRaw(1), "one");
    m.header[1] = ProgramTextKey;
    m.PreloadAll();
    EXPECT_EQ(m.cacheKeys->count, 3u);
    m.header[1] = 0;
    EXPECT_STREQ(m.GetRaw(2), "two");
    m.UnloadAll();
    EXPECT_EQ(m.cacheKeys->count, 0u);
    EXPECT_EQ(m.cacheTexts.count, 0u);
}

// The line-end step comes after the cache: a copy made while CR LF was kept reads with LF once
// the flag is cleared, and the other way round a copy stays as it was made.
TEST_F(MessageFile, CachedTextsGoThroughTheLineEndStep) {
    WriteBytes("MSG\\GOLD.MSG", golden::Bytes());
    TMessages m("MSG\\GOLD", 1000);
    m.flags |= mfKeepCrLf;
    m.Preload(1);
    EXPECT_STREQ(m.GetRaw(1), "A\r\nB");
    m.flags &= ~mfKeepCrLf;
    EXPECT_STREQ(m.GetRaw(1), "A\nB");
    m.Unload(1);
    m.Preload(1);
    m.flags |= mfKeepCrLf;
    EXPECT_STREQ(m.GetRaw(1), "A\nB");
}

TEST_F(MessageFile, VersionCheckShowsTheFilesVersion) {
    Write("MSG\\V.MSG", "version 2.5\ntext a\n");
    TMessages m("MSG\\V", ProgramTextKey);
    EXPECT_TRUE(m.CheckVersion(2, 5));
    EXPECT_FALSE(m.CheckVersion(2, 4));
    EXPECT_TRUE(RecordedBoxes().empty());
    m.verbose = 1;
    EXPECT_FALSE(m.CheckVersion(1, 5));
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_EQ(RecordedBoxes()[0].caption, "V.MSG 2.5");
    EXPECT_EQ(RecordedBoxes()[0].body, "The data is invalid.");
}

TEST_F(MessageFile, OneTextFileIsReplacedByItsLink) {
    Write("MSG\\FR\\REAL.MSG", "text real text\ntext second\n");
    Write("MSG\\LINK.MSG", "text %@[MSG\\\\FR -1]\n");  // "MSG\FR\" + base name "LINK"
    Write("MSG\\FR\\LINK.MSG", "text linked\n");
    TMessages m("MSG\\LINK", ProgramTextKey);
    EXPECT_EQ(m.status, msOpen);
    EXPECT_STREQ(m.GetRaw(0), "linked");
    EXPECT_EQ(m.checksumModulus, 0u);  // the linked file opens without modulus

    // A link through a name that begins with "." is taken from this file's full path.
    Write("MSG\\EN\\COMMON.MSG", "text %@[..\\\\..\\\\FR -1]\n");
    Write("MSG\\FR\\COMMON.MSG", "text french\n");
    TMessages dotted("MSG\\EN\\COMMON", 0);
    EXPECT_STREQ(dotted.GetRaw(0), "french");

    // A one-text file without a link stays.
    Write("MSG\\ONE.MSG", "text just one\n");
    TMessages one("MSG\\ONE", ProgramTextKey);
    EXPECT_STREQ(one.GetRaw(0), "just one");
}

TEST_F(MessageFile, LinkCyclesStop) {
    Write("MSG\\SELF.MSG", "text %@[MSG -1]\n");
    TMessages self("MSG\\SELF", 0);
    EXPECT_EQ(self.status, msOpen);
    EXPECT_EQ(self.count, 1u);
    Write("MSG\\A\\X.MSG", "text %@[MSG\\\\B -1]\n");
    Write("MSG\\B\\X.MSG", "text %@[MSG\\\\A -1]\n");
    TMessages cycle("MSG\\A\\X", 0);
    EXPECT_EQ(cycle.count, 1u);
}
