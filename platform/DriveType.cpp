/*
 * Finds what kind of drive a path lies on by asking statfs for the file system's number and
 * sorting that number into a kind. A function object shared by the whole file comes first: while
 * it holds a function, that function answers and statfs is not called.
 */
#include "platform/DriveType.h"

#include <sys/vfs.h>

namespace platform {

namespace {
std::function<DriveKind(const std::string&)> installedProbe;

// File system type numbers of statfs (linux/magic.h).
constexpr long kIsoFs = 0x9660;
constexpr long kUdf = 0x15013346;
constexpr long kNfs = 0x6969;
constexpr long kSmb = 0x517B;
// The top bit is set here: where f_type is a signed 32-bit word this value arrives negative, and
// matches only once DriveKindOf has masked it.
constexpr long kCifs = 0xFF534D42;
constexpr long kSmb2 = 0xFE534D42;
constexpr long kFuse = 0x65735546;
constexpr long kTmpFs = 0x01021994;
constexpr long kRamFs = 0x858458F6;
constexpr long kMsdos = 0x4D44;
constexpr long kExFat = 0x2011BAB0;
}  // namespace

DriveKind DriveKindOfFileSystem(long type) {
    switch (type) {
    case kIsoFs:
    case kUdf:
        return DriveKind::CdRom;
    case kNfs:
    case kSmb:
    case kCifs:
    case kSmb2:
    case kFuse:
        return DriveKind::Remote;
    case kTmpFs:
    case kRamFs:
        return DriveKind::RamDisk;
    case kMsdos:
    case kExFat:
        return DriveKind::Removable;
    // Ordinary disks need no entry: a number not listed above counts as a fixed disk.
    default:
        return DriveKind::Fixed;
    }
}

DriveKind DriveKindOf(const std::string& nativePath) {
    if (installedProbe)
        return installedProbe(nativePath);
    struct statfs info {};
    if (nativePath.empty() || statfs(nativePath.c_str(), &info) != 0)
        return DriveKind::Unknown;
    // f_type is a signed word on some targets; the magic numbers are unsigned 32-bit.
    return DriveKindOfFileSystem(static_cast<long>(static_cast<unsigned long>(info.f_type) & 0xFFFFFFFFul));
}

void SetDriveKindProbe(std::function<DriveKind(const std::string&)> probe) { installedProbe = std::move(probe); }

}  // namespace platform
