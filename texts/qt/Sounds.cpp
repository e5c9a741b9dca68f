#include "texts/qt/Sounds.h"

#include "core/Globals.h"
#include "core/PathNames.h"
#include "platform/Path.h"
#include "platform/SystemError.h"
#include "platform/qt/SoundPlayer.h"
#include "texts/SystemBox.h"
#include "texts/TMessages.h"
#include "texts/TextKey.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>

namespace {

constexpr const char* kSoundNames = "MSG\\SND.MSG";
// A wave file's path has at most this many characters.
constexpr size_t kMaxWavePath = 127;

// Texts of the sound-name file.
enum SoundText : uint32_t { stCaption = 0, stMissingWave = 1, stBadNumber = 2 };

}  // namespace

bool PlayMessageSound(unsigned n, unsigned flags) {
    TMessages sounds(kSoundNames, 0);
    sounds.checksumModulus = ProgramTextKey;
    if (sounds.status != msOpen)
        return false;
    if (n < sounds.count) {
        const std::string name = sounds.Get(n);
        return PlayWave(name.c_str(), flags);
    }
    if (OptionFlags & ofDiagnostic) {
        const std::string caption = sounds.Get(stCaption);
        const std::string body = sounds.Get(stBadNumber);
        ShowSystemBox(body.c_str(), caption.c_str(), sbError);
    }
    return false;
}

bool PlayWave(const char* name, unsigned flags) {
    platform::SoundPlayer& player = platform::soundPlayer();
    if (!name || (OptionFlags & ofSilent))
        return player.stop();

    // A name that leaves the sound folder, or one so long that its path would lose ".WAV",
    // names no sound: it fails as a missing one.
    std::string path;
    int error = ENOENT;
    if (PathInFolder(path, "SND", name, ".WAV", kMaxWavePath)) {
        const std::string native = platform::NativePath(path);
        struct stat info;
        if (::stat(native.c_str(), &info) == 0)
            return player.play(native, platform::soundModeFromFlags(flags));
        error = errno;
    } else if (path.size() > kMaxWavePath) {
        error = ENAMETOOLONG;
    }
    if (!(OptionFlags & ofDiagnostic))
        return false;

    std::string caption = path, body = platform::ErrnoText(error);
    {
        TMessages sounds(kSoundNames, 0);
        if (sounds.status == msOpen) {
            caption = sounds.Get(stCaption);
            body = std::string(sounds.Get(stMissingWave, path.c_str())) + "\n" + platform::ErrnoText(error);
        }
    }
    ShowSystemBox(body.c_str(), caption.c_str(), sbError);
    return false;
}
