#pragma once
// The kind of drive a path lies on, read from the file system type of the folder that holds it
// (a CD-ROM is mounted as ISO 9660 or UDF). Tests replace the probe.

#include <functional>
#include <string>

namespace platform {

enum class DriveKind { Unknown, Fixed, Removable, CdRom, Remote, RamDisk };

// The kind of drive of a native path (a folder or a file); Unknown when it cannot be read.
DriveKind DriveKindOf(const std::string& nativePath);

// The kind for a file system type number of statfs.
DriveKind DriveKindOfFileSystem(long fileSystemType);

// Tests: every DriveKindOf call asks probe instead; an empty function goes back to statfs.
void SetDriveKindProbe(std::function<DriveKind(const std::string&)> probe);

}  // namespace platform
