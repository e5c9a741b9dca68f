#pragma once
// Programs the player starts and leaves running on their own: the desktop's opener of web
// pages, mail addresses and documents, and the system-information program.
//
// Where Windows looked up the registry's shell commands, the desktop's own associations serve
// here: a URL or a file is handed to xdg-open, which starts the program the user chose for it.
// Every program is started from an argument list, never through a shell, so that no text
// (a document name, an address read from a message file) can change what command runs.
//
//   platform::OpenWithDesktop("https://example.org/");        // the browser
//   platform::OpenWithDesktop("mailto:someone@example.org");  // the mail program
//
// Tests install a RecordingLauncher to see what would have been started.

#include "platform/qt/ServiceOverride.h"

#include <string>
#include <vector>

namespace platform {

class Launcher {
public:
    virtual ~Launcher() = default;
    // Starts argv[0] (a path, or a name looked for on the search path) with the other entries as
    // its arguments, detached: the program is not waited for and outlives ours. True when it
    // started. Texts are UTF-8, the encoding of Linux command lines.
    virtual bool start(const std::vector<std::string>& argv) = 0;
    // The full path of an executable program found on the search path; "" when there is none.
    virtual std::string find(const std::string& program) = 0;
};

Launcher& launcher();

class SystemLauncher : public Launcher {
public:
    bool start(const std::vector<std::string>& argv) override;
    std::string find(const std::string& program) override;
};

class RecordingLauncher : public Launcher {
public:
    bool start(const std::vector<std::string>& argv) override;
    std::string find(const std::string& program) override;

    bool starts = true;                          // what start() answers
    std::vector<std::string> installed;          // the programs find() knows, by name
    std::vector<std::vector<std::string>> started;  // every start asked, in order
};

using LauncherOverride = ServiceOverride<Launcher>;

// The desktop's opener of URLs and files.
inline constexpr const char* kDesktopOpener = "xdg-open";

// Opens a URL or a file (UTF-8) with the program the desktop associates with it; true when the
// opener started.
bool OpenWithDesktop(const std::string& urlOrPath);

// The desktop's system-information program: the full path of the first of a fixed list of
// known programs that is installed; "" when none is.
std::string SystemInformationProgram();

}  // namespace platform
