/*
 * Pins down the binary form of a Data record and the behaviour of the reader that loads scripts.
 * The record tests fill a Data, pass it through EncodeData and compare the bytes with offsets
 * written out here as plain numbers, so a moved or resized field shows up as a wrong byte.
 * DecodeData is then checked by encoding its result again, and by feeding it texts that have no
 * end. The reader tests run against files in a temporary folder that stands in for the drive root.
 */
#include "engine/Data.h"
#include "engine/TMFile.h"

#include "platform/Path.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Joins four bytes, lowest first, so the expected values do not depend on the byte order of the
// machine. The bytes 33 00 00 00 (hex) give 51. The caller must keep at + 3 inside the buffer.
uint32_t Le32(const uint8_t* b, uint32_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(DataRecord, DefaultsStandAtTheirOffsets) {
    Data d;
    d.id = -2;
    // Left uninitialised on purpose of the check below: EncodeData has to write every byte itself,
    // gaps between fields included, for the comparison to hold.
    uint8_t b[kDataSize];
    EncodeData(d, b);
    // id sign-extended, mode -1, steps 5, visible, transparent, done; all else zero.
    uint8_t expected[kDataSize] = {};
    // -2 is FE FF FF FF with the low byte first, so four FF bytes are laid down and the first is
    // then lowered.
    std::memset(expected, 0xFF, 4);
    expected[0] = 0xFE;
    std::memset(expected + 592, 0xFF, 4);
    // These are stepX, stepY, stepHeight and stepWidth, numbers 8, 9, 18 and 19 of the four-byte
    // fields that begin at 628: 628 + 4 * 8 = 660. The value 5 fits in the low byte, so the other
    // three stay zero.
    for (uint32_t at : {660u, 664u, 700u, 704u})
        expected[at] = 5;
    expected[717] = expected[718] = expected[780] = 1;
    for (uint32_t at = 0; at < kDataSize; ++at)
        EXPECT_EQ(b[at], expected[at]) << "byte " << at;
}

TEST(DataRecord, EveryFieldAtItsOffsetAndBack) {
    Data d;
    d.id = 3518;
    d.kind = 2;
    // Twenty characters fill the 21-byte field at offset 8 completely, which puts the terminator
    // at 28 and the tag directly after it at 29.
    std::strcpy(d.ident, "12345678901234567890");
    std::strcpy(d.tag, "T");
    std::strcpy(d.scriptName, "S1");
    std::strcpy(d.mediaPath, "BMP\\PUMP.BMP");
    std::strcpy(d.zoomPath, "Z");
    d.mode = 51;
    d.setBlinkPeriod(-1);
    d.updatePeriod() = 0x0102;
    d.blinkCounter() = 7;
    d.updateCounter() = 0x0304;
    d.frame = 9;
    // The order of this list is the order of the fields in the record, heights before widths. The
    // check further down relies on it to find entry k at 628 + 4 * k.
    int32_t* ints[] = {&d.targetX,        &d.targetY,       &d.x,           &d.y,          &d.previousX,
                       &d.previousY,      &d.drawnX,        &d.drawnY,      &d.stepX,      &d.stepY,
                       &d.targetHeight,   &d.targetWidth,   &d.height,      &d.width,      &d.previousHeight,
                       &d.previousWidth,  &d.drawnHeight,   &d.drawnWidth,  &d.stepHeight, &d.stepWidth,
                       &d.zoomHeight,     &d.zoomWidth};
    // Each field gets its own value, 100 to 121, so two swapped fields cannot pass unnoticed.
    for (int k = 0; k < 22; ++k)
        *ints[k] = 100 + k;
    // The flags here are set opposite to their defaults, so a flag that is not copied shows.
    d.asleep = 1;
    d.visible = 0;
    d.transparent = 0;
    d.cursor = 79;
    d.showHint = 1;
    std::strcpy(d.hint, "Hint");
    d.value = 1.0f;
    d.target = -2.0f;
    d.minimum = 0.5f;
    d.maximum = 10.0f;
    d.timeConstant = 3.0f;
    d.increment = 0.25f;
    d.digits = 5;
    d.decimals = 1;
    d.done = 0;
    d.daemon = 1;
    d.colour = 0x00FF8040;
    uint8_t b[kDataSize];
    EncodeData(d, b);

    // Worked out by hand from the record layout.
    EXPECT_EQ(Le32(b, 0), 3518u);
    EXPECT_EQ(Le32(b, 4), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 8)), "12345678901234567890");
    EXPECT_EQ(b[28], 0);
    EXPECT_EQ(b[29], 'T');
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 50)), "S1");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 71)), "BMP\\PUMP.BMP");
    EXPECT_EQ(b[331], 'Z');
    EXPECT_EQ(b[591], 0);
    EXPECT_EQ(Le32(b, 592), 51u);
    EXPECT_EQ(b[598], 0xFF);  // params[1], the blink period -1
    EXPECT_EQ(b[599], 0xFF);
    EXPECT_EQ(b[604], 0x02);  // params[4]
    EXPECT_EQ(b[605], 0x01);
    EXPECT_EQ(b[612], 7);     // counters[1]
    EXPECT_EQ(b[618], 0x04);  // counters[4]
    EXPECT_EQ(b[619], 0x03);
    EXPECT_EQ(Le32(b, 624), 9u);
    // The last entry, k = 21, lies at 712 and holds 121; the single-byte flags follow at 716.
    for (uint32_t k = 0; k < 22; ++k)
        EXPECT_EQ(Le32(b, 628 + 4 * k), 100 + k) << "field at " << 628 + 4 * k;
    EXPECT_EQ(b[716], 1);
    EXPECT_EQ(b[717], 0);
    EXPECT_EQ(b[718], 0);
    EXPECT_EQ(Le32(b, 720), 79u);
    EXPECT_EQ(b[724], 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 725)), "Hint");
    // Floats are compared by their IEEE 754 bits, which also proves that they are stored low byte
    // first.
    EXPECT_EQ(Le32(b, 748), 0x3F800000u);  // 1.0f
    EXPECT_EQ(Le32(b, 752), 0xC0000000u);  // -2.0f
    EXPECT_EQ(Le32(b, 756), 0x3F000000u);  // 0.5f
    EXPECT_EQ(Le32(b, 760), 0x41200000u);  // 10.0f
    EXPECT_EQ(Le32(b, 764), 0x40400000u);  // 3.0f
    EXPECT_EQ(Le32(b, 768), 0x3E800000u);  // 0.25f
    EXPECT_EQ(Le32(b, 772), 5u);
    EXPECT_EQ(Le32(b, 776), 1u);
    EXPECT_EQ(b[780], 0);
    EXPECT_EQ(b[781], 1);
    EXPECT_EQ(Le32(b, 784), 0x00FF8040u);

    // The first encoding has been checked against fixed offsets, so an identical second one shows
    // that decoding lost nothing on the way.
    Data back;
    DecodeData(b, back);
    uint8_t again[kDataSize];
    EncodeData(back, again);
    EXPECT_EQ(0, std::memcmp(b, again, kDataSize));
    // The period takes two bytes, FF FF, and must come back signed as -1, not as 65535.
    EXPECT_EQ(back.blinkPeriod(), -1);
    EXPECT_EQ(back.target, -2.0f);
}

TEST(DataRecord, TextsWithoutTheirEndAreCutAtTheirField) {
    uint8_t b[kDataSize];
    // No byte is zero, so DecodeData has to end each text itself; otherwise strlen would run on
    // into the next field. A 21-byte field leaves 20 characters, the 260-byte media path 259.
    std::memset(b, 'A', kDataSize);
    Data d;
    DecodeData(b, d);
    EXPECT_EQ(std::strlen(d.ident), 20u);
    EXPECT_EQ(std::strlen(d.mediaPath), 259u);
    EXPECT_EQ(std::strlen(d.hint), 20u);
}

// Maps the drive root to the temporary folder, so that C:\S is the file S in it. The root is a
// global setting, hence the reset to "/" after each test.
class ScriptReader : public ::testing::Test {
protected:
    void SetUp() override { platform::SetDriveRoot(dir.path().string()); }
    void TearDown() override { platform::SetDriveRoot("/"); }
    testsupport::TempDir dir;
};

TEST_F(ScriptReader, ReadsAndSeeksInsideTheLoadedScript) {
    dir.write("S", "abcdef");
    TMFile reader(new ioBFile);
    EXPECT_EQ(reader.Position(), 0u);
    EXPECT_FALSE(reader.Seek(0, 0));  // nothing loaded
    ASSERT_TRUE(reader.Load("C:\\S"));
    EXPECT_EQ(reader.size, 6u);
    // Eight zeroed bytes leave a terminator behind the four that are read, which the string
    // comparison needs.
    char got[8] = {};
    EXPECT_EQ(reader.Read(got, 4), 4u);
    EXPECT_STREQ(got, "abcd");
    EXPECT_EQ(reader.Read(got, 4), 2u);  // only what is left
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_EQ(reader.Read(got, 1), 0u);

    // Origin 0 counts from the start, 1 from the current position and 2 backwards from the end, so
    // {6, 2} lands on 6 - 6 = 0. Position 6, just past the last byte, is allowed; 7 is refused and
    // the position stays at 2.
    struct Case {
        int32_t offset;
        int origin;
        bool ok;
        uint32_t position;  // after the call, from position 2
    } const cases[] = {
        {6, 0, true, 6}, {7, 0, false, 2}, {-1, 0, false, 2}, {0, 2, true, 6}, {6, 2, true, 0},
        {7, 2, false, 2}, {3, 1, true, 5}, {-3, 1, false, 2}, {-2, 1, true, 0},
    };
    for (const Case& c : cases) {
        // Each case starts again from position 2, so the result of one does not carry into the
        // next.
        ASSERT_TRUE(reader.Seek(2, 0));
        EXPECT_EQ(reader.Seek(c.offset, c.origin), c.ok) << c.offset << "/" << c.origin;
        EXPECT_EQ(reader.Position(), c.position) << c.offset << "/" << c.origin;
    }
    // A failed load keeps the script that was loaded.
    EXPECT_FALSE(reader.Load("C:\\MISSING"));
    EXPECT_EQ(reader.size, 6u);
    EXPECT_TRUE(reader.IsOpen());
}

}  // namespace
