// main() of the Qt test programs. Without a display (DISPLAY or WAYLAND_DISPLAY), the offscreen
// platform is chosen with one 1024x768 screen at 96 dpi, so tests see the same screen everywhere
// and test discovery at build time never aborts for lack of a display.
// KESH_TEST_SCREEN=WxH picks another screen size (tests of the display check run with it).
// The windows get the program's own UI font, so that tests see the texts as the player draws them.
// Without XDG_RUNTIME_DIR (a CI job, a shell without a login session) the program gets a private
// runtime folder of its own, so that Qt does not warn about it again and again.
// Qt's notices about the machine (no sound server, the offscreen platform's size hints) are
// dropped (platform/qt/QtNotices.h), so that a test's output holds what the test says.

#include "platform/qt/QtNotices.h"
#include "platform/qt/UiFont.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

bool hasDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

// Writes the offscreen platform's screen description and returns its path.
std::string writeScreenConfig(int width, int height) {
    std::string path = std::string(P_tmpdir) + "/kesh-screen-" + std::to_string(getpid()) + ".json";
    if (FILE* f = std::fopen(path.c_str(), "w")) {
        std::fprintf(f,
                     "{ \"screens\": [ { \"name\": \"kesh\", \"x\": 0, \"y\": 0, \"width\": %d, "
                     "\"height\": %d, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1 } ] }\n",
                     width, height);
        std::fclose(f);
    }
    return path;
}

// Makes a private runtime folder (mode 0700, as Qt wants it) and names it in XDG_RUNTIME_DIR;
// its path, or "" when one was set already or none could be made.
std::string makeRuntimeFolder() {
    const char* set = std::getenv("XDG_RUNTIME_DIR");
    if (set && *set)
        return "";
    std::string folder = std::string(P_tmpdir) + "/kesh-runtime-XXXXXX";
    if (!mkdtemp(folder.data()))
        return "";
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    return folder;
}

}  // namespace

int main(int argc, char** argv) {
    std::string config;
    if (!std::getenv("QT_QPA_PLATFORM") && !hasDisplay()) {
        int width = 1024, height = 768;
        if (const char* s = std::getenv("KESH_TEST_SCREEN"))
            std::sscanf(s, "%dx%d", &width, &height);
        config = writeScreenConfig(width, height);
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
    }
    const std::string runtime = makeRuntimeFolder();
    platform::QuietenQtNotices();
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    platform::UseUiFont();
    int rc = RUN_ALL_TESTS();
    if (!config.empty())
        std::remove(config.c_str());
    if (!runtime.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(runtime, ignored);
    }
    return rc;
}
