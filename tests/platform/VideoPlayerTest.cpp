#include "platform/qt/VideoPlayer.h"
#include "platform/qt/VideoView.h"

#include "tests/support/LoopbackListener.h"
#include "tests/support/TempDir.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using platform::VideoPlayer;

namespace {

constexpr int kWidth = 40, kHeight = 30, kFps = 25;

// One solid colour per frame, so that every frame tells which one it is.
const std::vector<QRgb> kColours = {qRgb(200, 40, 40),   qRgb(40, 200, 40),  qRgb(40, 40, 200),
                                    qRgb(220, 220, 220), qRgb(20, 20, 20),   qRgb(200, 200, 40)};
// The looping test spells out the indices 1 to 5 and 0, so a colour added here needs a longer list
// there.
const int kFrames = int(kColours.size());

struct Codec {
    const char* name;
    std::vector<std::string> args;  // ffmpeg's output options
    int tolerance;                  // how far a decoded colour may stray from the source
};

// rawvideo keeps the pixels exactly; MPEG-4 with a key frame every second frame makes the
// player decode through predicted frames, where colours come back only nearly.
const Codec kCodecs[] = {
    {"raw", {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}, 0},
    {"mpeg4", {"-c:v", "mpeg4", "-q:v", "1", "-g", "2", "-pix_fmt", "yuv420p"}, 12},
};

class VideoPlayerTest : public ::testing::Test {
protected:
    // Writes the frames as raw BGR and has the ffmpeg command turn them into an AVI clip.
    std::string makeClip(const Codec& codec) {
        std::string raw;
        // Three bytes a pixel in the order blue, green, red: 40 x 30 x 3 = 3600 bytes a frame,
        // 21600 for the six.
        for (QRgb c : kColours)
            for (int i = 0; i < kWidth * kHeight; ++i) raw += {char(qBlue(c)), char(qGreen(c)), char(qRed(c))};
        dir_.write("frames.raw", raw);
        std::string clip = (dir_ / (std::string(codec.name) + ".avi")).string();
        // Raw input carries no header, so pixel format, size and rate must be given before -i;
        // what follows it applies to the output.
        QStringList args{"-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgr24", "-s",
                         QString("%1x%2").arg(kWidth).arg(kHeight), "-r", QString::number(kFps), "-i",
                         QString::fromStdString((dir_ / "frames.raw").string())};
        for (const auto& a : codec.args) args << QString::fromStdString(a);
        args << QString::fromStdString(clip);
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", args);
        // ASSERT macros need a function returning void, so a failure is only noted here and the
        // path is returned all the same.
        EXPECT_TRUE(ffmpeg.waitForFinished(30000)) << "ffmpeg did not run (scripts/deps installs it)";
        EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
        return clip;
    }

    // n indexes kColours, so it must lie in 0..kFrames - 1. Position and picture are checked
    // separately, as either can be wrong while the other is right.
    static testing::AssertionResult showsFrame(const VideoPlayer& player, int n, int tolerance) {
        if (player.position() != n)
            return testing::AssertionFailure() << "position " << player.position() << ", expected " << n;
        return hasColour(player.frame(), kColours[n], tolerance);
    }

    static testing::AssertionResult hasColour(const QImage& image, QRgb want, int tolerance) {
        if (image.size() != QSize(kWidth, kHeight))
            return testing::AssertionFailure() << "frame size " << image.width() << "x" << image.height();
        // Two opposite corners and the centre show a picture that is shifted or cut short, which
        // one point could miss.
        for (QPoint p : {QPoint(0, 0), QPoint(kWidth / 2, kHeight / 2), QPoint(kWidth - 1, kHeight - 1)}) {
            QRgb got = image.pixel(p);
            if (qAlpha(got) != 255 || std::abs(qRed(got) - qRed(want)) > tolerance ||
                std::abs(qGreen(got) - qGreen(want)) > tolerance || std::abs(qBlue(got) - qBlue(want)) > tolerance)
                return testing::AssertionFailure() << std::hex << "pixel " << got << " where " << want;
        }
        return testing::AssertionSuccess();
    }

    // The index of the source frame an image shows, -1 when none is near enough.
    static int frameIndexOf(const QImage& image, int tolerance) {
        // Any two colours differ by at least 160 in some channel, far more than twice the largest
        // tolerance of 12, so at most one index can match.
        for (int i = 0; i < kFrames; ++i)
            if (hasColour(image, kColours[i], tolerance)) return i;
        return -1;
    }

    testsupport::TempDir dir_;
};

}  // namespace

TEST_F(VideoPlayerTest, KnowsTheClipAndShowsItsFirstFrameAsSoonAsItIsOpen) {
    for (const Codec& codec : kCodecs) {
        SCOPED_TRACE(codec.name);
        VideoPlayer player;
        ASSERT_TRUE(player.open(makeClip(codec))) << player.errorText();
        EXPECT_TRUE(player.isOpen());
        EXPECT_EQ(player.size(), QSize(kWidth, kHeight));
        EXPECT_DOUBLE_EQ(player.frameRate(), kFps);
        EXPECT_EQ(player.frameInterval(), 1000 / kFps);
        EXPECT_EQ(player.frameCount(), kFrames);
        EXPECT_TRUE(showsFrame(player, 0, codec.tolerance));
        EXPECT_FALSE(player.isPlaying());
    }
}

TEST_F(VideoPlayerTest, StepsAndSeeksShowTheRightFrames) {
    for (const Codec& codec : kCodecs) {
        SCOPED_TRACE(codec.name);
        VideoPlayer player;
        ASSERT_TRUE(player.open(makeClip(codec)));
        // Attached after open(), so the first frame is not counted: five steps give five signals.
        QSignalSpy shown(&player, &VideoPlayer::frameChanged);
        for (int n = 1; n < kFrames; ++n) {
            ASSERT_TRUE(player.stepForward());
            EXPECT_TRUE(showsFrame(player, n, codec.tolerance));
        }
        EXPECT_EQ(shown.count(), kFrames - 1);
        EXPECT_FALSE(player.stepForward());
        EXPECT_TRUE(showsFrame(player, kFrames - 1, codec.tolerance));
        // A predicted frame 3 can be rebuilt only from the frames before it, back to a key frame,
        // so stepping back cannot simply decode the next packet.
        for (int n = kFrames - 2; n >= 0; --n) {
            ASSERT_TRUE(player.stepBack());
            EXPECT_TRUE(showsFrame(player, n, codec.tolerance));
        }
        EXPECT_FALSE(player.stepBack());
        EXPECT_TRUE(player.seek(3));
        EXPECT_TRUE(showsFrame(player, 3, codec.tolerance));
        EXPECT_FALSE(player.seek(kFrames));  // no such frame: the last one stays
        EXPECT_TRUE(showsFrame(player, kFrames - 1, codec.tolerance));
        player.rewind();
        EXPECT_TRUE(showsFrame(player, 0, codec.tolerance));
        player.seekToEnd();
        EXPECT_TRUE(showsFrame(player, kFrames - 1, codec.tolerance));
        EXPECT_TRUE(hasColour(shown.last().at(0).value<QImage>(), kColours.back(), codec.tolerance));
        player.stop();
        EXPECT_TRUE(showsFrame(player, 0, codec.tolerance));
    }
}

TEST_F(VideoPlayerTest, PlayShowsEveryFrameInTurnAndNotifiesTheEnd) {
    VideoPlayer player;
    ASSERT_TRUE(player.open(makeClip(kCodecs[0])));
    QSignalSpy shown(&player, &VideoPlayer::frameChanged);
    QSignalSpy ended(&player, &VideoPlayer::finished);
    player.play();
    EXPECT_TRUE(player.isPlaying());
    ASSERT_TRUE(ended.wait(10000));
    EXPECT_FALSE(player.isPlaying());
    ASSERT_EQ(shown.count(), kFrames - 1);
    // Frame 0 was shown by open() before the spy existed, so signal n - 1 carries frame n.
    for (int n = 1; n < kFrames; ++n) EXPECT_EQ(frameIndexOf(shown[n - 1][0].value<QImage>(), 0), n);
    EXPECT_EQ(player.position(), kFrames - 1);

    // Played again from its end, a clip starts over, and ends once more.
    shown.clear();
    player.play();
    // Checked before the event loop runs again: play() itself goes back to frame 0 and does not
    // leave it to the timer.
    EXPECT_TRUE(showsFrame(player, 0, 0));
    ASSERT_TRUE(ended.wait(10000));
    EXPECT_EQ(ended.count(), 2);
    EXPECT_EQ(shown.count(), kFrames);  // the first frame again, then the others
}

TEST_F(VideoPlayerTest, LoopingReplaysUntilPausedAndPauseHolds) {
    VideoPlayer player;
    ASSERT_TRUE(player.open(makeClip(kCodecs[1])));
    player.setLooping(true);
    QSignalSpy shown(&player, &VideoPlayer::frameChanged);
    QSignalSpy ended(&player, &VideoPlayer::finished);
    player.play();
    ASSERT_TRUE(ended.wait(10000));
    // In a loop, finished comes at the end of a pass and playing goes on.
    EXPECT_TRUE(player.isPlaying());
    EXPECT_TRUE(showsFrame(player, 0, kCodecs[1].tolerance));  // started over at once
    ASSERT_TRUE(ended.wait(10000));
    // Two passes: the frames after the first read 1..5, then 0..5.
    std::vector<int> order;
    for (const auto& args : shown) order.push_back(frameIndexOf(args[0].value<QImage>(), kCodecs[1].tolerance));
    std::vector<int> expected{1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0};
    // Frames may arrive beyond the twelve expected, so the list is cut to that length. min also
    // keeps the end in range when fewer came, and the comparison then fails on the size.
    EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + std::min(order.size(), expected.size())), expected);

    player.pause();
    EXPECT_FALSE(player.isPlaying());
    int at = player.position();
    shown.clear();
    // 200 ms, time for five more frames if the timer were still running.
    QTest::qWait(5 * player.frameInterval());
    EXPECT_EQ(shown.count(), 0);
    EXPECT_EQ(player.position(), at);
}

TEST_F(VideoPlayerTest, FilesWithoutVideoAreRefused) {
    dir_.write("text.avi", "no video here\n");
    std::string raw;
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i sine=duration=0.1 " + (dir_ / "sound.wav").string())
                              .c_str()),
              0);
    VideoPlayer player;
    // A good clip is opened first, so the first refusal must also clear what that clip left: size,
    // picture and position.
    ASSERT_TRUE(player.open(makeClip(kCodecs[0])));
    QSignalSpy ended(&player, &VideoPlayer::finished);
    for (const char* name : {"missing.avi", "text.avi", "sound.wav"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(player.open((dir_ / name).string()));
        EXPECT_FALSE(player.errorText().empty());
        EXPECT_FALSE(player.isOpen());
        EXPECT_TRUE(player.size().isEmpty());
        EXPECT_TRUE(player.frame().isNull());
        EXPECT_EQ(player.position(), -1);
        player.play();
        EXPECT_FALSE(player.isPlaying());
        EXPECT_FALSE(player.stepForward());
        EXPECT_FALSE(player.stepBack());
    }
    EXPECT_EQ(ended.count(), 0);
}

TEST_F(VideoPlayerTest, ViewIsSizedToTheClipAndDrawsItsFrame) {
    VideoPlayer player;
    platform::VideoView view(&player);
    EXPECT_EQ(view.sizeHint(), QSize(0, 0));
    ASSERT_TRUE(player.open(makeClip(kCodecs[0])));
    // The view was made before the clip was opened, so the hint has to follow the player.
    EXPECT_EQ(view.sizeHint(), QSize(kWidth, kHeight));
    // At the clip's own size the picture is drawn unscaled, which lets the colours be compared
    // with tolerance 0.
    view.resize(view.sizeHint());
    EXPECT_TRUE(hasColour(view.grab().toImage().convertToFormat(QImage::Format_RGB32), kColours[0], 0));
    player.stepForward();
    EXPECT_TRUE(hasColour(view.grab().toImage().convertToFormat(QImage::Format_RGB32), kColours[1], 0));
}

TEST_F(VideoPlayerTest, ClipsAreReadFromLocalFilesOnly) {
    testsupport::LoopbackListener listener;
    ASSERT_NE(listener.port(), 0);
    const std::string clip = makeClip(kCodecs[0]);
    VideoPlayer player;
    ASSERT_TRUE(player.open(clip));
    // Addresses the libraries know, a clip among them, are refused like missing files.
    for (const std::string& address :
         {"http://" + listener.hostAndPort() + "/x.AVI", "http:/" + listener.hostAndPort() + "/x.AVI",
          "tcp://" + listener.hostAndPort(), "concat:" + clip + "|" + clip, "subfile,,start,0,end,0,,:" + clip,
          std::string("pipe:0")}) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(player.open(address));
        EXPECT_FALSE(player.isOpen());
    }
    EXPECT_EQ(listener.connections(), 0);
    EXPECT_TRUE(player.open("file:" + clip));
}
