#include "platform/qt/Launcher.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace platform {

namespace {

// System-information programs of the common desktops, the most complete first.
const char* const kSystemInformationPrograms[] = {"hardinfo2", "hardinfo", "kinfocenter", "gnome-system-monitor"};

}  // namespace

Launcher& launcher() {
    if (Launcher* standIn = LauncherOverride::installed())
        return *standIn;
    static SystemLauncher system;
    return system;
}

bool SystemLauncher::start(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty())
        return false;
    QStringList arguments;
    for (size_t i = 1; i < argv.size(); ++i)
        arguments << QString::fromStdString(argv[i]);
    // Detached: Qt starts the program in a process of its own that nobody waits for, and tells
    // whether it could be executed.
    return QProcess::startDetached(QString::fromStdString(argv[0]), arguments);
}

std::string SystemLauncher::find(const std::string& program) {
    return QStandardPaths::findExecutable(QString::fromStdString(program)).toStdString();
}

bool RecordingLauncher::start(const std::vector<std::string>& argv) {
    started.push_back(argv);
    return starts;
}

std::string RecordingLauncher::find(const std::string& program) {
    for (const std::string& name : installed)
        if (name == program)
            return "/usr/bin/" + name;
    return "";
}

bool OpenWithDesktop(const std::string& urlOrPath) {
    if (urlOrPath.empty())
        return false;
    // An argument that begins with '-' would be read as an option of the opener.
    const std::string target = urlOrPath[0] == '-' ? "./" + urlOrPath : urlOrPath;
    return launcher().start({kDesktopOpener, target});
}

std::string SystemInformationProgram() {
    for (const char* program : kSystemInformationPrograms) {
        std::string path = launcher().find(program);
        if (!path.empty())
            return path;
    }
    return "";
}

}  // namespace platform
