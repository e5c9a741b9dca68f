#pragma once
// Decoding a whole sound (a wave file, the sound track of a clip) into PCM that Qt's audio
// output takes as it stands. Sounds of this program are short, so they are decoded once and
// kept in memory; that also lets a failed file be refused before anything is asked of a device.

#include <QAudioFormat>
#include <QByteArray>

#include <cstdint>
#include <string>

namespace platform {

struct PcmSound {
    QAudioFormat format;  // interleaved samples of one of Qt's sample formats
    QByteArray samples;
    int64_t durationUs() const;
};

// Decodes the first audio stream of a media file. False (with a reason in *error when given)
// when the file cannot be read, holds no audio stream or decodes to nothing.
bool decodeAudioFile(const std::string& path, PcmSound& sound, std::string* error = nullptr);

}  // namespace platform
