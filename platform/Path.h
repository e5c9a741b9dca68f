#pragma once
// Paths. Inside the program a path keeps the Windows form the program's formulas build
// ("MSG\%s\%s.MSG", "?:\COURSE", "%s.INI" of the program path), in the bytes of the current code
// page. NativePath alone turns one into a Linux path, at the moment a file is touched.

#include <string>

namespace platform {

// The Linux path of a Windows-form path:
// - '\' and '/' both separate components;
// - a drive prefix ("C:", "?:", any letter) is dropped and the rest is taken against the drive
//   root; so is a path that starts with a separator (the root of the current drive);
// - "." and ".." are resolved lexically ("a\..\b" is "b"; ".." never climbs above the root, and
//   stays at the front of a relative path);
// - each component that does not exist as written but exists in its folder under another case
//   is replaced by the name on disk ("msg\gb" finds "MSG/GB"); names that exist nowhere keep the
//   case given, so files made later carry it;
// - the bytes become UTF-8, the encoding of Linux file names.
// A relative path stays relative to the current folder; an empty path gives "".
// errno is left as it was.
std::string NativePath(const char* windowsPath);
std::string NativePath(const std::string& windowsPath);

// The Linux folder that stands for the root of every drive ("/" unless set; tests set a
// temporary folder). A trailing '/' is dropped.
void SetDriveRoot(const std::string& folder);
const std::string& DriveRoot();

// The Windows form of a Linux path: "C:" and the path below the drive root with '\'
// separators, in the current code page ("/opt/kesh/player" gives "C:\opt\kesh\player"). A
// relative path keeps its place, with '\' separators. An absolute path outside the drive root is
// given as if the root were "/".
std::string WindowsPath(const std::string& linuxPath);

// The program's full path in Windows form: the executable's real path (/proc/self/exe) through
// WindowsPath, with ".EXE" added when its file name has no extension, so that formulas such as
// "%s.INI" of the path cut before its last '.' name the file beside the executable
// ("C:\opt\kesh\player.EXE" gives "C:\opt\kesh\player.INI"). Its first character is the drive
// letter the program's formulas put in place of '?'.
const char* ProgramPath();
// Tests: the program path as given (Windows form); an empty text goes back to the real one.
void SetProgramPath(const std::string& windowsPath);

}  // namespace platform
