#pragma once
// Video clips, decoded with the FFmpeg libraries into QImage frames. The player owns no window:
// a VideoView (or any widget that listens to frameChanged) shows its frames.
//
// A clip's sound track is decoded whole when the clip opens and plays on an AudioOutput along
// with the frames: a play starts the sound at the time of the frame shown, a pause suspends
// it, a step or a seek moves or stops it. While the sound plays, the time it has reached tells
// which frame is due, so the picture never runs ahead of the sound; a clip without a sound
// track, or on a machine without an audio device, plays silent, paced by a Qt timer at the
// clip's frame rate.
//
//   platform::VideoPlayer player;
//   if (player.open("/course/AVI/PUMP.AVI")) {
//       window->resize(player.size());          // known as soon as the clip is open
//       player.setLooping(true);
//       QObject::connect(&player, &platform::VideoPlayer::finished, ...);
//       player.play();
//   }
//
// Everything runs on the thread that owns the player (the UI thread): frames are decoded on
// timer ticks, and stepping decodes what it needs at once.

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class AudioOutput;

class VideoPlayer : public QObject {
    Q_OBJECT

public:
    explicit VideoPlayer(QObject* parent = nullptr);
    ~VideoPlayer() override;

    // Opens a clip (the native path of a local file: the libraries' other protocols, network
    // addresses and pipes among them, are refused) and shows its first frame; the clip that was
    // open is closed first. False, with errorText() saying why, when the file holds no video that
    // can be decoded.
    bool open(const std::string& path);
    void close();
    bool isOpen() const;
    const std::string& errorText() const { return error_; }

    QSize size() const;          // the clip's frame size; empty when nothing is open
    double frameRate() const;    // frames per second, as the clip gives it (25 if it gives none)
    int frameInterval() const;   // milliseconds between two frames of a play
    int frameCount() const;      // frames of the clip; -1 while unknown (exact once the end was seen)
    int position() const;        // index of the frame shown, 0 for the first; -1 when none
    const QImage& frame() const; // the frame shown (null when nothing is open)
    // The clip's sound track plays with it (the clip has one and an output took it).
    bool hasAudio() const;

    bool isPlaying() const;
    // A looping clip plays again from its first frame every time it ends.
    void setLooping(bool looping);
    bool isLooping() const;

public slots:
    // Plays from the frame shown; a clip that stands at its end plays again from the start.
    // Nothing changes when it plays already.
    void play();
    // Ends a play at the frame shown.
    void pause();
    // Ends a play and shows the first frame.
    void stop();
    // Show the first or the last frame; a play goes on from there.
    void rewind();
    void seekToEnd();
    // Show the next or the previous frame, ending a play. False at the end or the start.
    bool stepForward();
    bool stepBack();
    // Shows frame n (0 is the first); false when the clip has no such frame.
    bool seek(int n);

signals:
    // A new frame is shown (after opening, on each tick, after a step or a seek).
    void frameChanged(const QImage& frame);
    // A play has run to the end of the clip. A looping clip has already started over when
    // this comes, and isPlaying() is still true.
    void finished();

private:
    struct Decoder;
    enum class Sound { Off, Playing, Suspended };  // what the output was last asked to do

    void tick();
    void playEnded();
    bool showNext(bool notify);
    bool restartDecoder();
    void startSound();
    void suspendSound();
    void stopSound();
    void soundFollowsFrame();
    void startPacing();
    int64_t clockUs();
    int64_t frameTimeUs(int n) const;
    int frameAt(int64_t us) const;

    std::unique_ptr<Decoder> decoder_;
    std::unique_ptr<AudioOutput> audio_;  // null: the clip plays silent
    Sound sound_ = Sound::Off;
    bool soundPaced_ = false;  // this play follows clockUs(), not one frame a tick
    bool soundClock_ = false;  // clockUs() reads the sound's position
    int64_t clockBaseUs_ = 0;  // the clip's time at the last reading of the clock...
    QElapsedTimer clockWall_;  // ...and the time since
    std::string path_;
    std::string error_;
    QImage frame_;
    int position_ = -1;
    int frameCount_ = -1;
    bool atEnd_ = false;
    bool looping_ = false;
    QTimer timer_;
};

}  // namespace platform
