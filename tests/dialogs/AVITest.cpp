/*
 * Plays small clips in the video window and checks the window's geometry, its play modes, the
 * buttons of its control bar, the requests it sends to the sound output and its report on a file
 * that holds no clip. The tests that play a clip first make it with the external ffmpeg command,
 * one solid colour per frame, and then start it with PlayAvi. After that they watch the player's
 * position, its finished signal or the colour in the middle of the picture. A signal spy is
 * attached before PlayAvi, so that no end of a play goes uncounted.
 */
#include "DialogFixture.h"

#include "dialogs/AVI.h"
#include "platform/qt/AudioOutput.h"
#include "platform/qt/VideoPlayer.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <utility>
#include <vector>
#include <set>

namespace {

// One solid colour per frame, so that the picture on screen tells which frame it is.
const QRgb kFrameColours[] = {qRgb(200, 40, 40), qRgb(40, 200, 40), qRgb(40, 40, 200),
                              qRgb(220, 220, 220), qRgb(20, 20, 20), qRgb(200, 200, 40)};
// kFrames must equal the number of colours above: MakeClip writes a frame for each colour, while
// FrameOnScreen and the position checks count with kFrames. Six frames at 25 a second last 240 ms,
// which the waiting times below are measured against.
constexpr int kFrames = 6, kFps = 25;

class AVITest : public DialogFiles {
protected:
    void SetUp() override {
        DialogFiles::SetUp();
        view = std::make_unique<TAVIview>();
    }
    // The reverse of SetUp: the window goes while the base fixture is still set up.
    void TearDown() override {
        view.reset();
        DialogFiles::TearDown();
    }

    // Writes AVI\<name>.AVI in the current folder with the ffmpeg command; returns its path in
    // the program's form. With a tone, the clip's sound track is a 440 Hz tone as long as it.
    std::string MakeClip(const std::string& name, int width, int height, bool tone = false) {
        // Three bytes a pixel in the order blue, green, red, as bgr24 wants them. A 100x60 clip
        // has 18000 bytes a frame, 108000 in all.
        std::string raw;
        for (QRgb c : kFrameColours)
            for (int i = 0; i < width * height; ++i) raw += {char(qBlue(c)), char(qGreen(c)), char(qRed(c))};
        testsupport::writeFile(Native("AVI\\frames.raw"), raw);
        // Raw video has no header, so its pixel format, size and rate must stand before the -i
        // they describe.
        QStringList args{"-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgr24", "-s",
                         QString("%1x%2").arg(width).arg(height), "-r", QString::number(kFps), "-i",
                         QString::fromStdString(Native("AVI\\frames.raw"))};
        // The tone is a second input, so it must come before the output's options. The cast
        // matters: 6 / 25 is 0.24 s as a double but 0 in integers.
        if (tone)
            args << "-f" << "lavfi" << "-i" << QString("sine=frequency=440:duration=%1").arg(double(kFrames) / kFps)
                 << "-c:a" << "pcm_s16le";
        // Uncompressed video in the input's own pixel format keeps the colours exact enough for
        // FrameOnScreen's narrow tolerance.
        args << "-c:v" << "rawvideo" << "-pix_fmt" << "bgr24" << QString::fromStdString(Native("AVI\\" + name + ".AVI"));
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", args);
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void. After a
        // failure the test therefore goes on without a usable clip.
        EXPECT_TRUE(ffmpeg.waitForFinished(30000)) << "ffmpeg did not run (scripts/deps installs it)";
        EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
        return "AVI\\" + name + ".AVI";
    }

    // The index of the frame whose colour the display shows, -1 when none.
    int FrameOnScreen() {
        QImage shot = view->Panel1->grab().toImage();
        QRgb got = shot.pixel(shot.width() / 2, shot.height() / 2);
        // Every two of the colours differ by far more than 3 in some channel, so at most one index
        // fits. A black display gives -1: its distance to the darkest frame is 20.
        for (int i = 0; i < kFrames; ++i)
            if (std::abs(qRed(got) - qRed(kFrameColours[i])) < 3 && std::abs(qGreen(got) - qGreen(kFrameColours[i])) < 3 &&
                std::abs(qBlue(got) - qBlue(kFrameColours[i])) < 3)
                return i;
        return -1;
    }

    // Owned here so that a test can replace the window or destroy it early; TearDown's reset does
    // nothing when it is already gone.
    std::unique_ptr<TAVIview> view;
};

TEST_F(AVITest, TheWindowSizesItselfToTheClipWhereTheScriptPutsIt) {
    const std::string clip = MakeClip("NARROW", 100, 60);
    PlayAvi(view.get(), 120, 70, 1, clip.c_str());
    ASSERT_TRUE(view->isVisible());
    EXPECT_FALSE(view->isModal());
    EXPECT_EQ(view->pos(), QPoint(120, 70));
    // The frame adds 20 to the clip's width and 91 to its height: a 100x60 clip gives 120x151.
    EXPECT_EQ(view->frameGeometry().size(), QSize(120, 60 + 41 + 50));
    EXPECT_EQ(view->Panel1->geometry(), QRect(8, 8, 100, 60));
    EXPECT_EQ(view->Panel2->geometry(), QRect(8, 75, 100, 41));
    // The 169-pixel bar is centred by truncating division: it hangs out 34 pixels left, 35 right.
    EXPECT_EQ(view->MediaPlayer->width(), 169);
    // (100 - 169) / 2 is -34.5, which C++ cuts toward zero to -34; rounding down would give -35.
    EXPECT_EQ(view->MediaPlayer->x(), -34);
    EXPECT_TRUE(view->MediaPlayer->Player().isPlaying());
    EXPECT_FALSE(view->loop);
}

TEST_F(AVITest, FramesAreShownAndAPlayEndsAtTheLastOne) {
    const std::string clip = MakeClip("CLIP", 240, 160);
    QSignalSpy ends(&view->MediaPlayer->Player(), &platform::VideoPlayer::finished);
    PlayAvi(view.get(), 0, 0, 0, clip.c_str());
    EXPECT_EQ(view->Panel1->size(), QSize(240, 160));
    std::set<int> seen;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        // The display is sampled between events, so a frame may be missed; three different ones
        // are enough below. A -1 in the set would mean a picture that is none of the frames.
        seen.insert(FrameOnScreen());
        return ends.count() > 0;
    }, 5000));
    EXPECT_GE(seen.size(), 3u) << "frames follow each other on the display";
    EXPECT_FALSE(seen.count(-1));
    // Longer than the clip's 240 ms, so an unwanted second play would have ended and been counted.
    QTest::qWait(300);
    EXPECT_EQ(ends.count(), 1) << "without loop the clip plays once";
    EXPECT_FALSE(view->MediaPlayer->Player().isPlaying());
    EXPECT_EQ(FrameOnScreen(), kFrames - 1);
}

TEST_F(AVITest, OnlyTheLoopModeReplays) {
    const std::string clip = MakeClip("LOOP", 40, 30);
    for (int mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(mode);
        // A new window for each mode, so that neither the loop flag nor the player's state carries
        // over from the mode before.
        view = std::make_unique<TAVIview>();
        QSignalSpy ends(&view->MediaPlayer->Player(), &platform::VideoPlayer::finished);
        PlayAvi(view.get(), 0, 0, mode, clip.c_str());
        EXPECT_EQ(view->loop, mode == 2);
        if (mode == 2) {
            // Three ends mean that the clip was started again at least twice.
            EXPECT_TRUE(QTest::qWaitFor([&] { return ends.count() >= 3; }, 8000));
            EXPECT_TRUE(view->MediaPlayer->Player().isPlaying());
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return ends.count() >= 1; }, 5000));
            QTest::qWait(100);
            EXPECT_FALSE(view->MediaPlayer->Player().isPlaying());
        }
    }
}

TEST_F(AVITest, PauseHoldsALoopingClipUntilItPlaysOn) {
    const std::string clip = MakeClip("PAUSE", 40, 30);
    QSignalSpy ends(&view->MediaPlayer->Player(), &platform::VideoPlayer::finished);
    PlayAvi(view.get(), 0, 0, 2, clip.c_str());
    // About one and a half frames of 40 ms, so the pause is meant to fall inside the first pass.
    QTest::qWait(60);
    view->MediaPlayer->PauseButton->click();
    EXPECT_FALSE(view->MediaPlayer->Player().isPlaying());
    const int at = view->MediaPlayer->Player().position();
    // More than two lengths of the clip: a loop that ignored the pause would show itself.
    QTest::qWait(600);
    EXPECT_FALSE(view->MediaPlayer->Player().isPlaying()) << "a looping clip can be paused";
    EXPECT_EQ(view->MediaPlayer->Player().position(), at);

    view->MediaPlayer->PauseButton->click();  // plays on from there, and loops again
    EXPECT_TRUE(view->MediaPlayer->Player().isPlaying());
    // Counted from here, so the ends before the pause do not matter.
    const int before = int(ends.count());
    EXPECT_TRUE(QTest::qWaitFor([&] { return ends.count() >= before + 2; }, 8000));
    EXPECT_TRUE(view->MediaPlayer->Player().isPlaying());
}

TEST_F(AVITest, StepBackNextAndPrevMoveThroughTheFrames) {
    const std::string clip = MakeClip("STEP", 40, 30);
    PlayAvi(view.get(), 0, 0, 2, clip.c_str());
    TMediaPlayer& mp = *view->MediaPlayer;
    // Going to frame 0 first gives the steps a known start, however far the clip has played: 0,
    // two steps to 2, back to 1, then on to the last frame, 5.
    mp.PrevButton->click();
    EXPECT_FALSE(mp.Player().isPlaying());
    EXPECT_EQ(mp.Player().position(), 0);
    mp.StepButton->click();
    mp.StepButton->click();
    EXPECT_EQ(mp.Player().position(), 2);
    EXPECT_EQ(FrameOnScreen(), 2);
    mp.BackButton->click();
    EXPECT_EQ(mp.Player().position(), 1);
    mp.NextButton->click();
    EXPECT_EQ(mp.Player().position(), kFrames - 1);
    QTest::qWait(100);
    EXPECT_FALSE(mp.Player().isPlaying()) << "stepping ends the play, the loop too";
    mp.PlayButton->click();
    EXPECT_TRUE(mp.Player().isPlaying());
}

TEST_F(AVITest, TheClipsSoundFollowsTheControlBarAndTheLoop) {
    using Call = platform::RecordingAudioOutput::Call;
    using Requests = std::vector<platform::RecordingAudioOutput::Request>;
    constexpr int64_t kFrameUs = 1000000 / kFps;
    platform::RecordingAudioOutput output;
    // The override must stand before PlayAvi starts the sound, and output is declared first so
    // that it outlives the override.
    platform::AudioOutputOverride use(output);
    // Hands over the requests recorded so far and leaves the list empty, so each check sees only
    // what came after the one before it.
    auto taken = [&] { return std::exchange(output.requests, {}); };
    const std::string clip = MakeClip("TONE", 40, 30, true);
    QSignalSpy ends(&view->MediaPlayer->Player(), &platform::VideoPlayer::finished);
    PlayAvi(view.get(), 0, 0, 2, clip.c_str());
    TMediaPlayer& mp = *view->MediaPlayer;
    EXPECT_TRUE(mp.Player().hasAudio());
    EXPECT_EQ(taken(), (Requests{{Call::Load}, {Call::Start, 0}}));

    mp.PauseButton->click();
    EXPECT_EQ(taken(), (Requests{{Call::Suspend}}));
    mp.PauseButton->click();  // plays on
    EXPECT_EQ(taken(), (Requests{{Call::Resume}}));
    mp.StepButton->click();
    mp.StepButton->click();
    // Two steps, but only one Suspend and one Stop: the second step finds the sound already ended.
    EXPECT_EQ(taken(), (Requests{{Call::Suspend}, {Call::Stop}})) << "steps are silent";
    const int at = mp.Player().position();
    mp.PlayButton->click();
    // The sound starts at the picture's place: frame 3, for example, would be 3 * 40000 = 120000
    // microseconds.
    EXPECT_EQ(taken(), (Requests{{Call::Start, at * kFrameUs}}));

    // The window's loop plays the clip again when its time is up: the sound starts over.
    output.position = kFrames * kFrameUs;
    // The position set above is the clip's end, 6 * 40000 = 240000 microseconds. The wait counts
    // only a signal that comes after this call.
    ASSERT_TRUE(ends.wait(5000));
    EXPECT_TRUE(mp.Player().isPlaying());
    EXPECT_EQ(mp.Player().position(), 0);
    EXPECT_EQ(taken(), (Requests{{Call::Stop}, {Call::Start, 0}}));

    // This also destroys the player that mp refers to, so mp must not be used from here on.
    view.reset();  // closing the window ends the sound
    EXPECT_EQ(taken(), (Requests{{Call::Stop}}));
}

TEST_F(AVITest, AFileThatHoldsNoClipIsReportedAndNothingIsShown) {
    testsupport::writeFile(Native("AVI\\BAD.AVI"), "not a clip");
    PlayAvi(view.get(), 0, 0, 0, "AVI\\BAD.AVI");
    EXPECT_FALSE(view->isVisible());
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_EQ(RecordedBoxes()[0].icon, sbError);
    // rfind from position 0 compares the beginning only: the path and a line break are fixed, the
    // reason after them is not.
    EXPECT_EQ(RecordedBoxes()[0].body.rfind("AVI\\BAD.AVI:\n", 0), 0u) << RecordedBoxes()[0].body;
}

}  // namespace
