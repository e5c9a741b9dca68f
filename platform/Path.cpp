/*
 * Turns Windows-form paths into Linux paths and back, and works out the program's own path.
 * NativePath first reduces the text to a list of components, then walks down from the drive root
 * (or the current folder), asking the disk for the real spelling of each name. WindowsPath does
 * the reverse by text alone, without touching the disk. The drive root is shared by both
 * directions, and a change of it makes ProgramPath work out its stored path again.
 */
#include "platform/Path.h"

#include "platform/CodePage.h"

#include <cerrno>
#include <dirent.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// Has no '/' at its end unless it is "/" itself; WindowsPath relies on this when it cuts the root
// off a path.
std::string driveRoot = "/";
std::string givenProgramPath;
std::string realProgramPath;
std::string realProgramRoot;  // the drive root realProgramPath was made against

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool HasDrive(std::string_view s) {
    char d = s.size() >= 2 ? s[0] : 0;
    return s.size() >= 2 && s[1] == ':' && ((d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z') || d == '?');
}

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + '/' + name;
}

bool Exists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a link whose target is missing still counts as an existing
    // name.
    return lstat(path.c_str(), &st) == 0;
}

// The name in folder that equals wanted (code-page bytes) without regard to case; the smallest
// such name when there are several, so that the choice does not depend on the folder's order.
bool FindNoCase(const std::string& folder, const std::string& wanted, std::string& found) {
    DIR* d = opendir(folder.empty() ? "." : folder.c_str());
    if (!d)
        return false;
    bool any = false;
    while (dirent* e = readdir(d)) {
        std::string_view name(e->d_name);
        if (name == "." || name == "..")
            continue;
        bool ok = false;
        std::string bytes = Utf8ToCodePage(name, CurrentCodePage(), '?', &ok);
        // A name that does not convert whole is passed over; otherwise its '?' replacement could
        // match a real '?' in wanted.
        if (ok && EqualNoCase(bytes, wanted) && (!any || name < found)) {
            found.assign(name);
            any = true;
        }
    }
    closedir(d);
    return any;
}

}  // namespace

std::string NativePath(const char* windowsPath) {
    int savedErrno = errno;
    std::string_view s(windowsPath ? windowsPath : "");
    if (s.empty())
        return std::string();
    size_t i = 0;
    bool rooted = false;
    if (HasDrive(s)) {
        rooted = true;
        // Whatever follows the drive is taken from the root, even without a separator: "C:a" and
        // "C:\a" give the same path.
        i = 2;
    }
    if (i < s.size() && IsSeparator(s[i]))
        rooted = true;

    std::vector<std::string> parts;
    while (i < s.size()) {
        while (i < s.size() && IsSeparator(s[i]))
            ++i;
        size_t start = i;
        while (i < s.size() && !IsSeparator(s[i]))
            ++i;
        std::string_view part = s.substr(start, i - start);
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // A ".." takes back the component before it, but not another "..": the relative
            // "a\..\..\b" becomes "..\b", while the rooted "\a\..\..\b" becomes "\b".
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!rooted)
                parts.emplace_back("..");
            continue;
        }
        parts.emplace_back(part);
    }

    std::string out = rooted ? driveRoot : std::string();
    bool lookUp = true;  // off once a folder is missing: nothing below it can exist
    for (const std::string& part : parts) {
        std::string candidate = Join(out, CodePageToUtf8(part));
        // The name as written wins when it exists, so the folder is read only for a name that is
        // missing in that spelling.
        if (lookUp && part != ".." && !Exists(candidate)) {
            std::string onDisk;
            if (FindNoCase(out, part, onDisk))
                candidate = Join(out, onDisk);
            else
                lookUp = false;
        }
        out = std::move(candidate);
    }
    // The text was not empty but its components cancelled out, as in "a\..", which means the
    // current folder.
    if (out.empty())
        out = ".";
    errno = savedErrno;
    return out;
}

std::string NativePath(const std::string& windowsPath) { return NativePath(windowsPath.c_str()); }

void SetDriveRoot(const std::string& folder) {
    driveRoot = folder.empty() ? "/" : folder;
    while (driveRoot.size() > 1 && driveRoot.back() == '/')
        driveRoot.pop_back();
}

const std::string& DriveRoot() { return driveRoot; }

std::string WindowsPath(const std::string& linuxPath) {
    std::string rest = linuxPath;
    bool absolute = !rest.empty() && rest[0] == '/';
    if (absolute) {
        // The added '/' keeps a neighbour with a longer name out: with the root "/tmp/a",
        // "/tmp/ab/x" is not below it.
        if (driveRoot != "/" && (rest == driveRoot || rest.starts_with(driveRoot + "/")))
            rest = rest.substr(driveRoot.size());
        // The drive root itself leaves nothing after the cut and becomes "C:\".
        rest = "C:" + (rest.empty() ? std::string("/") : rest);
    }
    for (char& c : rest)
        if (c == '/')
            c = '\\';
    return Utf8ToCodePage(rest);
}

const char* ProgramPath() {
    if (!givenProgramPath.empty())
        return givenProgramPath.c_str();
    if (realProgramPath.empty() || realProgramRoot != driveRoot) {
        int savedErrno = errno;
        char buffer[4096];
        ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        // readlink writes no closing zero, so the length it returns sets the end of the text.
        std::string real = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string("/PLAYER");
        std::string path = WindowsPath(real);
        size_t name = path.find_last_of('\\');
        // The search starts at the last '\', so that a dot in a folder name does not pass for an
        // extension: "C:\v1.2\player" still gets ".EXE".
        if (path.find('.', name == std::string::npos ? 0 : name) == std::string::npos)
            path += ".EXE";
        realProgramPath = path;
        realProgramRoot = driveRoot;
        errno = savedErrno;
    }
    return realProgramPath.c_str();
}

void SetProgramPath(const std::string& windowsPath) { givenProgramPath = windowsPath; }

}  // namespace platform
