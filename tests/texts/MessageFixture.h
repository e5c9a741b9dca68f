#pragma once
// Message files made by the course kit in a temporary drive: the program lives in C:\PROG, so
// relative message paths ("MSG\FR\COMMON") open below it. Boxes of the system and trace lines are
// recorded instead of shown.

#include "core/Globals.h"
#include "platform/Path.h"
#include "tests/support/TempDir.h"
#include "texts/SystemBox.h"
#include "texts/TextTrace.h"
#include "tools/msgkit/MessageKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

struct RecordedBox {
    std::string body, caption;
    SystemBoxIcon icon;
};

inline std::vector<RecordedBox>& RecordedBoxes() {
    static std::vector<RecordedBox> boxes;
    return boxes;
}

inline std::vector<std::string>& RecordedTraces() {
    static std::vector<std::string> lines;
    return lines;
}

class MessageFiles : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetDriveRoot(dir.path().string());
        platform::SetProgramPath("C:\\PROG\\KESH.EXE");
        OptionFlags = 0;
        RecordedBoxes().clear();
        RecordedTraces().clear();
        previousBox = SetSystemBoxHandler([](const char* body, const char* caption, SystemBoxIcon icon) {
            RecordedBoxes().push_back({body, caption, icon});
        });
        previousTrace = SetTextTraceSink([](const char* line) { RecordedTraces().push_back(line); });
    }
    void TearDown() override {
        SetSystemBoxHandler(previousBox);
        SetTextTraceSink(previousTrace);
        OptionFlags = 0;
        platform::SetProgramPath("");
        platform::SetDriveRoot("/");
    }

    // Linux path of a path below the program's folder ("MSG\FR\COMMON.MSG").
    std::string Native(std::string relative) const {
        std::replace(relative.begin(), relative.end(), '\\', '/');
        return (dir / ("PROG/" + relative)).string();
    }

    // Writes a message file below the program's folder from a kit source.
    void Write(const std::string& relative, const std::string& source) const {
        msgkit::MessageSource parsed;
        std::string error;
        ASSERT_TRUE(msgkit::ParseMessageSource(source, parsed, error)) << error;
        testsupport::writeFile(Native(relative), msgkit::BuildMessageFile(parsed));
    }
    void WriteBytes(const std::string& relative, const std::string& bytes) const {
        testsupport::writeFile(Native(relative), bytes);
    }

    testsupport::TempDir dir;
    SystemBoxHandler previousBox = nullptr;
    TextTraceSink previousTrace = nullptr;
};
