#include "platform/qt/SoundPlayer.h"

#include "platform/qt/AudioDecode.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QIODevice>
#include <QMediaDevices>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace platform {

SoundMode soundModeFromFlags(unsigned flags) {
    if (flags & 8u) return SoundMode::Loop;
    if (flags & 1u) return SoundMode::Async;
    return SoundMode::Wait;
}

namespace {

// Hands out the samples of a sound over and over, so that a loop has no gap at its seam.
class LoopingSource : public QIODevice {
public:
    explicit LoopingSource(QByteArray samples) : samples_(std::move(samples)) {}
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return samples_.size() + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 max) override {
        qint64 done = 0;
        while (done < max && !samples_.isEmpty()) {
            qint64 n = std::min<qint64>(max - done, samples_.size() - offset_);
            std::copy_n(samples_.constData() + offset_, n, data + done);
            done += n;
            offset_ = (offset_ + n) % samples_.size();
        }
        return done;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray samples_;
    qint64 offset_ = 0;
};

class QtSoundPlayer : public SoundPlayer {
public:
    bool play(const std::string& path, SoundMode mode) override {
        stop();
        if (!QFileInfo(QString::fromStdString(path)).isFile()) return false;
        // Without an output (no sound card, no sound server) there is nothing to play on; Qt
        // would still claim to play, so the device is looked at first.
        QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) return false;
        PcmSound sound;
        if (!decodeAudioFile(path, sound)) return false;
        if (!device.isFormatSupported(sound.format)) return false;
        if (mode == SoundMode::Wait) return playAndWait(device, sound);
        return start(device, sound, mode == SoundMode::Loop);
    }

    bool stop() override {
        release(false);
        return true;
    }

    // Closes the output of the sound that plays. Inside the output's own signal it can only
    // be deleted later; everywhere else it goes at once (also while the application ends,
    // when deferred deletes no longer run).
    void release(bool deferred) {
        QAudioSink* sink = std::exchange(sink_, nullptr);
        if (!sink) return;
        sink->disconnect();
        sink->stop();
        if (deferred)
            sink->deleteLater();
        else
            delete sink;
    }

private:
    bool start(const QAudioDevice& device, const PcmSound& sound, bool loop) {
        sink_ = new QAudioSink(device, sound.format);
        QIODevice* source = loop ? static_cast<QIODevice*>(new LoopingSource(sound.samples)) : new QBuffer;
        source->setParent(sink_);
        if (auto* buffer = qobject_cast<QBuffer*>(source)) buffer->setData(sound.samples);
        source->open(QIODevice::ReadOnly);
        QAudioSink* sink = sink_;
        QObject::connect(sink, &QAudioSink::stateChanged, sink, [this, sink](QAudio::State state) {
            // A sound that has played out (or whose device went away) frees its output.
            if (sink == sink_ && (state == QAudio::IdleState || state == QAudio::StoppedState)) release(true);
        });
        sink->start(source);
        if (sink->error() != QAudio::NoError) {
            release(false);
            return false;
        }
        return true;
    }

    // Plays on this thread without running its event loop: the caller is blocked for the
    // length of the sound, and nothing else of the program (no timer) runs meanwhile.
    static bool playAndWait(const QAudioDevice& device, const PcmSound& sound) {
        using namespace std::chrono;
        QAudioSink sink(device, sound.format);
        QIODevice* io = sink.start();
        if (!io || sink.error() != QAudio::NoError) return false;
        const int64_t duration = sound.durationUs();
        // Never block for long past the sound, whatever the device does.
        const auto deadline = steady_clock::now() + microseconds(duration) + seconds(2);
        // Silence after the sound fills the device's buffer, so that even a sound shorter
        // than what the device waits for before it starts is played out.
        QByteArray data = sound.samples;
        char silence = sound.format.sampleFormat() == QAudioFormat::UInt8 ? char(0x80) : char(0);
        qsizetype padding = std::max<qsizetype>(sink.bufferSize(), sound.format.bytesForDuration(200000));
        padding -= padding % std::max(1, sound.format.bytesPerFrame());
        data.append(padding, silence);
        const char* next = data.constData();
        qsizetype left = data.size();
        auto soundPlayed = [&] { return sink.processedUSecs() >= duration; };
        while (left > 0 && !soundPlayed() && steady_clock::now() < deadline) {
            if (sink.error() == QAudio::OpenError || sink.error() == QAudio::FatalError) return false;
            qsizetype n = std::min<qsizetype>(left, sink.bytesFree());
            qint64 written = n > 0 ? io->write(next, n) : 0;
            if (written < 0) return false;
            next += written;
            left -= written;
            if (written == 0) std::this_thread::sleep_for(milliseconds(5));
        }
        while (!soundPlayed() && steady_clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(5));
        sink.stop();
        return true;
    }

    QAudioSink* sink_ = nullptr;
};

}  // namespace

SoundPlayer& systemSoundPlayer() {
    // Made once and kept: sounds outlive every window. Its output is closed while the
    // application object still exists.
    static QtSoundPlayer* player = [] {
        auto* p = new QtSoundPlayer;
        qAddPostRoutine([] { static_cast<QtSoundPlayer&>(systemSoundPlayer()).release(false); });
        return p;
    }();
    return *player;
}

SoundPlayer& soundPlayer() {
    SoundPlayer* standIn = SoundPlayerOverride::installed();
    return standIn ? *standIn : systemSoundPlayer();
}

bool RecordingSoundPlayer::play(const std::string& path, SoundMode mode) {
    requests.push_back({path, mode, false});
    return playResult;
}

bool RecordingSoundPlayer::stop() {
    requests.push_back({"", SoundMode::Async, true});
    return stopResult;
}

}  // namespace platform
