#include "core/PathNames.h"

#include "core/Config.h"
#include "core/Globals.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kLong(300, 'A');

// Names that try to leave their folder or to be taken for an address.
const char* const kHostile[] = {
    "..",          "..\\OUTSIDE",        "../OUTSIDE",     "A\\..\\..\\B", "A/../B",       "\\..\\X",
    "\\ROOT",      "/etc/passwd",        "C:\\WINDOWS",    "C:X",          "?:\\COURSE",   "http:\\\\host\\x",
    "http://h/x",  "..\\http:\\host:80", "concat:A|B",     "pipe:0",       "file:X",       "A\\..",
};

TEST(PathNames, HostileNamesNeverStayInside) {
    for (const char* name : kHostile) {
        EXPECT_FALSE(StaysInside(name)) << name;
        EXPECT_FALSE(IsPlainCode(name)) << name;
        for (int32_t key : {ckLanguage, ckDirectory, ckUnit})
            EXPECT_FALSE(IsPlainSetting(key, name)) << ConfigKeyText[key] << name;
    }
    for (const char* name : {"", "CLIP", "GB\\CLIP", "MASK/H", "A..B", "...", ".\\X", "A\\.\\B", "..X\\Y"})
        EXPECT_TRUE(StaysInside(name)) << name;
    EXPECT_TRUE(StaysInside(nullptr));
}

TEST(PathNames, EachSettingThatNamesAFolderHasItsRule) {
    struct Case {
        int32_t key;
        const char* value;
        bool plain;
    } cases[] = {
        {ckLanguage, "GB", true},       {ckLanguage, "pt_BR", true},  {ckLanguage, "", false},
        {ckLanguage, "GB\\SUB", false}, {ckLanguage, "G B", false},   {ckLanguage, "ABCDEFGHIJKLMNOPQRSTU", false},
        {ckDirectory, "", true},        {ckDirectory, "SUB", true},   {ckDirectory, "SUB\\", true},
        {ckDirectory, "..", false},     {ckDirectory, ".", false},    {ckDirectory, "SUB\\.", false},
        {ckDirectory, "SUB.", true},    {ckUnit, "", true},           {ckUnit, "METRIC", true},
        {ckUnit, "SI\\BAR", true},      {ckUnit, "..\\..", false},    {ckGaz, "..\\ANYTHING", true},
        {ckRootDir, "C:\\COURSE", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPlainSetting(c.key, c.value), c.plain) << ConfigKeyText[c.key] << c.value;

    Settings.Store(ckLanguage, "..\\..\\X");
    Settings.Store(ckDirectory, "SUB");
    EXPECT_FALSE(IsPlainSetting(ckLanguage));
    EXPECT_TRUE(IsPlainSetting(ckDirectory));
    Settings.Store(ckLanguage, "");
    Settings.Store(ckDirectory, "");
}

TEST(PathNames, APathInAFolderKeepsItsExtensionOrIsRefused) {
    std::string path;
    EXPECT_TRUE(PathInFolder(path, "SND", "RIGHT", ".WAV", 127));
    EXPECT_EQ(path, "SND\\RIGHT.WAV");
    // "SND\" and ".WAV" leave 119 characters of a 127-character path to the name.
    EXPECT_TRUE(PathInFolder(path, "SND", kLong.substr(0, 119).c_str(), ".WAV", 127));
    EXPECT_FALSE(PathInFolder(path, "SND", kLong.substr(0, 120).c_str(), ".WAV", 127));
    EXPECT_EQ(path, "SND\\" + kLong.substr(0, 120) + ".WAV");  // whole, for a report
    EXPECT_TRUE(PathInFolder(path, "AVI", kLong.substr(0, 251).c_str(), ".AVI"));
    EXPECT_FALSE(PathInFolder(path, "AVI", kLong.substr(0, 252).c_str(), ".AVI"));
    for (const char* name : kHostile) {
        EXPECT_FALSE(PathInFolder(path, "AVI", name, ".AVI")) << name;
        EXPECT_EQ(path, std::string("AVI\\") + name + ".AVI");
    }
}

}  // namespace
