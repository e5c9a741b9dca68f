/*
 * Checks the decoding of sound files, the player that uses the machine's audio output, and the
 * recorder that can take its place. The wave files are built byte by byte and written to a
 * temporary folder, so the expected samples are known exactly. soundPlayer() gives the system's
 * player until an override installs another; overrides nest, and each brings back the one before
 * it when it ends. What is checked of real playing depends on whether the machine has an audio
 * output.
 */
#include "platform/qt/AudioDecode.h"
#include "platform/qt/SoundPlayer.h"

#include "tests/support/TempDir.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

using platform::SoundMode;

namespace {

// A canonical RIFF/WAVE file written byte by byte: "fmt " chunk of 16 bytes, then "data".
std::string waveFile(int channels, int rate, int bits, const std::string& samples) {
    // Low byte first: 8000 is 0x1F40 and becomes 40 1F. le32 likewise puts the low half ahead of
    // the high one.
    auto le16 = [](int v) { return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)}; };
    auto le32 = [&](int v) { return le16(v & 0xFFFF) + le16((v >> 16) & 0xFFFF); };
    // Bytes per frame: 8-bit stereo gives 2, and so 22050 bytes per second at 11025 Hz.
    int blockAlign = channels * bits / 8;
    // The RIFF size leaves out the first 8 bytes of the file: 4 for "WAVE", 24 for the "fmt "
    // chunk and 8 for the "data" header make 36, so 8 bytes of samples give 44.
    return "RIFF" + le32(36 + int(samples.size())) + "WAVE" + "fmt " + le32(16) + le16(1) + le16(channels) +
           le32(rate) + le32(rate * blockAlign) + le16(blockAlign) + le16(bits) + "data" +
           le32(int(samples.size())) + samples;
}

}  // namespace

TEST(SoundModeTest, SystemFlagsMapToModes) {
    // The value 8 asks for Loop, with or without the 1 that alone means Async.
    struct Case { unsigned flags; SoundMode mode; } cases[] = {
        {0, SoundMode::Wait}, {1, SoundMode::Async}, {9, SoundMode::Loop}, {8, SoundMode::Loop},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::soundModeFromFlags(c.flags), c.mode) << c.flags;
}

// The sample literals contain zero bytes, so their lengths are passed; without a length the first
// would end after one byte.
TEST(AudioDecodeTest, HandWrittenWaveFilesDecodeToTheirSamples) {
    testsupport::TempDir dir;
    // 16-bit mono at 8000 Hz: samples 1, -2, 0x7FFF, -32768 little-endian.
    const std::string mono16("\x01\x00\xFE\xFF\xFF\x7F\x00\x80", 8);
    // 8-bit stereo at 11025 Hz: three frames of unsigned samples.
    const std::string stereo8("\x80\x81\x00\xFF\x10\x20", 6);
    struct Case {
        const char* name;
        int channels, rate, bits;
        std::string samples;
        QAudioFormat::SampleFormat format;
    } cases[] = {
        {"mono16.wav", 1, 8000, 16, mono16, QAudioFormat::Int16},
        {"stereo8.wav", 2, 11025, 8, stereo8, QAudioFormat::UInt8},
    };
    for (const auto& c : cases) {
        dir.write(c.name, waveFile(c.channels, c.rate, c.bits, c.samples));
        platform::PcmSound sound;
        ASSERT_TRUE(platform::decodeAudioFile((dir / c.name).string(), sound)) << c.name;
        EXPECT_EQ(sound.format.channelCount(), c.channels) << c.name;
        EXPECT_EQ(sound.format.sampleRate(), c.rate) << c.name;
        EXPECT_EQ(sound.format.sampleFormat(), c.format) << c.name;
        // The samples must come through unchanged: 8-bit ones stay unsigned and are not widened to
        // 16 bits.
        EXPECT_EQ(sound.samples.toStdString(), c.samples) << c.name;
    }
    // 8000 frames of 16-bit mono are one second.
    dir.write("second.wav", waveFile(1, 8000, 16, std::string(16000, '\0')));
    platform::PcmSound second;
    ASSERT_TRUE(platform::decodeAudioFile((dir / "second.wav").string(), second));
    EXPECT_EQ(second.durationUs(), 1000000);
}

TEST(AudioDecodeTest, FilesThatAreNoSoundAreRefused) {
    testsupport::TempDir dir;
    dir.write("text.wav", "this is not a sound at all, only some text\n");
    dir.write("empty.wav", "");
    // A complete header with a data size of 0 is refused as well.
    dir.write("nodata.wav", waveFile(1, 8000, 16, ""));
    for (const char* name : {"text.wav", "empty.wav", "nodata.wav", "missing.wav"}) {
        // Fresh for each name, so that a message from the file before cannot satisfy the check.
        platform::PcmSound sound;
        std::string error;
        EXPECT_FALSE(platform::decodeAudioFile((dir / name).string(), sound, &error)) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
}

TEST(SystemSoundPlayerTest, SoundsThatCannotPlayFailQuietlyAndAtOnce) {
    testsupport::TempDir dir;
    dir.write("text.wav", "not a sound");
    // Three seconds of silence: a player that waited for it would be seen to.
    dir.write("long.wav", waveFile(1, 8000, 16, std::string(48000, '\0')));
    auto& player = platform::systemSoundPlayer();
    for (SoundMode mode : {SoundMode::Wait, SoundMode::Async, SoundMode::Loop}) {
        EXPECT_FALSE(player.play((dir / "missing.wav").string(), mode));
        EXPECT_FALSE(player.play((dir / "text.wav").string(), mode));
        EXPECT_FALSE(player.play(dir.path().string(), mode));  // a folder
    }
    EXPECT_TRUE(player.stop());
    // The calls above fail because of the file and are checked on every machine; those below fail
    // for want of an output, so they make sense only without one.
    if (!QMediaDevices::defaultAudioOutput().isNull())
        GTEST_SKIP() << "this machine has an audio output; a real sound would play";
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(player.play((dir / "long.wav").string(), SoundMode::Wait));
    EXPECT_FALSE(player.play((dir / "long.wav").string(), SoundMode::Loop));
    // The file lasts 48000 / 2 / 8000 = 3 seconds, so a player that waited it out would pass the
    // limit of 2.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(player.stop());
}

TEST(RecordingSoundPlayerTest, RecordsRequestsWhileInstalled) {
    platform::SoundPlayer* system = &platform::soundPlayer();
    EXPECT_EQ(system, &platform::systemSoundPlayer());
    {
        platform::RecordingSoundPlayer recorder;
        // Declared after the recorder and so destroyed before it: the override is gone while the
        // recorder still exists.
        platform::SoundPlayerOverride use(recorder);
        EXPECT_TRUE(platform::soundPlayer().play("SND/A.WAV", SoundMode::Loop));
        recorder.playResult = false;
        EXPECT_FALSE(platform::soundPlayer().play("SND/B.WAV", SoundMode::Wait));
        EXPECT_TRUE(platform::soundPlayer().stop());
        using R = platform::RecordingSoundPlayer::Request;
        // A play that returns false is listed too, and stop() is an entry with an empty name,
        // Async and true.
        std::vector<R> expected{{"SND/A.WAV", SoundMode::Loop, false},
                                {"SND/B.WAV", SoundMode::Wait, false},
                                {"", SoundMode::Async, true}};
        EXPECT_EQ(recorder.requests, expected);
        {
            platform::RecordingSoundPlayer inner;
            platform::SoundPlayerOverride nested(inner);
            EXPECT_EQ(&platform::soundPlayer(), &inner);
        }
        EXPECT_EQ(&platform::soundPlayer(), &recorder);
    }
    EXPECT_EQ(&platform::soundPlayer(), system);
}

// Only where the machine has an audio output (a developer's desktop): real sounds play.
TEST(SystemSoundPlayerTest, PlaysWhereThereIsAnOutput) {
    if (QMediaDevices::defaultAudioOutput().isNull()) GTEST_SKIP() << "no audio output on this machine";
    testsupport::TempDir dir;
    dir.write("short.wav", waveFile(1, 8000, 16, std::string(800, '\0')));  // 50 ms
    auto& player = platform::systemSoundPlayer();
    EXPECT_TRUE(player.play((dir / "short.wav").string(), SoundMode::Wait));
    EXPECT_TRUE(player.play((dir / "short.wav").string(), SoundMode::Async));
    EXPECT_TRUE(player.play((dir / "short.wav").string(), SoundMode::Loop));
    // A loop does not end by itself, so stop() has to silence it before the test returns.
    EXPECT_TRUE(player.stop());
}
