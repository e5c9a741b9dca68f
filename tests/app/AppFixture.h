#pragma once
// A temporary drive for the program: it lives in C:\PROG (the drive root is a temporary folder),
// every setting starts empty, no option is set, and the system's boxes are recorded instead of
// shown.

#include "core/Config.h"
#include "core/Globals.h"
#include "core/SystemErrorHook.h"
#include "platform/Path.h"
#include "tests/support/TempDir.h"
#include "texts/SystemBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

struct SystemBoxSeen {
    std::string body, caption;
};

inline std::vector<SystemBoxSeen>& SystemBoxesSeen() {
    static std::vector<SystemBoxSeen> boxes;
    return boxes;
}

class ProgramDrive : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetDriveRoot(drive.path().string());
        platform::SetProgramPath("C:\\PROG\\KESH.EXE");
        for (int32_t k = 0; k < kConfigKeyCount; ++k)
            Settings.Store(k, "");
        OptionFlags = 0;
        OnCdRom = 0;
        SystemBoxesSeen().clear();
        previousBox = SetSystemBoxHandler([](const char* body, const char* caption, SystemBoxIcon) {
            SystemBoxesSeen().push_back({body, caption});
        });
        // The core library's file errors reach the same box, as the program arranges at start.
        previousReporter = GetSystemErrorReporter();
        SetSystemErrorReporter([](const char* text, int32_t code) { ShowSystemError(text, code); });
    }
    void TearDown() override {
        SetSystemBoxHandler(previousBox);
        SetSystemErrorReporter(previousReporter);
        OptionFlags = 0;
        OnCdRom = 0;
        platform::SetProgramPath("");
        platform::SetDriveRoot("/");
    }

    // Linux path of a Windows path on the drive ("PROG\PRODUCT.DAT" or "C:\PROG\...").
    std::string Native(std::string windows) const {
        if (windows.size() > 1 && windows[1] == ':')
            windows = windows.substr(3);
        std::replace(windows.begin(), windows.end(), '\\', '/');
        return (drive / windows).string();
    }
    void Write(const std::string& windows, const std::string& bytes) const {
        testsupport::writeFile(Native(windows), bytes);
    }

    testsupport::TempDir drive;
    SystemBoxHandler previousBox = nullptr;
    SystemErrorReporter previousReporter = nullptr;
};
