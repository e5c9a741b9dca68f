// Table records, the score file and history lines, anchored by bytes written out by hand.

#include "tables/records.h"
#include "core/BFile.h"
#include "core/Globals.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Builds a path with backslashes throughout, the form the path functions under test extend: they
// append a backslash and the file name, and the results are compared as text.
std::string Win(const testsupport::TempDir& tmp, const std::string& name = "") {
    std::string p = tmp.path().string() + (name.empty() ? "" : "/" + name);
    for (char& c : p)
        if (c == '/')
            c = '\\';
    return p;
}

// n bytes of zeros with some bytes set: {offset, byte}.
std::string Image(size_t n, std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
    std::string s(n, '\0');
    for (auto [at, b] : bytes)
        s[at] = char(b);
    return s;
}

std::string Encoded(const UserRecord& r) {
    // The buffer starts as 0x55 rather than zero, so a byte that Encode forgets to write differs
    // from the zeros of the expected image.
    std::string s(UserRecord::kSize, '\x55');
    r.Encode(reinterpret_cast<uint8_t*>(s.data()));
    return s;
}
std::string Encoded(const GroupRecord& r) {
    std::string s(GroupRecord::kSize, '\x55');
    r.Encode(reinterpret_cast<uint8_t*>(s.data()));
    return s;
}

// Numbers are stored low byte first: the record begins with its own size, 0x60 for 96, and group
// 0x0102 appears as 02 01 from offset 4.
TEST(GroupRecord, DefaultImageAndGoldenBytes) {
    GroupRecord g;
    EXPECT_EQ(Encoded(g), Image(96, {{0, 0x60}, {4, 0x01}}));

    // Group 0x0102 "ALPHA" with reserved bytes kept as read.
    std::string stored = Image(96, {{0, 0x60}, {4, 0x02}, {5, 0x01}, {8, 'A'}, {9, 'L'}, {10, 'P'}, {11, 'H'},
                                    {12, 'A'}, {29, 0xAB}, {95, 0xCD}});
    ASSERT_TRUE(g.Decode(reinterpret_cast<const uint8_t*>(stored.data()), stored.size()));
    EXPECT_EQ(g.size, 96u);
    EXPECT_EQ(g.groupNo, 0x0102);
    EXPECT_STREQ(g.name, "ALPHA");
    EXPECT_EQ(Encoded(g), stored);

    // A name field without its NUL is cut inside the field; a short image is refused.
    std::string full(96, 'N');
    // Every byte is 'N', the stored size included, and Decode still accepts it: the length passed
    // in decides, not the size inside the image. The name starts at offset 8 and holds 20
    // characters plus its NUL, ending just before the reserved byte at 29.
    ASSERT_TRUE(g.Decode(reinterpret_cast<const uint8_t*>(full.data()), full.size()));
    EXPECT_EQ(std::strlen(g.name), 20u);
    EXPECT_FALSE(g.Decode(reinterpret_cast<const uint8_t*>(full.data()), 95));
}

TEST(UserRecord, DefaultImage) {
    UserRecord u;
    // The size 148 is 0x94, and the four 0xFF bytes from offset 64 are evalCountdown at its
    // default of -1.
    EXPECT_EQ(Encoded(u), Image(148, {{0, 0x94}, {4, 1}, {8, 1}, {36, 1}, {40, 1}, {44, 1}, {64, 0xFF},
                                      {65, 0xFF}, {66, 0xFF}, {67, 0xFF}, {116, 1}}));
    EXPECT_EQ(u.state, usNew);

    // Reset keeps who the user is and nothing else.
    u.userNo = 7;
    u.groupNo = 3;
    std::strcpy(u.name, "Zoe");
    u.state = usInProgress;
    u.score = 40;
    std::strcpy(u.password, "secret");
    u.ResetKeepingIdentity();
    UserRecord expected;
    expected.userNo = 7;
    expected.groupNo = 3;
    std::strcpy(expected.name, "Zoe");
    // Comparing encoded images checks every stored field at once, so a field that the reset
    // overlooks shows up here without being listed.
    EXPECT_EQ(Encoded(u), Encoded(expected));
}

// Pins the stored layout, which existing files depend on. Multi-byte values go low byte first:
// maxScore 276 is 0x0114, written as 14 01 from offset 76, and evalCountdown -2 is FE FF FF FF
// from offset 64.
TEST(UserRecord, GoldenBytesAtEveryOffset) {
    UserRecord u;
    u.userNo = 3;
    u.groupNo = 2;
    std::strcpy(u.name, "Anna");
    u.step = 1;
    u.startStep = 1;
    u.level = 3;
    u.question = 2;
    u.wrongTries = 1;
    u.totalQuestions = 3;
    u.stepOffset = 0x10;
    u.evalCountdown = -2;
    u.state = usInProgress;
    u.score = 10;
    u.maxScore = 276;
    u.questionStart = 0x01020304;
    u.optionsAllowed = 0x0201;
    std::strcpy(u.password, "xy");
    u.questionKind = qkAnsweredRight;
    u.highestStep = 0x7F;
    std::string expected = Image(
        148, {{0, 0x94},  {4, 3},     {8, 2},     {12, 'A'},  {13, 'n'},  {14, 'n'},  {15, 'a'},  {36, 1},
              {40, 1},    {44, 3},    {48, 2},    {52, 1},    {56, 3},    {60, 0x10}, {64, 0xFE}, {65, 0xFF},
              {66, 0xFF}, {67, 0xFF}, {68, 1},    {72, 10},   {76, 0x14}, {77, 0x01}, {84, 0x04}, {85, 0x03},
              {86, 0x02}, {87, 0x01}, {88, 0x01}, {89, 0x02}, {90, 'x'},  {91, 'y'},  {112, 2},   {116, 0x7F}});
    EXPECT_EQ(Encoded(u), expected);

    // Reading the image back gives the same fields; a stored session link and reserved bytes
    // are not carried into the record, and are written as 0 again.
    std::string stored = expected;
    // Junk is put at offsets that no field should keep. Unlike GroupRecord, which returns its
    // reserved bytes unchanged, this record must encode them as 0, so the result equals the clean
    // image and not the stored one.
    for (size_t at : {33u, 34u, 35u, 80u, 81u, 82u, 83u, 114u, 115u, 120u, 147u})
        stored[at] = char(0xEE);
    UserRecord back;
    ASSERT_TRUE(back.Decode(reinterpret_cast<const uint8_t*>(stored.data()), stored.size()));
    EXPECT_STREQ(back.name, "Anna");
    EXPECT_EQ(back.maxScore, 276);
    EXPECT_EQ(back.evalCountdown, -2);
    EXPECT_EQ(back.questionKind, qkAnsweredRight);
    EXPECT_EQ(Encoded(back), expected);
    EXPECT_FALSE(back.Decode(reinterpret_cast<const uint8_t*>(stored.data()), 147));
}

// One header line with what the scan should return: fields is the number of values read, the rest
// are the values expected in the record afterwards.
struct HeaderCase {
    const char* header;
    int32_t fields;
    uint32_t kHigh, kLow;
    int32_t br, points, fNumber, refNumber;
    const char* script;
    const char* document;
};

// The scan goes from left to right and stops at the first part that doesn't fit, returning how
// many values it had read. "K[1:2] BR4" gives 3: kHigh, kLow and br. Values not reached are 0, or
// "-" for text, never leftovers from the previous question.
TEST(QuestionHeader, ScansItsFields) {
    // Longer than the fields they go to: 30 characters are cut to 20 and 40 to 23. The values
    // after the long script word must still be read, so its surplus is consumed.
    const std::string longScript(30, 'S'), longDoc(40, 'D');
    const std::string longScriptHeader = "K[1:2] BR1 PT2 WZK" + longScript + " F3 P4:[DOC]";
    const std::string longDocHeader = "K[1:2] BR1 PT2 WZK- F3 P4:[" + longDoc + "]";
    const HeaderCase cases[] = {
        {"K[1A2B:FF] BR2 PT10 WZKQ1A F17 P5:[MANUAL]", 8, 0x1A2B, 0xFF, 2, 10, 17, 5, "Q1A", "MANUAL"},
        {"K[0:0] BR3 PT8 WZK#3 F1 P0:[-]", 8, 0, 0, 3, 8, 1, 0, "#3", "-"},
        {"K[1A2B:FF] BR2 PT10 WZKQ1A F17 P5:", 7, 0x1A2B, 0xFF, 2, 10, 17, 5, "Q1A", "-"},
        {"K[1:2] BR4", 3, 1, 2, 4, 0, 0, 0, "-", "-"},
        {"", 0, 0, 0, 0, 0, 0, 0, "-", "-"},
        {"garbage", 0, 0, 0, 0, 0, 0, 0, "-", "-"},
        // Wider hexadecimal numbers keep their low 32 bits.
        {"K[FFFFFFFF:123456789] BR1 PT1 WZK- F1 P1:[A B]", 8, 0xFFFFFFFFu, 0x23456789u, 1, 1, 1, 1, "-", "A B"},
        // Over-long words are cut to their fields.
        {longScriptHeader.c_str(), 8, 1, 2, 1, 2, 3, 4, "SSSSSSSSSSSSSSSSSSSS", "DOC"},
        {longDocHeader.c_str(), 8, 1, 2, 1, 2, 3, 4, "-", "DDDDDDDDDDDDDDDDDDDDDDD"},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.header);
        QuestionRecord q;
        q.br = 99;  // whatever the previous question left
        // The header has no value for mtx, yet the scan must set it back to "-", so an old text is
        // planted here.
        std::strcpy(q.mtx, "OLD");
        EXPECT_EQ(ScanQuestionHeader(c.header, q), c.fields);
        EXPECT_EQ(q.kHigh, c.kHigh);
        EXPECT_EQ(q.kLow, c.kLow);
        EXPECT_EQ(q.br, c.br);
        EXPECT_EQ(q.points, c.points);
        // Both start from the one number in the header; there is no separate maximum in the text.
        EXPECT_EQ(q.maxPoints, c.points);
        EXPECT_EQ(q.fNumber, c.fNumber);
        EXPECT_EQ(q.refNumber, c.refNumber);
        EXPECT_STREQ(q.scriptName, c.script);
        EXPECT_STREQ(q.document, c.document);
        EXPECT_STREQ(q.mtx, "-");
    }
}

// ulStepCounts and ulStepDone have indexes 0 to 1, the other arrays 0 to 1023. Points start at -1,
// which keeps an untouched question apart from one that scored 0.
TEST(UserLog, StartsEmptyAndChecksEveryIndex) {
    UserLog log;
    EXPECT_EQ(log.Get(ulPoints, 0), -1);
    EXPECT_EQ(log.Get(ulPoints, 1023), -1);
    EXPECT_EQ(log.Get(ulMaxPoints, 5), 0);
    EXPECT_EQ(log.Get(ulStepCounts, 1), 0);
    EXPECT_FALSE(log.scoreFile->IsOpen());

    log.Set(ulStepCounts, 1, 7);
    log.Set(ulStepCounts, 2, 9);  // outside: dropped
    log.Set(ulStepDone, -1, 9);
    log.Set(ulPoints, 1024, 5);
    log.Add(ulSeconds, -1, 5);
    EXPECT_EQ(log.Get(ulStepCounts, 1), 7);
    EXPECT_EQ(log.Get(ulStepCounts, 2), 0);
    EXPECT_EQ(log.Get(ulStepDone, 0), 0);
    EXPECT_EQ(log.Get(ulStepDone, -1), 0);
    // Outside the range Get returns 0 for every array, even for points, whose unused entries hold
    // -1; the next line shows the last valid index for contrast.
    EXPECT_EQ(log.Get(ulPoints, 1024), 0);
    EXPECT_EQ(log.Get(ulPoints, 1023), -1);
    EXPECT_EQ(log.Get(ulStepCounts, 0), 0);  // the neighbouring array was not touched

    // Ten entries from 1020 would run to 1029; the fill is clipped after 1023 and doesn't spill
    // over.
    log.Fill(ulState, 1020, 10, 3);
    EXPECT_EQ(log.Get(ulState, 1019), 0);
    EXPECT_EQ(log.Get(ulState, 1023), 3);
    EXPECT_EQ(log.Get(ulState, 1024), 0);
}

// The file is a head of 16 bytes, two step counts and two step-done values, followed by six arrays
// of n four-byte numbers. For n = 1 that is 16 + 24 = 40 bytes, with points at 16 and state at 36.
TEST(ScoreFile, GoldenBytesOfOneQuestion) {
    UserLog log;
    log.Set(ulStepCounts, 0, 3);
    log.Set(ulStepDone, 0, -1);
    log.Set(ulPoints, 0, 10);
    log.Set(ulMaxPoints, 0, 0x0B0A);
    log.Set(ulSeconds, 0, 5);
    log.Set(ulTimesShown, 0, 1);
    log.Set(ulState, 0, 3);
    log.Set(ulPoints, 1, 99);  // beyond n: not written
    const std::string expected = Image(40, {{0, 3},     {8, 0xFF},  {9, 0xFF}, {10, 0xFF}, {11, 0xFF}, {16, 10},
                                            {20, 0x0A}, {21, 0x0B}, {28, 5},   {32, 1},    {36, 3}});
    EXPECT_EQ(log.EncodeScore(1), expected);

    testsupport::TempDir tmp;
    std::string path = ScoreFilePath(Win(tmp).c_str(), 1, 2);
    EXPECT_EQ(path, Win(tmp) + "\\SCO001.002");
    ASSERT_TRUE(WriteScoreFile(log, path.c_str(), 1));
    EXPECT_EQ(tmp.read("SCO001.002"), expected);
    // The data goes to a .NEW file that then takes the final name, so none may remain after a
    // successful write.
    EXPECT_FALSE(std::filesystem::exists(tmp / "SCO001.002.NEW"));
    EXPECT_FALSE(log.scoreFile->IsOpen());

    UserLog back;
    ASSERT_TRUE(ReadScoreFile(back, path.c_str(), 1));
    EXPECT_EQ(back.EncodeScore(1), expected);
    EXPECT_EQ(back.Get(ulPoints, 1), -1);  // beyond n: as it was
}

TEST(ScoreFile, ArraysFollowEachOtherInSlotOrder) {
    UserLog log;
    const UserLogArray arrays[] = {ulPoints, ulMaxPoints, ulReserved, ulSeconds, ulTimesShown, ulState};
    for (int a = 0; a < 6; ++a)
        for (int i = 0; i < 3; ++i)
            log.Set(arrays[a], i, 0x10 * (a + 1) + i);
    // Each entry has its own value, so a swapped array or index is noticed. With n = 3 an array
    // takes 12 bytes: array 2, entry 1 lies at 16 + 24 + 4 = 44 and holds 0x31.
    std::string bytes = log.EncodeScore(3);
    ASSERT_EQ(bytes.size(), 16u + 24u * 3u);
    for (int a = 0; a < 6; ++a)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(uint8_t(bytes[16 + 12 * a + 4 * i]), 0x10 * (a + 1) + i) << a << " " << i;
}

TEST(ScoreFile, BadCountsAndSizesLeaveEverythingAsItWas) {
    testsupport::TempDir tmp;
    std::string path = ScoreFilePath(Win(tmp).c_str(), 1, 1);
    UserLog log;
    log.Set(ulPoints, 0, 4);
    // A count of 1024 is refused although the arrays have that many entries, as are 0 and negative
    // counts. Neither function may touch the disk or the log in these cases.
    for (int32_t n : {0, -1, 1024, 5000}) {
        EXPECT_FALSE(WriteScoreFile(log, path.c_str(), n)) << n;
        EXPECT_FALSE(ReadScoreFile(log, path.c_str(), n)) << n;
    }
    EXPECT_FALSE(std::filesystem::exists(tmp / "SCO001.001"));

    // A file of 2 questions read as 3 (or as 1) is refused whole.
    ASSERT_TRUE(WriteScoreFile(log, path.c_str(), 2));
    UserLog other;
    other.Set(ulPoints, 0, 77);
    // The size must match exactly: two questions take 64 bytes, while 3 would need 88 and 1 would
    // need 40. The check comes before anything is stored, so the 77 survives.
    EXPECT_FALSE(ReadScoreFile(other, path.c_str(), 3));
    EXPECT_FALSE(ReadScoreFile(other, path.c_str(), 1));
    EXPECT_EQ(other.Get(ulPoints, 0), 77);
    EXPECT_TRUE(ReadScoreFile(other, path.c_str(), 2));
    EXPECT_EQ(other.Get(ulPoints, 0), 4);

    // A missing file reads as a failure.
    EXPECT_FALSE(ReadScoreFile(other, (Win(tmp) + "\\SCO009.009").c_str(), 1));
}

TEST(ScoreFile, FailedWriteKeepsTheOldFile) {
    testsupport::TempDir tmp;
    std::string path = ScoreFilePath(Win(tmp).c_str(), 1, 1);
    UserLog log;
    ASSERT_TRUE(WriteScoreFile(log, path.c_str(), 1));
    const std::string old = tmp.read("SCO001.001");
    // The new file cannot be made (a folder stands in its place).
    std::filesystem::create_directory(tmp / "SCO001.001.NEW");
    log.Set(ulPoints, 0, 50);
    // The old file is replaced only once the new one is complete, so a failure to create the new
    // one leaves the earlier score readable.
    EXPECT_FALSE(WriteScoreFile(log, path.c_str(), 1));
    EXPECT_EQ(tmp.read("SCO001.001"), old);
}

TEST(HistoryFile, LinesAreCrLfAndWrittenOutAtOnce) {
    testsupport::TempDir tmp;
    std::string path = HistoryFilePath(Win(tmp).c_str(), 3, 1);
    EXPECT_EQ(path, Win(tmp) + "\\HST003.001");
    TBFile file(new ioBFile, path.c_str(), bfCreate, 64);
    ASSERT_TRUE(file.IsOpen());
    UserRecord user;
    user.step = 1;
    user.question = 3;
    user.level = 3;
    QuestionRecord q;
    q.fNumber = 17;
    q.br = 2;
    q.chosen = 4;
    ASSERT_TRUE(WriteHistoryLine(file, q, user, "ABC"));
    // Read while the file is still open, so the line must already have left any buffer. In order
    // it holds fNumber, step, question, br:chosen, level and the text passed in.
    EXPECT_EQ(tmp.read("HST003.001"), "#F17 E1 Q3 2:4 N3 ABC\r\n");
    user.question = 4;
    q.chosen = 2;
    ASSERT_TRUE(WriteHistoryLine(file, q, user, ""));
    // An empty text still leaves the space before it, so the second line ends in a blank ahead of
    // the line break.
    EXPECT_EQ(tmp.read("HST003.001"), "#F17 E1 Q3 2:4 N3 ABC\r\n#F17 E1 Q4 2:2 N3 \r\n");

    TBFile closed(new ioBFile);
    EXPECT_FALSE(WriteHistoryLine(closed, q, user, "ABC"));
}

// A line is wanted when neither ofAutomatic nor ofSessionGiven is set, notCounted is 0, and br and
// chosen are both nonzero. Other flags, such as ofDiagnostic, don't prevent it. The last five rows
// each change one condition of the first.
TEST(HistoryFile, WhenALineIsWritten) {
    struct Case {
        uint32_t flags;
        uint8_t notCounted;
        int32_t br, chosen;
        bool wanted;
    } cases[] = {
        {0, 0, 2, 4, true},
        {ofDiagnostic | ofQuestionContext, 0, 1, 1, true},
        {ofAutomatic, 0, 2, 4, false},
        {ofSessionGiven, 0, 2, 4, false},
        {0, 1, 2, 4, false},
        {0, 0, 0, 4, false},
        {0, 0, 2, 0, false},
    };
    for (const Case& c : cases) {
        QuestionRecord q;
        q.notCounted = c.notCounted;
        q.br = c.br;
        q.chosen = c.chosen;
        EXPECT_EQ(HistoryLineWanted(c.flags, q), c.wanted) << c.flags << " " << int(c.notCounted) << " " << c.br;
    }
}

}  // namespace
