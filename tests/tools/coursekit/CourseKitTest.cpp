// The course maker: each statement of a manifest makes the file it names, the stored forms are
// those the player reads, and a mistaken manifest names its line and builds nothing wrong.

#include "tools/coursekit/CourseKit.h"

#include "platform/qt/AudioDecode.h"
#include "platform/qt/VideoPlayer.h"

#include "storage/isam.h"
#include "tables/KeyDesc.h"
#include "tables/records.h"
#include "tests/support/TempDir.h"
#include "texts/TextKey.h"
#include "tools/msgkit/MessageKit.h"
#include "tools/wzkasm/WzkAssembler.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Builds a course from one temporary folder into OUT inside another. As OUT is one level down, a
// statement that escaped with ../X would leave its file in the course folder itself, where the
// test of mistakes looks for it.
class CourseKit : public ::testing::Test {
protected:
    // Writes the manifest and builds the course; the error of a failed build.
    bool Build(const std::string& manifest) {
        testsupport::writeFile(source.path() / "course.txt", manifest);
        // Cleared so that the message of an earlier build cannot pass for this one's.
        error.clear();
        return coursekit::BuildCourse(source.path().string(), (course.path() / "OUT").string(), error);
    }
    std::string Out(const std::string& relative) { return testsupport::readFile(course.path() / "OUT" / relative); }

    testsupport::TempDir source, course;
    std::string error;
};

TEST_F(CourseKit, PasswordIsStoredAsThePasswordDialogUnscramblesIt) {
    if (ProgramTextKey != 27183) GTEST_SKIP() << "golden bytes of the default text key";
    // D^2 E^7 M^1 O^8 (the key's digits 2 7 1 8 3), then reversed.
    EXPECT_EQ(coursekit::ScramblePassword("DEMO"), "GLBF");
    EXPECT_EQ(coursekit::ScramblePassword(""), "");
    EXPECT_EQ(coursekit::ScramblePassword(std::string(30, 'A')).size(), 21u);  // what the record field holds
}

TEST_F(CourseKit, ToneIsAPcmWaveFile) {
    const std::string wave = coursekit::ToneWave({440}, 10);  // 220 samples of 2 bytes
    // The length is passed because the header holds zero bytes. At 22050 samples a second 10 ms
    // give 220.5, cut to 220, so the data size is 440 = 0x1B8 and the RIFF size is 36 + 440 = 476
    // = 0x1DC, both low byte first.
    const std::string header("RIFF\xDC\x01\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x22\x56\0\0\x44\xAC\0\0\x02\0\x10\0data\xB8\x01\0\0",
                             44);
    ASSERT_EQ(wave.size(), 44u + 440u);
    EXPECT_EQ(wave.substr(0, 44), header);
    EXPECT_EQ(wave.substr(44, 2), std::string("\0\0", 2));  // it fades in from silence
}

TEST_F(CourseKit, StatementsMakeTheirFiles) {
    testsupport::writeFile(source.path() / "T.txt", "text Hello\ntext World\n");
    testsupport::writeFile(source.path() / "S.asm", "Bmp \"P\" 10 20 @1\n");
    testsupport::writeFile(source.path() / "A.INI", "Language=GB\r\n");
    // The draw statement paints on the picture named just before it. The doubled backslash leaves
    // \x41 in the manifest, and the course maker turns that into A.
    ASSERT_TRUE(Build("# a comment\n"
                      "messages MSG/GB/T.MSG T.txt\n"
                      "script WZK/S S.asm\n"
                      "copy K.INI A.INI\n"
                      "picture BMP/P.BMP 20 10 #102030\n"
                      "draw rect 0 0 5 5 #FF0000\n"
                      "wave SND/W.WAV 440+660 20\n"
                      "group D/G 1 \"Team \\x41\"\n"
                      "user D/U 1 2 \"BOB\" password \"DEMO\" options\n"))
        << error;

    msgkit::MessageSource expected;
    std::string why;
    ASSERT_TRUE(msgkit::ParseMessageSource("text Hello\ntext World\n", expected, why));
    EXPECT_EQ(Out("MSG/GB/T.MSG"), msgkit::BuildMessageFile(expected));
    EXPECT_EQ(Out("WZK/S"), wzkasm::AssembleOrEmpty("Bmp \"P\" 10 20 @1\n"));
    EXPECT_EQ(Out("K.INI"), "Language=GB\r\n");
    const std::string bmp = Out("BMP/P.BMP");
    ASSERT_EQ(bmp.substr(0, 2), "BM");
    QImage picture;
    ASSERT_TRUE(picture.loadFromData(reinterpret_cast<const uchar*>(bmp.data()), static_cast<int>(bmp.size()), "BMP"));
    EXPECT_EQ(picture.size(), QSize(20, 10));
    // The 5 by 5 rectangle covers (1, 1) but not (10, 8), which keeps the background. The mask
    // takes off the alpha byte.
    EXPECT_EQ(picture.pixel(1, 1) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(picture.pixel(10, 8) & 0xFFFFFF, 0x102030u);
    // 20 ms at 22050 Hz are 441 samples; the two tones share that time instead of following one
    // another for 20 ms each.
    EXPECT_EQ(Out("SND/W.WAV").size(), 44u + 2 * 441u);

    // The records, read back through the engine on the key the sign-in list uses.
    struct Case {
        const char* table;
        int layout;
        size_t length;
    };
    // The layout number picks both the key for SetKey and the record type to encode and decode.
    for (const Case& c : {Case{"D/G", 0, GroupRecord::kSize}, Case{"D/U", 1, UserRecord::kSize}}) {
        const std::string base = (course.path() / "OUT" / c.table).string();
        const int handle = isopen(base.c_str(), iomInOut);
        ASSERT_GE(handle, 0) << c.table << " " << iserror;
        KeyDesc key;
        key.SetKey(c.layout);
        // One buffer serves both ways: it carries the key into isstart and isread, and isread
        // fills it with the record found.
        std::string image(c.length, '\0');
        GroupRecord group;
        UserRecord user;
        if (c.layout == 0) {
            group.Encode(reinterpret_cast<uint8_t*>(image.data()));
        } else {
            // The user is sought by number 2, the second number of the manifest's user statement;
            // the first is the group.
            user.userNo = 2;
            user.Encode(reinterpret_cast<uint8_t*>(image.data()));
        }
        ASSERT_EQ(isstart(handle, &key, 0, image.data(), irmEqual), 0) << c.table;
        ASSERT_EQ(isread(handle, image.data(), irmEqual), 0) << c.table;
        const auto* bytes = reinterpret_cast<const uint8_t*>(image.data());
        if (c.layout == 0) {
            ASSERT_TRUE(group.Decode(bytes, image.size()));
            EXPECT_STREQ(group.name, "Team A");
            EXPECT_EQ(bytes[0], 96);  // the record's size, little-endian
        } else {
            ASSERT_TRUE(user.Decode(bytes, image.size()));
            EXPECT_STREQ(user.name, "BOB");
            EXPECT_EQ(user.optionsAllowed, 1);
            EXPECT_EQ(std::string(user.password), coursekit::ScramblePassword("DEMO"));
            EXPECT_EQ(bytes[0], 148);
            EXPECT_EQ(bytes[4], 2);  // user number
            EXPECT_EQ(bytes[8], 1);  // group number
        }
        isclose(handle);
    }
}

// The clip as the player's video window reads it: MPEG-4 frames of the drawn picture, each turned
// a little more, and the tone as its sound track.
TEST_F(CourseKit, ClipIsAVideoWithItsToneThatThePlayerDecodes) {
    // The clip is 64 by 48, lasts 1000 ms, turns 90 degrees more each frame and sounds at 440 Hz.
    // The bar spans x 28 to 35 over the full height, centred on the picture, so turning it keeps
    // it in the middle.
    ASSERT_TRUE(Build("clip AVI/WHEEL.AVI 64 48 #FFFFFF 1000 90 440\n"
                      "draw rect 28 0 8 48 #000000\n"
                      "wave SND/AFTER.WAV 440 20\n"))  // the next statement ends the clip
        << error;
    const std::string path = (course.path() / "OUT" / "AVI" / "WHEEL.AVI").string();
    EXPECT_EQ(Out("AVI/WHEEL.AVI").substr(0, 4), "RIFF");
    EXPECT_EQ(Out("AVI/WHEEL.AVI").substr(8, 4), "AVI ");

    platform::VideoPlayer player;
    ASSERT_TRUE(player.open(path)) << player.errorText();
    EXPECT_EQ(player.size(), QSize(64, 48));
    EXPECT_DOUBLE_EQ(player.frameRate(), 25.0);
    // A black bar upright in the first frame, lying in the second (a quarter turn a frame).
    auto dark = [](const QImage& frame, int x, int y) { return qGray(frame.pixel(x, y)) < 80; };
    const QImage first = player.frame();
    // The points lie near the ends of the bar: upright it covers y 0 to 47, and after a quarter
    // turn about the centre it covers about x 8 to 55 and y 20 to 27. The grey limit of 80 leaves
    // room for the loss of the video coding.
    EXPECT_TRUE(dark(first, 32, 6) && dark(first, 32, 42));
    EXPECT_FALSE(dark(first, 10, 24) || dark(first, 54, 24));
    ASSERT_TRUE(player.stepForward());
    const QImage second = player.frame();
    EXPECT_TRUE(dark(second, 10, 24) && dark(second, 54, 24));
    EXPECT_FALSE(dark(second, 32, 6) || dark(second, 32, 42));
    // The two frames already looked at count; 1000 ms at 25 frames a second make 25.
    int frames = 2;
    while (player.stepForward()) ++frames;
    EXPECT_EQ(frames, 25);

    platform::PcmSound sound;
    std::string why;
    ASSERT_TRUE(platform::decodeAudioFile(path, sound, &why)) << why;
    EXPECT_EQ(sound.format.sampleRate(), 22050);
    EXPECT_EQ(sound.format.channelCount(), 1);
    ASSERT_EQ(sound.format.sampleFormat(), QAudioFormat::Int16);
    EXPECT_EQ(sound.durationUs(), 1000000);
    // The same samples as the wave file of the tone.
    const std::string wave = coursekit::ToneWave({440}, 1000);
    // The 44-byte header is left out; what remains is 22050 samples of 2 bytes.
    ASSERT_EQ(size_t(sound.samples.size()), wave.size() - 44);
    EXPECT_EQ(std::memcmp(sound.samples.constData(), wave.data() + 44, wave.size() - 44), 0);
}

TEST_F(CourseKit, MistakesNameTheirLine) {
    testsupport::writeFile(source.path() / "bad.txt", "nonsense here\n");
    // The field says is a piece that the error must contain. Some values sit just past the rule
    // they break: a width of 63 is odd, and 256 is one more than the highest number of 255.
    struct Case {
        const char* line;
        const char* says;
    };
    const Case cases[] = {
        {"copy ../X course.txt", "inside the course folder"},
        {"copy /tmp/X course.txt", "inside the course folder"},
        {"copy X ../course.txt", "source inside"},
        {"copy X missing.txt", "cannot be read"},
        {"messages X.MSG bad.txt", "bad.txt"},
        {"script X bad.txt", "bad.txt"},
        {"frobnicate X", "unknown statement"},
        {"draw rect 0 0 1 1 #000000", "picture before"},
        {"picture P.BMP 10 10 red", "#RRGGBB"},
        {"picture P.BMP 0 10 #000000", "W H"},
        {"wave W.WAV 5 100", "HZ"},
        {"clip C.AVI 63 48 #000000 1000 10 440", "even"},
        {"clip C.AVI 64 48 #000000 100 10 440", "MS"},
        {"clip C.AVI 64 48 #000000 1000 10 7", "HZ"},
        {"group G 0 \"None\"", "1..255"},
        {"user U 1 256 \"X\"", "1..255"},
        {"user U 1 1 \"X\" admin", "unknown user word"},
        {"group G 1 \"open", "unclosed"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Build(std::string("# first\n") + c.line + "\n")) << c.line;
        EXPECT_NE(error.find("line 2"), std::string::npos) << c.line << ": " << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.line << ": " << error;
    }
    EXPECT_FALSE(fs::exists(course.path() / "X"));  // nothing was written outside the folder

    // A table holds records of one kind, so a user statement may not name a table that already has
    // groups.
    EXPECT_FALSE(Build("group T 1 \"G\"\nuser T 1 1 \"U\"\n"));
    EXPECT_NE(error.find("holds groups"), std::string::npos) << error;
}

}  // namespace
