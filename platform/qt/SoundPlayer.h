#pragma once
// Wave sounds. One sound plays at a time: starting a sound ends the one that plays, as the
// system's wave playback did. A sound that cannot be played (no file, a file that is not a
// sound, no audio device or sound server) gives false at once and nothing else happens.
//
//   platform::soundPlayer().play("/course/SND/RIGHT.WAV", platform::SoundMode::Async);
//   platform::soundPlayer().stop();
//
// Tests install a RecordingSoundPlayer with SoundPlayerOverride to see what was asked.

#include "platform/qt/ServiceOverride.h"

#include <string>
#include <vector>

namespace platform {

enum class SoundMode {
    Wait,   // returns when the sound has ended; the thread processes no events meanwhile
    Async,  // starts the sound and returns
    Loop,   // starts the sound, which plays again and again until stopped or replaced
};

// The system's wave playback flags (play and wait 0, asynchronous 1, looping 8) as a mode.
// Looping always plays asynchronously, as the system required.
SoundMode soundModeFromFlags(unsigned flags);

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Plays a wave file (a native path). True when the sound was played (Wait) or started.
    virtual bool play(const std::string& path, SoundMode mode) = 0;
    // Ends the sound that plays, if any. True: the request was taken.
    virtual bool stop() = 0;
};

// The player in use: the system's, unless a test installed another.
SoundPlayer& soundPlayer();

// The system's player on Qt Multimedia.
SoundPlayer& systemSoundPlayer();

// Records every request and answers them with a fixed result; plays nothing.
class RecordingSoundPlayer : public SoundPlayer {
public:
    struct Request {
        std::string path;  // empty for a stop
        SoundMode mode = SoundMode::Async;
        bool isStop = false;
        bool operator==(const Request&) const = default;
    };

    bool play(const std::string& path, SoundMode mode) override;
    bool stop() override;

    std::vector<Request> requests;
    bool playResult = true;  // the answer to play requests
    bool stopResult = true;  // the answer to stop requests
};

// Installs a player for its lifetime (a test's scope) and puts the previous one back.
using SoundPlayerOverride = ServiceOverride<SoundPlayer>;

}  // namespace platform
