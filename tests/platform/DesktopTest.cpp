/*
 * Checks how the platform layer tells kinds of drives apart and how it reaches the screen, the
 * top-level windows and the taskbar. A drive's kind comes from its file system unless a probe is
 * installed to answer instead. The display and the taskbar each sit behind an accessor, which an
 * override object redirects to a recorder; the recorder lists the calls in order.
 */
#include "platform/DriveType.h"
#include "platform/qt/Desktop.h"
#include "platform/qt/DisplayMode.h"
#include "tests/support/TempDir.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

using platform::DriveKind;

TEST(DriveKind, ByFileSystemType) {
    // 0x9123683E and 0xFF534D42 do not fit a signed 32-bit number, so the field has to be a 64-bit
    // long.
    struct Case {
        long type;
        DriveKind kind;
    } cases[] = {
        {0x9660, DriveKind::CdRom},       // ISO 9660
        {0x15013346, DriveKind::CdRom},   // UDF
        {0xEF53, DriveKind::Fixed},       // ext2/3/4
        {0x58465342, DriveKind::Fixed},   // XFS
        {0x9123683E, DriveKind::Fixed},   // Btrfs
        {0x6969, DriveKind::Remote},      // NFS
        {0xFF534D42, DriveKind::Remote},  // CIFS
        {0x01021994, DriveKind::RamDisk}, // tmpfs
        {0x4D44, DriveKind::Removable},   // FAT
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::DriveKindOfFileSystem(c.type), c.kind) << std::hex << c.type;
}

TEST(DriveKind, OfAFolderAndThroughTheProbe) {
    testsupport::TempDir dir;
    // The temporary folder may lie on a disk or in memory, depending on the machine, so the test
    // only rules out CdRom and Unknown.
    const DriveKind kind = platform::DriveKindOf(dir.path().string());
    EXPECT_NE(kind, DriveKind::CdRom);
    EXPECT_NE(kind, DriveKind::Unknown);
    EXPECT_EQ(platform::DriveKindOf((dir / "missing/folder").string()), DriveKind::Unknown);
    EXPECT_EQ(platform::DriveKindOf(""), DriveKind::Unknown);

    std::string asked;
    platform::SetDriveKindProbe([&](const std::string& path) {
        asked = path;
        return DriveKind::CdRom;
    });
    EXPECT_EQ(platform::DriveKindOf("/media/cdrom/PROG"), DriveKind::CdRom);
    EXPECT_EQ(asked, "/media/cdrom/PROG");
    // An empty function removes the probe, which refers to the local variable asked; the real
    // lookup then answers as before.
    platform::SetDriveKindProbe({});
    EXPECT_EQ(platform::DriveKindOf(dir.path().string()), kind);
}

// On Linux the mode belongs to the display server: every change is refused as unsupported.
TEST(SystemDisplay, ReportsTheScreenAndChangesNothing) {
    platform::SystemDisplay display;
    const platform::DisplayMode mode = display.current();
    EXPECT_EQ(QSize(mode.width, mode.height), QGuiApplication::primaryScreen()->size());
    EXPECT_GE(mode.bitsPerPixel, 8);
    const platform::DisplayMode request{1280, 1024, 32};
    EXPECT_EQ(display.test(request), platform::DisplayChange::BadMode);
    EXPECT_EQ(display.apply(request), platform::DisplayChange::BadMode);
    EXPECT_EQ(display.store(request), platform::DisplayChange::BadMode);
    EXPECT_FALSE(display.restartSystem());
    EXPECT_EQ(&platform::display(), &platform::display());
}

TEST(RecordingDisplay, ReportsItsModeOrTheScreensAndRecords) {
    // Declared outside the block so that its calls can still be read once the override is gone.
    platform::RecordingDisplay recording;
    {
        platform::DisplayOverride use(recording);
        EXPECT_EQ(&platform::display(), &recording);
        // With width and height 0, current() reports the primary screen's size, while the 4 bits
        // per pixel are still taken from this mode.
        recording.mode = {0, 0, 4};
        const platform::DisplayMode screen = platform::display().current();
        EXPECT_EQ(QSize(screen.width, screen.height), QGuiApplication::primaryScreen()->size());
        EXPECT_EQ(screen.bitsPerPixel, 4);
        recording.mode = {640, 480, 8};
        EXPECT_EQ(platform::display().current(), (platform::DisplayMode{640, 480, 8}));
        platform::display().test({800, 600, 16});
        platform::display().restartSystem();
    }
    EXPECT_NE(&platform::display(), &recording);
    // current() was called twice yet leaves no entry: only test and restart are listed.
    ASSERT_EQ(recording.calls.size(), 2u);
    EXPECT_EQ(recording.calls[0], (platform::RecordingDisplay::Call{"test", {800, 600, 16}}));
    EXPECT_EQ(recording.calls[1].what, "restart");
}

TEST(SystemWindows, ListsAndClosesTheProgramsWindows) {
    platform::SystemWindows windows;
    QWidget viewer;
    viewer.setWindowTitle(QString::fromUtf8("Viewer - Caf\xC3\xA9.pdf"));
    viewer.show();
    // Never shown, so it must not turn up in the list.
    QWidget hidden;
    hidden.setWindowTitle("Hidden");

    platform::WindowHandle found = 0;
    for (const platform::TopLevelWindow& w : windows.list()) {
        EXPECT_NE(w.title, "Hidden");
        if (w.title == "Viewer - Caf\xE9.pdf")  // in the program's code page
            found = w.handle;
    }
    ASSERT_NE(found, 0u);
    EXPECT_TRUE(windows.close(found));
    EXPECT_FALSE(viewer.isVisible());
    EXPECT_FALSE(windows.close(found + 1));
}

TEST(Taskbar, TheSystemsIsFoundAndLeftAlone) {
    platform::SystemTaskbar system;
    const platform::WindowHandle handle = system.find();
    EXPECT_NE(handle, 0u);
    system.hide(handle);
    system.show(handle);

    platform::RecordingTaskbar recording;
    platform::TaskbarOverride use(recording);
    // find() is recorded first because its result is the argument of hide().
    platform::taskbar().hide(platform::taskbar().find());
    EXPECT_EQ(recording.calls, (std::vector<std::string>{"find", "hide"}));
}

}  // namespace
