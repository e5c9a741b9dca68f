#pragma once
// The output a clip's sound track plays on. A video player holds one output per open clip,
// hands it the whole track once, and then starts it at a frame's time, suspends and resumes
// it, and stops it, as its controls ask; while the sound plays, the output's position is the
// clock that tells which frame is due.
//
//   std::unique_ptr<platform::AudioOutput> out = platform::newAudioOutput();
//   if (out->load(track)) out->start(400000);   // from 0.4 s into the track
//
// Without an audio device (or sound server), or for a format the device refuses, load() is
// false and nothing else is asked of the system. Tests install a RecordingAudioOutput with
// AudioOutputOverride to see what was asked and to set the position the sound has reached.

#include "platform/qt/ServiceOverride.h"
#include "platform/qt/AudioDecode.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Takes the sound to play from now on; false when it cannot be played here.
    virtual bool load(const PcmSound& sound) = 0;
    // Plays the loaded sound from offsetUs into it, ending what played before. False when the
    // output cannot play.
    virtual bool start(int64_t offsetUs) = 0;
    virtual void suspend() = 0;
    virtual void resume() = 0;  // goes on from where suspend() held it
    virtual void stop() = 0;
    // How far into the sound playing has come (the start offset plus what the output has
    // processed since), also while suspended; -1 when the sound does not play (never started,
    // stopped, played to its end, or failed).
    virtual int64_t positionUs() const = 0;
};

// A new output on the system's default device, unless a test installed a stand-in: then an
// output that hands every request to the stand-in.
std::unique_ptr<AudioOutput> newAudioOutput();

// Records every request and plays nothing. Its position is what the test sets (the offset of
// the last start, until the test moves it on).
class RecordingAudioOutput : public AudioOutput {
public:
    enum class Call { Load, Start, Suspend, Resume, Stop };
    struct Request {
        Call call;
        int64_t offsetUs = 0;  // for a start
        bool operator==(const Request&) const = default;
    };

    bool load(const PcmSound& sound) override;
    bool start(int64_t offsetUs) override;
    void suspend() override;
    void resume() override;
    void stop() override;
    int64_t positionUs() const override;

    std::vector<Request> requests;
    PcmSound sound;           // the last one loaded
    bool loadResult = true;   // false stands for a machine without an audio device
    bool startResult = true;
    bool playing = false;     // started and not stopped since; a test may clear it (the sound ended)
    int64_t position = 0;     // given while playing
};

// Installs a stand-in for its lifetime (a test's scope) and puts the previous one back.
using AudioOutputOverride = ServiceOverride<AudioOutput>;

}  // namespace platform
