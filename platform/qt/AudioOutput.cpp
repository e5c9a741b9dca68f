#include "platform/qt/AudioOutput.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>

#include <algorithm>

namespace platform {

namespace {

// Qt Multimedia's sink, pulling the samples from a buffer over the whole track. Each start
// makes a new sink, so that its processed time counts from that start.
class SinkOutput : public AudioOutput {
public:
    ~SinkOutput() override { stop(); }

    bool load(const PcmSound& sound) override {
        stop();
        loaded_ = false;
        // Qt would claim to play on a missing device, so the device is looked at first.
        device_ = QMediaDevices::defaultAudioOutput();
        if (device_.isNull() || !device_.isFormatSupported(sound.format)) return false;
        sound_ = sound;
        loaded_ = true;
        return true;
    }

    bool start(int64_t offsetUs) override {
        stop();
        if (!loaded_) return false;
        const QAudioFormat& format = sound_.format;
        qsizetype at = format.bytesForDuration(std::max<int64_t>(0, offsetUs));
        at -= at % std::max(1, format.bytesPerFrame());
        if (at >= sound_.samples.size()) return true;  // past the track's end: nothing left to hear
        sink_ = std::make_unique<QAudioSink>(device_, format);
        auto* source = new QBuffer(sink_.get());
        source->setData(sound_.samples);  // shared, not copied
        source->open(QIODevice::ReadOnly);
        source->seek(at);
        offsetUs_ = format.durationForBytes(at);
        sink_->start(source);
        if (sink_->error() != QAudio::NoError) {
            stop();
            return false;
        }
        return true;
    }

    void suspend() override {
        if (sink_) sink_->suspend();
    }

    void resume() override {
        if (sink_) sink_->resume();
    }

    void stop() override {
        if (!sink_) return;
        sink_->stop();
        sink_.reset();
    }

    int64_t positionUs() const override {
        if (!sink_) return -1;
        QAudio::State state = sink_->state();
        if (state != QAudio::ActiveState && state != QAudio::SuspendedState) return -1;
        return offsetUs_ + sink_->processedUSecs();
    }

private:
    QAudioDevice device_;
    PcmSound sound_;
    bool loaded_ = false;
    std::unique_ptr<QAudioSink> sink_;
    int64_t offsetUs_ = 0;
};

// Hands every request to the installed stand-in, which outlives the players of a test.
class Forwarder : public AudioOutput {
public:
    explicit Forwarder(AudioOutput& to) : to_(to) {}
    bool load(const PcmSound& sound) override { return to_.load(sound); }
    bool start(int64_t offsetUs) override { return to_.start(offsetUs); }
    void suspend() override { to_.suspend(); }
    void resume() override { to_.resume(); }
    void stop() override { to_.stop(); }
    int64_t positionUs() const override { return to_.positionUs(); }

private:
    AudioOutput& to_;
};

}  // namespace

std::unique_ptr<AudioOutput> newAudioOutput() {
    if (AudioOutput* standIn = AudioOutputOverride::installed()) return std::make_unique<Forwarder>(*standIn);
    return std::make_unique<SinkOutput>();
}

bool RecordingAudioOutput::load(const PcmSound& loaded) {
    requests.push_back({Call::Load});
    sound = loaded;
    return loadResult;
}

bool RecordingAudioOutput::start(int64_t offsetUs) {
    requests.push_back({Call::Start, offsetUs});
    playing = startResult;
    position = offsetUs;
    return startResult;
}

void RecordingAudioOutput::suspend() { requests.push_back({Call::Suspend}); }
void RecordingAudioOutput::resume() { requests.push_back({Call::Resume}); }

void RecordingAudioOutput::stop() {
    requests.push_back({Call::Stop});
    playing = false;
}

int64_t RecordingAudioOutput::positionUs() const { return playing ? position : -1; }

}  // namespace platform
