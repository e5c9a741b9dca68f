// The test programs' message handler (installed by their main): the machine's notices about a
// missing sound server and what the offscreen platform cannot do are dropped, every other
// message still reaches the standard error stream.

#include "tests/support/TempDir.h"

#include <QtGlobal>
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// What the messages logged by the function write on the standard error stream.
template <typename Log>
std::string StandardErrorOf(Log log) {
    testsupport::TempDir folder;
    const std::string path = (folder / "stderr").string();
    std::fflush(stderr);
    const int saved = dup(2);
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, 2);
    close(file);
    log();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    return testsupport::readFile(path);
}

TEST(QtNotices, TheMachinesNoticesAreDroppedRealWarningsKept) {
    const std::string written = StandardErrorOf([] {
        qWarning("PulseAudioService: pa_context_connect() failed");
        qWarning("This plugin does not support propagateSizeHints()");
        qWarning("This plugin does not support raise()");
        qWarning("This plugin does not support grabbing the keyboard");
        qWarning("The picture %s is missing", "BMP\\PUMP.BMP");
        qWarning("PulseAudioService: pa_context_connect() failed twice");
    });
    EXPECT_EQ(written.find("pa_context_connect() failed\n"), std::string::npos) << written;
    EXPECT_EQ(written.find("This plugin does not support"), std::string::npos) << written;
    EXPECT_NE(written.find("The picture BMP\\PUMP.BMP is missing"), std::string::npos) << written;
    EXPECT_NE(written.find("pa_context_connect() failed twice"), std::string::npos) << written;
}

}  // namespace
