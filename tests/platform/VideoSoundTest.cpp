/*
 * Checks how a clip's sound track and its picture keep together. Clips made by ffmpeg are opened
 * in a player whose output is mostly replaced by a recorder, through AudioOutputOverride; it notes
 * the requests, and the tests set its position, playing and loadResult to act the part of a sound
 * device. The player takes the frame due from the sound's position, or from its own timer when
 * there is no usable sound. The override has to be in place before open(), which hands the sound
 * over. Two places use the system's real output and depend on what the machine has.
 */
#include "platform/qt/AudioOutput.h"
#include "platform/qt/VideoPlayer.h"

#include "tests/support/TempDir.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using platform::RecordingAudioOutput;
using platform::VideoPlayer;
using Call = RecordingAudioOutput::Call;
using Requests = std::vector<RecordingAudioOutput::Request>;

namespace {

// The clips: one second at 25 frames a second, with a 440 Hz tone as their sound track.
constexpr int kFps = 25, kFrames = 25, kToneHz = 440;
constexpr int64_t kFrameUs = 1000000 / kFps;

// Pairs the ffmpeg options for a sound track with the format the player should hand over for it.
// silentClip leaves channels and rate at 0; the test that reads them goes through kTracks only.
struct Track {
    const char* name;
    QStringList args;  // ffmpeg's options for the sound track; none: the clip has no sound
    int channels, rate;
    QAudioFormat::SampleFormat format;  // Unknown: whichever the decoder gives
};

const Track kTracks[] = {
    {"pcm16", {"-c:a", "pcm_s16le"}, 1, 22050, QAudioFormat::Int16},
    {"pcm8-stereo", {"-c:a", "pcm_u8", "-ac", "2", "-ar", "11025"}, 2, 11025, QAudioFormat::UInt8},
    {"mp2", {"-c:a", "mp2", "-ar", "44100"}, 1, 44100, QAudioFormat::Unknown},
};

// The first channel's samples as -1..1, whatever their format.
std::vector<float> firstChannel(const platform::PcmSound& sound) {
    std::vector<float> out;
    const int size = sound.format.bytesPerSample(), step = sound.format.bytesPerFrame();
    // step spans one sample of every channel: 8-bit stereo has size 1 and step 2, so bytes 0, 2, 4
    // are read. An invalid format gives step 0, which would loop for ever without the check; an
    // incomplete frame at the end is left out.
    for (qsizetype at = 0; step > 0 && at + step <= sound.samples.size(); at += step) {
        const char* s = sound.samples.constData() + at;
        switch (sound.format.sampleFormat()) {
        // Unsigned 8-bit sound rests at 128: 0 becomes -1, 128 becomes 0 and 255 about 0.99.
        case QAudioFormat::UInt8: out.push_back((uint8_t(*s) - 128) / 128.0f); break;
        case QAudioFormat::Int16: {
            int16_t v;
            std::memcpy(&v, s, size);
            out.push_back(v / 32768.0f);
            break;
        }
        case QAudioFormat::Int32: {
            int32_t v;
            std::memcpy(&v, s, size);
            out.push_back(float(v / 2147483648.0));
            break;
        }
        // Float is the one valid sample format left; an unknown one has step 0 and never gets into
        // the loop.
        default: {
            float v;
            std::memcpy(&v, s, size);
            out.push_back(v);
        }
        }
    }
    return out;
}

// How often a sound rises from below to above the middle in a second: its pitch. A margin
// around the middle keeps the noise of a lossy codec from counting.
double pitchOf(const platform::PcmSound& sound) {
    std::vector<float> s = firstChannel(sound);
    int rises = 0;
    bool low = false;
    for (float v : s) {
        if (v < -0.03f) low = true;
        if (low && v > 0.03f) {
            ++rises;
            low = false;
        }
    }
    // Rises per sample times samples per second: 439 rises in 22050 samples at 22050 Hz give 439.
    // The first rise of a tone that starts at the middle is not counted, having no low before it.
    return s.empty() ? 0 : rises * double(sound.format.sampleRate()) / double(s.size());
}

class VideoSoundTest : public ::testing::Test {
protected:
    std::string makeClip(const Track& track) {
        std::string clip = (dir_ / (std::string(track.name) + ".avi")).string();
        QStringList args{"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                         QString("testsrc=size=160x120:rate=%1:duration=1").arg(kFps)};
        // Without track options there is no second input, and the clip gets no sound stream.
        if (!track.args.isEmpty())
            args << "-f" << "lavfi" << "-i" << QString("sine=frequency=%1:sample_rate=22050:duration=1").arg(kToneHz);
        args << "-c:v" << "mpeg4" << track.args << QString::fromStdString(clip);
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", args);
        EXPECT_TRUE(ffmpeg.waitForFinished(30000)) << "ffmpeg did not run (scripts/deps installs it)";
        EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
        return clip;
    }
    std::string toneClip() { return makeClip(kTracks[0]); }
    std::string silentClip() { return makeClip({"silent", {}, 0, 0, QAudioFormat::Unknown}); }

    // The requests the output got since the last call.
    Requests taken() { return std::exchange(output_.requests, {}); }

    // Plays to the end and checks that every frame came in turn, one a tick.
    static void playsEveryFrameByItself(VideoPlayer& player) {
        QSignalSpy shown(&player, &VideoPlayer::frameChanged);
        QSignalSpy ended(&player, &VideoPlayer::finished);
        player.play();
        ASSERT_TRUE(ended.wait(10000));
        EXPECT_EQ(shown.count(), kFrames - 1);
        EXPECT_EQ(player.position(), kFrames - 1);
        EXPECT_FALSE(player.isPlaying());
    }

    testsupport::TempDir dir_;
    // One recorder serves the whole test and outlives the players and overrides in its body.
    // Values set on it, such as loadResult, stay for the next block unless something sets them
    // again.
    RecordingAudioOutput output_;
};

}  // namespace

namespace platform {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// RecordingAudioOutput. names is indexed by the value of Call and must keep the order of its
// enumerators.
void PrintTo(const RecordingAudioOutput::Request& r, std::ostream* out) {
    const char* names[] = {"load", "start", "suspend", "resume", "stop"};
    *out << names[int(r.call)];
    if (r.call == RecordingAudioOutput::Call::Start) *out << " at " << r.offsetUs << " us";
}
}  // namespace platform

TEST_F(VideoSoundTest, OpeningAClipHandsItsWholeSoundTrackToTheOutput) {
    platform::AudioOutputOverride use(output_);
    for (const Track& track : kTracks) {
        SCOPED_TRACE(track.name);
        VideoPlayer player;
        ASSERT_TRUE(player.open(makeClip(track))) << player.errorText();
        EXPECT_TRUE(player.hasAudio());
        EXPECT_EQ(taken(), (Requests{{Call::Load}}));
        EXPECT_FALSE(player.isPlaying());
        EXPECT_EQ(player.position(), 0);
        const platform::PcmSound& sound = output_.sound;
        EXPECT_EQ(sound.format.channelCount(), track.channels);
        EXPECT_EQ(sound.format.sampleRate(), track.rate);
        if (track.format != QAudioFormat::Unknown) {
            EXPECT_EQ(sound.format.sampleFormat(), track.format);
        }
        // A compressed track may end in a part-filled block of samples.
        EXPECT_NEAR(double(sound.durationUs()), 1e6, 60000.0);
        // 3 % allows 426.8 to 453.2 Hz. Samples labelled with half their rate would come out near
        // 220, so a wrong rate fails here.
        EXPECT_NEAR(pitchOf(sound), kToneHz, kToneHz * 0.03);
        player.close();
        EXPECT_FALSE(player.hasAudio());
        EXPECT_EQ(taken(), Requests{}) << "a sound never started needs no stop";
    }
}

TEST_F(VideoSoundTest, ClipsThatCannotBeHeardPlaySilentPacedByTheTimer) {
    {
        SCOPED_TRACE("no sound track");
        platform::AudioOutputOverride use(output_);
        VideoPlayer player;
        ASSERT_TRUE(player.open(silentClip()));
        EXPECT_FALSE(player.hasAudio());
        playsEveryFrameByItself(player);
        EXPECT_EQ(taken(), Requests{});
    }
    {
        SCOPED_TRACE("an output that cannot play");
        platform::AudioOutputOverride use(output_);
        // The recorder now turns the sound down, and the player must treat the clip as silent and
        // send no further request.
        output_.loadResult = false;
        VideoPlayer player;
        ASSERT_TRUE(player.open(toneClip()));
        EXPECT_FALSE(player.hasAudio());
        playsEveryFrameByItself(player);
        EXPECT_EQ(taken(), (Requests{{Call::Load}})) << "nothing but the offer of the sound";
    }
    {
        SCOPED_TRACE("the system's output");
        VideoPlayer player;
        ASSERT_TRUE(player.open(toneClip()));
        // No override here: the clip is meant for the machine's own output. The skip comes after
        // the first two blocks have run in full.
        if (!QMediaDevices::defaultAudioOutput().isNull())
            GTEST_SKIP() << "this machine has an audio output; the clip would be heard";
        EXPECT_FALSE(player.hasAudio());
        playsEveryFrameByItself(player);
    }
}

TEST_F(VideoSoundTest, EveryControlMovesOrHoldsTheSoundWithTheFrame) {
    platform::AudioOutputOverride use(output_);
    // Held by pointer so that the last step can destroy it and check what the destructor sends.
    auto player = std::make_unique<VideoPlayer>();
    ASSERT_TRUE(player->open(toneClip()));
    taken();
    // expected holds only the requests since the step before; position is the frame afterwards and
    // is not read once the player is gone.
    struct Step {
        const char* control;
        std::function<void()> act;
        Requests expected;
        int position;
    };
    // Each step starts from the state the one before left, so the order matters. A start offset is
    // the frame times 40000 us: frame 10 gives 400000. A suspended sound is resumed only if the
    // frame has not moved; otherwise it is stopped and started at the new place. Standing on the
    // last frame is not yet the end: reached by a step, play starts at 24 * 40000 = 960000, while
    // after seekToEnd in a pause it starts over at 0.
    const Step steps[] = {
        {"play", [&] { player->play(); }, {{Call::Start, 0}}, 0},
        {"play again", [&] { player->play(); }, {}, 0},
        {"pause", [&] { player->pause(); }, {{Call::Suspend}}, 0},
        {"play on", [&] { player->play(); }, {{Call::Resume}}, 0},
        {"pause, seek", [&] { player->pause(); player->seek(10); }, {{Call::Suspend}, {Call::Stop}}, 10},
        {"play from there", [&] { player->play(); }, {{Call::Start, 10 * kFrameUs}}, 10},
        {"seek back in a play", [&] { player->seek(5); }, {{Call::Start, 5 * kFrameUs}}, 5},
        {"seek on in a play", [&] { player->seek(7); }, {{Call::Start, 7 * kFrameUs}}, 7},
        {"rewind in a play", [&] { player->rewind(); }, {{Call::Start, 0}}, 0},
        {"to the end in a play", [&] { player->seekToEnd(); }, {{Call::Start, (kFrames - 1) * kFrameUs}}, kFrames - 1},
        {"step back", [&] { player->stepBack(); }, {{Call::Suspend}, {Call::Stop}}, kFrames - 2},
        {"steps are silent", [&] { player->stepForward(); player->stepBack(); }, {}, kFrames - 2},
        {"play after steps", [&] { player->play(); }, {{Call::Start, (kFrames - 2) * kFrameUs}}, kFrames - 2},
        {"step in a play", [&] { player->stepForward(); }, {{Call::Suspend}, {Call::Stop}}, kFrames - 1},
        {"play from the last frame", [&] { player->play(); }, {{Call::Start, (kFrames - 1) * kFrameUs}}, kFrames - 1},
        {"pause, to the end", [&] { player->pause(); player->seekToEnd(); }, {{Call::Suspend}}, kFrames - 1},
        {"play at the end", [&] { player->play(); }, {{Call::Stop}, {Call::Start, 0}}, 0},
        {"stop", [&] { player->stop(); }, {{Call::Suspend}, {Call::Stop}}, 0},
        {"stop again", [&] { player->stop(); }, {}, 0},
        {"close in a play", [&] { player->play(); player->close(); }, {{Call::Start, 0}, {Call::Stop}}, -1},
        {"reopen", [&] { player->open(toneClip()); player->play(); player->pause(); },
         {{Call::Load}, {Call::Start, 0}, {Call::Suspend}}, 0},
        {"destroy while paused", [&] { player.reset(); }, {{Call::Stop}}, -1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.control);
        // No event loop runs between the steps, so no timer tick moves the picture and each
        // position comes from the control alone.
        step.act();
        EXPECT_EQ(taken(), step.expected);
        if (player) {
            EXPECT_EQ(player->position(), step.position);
        }
    }
}

TEST_F(VideoSoundTest, TheSoundsPositionTellsWhichFrameIsDue) {
    platform::AudioOutputOverride use(output_);
    VideoPlayer player;
    ASSERT_TRUE(player.open(toneClip()));
    QSignalSpy shown(&player, &VideoPlayer::frameChanged);
    QSignalSpy ended(&player, &VideoPlayer::finished);
    player.play();
    // Until the sound moves on, the picture waits for it.
    QTest::qWait(5 * player.frameInterval());
    EXPECT_EQ(player.position(), 0);
    EXPECT_EQ(shown.count(), 0);

    // The frame due is the sound's position divided by 40000, rounded down: 39999 gives 0, 40000
    // gives 1, 403000 gives 10 and 439000 still 10.
    struct Case {
        int64_t soundUs;
        int frame;
        bool moves;  // a new frame is due
    } cases[] = {
        {kFrameUs - 1, 0, false},          // just short of the second frame
        {kFrameUs, 1, true},               // its time has come
        {10 * kFrameUs + 3000, 10, true},  // late frames are passed over: one frame is shown
        {11 * kFrameUs - 1000, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.soundUs);
        shown.clear();
        output_.position = c.soundUs;
        if (c.moves) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return player.position() == c.frame; }, 5000));
        }
        // Waits three more ticks so that a frame too many would show. The sound stands still
        // meanwhile, so this must stay shorter than the stillness after which the picture goes on
        // by itself.
        QTest::qWait(3 * player.frameInterval());
        EXPECT_EQ(player.position(), c.frame);
        EXPECT_EQ(shown.count(), c.moves ? 1 : 0);
    }

    // The end of the clip's time ends the play and its sound.
    taken();
    output_.position = kFrames * kFrameUs;
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.position(), kFrames - 1);
    EXPECT_EQ(taken(), (Requests{{Call::Stop}}));

    // A looping clip starts over with its sound, which then leads the new pass.
    player.setLooping(true);
    player.play();
    output_.position = kFrames * kFrameUs;
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(player.position(), 0);
    // One Start for play() and one for the new pass; the restart sends no Stop in between.
    EXPECT_EQ(taken(), (Requests{{Call::Start, 0}, {Call::Start, 0}}));
    output_.position = 5 * kFrameUs;
    EXPECT_TRUE(QTest::qWaitFor([&] { return player.position() == 5; }, 5000));
}

TEST_F(VideoSoundTest, ThePictureGoesOnWhenTheSoundEndsOrStandsStill) {
    platform::AudioOutputOverride use(output_);
    for (bool soundEnds : {true, false}) {
        SCOPED_TRACE(soundEnds ? "the sound ends early" : "the sound stands still");
        VideoPlayer player;
        ASSERT_TRUE(player.open(toneClip()));
        QSignalSpy ended(&player, &VideoPlayer::finished);
        player.play();
        output_.position = 5 * kFrameUs;
        ASSERT_TRUE(QTest::qWaitFor([&] { return player.position() == 5; }, 5000));
        if (soundEnds) output_.playing = false;
        // Frames 6 to 24 have to come without the sound's position moving, so in both cases the
        // player must go on without its lead.
        ASSERT_TRUE(ended.wait(10000));
        EXPECT_EQ(player.position(), kFrames - 1);
        EXPECT_FALSE(player.isPlaying());
    }
}

// Only where the machine has an audio output (a developer's desktop): the clip is heard, and
// its sound paces it to the end.
TEST_F(VideoSoundTest, PlaysWithItsSoundWhereThereIsAnOutput) {
    if (QMediaDevices::defaultAudioOutput().isNull()) GTEST_SKIP() << "no audio output on this machine";
    VideoPlayer player;
    ASSERT_TRUE(player.open(toneClip()));
    EXPECT_TRUE(player.hasAudio());
    QSignalSpy shown(&player, &VideoPlayer::frameChanged);
    QSignalSpy ended(&player, &VideoPlayer::finished);
    player.play();
    ASSERT_TRUE(ended.wait(10000));
    EXPECT_EQ(player.position(), kFrames - 1);
    // Paced by a real sound the player may pass over late frames, so only 12 of the 24 possible
    // signals are asked for.
    EXPECT_GE(shown.count(), kFrames / 2);
    player.setLooping(true);
    player.play();
    EXPECT_TRUE(QTest::qWaitFor([&] { return player.position() >= 5; }, 5000));
    player.pause();
    // Seeking in a pause must not break the next play: looping is still on, so the play from frame
    // 20 reaches an end and goes on.
    player.seek(20);
    player.play();
    ASSERT_TRUE(ended.wait(10000));
    EXPECT_TRUE(player.isPlaying());
    player.close();
}
