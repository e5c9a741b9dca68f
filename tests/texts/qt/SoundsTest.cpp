#include "../MessageFixture.h"

#include "platform/SystemError.h"
#include "platform/qt/SoundPlayer.h"
#include "texts/qt/Sounds.h"

#include <cerrno>
#include <filesystem>

namespace {

// The texts count from 0: 0 to 2 are the caption and the two error messages, 15 is RIGHT and 16 is
// NOPE. The empty texts hold places, so dropping one would shift the numbers the tests play.
const char kSoundNames[] =
    "text Sounds\n"
    "text The sound %1 is missing.\n"
    "text There is no such sound.\n"
    "text WARN\ntext ASK\ntext STOP\ntext INFO\n"
    "text\ntext\ntext\ntext CLOSE\n"
    "text\ntext\ntext EVAL\ntext\ntext RIGHT\ntext NOPE\n";

class Sounds : public MessageFiles {
protected:
    void SetUp() override {
        MessageFiles::SetUp();
        Write("MSG\\SND.MSG", kSoundNames);
        testsupport::writeFile(Native("SND\\RIGHT.WAV"), "RIFF");
        previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(Native(""));  // wave files are found from the current folder
    }
    void TearDown() override {
        // The current folder belongs to the whole process, so it must be put back for later tests.
        std::filesystem::current_path(previousFolder);
        MessageFiles::TearDown();
    }

    std::string Right() const { return std::filesystem::weakly_canonical(Native("SND\\RIGHT.WAV")).string(); }

    platform::RecordingSoundPlayer player;
    // Declared after player, so it is destroyed first and does not outlive the recorder it was
    // given.
    platform::SoundPlayerOverride useRecorder{player};
    std::filesystem::path previousFolder;
};

using Request = platform::RecordingSoundPlayer::Request;

}  // namespace

TEST_F(Sounds, PlaysTheWaveFileNamedByTheText) {
    EXPECT_TRUE(PlayMessageSound(15, pfAsync));
    EXPECT_TRUE(PlayMessageSound(15, pfWait));
    EXPECT_TRUE(PlayMessageSound(15, pfAsync | pfLoop));
    ASSERT_EQ(player.requests.size(), 3u);
    EXPECT_EQ(std::filesystem::weakly_canonical(player.requests[0].path).string(), Right());
    EXPECT_EQ(player.requests[0].mode, platform::SoundMode::Async);
    EXPECT_EQ(player.requests[1].mode, platform::SoundMode::Wait);
    // Async and loop together are recorded as the one mode Loop.
    EXPECT_EQ(player.requests[2].mode, platform::SoundMode::Loop);
    player.playResult = false;  // the system could not play it
    EXPECT_FALSE(PlayWave("RIGHT", pfAsync));
}

TEST_F(Sounds, SilentOptionAndNullNameStop) {
    OptionFlags |= ofSilent;
    EXPECT_TRUE(PlayMessageSound(15, pfAsync));
    OptionFlags &= ~ofSilent;
    EXPECT_TRUE(PlayWave(nullptr, pfAsync));
    ASSERT_EQ(player.requests.size(), 2u);
    EXPECT_TRUE(player.requests[0].isStop);
    EXPECT_TRUE(player.requests[1].isStop);
}

TEST_F(Sounds, FailuresAreShownOnlyInDiagnosticMode) {
    EXPECT_FALSE(PlayMessageSound(16, pfAsync));  // NOPE.WAV is missing
    EXPECT_FALSE(PlayMessageSound(40, pfAsync));  // beyond the file's count
    EXPECT_FALSE(PlayWave("", pfAsync));          // "SND\.WAV"
    EXPECT_TRUE(RecordedBoxes().empty());
    EXPECT_TRUE(player.requests.empty());

    OptionFlags |= ofDiagnostic;
    EXPECT_FALSE(PlayMessageSound(16, pfAsync));
    EXPECT_FALSE(PlayMessageSound(40, pfAsync));
    ASSERT_EQ(RecordedBoxes().size(), 2u);
    EXPECT_EQ(RecordedBoxes()[0].caption, "Sounds");
    EXPECT_EQ(RecordedBoxes()[0].body, std::string("The sound SND\\NOPE.WAV is missing.\n") + platform::ErrnoText(ENOENT));
    EXPECT_EQ(RecordedBoxes()[0].icon, sbError);
    EXPECT_EQ(RecordedBoxes()[1].caption, "Sounds");
    EXPECT_EQ(RecordedBoxes()[1].body, "There is no such sound.");

    // Without the sound-name file the path is the caption of the box.
    std::filesystem::remove(Native("MSG\\SND.MSG"));
    EXPECT_FALSE(PlayWave("GONE", pfAsync));
    ASSERT_EQ(RecordedBoxes().size(), 3u);
    EXPECT_EQ(RecordedBoxes()[2].caption, "SND\\GONE.WAV");
    EXPECT_EQ(RecordedBoxes()[2].body, platform::ErrnoText(ENOENT));
    // And a sound by number fails without a box.
    EXPECT_FALSE(PlayMessageSound(15, pfAsync));
    EXPECT_EQ(RecordedBoxes().size(), 3u);
}

TEST_F(Sounds, NamesThatLeaveTheSoundFolderOrLoseTheExtensionAreMissingSounds) {
    // Wave files a name could reach: beside the program, at the drive's root, and the name cut
    // where a path of 127 characters ends.
    const std::string cut(123, 'A');
    testsupport::writeFile(Native("OUTSIDE.WAV"), "RIFF");
    testsupport::writeFile((dir / "ROOT.WAV").string(), "RIFF");
    testsupport::writeFile(Native("SND\\" + cut), "RIFF");
    const std::string outside = Native("OUTSIDE");
    const std::string hostile[] = {
        "..\\OUTSIDE", "../OUTSIDE", "\\..\\OUTSIDE", "SUB\\..\\..\\OUTSIDE", "..\\..\\ROOT", "\\ROOT",
        "C:\\ROOT",    "C:ROOT",     outside,         "http://127.0.0.1:1/x", "concat:RIGHT.WAV|RIGHT", "pipe:0",
        cut + "A",     cut + "AAAA",
    };
    for (const std::string& name : hostile)
        EXPECT_FALSE(PlayWave(name.c_str(), pfAsync)) << name;
    EXPECT_TRUE(player.requests.empty());
    EXPECT_TRUE(RecordedBoxes().empty());

    // The names of the sound-name file go the same way.
    Write("MSG\\SND.MSG", "text Sounds\ntext The sound %1 is missing.\ntext No such sound.\ntext ../OUTSIDE\n");
    EXPECT_FALSE(PlayMessageSound(3, pfAsync));
    EXPECT_TRUE(player.requests.empty());

    // With option D each is reported as a missing sound, with its whole path.
    OptionFlags |= ofDiagnostic;
    EXPECT_FALSE(PlayMessageSound(3, pfAsync));
    EXPECT_FALSE(PlayWave((cut + "A").c_str(), pfAsync));
    ASSERT_EQ(RecordedBoxes().size(), 2u);
    EXPECT_EQ(RecordedBoxes()[0].body,
              std::string("The sound SND\\../OUTSIDE.WAV is missing.\n") + platform::ErrnoText(ENOENT));
    const std::string tooLong = std::string("\n") + platform::ErrnoText(ENAMETOOLONG);
    EXPECT_EQ(RecordedBoxes()[1].body.substr(RecordedBoxes()[1].body.size() - tooLong.size()), tooLong);
    EXPECT_TRUE(player.requests.empty());

    // The longest name that fits still plays.
    testsupport::writeFile(Native("SND\\" + cut.substr(4) + ".WAV"), "RIFF");
    EXPECT_TRUE(PlayWave(cut.substr(4).c_str(), pfAsync));
    EXPECT_EQ(player.requests.size(), 1u);
}
