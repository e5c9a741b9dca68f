#include "platform/qt/VideoPlayer.h"

#include "platform/qt/AudioDecode.h"
#include "platform/qt/AudioOutput.h"
#include "platform/qt/FfmpegHandles.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// A sound that stands still this long while it should play (an output that takes the samples
// but never plays them) no longer paces the picture, which goes on by itself.
constexpr int kSoundStallMs = 500;

}  // namespace

struct VideoPlayer::Decoder {
    ff::Format input;
    ff::Codec codec;
    ff::Packet packet{av_packet_alloc()};
    ff::Frame decoded{av_frame_alloc()};
    ff::Scaler scaler;
    int stream = -1;
    bool draining = false;  // the file is read to its end; the decoder gives what it holds
    QSize size;
    double fps = 25;
    int64_t frameCountInFile = -1;

    bool open(const std::string& path, std::string& error) {
        if (!packet || !decoded) {
            error = ff::errorText(AVERROR(ENOMEM));
            return false;
        }
        input = ff::openInput(path, &error);
        if (!input) return false;
        stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (stream < 0) {
            error = "no video in the file";
            return false;
        }
        AVStream* s = input->streams[stream];
        codec = ff::openDecoder(s, &error);
        if (!codec) return false;
        size = QSize(s->codecpar->width, s->codecpar->height);
        if (size.isEmpty()) {
            error = "the video has no frame size";
            return false;
        }
        AVRational rate = av_guess_frame_rate(input.get(), s, nullptr);
        if (rate.num > 0 && rate.den > 0) fps = av_q2d(rate);
        if (s->nb_frames > 0) frameCountInFile = s->nb_frames;
        return true;
    }

    // Decodes the next frame into image; false at the end of the clip. A packet that does
    // not decode is passed over, as a damaged frame of a clip is.
    bool next(QImage& image) {
        for (;;) {
            int rc = avcodec_receive_frame(codec.get(), decoded.get());
            if (rc == 0) {
                bool converted = convert(image);
                av_frame_unref(decoded.get());
                if (converted) return true;
                continue;
            }
            if (rc != AVERROR(EAGAIN) || draining) return false;
            if (av_read_frame(input.get(), packet.get()) < 0) {
                avcodec_send_packet(codec.get(), nullptr);
                draining = true;
                continue;
            }
            if (packet->stream_index == stream) avcodec_send_packet(codec.get(), packet.get());
            av_packet_unref(packet.get());
        }
    }

    // Back to the first frame; false when the file cannot seek.
    bool rewind() {
        AVStream* s = input->streams[stream];
        int64_t first = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
        if (av_seek_frame(input.get(), stream, first, AVSEEK_FLAG_BACKWARD) < 0) return false;
        avcodec_flush_buffers(codec.get());
        draining = false;
        return true;
    }

    bool convert(QImage& image) {
        const AVFrame* f = decoded.get();
        // Full chroma and accurate rounding: a solid colour of the clip stays that colour.
        scaler.reset(sws_getCachedContext(scaler.release(), f->width, f->height, AVPixelFormat(f->format),
                                          size.width(), size.height(), AV_PIX_FMT_RGB32,
                                          SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
                                          nullptr, nullptr));
        if (!scaler) return false;
        // A fresh image per frame: frames handed out earlier (signals, copies) stay as they were.
        QImage out(size, QImage::Format_RGB32);
        if (out.isNull()) return false;
        uint8_t* planes[4] = {out.bits(), nullptr, nullptr, nullptr};
        int strides[4] = {int(out.bytesPerLine()), 0, 0, 0};
        sws_scale(scaler.get(), f->data, f->linesize, 0, f->height, planes, strides);
        image = std::move(out);
        return true;
    }
};

VideoPlayer::VideoPlayer(QObject* parent) : QObject(parent) {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &VideoPlayer::tick);
}

VideoPlayer::~VideoPlayer() { close(); }

bool VideoPlayer::open(const std::string& path) {
    close();
    auto decoder = std::make_unique<Decoder>();
    if (!decoder->open(path, error_)) return false;
    decoder_ = std::move(decoder);
    path_ = path;
    frameCount_ = int(decoder_->frameCountInFile);
    if (!showNext(true)) {
        close();
        error_ = "the video has no frame";
        return false;
    }
    error_.clear();
    // A clip without a sound track, or one that cannot be heard here, plays silent.
    PcmSound track;
    if (decodeAudioFile(path, track)) {
        audio_ = newAudioOutput();
        if (!audio_->load(track)) audio_.reset();
    }
    return true;
}

void VideoPlayer::close() {
    timer_.stop();
    stopSound();
    audio_.reset();
    decoder_.reset();
    path_.clear();
    frame_ = QImage();
    position_ = -1;
    frameCount_ = -1;
    atEnd_ = false;
}

bool VideoPlayer::isOpen() const { return decoder_ != nullptr; }
QSize VideoPlayer::size() const { return decoder_ ? decoder_->size : QSize(); }
double VideoPlayer::frameRate() const { return decoder_ ? decoder_->fps : 0; }
int VideoPlayer::frameInterval() const {
    return decoder_ ? std::max(1, int(std::lround(1000.0 / decoder_->fps))) : 0;
}
int VideoPlayer::frameCount() const { return frameCount_; }
int VideoPlayer::position() const { return position_; }
const QImage& VideoPlayer::frame() const { return frame_; }
bool VideoPlayer::hasAudio() const { return audio_ != nullptr; }
bool VideoPlayer::isPlaying() const { return timer_.isActive(); }
void VideoPlayer::setLooping(bool looping) { looping_ = looping; }
bool VideoPlayer::isLooping() const { return looping_; }

void VideoPlayer::play() {
    if (!decoder_ || timer_.isActive()) return;
    if (atEnd_) rewind();
    startSound();
    startPacing();
}

void VideoPlayer::pause() {
    timer_.stop();
    suspendSound();
}

void VideoPlayer::stop() {
    pause();
    rewind();
    stopSound();  // also when the first frame was shown already
}

void VideoPlayer::rewind() { seek(0); }

void VideoPlayer::seekToEnd() {
    if (!decoder_) return;
    bool moved = false;
    while (showNext(false)) moved = true;
    if (!moved) return;
    emit frameChanged(frame_);
    soundFollowsFrame();
}

bool VideoPlayer::stepForward() {
    pause();
    if (!decoder_ || !showNext(true)) return false;
    soundFollowsFrame();
    return true;
}

bool VideoPlayer::stepBack() {
    pause();
    return position_ > 0 && seek(position_ - 1);
}

bool VideoPlayer::seek(int n) {
    if (!decoder_ || n < 0) return false;
    if (n == position_) return true;
    // Frames are found by decoding from the start: exact for every codec and container,
    // whatever their time stamps say, and quick enough for the short clips of a course.
    if (n < position_ && !restartDecoder()) return false;
    while (position_ < n)
        if (!showNext(false)) break;
    emit frameChanged(frame_);
    soundFollowsFrame();
    return position_ == n;
}

void VideoPlayer::tick() {
    if (!soundPaced_) {
        if (!showNext(true)) playEnded();
        return;
    }
    const int due = frameAt(clockUs());
    if (position_ >= due) return;
    // Frames that came due meanwhile are decoded but not shown: the picture catches up with
    // the sound instead of trailing it.
    bool moved = false;
    while (position_ < due && showNext(false)) moved = true;
    if (moved) emit frameChanged(frame_);
    if (timer_.isActive() && atEnd_ && position_ < due) playEnded();
}

// The clip's time is up: a looping clip starts over, picture and sound, and any other ends.
void VideoPlayer::playEnded() {
    if (looping_ && restartDecoder() && showNext(true)) {
        if (audio_ && timer_.isActive()) {
            startSound();
            startPacing();
        }
        emit finished();
        return;
    }
    timer_.stop();
    stopSound();
    emit finished();
}

// Decodes and shows the frame after the one shown; false (the last frame staying) at the end.
bool VideoPlayer::showNext(bool notify) {
    if (atEnd_) return false;
    QImage next;
    if (!decoder_->next(next)) {
        atEnd_ = true;
        frameCount_ = position_ + 1;
        return false;
    }
    frame_ = std::move(next);
    ++position_;
    if (notify) emit frameChanged(frame_);
    return true;
}

bool VideoPlayer::restartDecoder() {
    if (!decoder_->rewind()) {
        // A file that cannot seek is opened anew.
        auto fresh = std::make_unique<Decoder>();
        if (!fresh->open(path_, error_)) return false;
        decoder_ = std::move(fresh);
    }
    position_ = -1;
    atEnd_ = false;
    return true;
}

// A paused sound goes on where it was held (the frame shown has not moved since, or it would
// have been stopped); any other starts at the time of the frame shown.
void VideoPlayer::startSound() {
    if (!audio_) return;
    if (sound_ == Sound::Suspended) {
        audio_->resume();
        sound_ = Sound::Playing;
    } else {
        sound_ = audio_->start(frameTimeUs(position_)) ? Sound::Playing : Sound::Off;
    }
}

void VideoPlayer::suspendSound() {
    if (sound_ != Sound::Playing) return;
    audio_->suspend();
    sound_ = Sound::Suspended;
}

void VideoPlayer::stopSound() {
    if (sound_ == Sound::Off) return;
    audio_->stop();
    sound_ = Sound::Off;
}

// The frame shown was moved by a control: a play goes on from there with its sound; between
// plays the sound is dropped, so that the next play starts it at the new frame.
void VideoPlayer::soundFollowsFrame() {
    if (!timer_.isActive()) {
        stopSound();
        return;
    }
    if (!audio_) return;
    startSound();
    startPacing();
}

// Without sound the timer ticks once a frame and each tick shows the next one. With sound it
// ticks several times a frame, and each tick shows the frame the sound has reached.
void VideoPlayer::startPacing() {
    soundPaced_ = soundClock_ = sound_ == Sound::Playing;
    clockBaseUs_ = frameTimeUs(position_);
    clockWall_.start();
    timer_.start(soundPaced_ ? std::clamp(frameInterval() / 4, 1, 10) : frameInterval());
}

// The time of the clip that plays now: the sound's position while it plays and moves on, and
// past that the time since the last reading, counted on from there.
int64_t VideoPlayer::clockUs() {
    if (soundClock_) {
        const int64_t heard = audio_->positionUs();
        if (heard >= 0 && heard != clockBaseUs_) {
            clockBaseUs_ = heard;
            clockWall_.start();
            return heard;
        }
        if (heard >= 0 && clockWall_.elapsed() < kSoundStallMs) return heard;
        // The sound has played out, failed or stands still: the picture goes on by itself.
        soundClock_ = false;
        if (heard >= 0) clockWall_.start();
    }
    return clockBaseUs_ + clockWall_.nsecsElapsed() / 1000;
}

int64_t VideoPlayer::frameTimeUs(int n) const { return std::llround(std::max(0, n) * 1e6 / decoder_->fps); }

// The last frame whose time has come, by the same rounded times that sounds start at.
int VideoPlayer::frameAt(int64_t us) const {
    int n = std::max(0, int(std::floor(double(us) * decoder_->fps / 1e6)));
    while (frameTimeUs(n + 1) <= us) ++n;
    while (n > 0 && frameTimeUs(n) > us) --n;
    return n;
}

}  // namespace platform
