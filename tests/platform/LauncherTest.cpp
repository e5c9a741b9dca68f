/*
 * Checks that programs are started from a list of arguments, that a failed start is reported, and
 * that documents for the desktop go through whichever launcher is installed. The SystemLauncher
 * tests work on the real system, while the last test installs a recorder, so nothing opens.
 */
#include "platform/qt/Launcher.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

// Polls every 20 ms, since a detached program may still be at work when start() returns. The check
// after the loop catches a file that came during the last sleep, and is the only one when
// milliseconds is 0 or less.
bool AppearsWithin(const std::filesystem::path& file, int milliseconds) {
    for (int waited = 0; waited < milliseconds; waited += 20) {
        if (std::filesystem::exists(file)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::filesystem::exists(file);
}

// Arguments reach the program as they stand: no shell reads them.
TEST(SystemLauncher, StartsDetachedFromAnArgumentListWithoutAShell) {
    testsupport::TempDir dir;
    platform::SystemLauncher launcher;
    const std::string touch = launcher.find("touch");
    ASSERT_FALSE(touch.empty());
    // A shell would make the files "a" and "b;c $(id)" or run more commands; one file comes.
    const auto literal = dir / "a b;c $(id)";
    EXPECT_TRUE(launcher.start({touch, literal.string()}));
    EXPECT_TRUE(AppearsWithin(literal, 5000));
    EXPECT_FALSE(std::filesystem::exists(dir / "a"));
}

TEST(SystemLauncher, AProgramThatCannotStartIsReported) {
    platform::SystemLauncher launcher;
    EXPECT_FALSE(launcher.start({"/nonexistent/program"}));
    EXPECT_FALSE(launcher.start({}));
    EXPECT_EQ(launcher.find("no-such-program-anywhere"), "");
}

TEST(Launcher, DesktopOpenerAndSystemInformationGoThroughTheInstalledLauncher) {
    platform::RecordingLauncher recorder;
    platform::LauncherOverride use(recorder);
    EXPECT_TRUE(platform::OpenWithDesktop("https://example.org/a b"));
    EXPECT_TRUE(platform::OpenWithDesktop("-x.pdf"));  // never an option of the opener
    // A start that fails is still recorded, while the empty target below never reaches the
    // launcher: four calls leave three entries.
    recorder.starts = false;
    EXPECT_FALSE(platform::OpenWithDesktop("doc.pdf"));
    EXPECT_FALSE(platform::OpenWithDesktop(""));
    using Argv = std::vector<std::string>;
    EXPECT_EQ(recorder.started, (std::vector<Argv>{{"xdg-open", "https://example.org/a b"},
                                                   {"xdg-open", "./-x.pdf"},
                                                   {"xdg-open", "doc.pdf"}}));

    EXPECT_EQ(platform::SystemInformationProgram(), "");
    // hardinfo is chosen although it stands second here, so the order of this list does not
    // decide.
    recorder.installed = {"gnome-system-monitor", "hardinfo"};
    EXPECT_EQ(platform::SystemInformationProgram(), "/usr/bin/hardinfo");
}

}  // namespace
