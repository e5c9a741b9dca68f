/*
 * Checks the translation between the program's Windows paths and Linux paths, in both directions,
 * and the path the program reports for itself. On the way to Linux the drive root replaces the
 * drive letter, names are matched against the disk without regard to case, and code-page bytes
 * become UTF-8. Drive root, current folder, code page and program path belong to the whole
 * process, so the tests that change them put them back.
 */
#include "platform/Path.h"

#include "platform/CodePage.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using testsupport::TempDir;

// A drive root in a temporary folder holding MSG/GB/Common.msg, Course/Data and a folder made on
// a UTF-8 system (\xC3\x9C is U-umlaut); the drive root and the current folder are put back.
class NativePathTest : public testing::Test {
protected:
    void SetUp() override {
        tmp_.write("MSG/GB/Common.msg", "x");
        tmp_.write("Course/Data/STEP01.MSG", "x");
        tmp_.write("\xC3\x9C" "bung/a.txt", "x");
        root_ = tmp_.path().string();
        platform::SetDriveRoot(root_);
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        cwd_ = cwd;
    }
    void TearDown() override {
        platform::SetDriveRoot("/");
        // TearDown runs before tmp_ is destroyed, so the process has left the temporary folder by
        // then.
        ASSERT_EQ(chdir(cwd_.c_str()), 0);
    }
    TempDir tmp_;
    std::string root_, cwd_;
};

TEST_F(NativePathTest, DrivePathsResolveAgainstTheDriveRootWithoutRegardToCase) {
    // C:, d: and ?: all lead to the same root, and ".." cannot climb above it. In
    // C:\COURSE\CTX\CTX001.001 the first name matches Course on disk, but CTX does not exist
    // there, so the rest stays as typed. A ".." after COMMON.MSG simply drops that name, although
    // it is a file and not a folder.
    struct Case {
        const char* windows;
        const char* below;  // the expected path below the drive root
    } cases[] = {
        {"C:\\MSG\\gb\\COMMON.MSG", "/MSG/GB/Common.msg"},
        {"?:\\msg\\GB", "/MSG/GB"},
        {"d:/Msg/Gb/", "/MSG/GB"},
        {"\\MSG\\.\\GB\\..\\GB\\common.MSG", "/MSG/GB/Common.msg"},
        {"C:\\..\\..\\msg", "/MSG"},
        {"C:\\course\\data\\step01.msg", "/Course/Data/STEP01.MSG"},
        {"C:\\COURSE\\CTX\\CTX001.001", "/Course/CTX/CTX001.001"},  // new names keep their case
        {"C:\\New\\Sub\\File.Txt", "/New/Sub/File.Txt"},
        {"C:\\msg\\gb\\COMMON.MSG\\..\\Other.MSG", "/MSG/GB/Other.MSG"},
        {"C:\\\xFC" "BUNG\\A.TXT", "/\xC3\x9C" "bung/a.txt"},  // code-page name, UTF-8 on disk
        {"C:\\\xE9t\xE9", "/\xC3\xA9t\xC3\xA9"},
        {"C:", ""},
        {"C:\\", ""},
        {"\\\\MSG", "/MSG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windows);
        EXPECT_EQ(platform::NativePath(c.windows), root_ + c.below);
    }
}

TEST_F(NativePathTest, RelativePathsStayRelativeToTheCurrentFolder) {
    ASSERT_EQ(chdir(root_.c_str()), 0);
    // Unlike in a drive path, a ".." with nothing left to cancel is kept: in a\..\..\b the first
    // removes a, the second stays, and ../b results.
    struct Case {
        const char* windows;
        const char* native;
    } cases[] = {
        {"msg\\gb\\common.msg", "MSG/GB/Common.msg"},
        {".\\MSG\\GB", "MSG/GB"},
        {"MSG\\..\\course", "Course"},
        {"..\\x", "../x"},
        {"a\\..\\..\\b", "../b"},
        {"SND\\ding.WAV", "SND/ding.WAV"},
        {".", "."},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windows);
        EXPECT_EQ(platform::NativePath(c.windows), c.native);
    }
    EXPECT_EQ(platform::NativePath(static_cast<const char*>(nullptr)), "");
}

TEST_F(NativePathTest, FollowsTheCurrentCodePage) {
    tmp_.write("\xC5\x81\xC3\xB3" "d\xC5\xBA", "x");  // Lodz in UTF-8
    // In Windows-1250 the bytes 0xB3 0xD3 D 0x8F spell the file's name with the case of each
    // letter swapped or raised; in Windows-1252 0xB3 is a superscript 3 and would not match.
    platform::SetCodePage(platform::cpWindows1250);
    EXPECT_EQ(platform::NativePath("C:\\\xB3\xD3" "D\x8F"), root_ + "/\xC5\x81\xC3\xB3" "d\xC5\xBA");
    platform::SetCodePage(platform::cpWindows1252);
}

TEST_F(NativePathTest, LeavesErrnoAlone) {
    errno = ENOENT;
    platform::NativePath("C:\\missing\\deeper\\file");
    EXPECT_EQ(errno, ENOENT);
}

TEST(WindowsPath, LinuxPathsInTheProgramsForm) {
    EXPECT_EQ(platform::WindowsPath("/opt/kesh/player"), "C:\\opt\\kesh\\player");
    EXPECT_EQ(platform::WindowsPath("/"), "C:\\");
    EXPECT_EQ(platform::WindowsPath("MSG/GB"), "MSG\\GB");
    EXPECT_EQ(platform::WindowsPath("/\xC3\xA9t\xC3\xA9"), "C:\\\xE9t\xE9");
    platform::SetDriveRoot("/srv/drive/");
    EXPECT_EQ(platform::DriveRoot(), "/srv/drive");
    EXPECT_EQ(platform::WindowsPath("/srv/drive/COURSE"), "C:\\COURSE");
    EXPECT_EQ(platform::WindowsPath("/srv/drive"), "C:\\");
    // The drive root matches whole names only: the 10 characters of /srv/drive are followed by X
    // and not by a slash, so the full path is kept.
    EXPECT_EQ(platform::WindowsPath("/srv/driveX/a"), "C:\\srv\\driveX\\a");
    platform::SetDriveRoot("/");
}

TEST(ProgramPath, RealPathWithAVirtualExtension) {
    char real[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", real, sizeof real - 1);
    ASSERT_GT(n, 0);
    // readlink writes no terminator; the size passed above leaves one byte free for it.
    real[n] = '\0';
    std::string path = platform::ProgramPath();
    ASSERT_GE(path.size(), 3u);
    EXPECT_EQ(path.substr(0, 3), "C:\\");
    std::string name = std::filesystem::path(real).filename().string();
    bool hasExtension = name.find('.') != std::string::npos;
    std::string expected = platform::WindowsPath(real) + (hasExtension ? "" : ".EXE");
    EXPECT_EQ(path, expected);
    // The folder part leads back to the executable's folder.
    std::string folder = path.substr(0, path.rfind('\\'));
    EXPECT_EQ(platform::NativePath(folder), std::filesystem::path(real).parent_path().string());

    platform::SetProgramPath("D:\\APP.V2\\PLAYER.EXE");
    EXPECT_STREQ(platform::ProgramPath(), "D:\\APP.V2\\PLAYER.EXE");
    // An empty path removes the one set before, and the real path is reported again.
    platform::SetProgramPath("");
    EXPECT_EQ(platform::ProgramPath(), expected);
}

}  // namespace
