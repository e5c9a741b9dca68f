/*
 * Follows "Key=value" lines into the sixteen texts of a Config: one line through ParseConfigLine,
 * a whole file through ReadSettingsFile, and the program's own INI through LoadIniList, which
 * fills the global Settings. The tests on a local Config stand alone. Those on LoadIniList change
 * process-wide state (Settings, the program path, the error reporter), so their fixture saves and
 * restores it, and the final test on the globals' starting state relies on that. Error reports are
 * caught by a plain function that writes to a file-level record.
 */
#include "core/Config.h"
#include "core/Globals.h"
#include "core/SystemErrorHook.h"

#include "platform/Path.h"
#include "tests/core/TestPaths.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::TempDir;

TEST(Config, StartsWithSixteenEmptyValues) {
    Config config;
    EXPECT_EQ(config.values->count, 16u);
    // EXPECT_STREQ tells a null pointer from "", so this also proves that an unset key reads as a
    // real, empty text.
    for (int32_t k = 0; k < kConfigKeyCount; ++k)
        EXPECT_STREQ(config.Get(k), "");
    // The key text includes its equals sign, so a line matches only when the sign follows the name
    // at once.
    EXPECT_STREQ(ConfigKeyText[ckLanguage], "Language=");
    EXPECT_STREQ(ConfigKeyText[ckRandom], "Random=");
}

TEST(Config, ParseConfigLineMatchesKeysWithoutRegardToCase) {
    struct Case {
        const char* line;
        int32_t key;  // -1: the line sets nothing
        const char* value;
    } cases[] = {
        {"language=FR", ckLanguage, "FR"},
        {"LANGUAGE=GB", ckLanguage, "GB"},
        {" Language=FR", -1, nullptr},
        {"Language =FR", -1, nullptr},
        {"Language= FR", ckLanguage, " FR"},
        {"Flag=", ckFlag, ""},
        {"Directory=COURS ; old", ckDirectory, "COURS ; old"},
        {"IPserv=127.0.0.1", ckIPserv, "127.0.0.1"},
        {"ipport=5000 ", ckIPport, "5000 "},
        {"Resolution=800x600", ckResolution, "800x600"},
        {"Random=1-5;7-9", ckRandom, "1-5;7-9"},
        {"[Settings]", -1, nullptr},
        {"; Language=FR", -1, nullptr},
        {"Languag=FR", -1, nullptr},
        {"", -1, nullptr},
    };
    // Each case gets a fresh Config, so a value left by one line cannot hide a failure in the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Config config;
        // The result says whether a key matched, not whether a value was given: "Flag=" returns
        // true and stores an empty text.
        EXPECT_EQ(ParseConfigLine(config, c.line), c.key >= 0);
        // With key -1 no k compares equal, so a rejected line must leave all the values empty.
        for (int32_t k = 0; k < kConfigKeyCount; ++k)
            EXPECT_STREQ(config.Get(k), k == c.key ? c.value : "");
    }
}

TEST(Config, SetStoresFormattedTextsCutTo127) {
    Config config;
    // The value goes in as an argument of "%s", so its own percent signs are stored as they are
    // and not expanded.
    EXPECT_TRUE(config.Set(ckLanguage, "%s", "%d%s"));
    EXPECT_STREQ(config.Get(ckLanguage), "%d%s");
    EXPECT_TRUE(config.Set(ckResolution, "%dx%d", 1024, 768));
    EXPECT_STREQ(config.Get(ckResolution), "1024x768");
    EXPECT_TRUE(config.Set(ckFlag, "%s", std::string(300, 'f').c_str()));
    EXPECT_EQ(std::string(config.Get(ckFlag)), std::string(127, 'f'));
    // -1 and 16 lie just outside the valid range 0 to 15. Set refuses both, and the count below
    // shows that it does not grow the list to fit.
    EXPECT_FALSE(config.Set(-1, "%s", "x"));
    EXPECT_FALSE(config.Set(16, "%s", "x"));
    EXPECT_EQ(config.values->count, 16u);
}

// A bad index never hands a null text to its reader.
TEST(Config, GetOfABadIndexIsTheEmptyText) {
    Config config;
    EXPECT_STREQ(config.Get(16), "");
    EXPECT_STREQ(config.Get(-3), "");
    // A Product that nothing has filled has no title text, and FirstText turns that into "" as
    // well.
    Product product;
    EXPECT_STREQ(FirstText(product.Title), "");
}

TEST(Config, SettingsFileLastLineWinsAndAbsentKeysKeepTheirValue) {
    TempDir tmp;
    // The name is written in capitals and read in small letters, so the lookup must ignore case.
    // The last line has no line end and must still count.
    tmp.write("INI.001",
              "[Player]\r\n"
              "Unit=1\r\n"
              "Language=FR\r\n"
              "; comment\r\n"
              "\r\n"
              "Gaz= Air \r\n"
              "bogus line\r\n"
              "Flag=-D\r\n"
              "Unit=2\r\n"
              "Random=1-5");
    Config config;
    // Set before the read: only keys named in the file are overwritten, so ckSymbol must come
    // through unchanged.
    config.Set(ckSymbol, "%s", "kept");
    ASSERT_EQ(ReadSettingsFile(config, WinPath(tmp, "ini.001").c_str()), 0);
    EXPECT_STREQ(config.Get(ckUnit), "2");
    EXPECT_STREQ(config.Get(ckLanguage), "FR");
    // Only the line end is removed; blanks on both sides belong to the value.
    EXPECT_STREQ(config.Get(ckGaz), " Air ");
    EXPECT_STREQ(config.Get(ckFlag), "-D");
    EXPECT_STREQ(config.Get(ckRandom), "1-5");
    EXPECT_STREQ(config.Get(ckSymbol), "kept");
    EXPECT_STREQ(config.Get(ckStart), "");
    EXPECT_EQ(ReadSettingsFile(config, WinPath(tmp, "missing").c_str()), -1);
}

// The last dot of the whole path decides, folders included: "C:\APP.V2\PLAYER" is cut after
// "C:\APP". A path with no dot leaves nothing before ".INI".
TEST(Config, IniPathIsTheProgramPathCutBeforeItsLastDot) {
    struct Case {
        const char* program;
        const char* ini;
    } cases[] = {
        {"C:\\APP.V2\\PLAYER.EXE", "C:\\APP.V2\\PLAYER.INI"},
        {"C:\\APP.V2\\PLAYER", "C:\\APP.INI"},
        {"C:\\APP\\PLAYER.V1.EXE", "C:\\APP\\PLAYER.V1.INI"},
        {"PLAYER", ".INI"},
        {"", ".INI"},
        {nullptr, ".INI"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IniPathOf(c.program), c.ini) << (c.program ? c.program : "(null)");
}

// What the last report said and how many there were; the count separates no report at all from one
// with code 0.
struct Reported {
    std::string text;
    int32_t code = 0;
    int calls = 0;
};
Reported reported;

void Record(const char* text, int32_t code) {
    reported.text = text;
    reported.code = code;
    ++reported.calls;
}

// LoadIniList reads the program's INI file into Settings; the fixture puts Settings and the
// program path back as they were.
class LoadIniListTest : public testing::Test {
protected:
    // The values are copied into strings in key order, so the index in saved_ is the key and a
    // later load cannot change them.
    void SetUp() override {
        for (int32_t k = 0; k < kConfigKeyCount; ++k)
            saved_.emplace_back(Settings.Get(k));
        reported = Reported{};
        SetSystemErrorReporter(&Record);
    }
    // Runs after a failed assertion too, so one broken test does not spoil the next. A null
    // reporter brings back the output to stderr.
    void TearDown() override {
        for (int32_t k = 0; k < kConfigKeyCount; ++k)
            Settings.Store(k, saved_[size_t(k)].c_str());
        SetSystemErrorReporter(nullptr);
        platform::SetProgramPath("");
    }
    std::vector<std::string> saved_;
    TempDir tmp_;
};

TEST_F(LoadIniListTest, ReadsTheIniBesideTheProgram) {
    tmp_.write("app.v2/player.ini", "Language=GB\r\nIPserv=127.0.0.1\r\nUnit=1\r\nUnit=2");
    // The last dot here is the one of ".EXE", so the folder name with its own dot stays whole.
    platform::SetProgramPath(WinPath(tmp_, "APP.V2\\PLAYER.EXE"));
    EXPECT_EQ(LoadIniList(), 0);
    EXPECT_EQ(reported.calls, 0);
    EXPECT_STREQ(Settings.Get(ckLanguage), "GB");
    EXPECT_STREQ(Settings.Get(ckIPserv), "127.0.0.1");
    EXPECT_STREQ(Settings.Get(ckUnit), "2");
}

TEST_F(LoadIniListTest, MissingIniIsReportedAsFileNotFound) {
    platform::SetProgramPath(WinPath(tmp_, "PLAYER.EXE"));
    EXPECT_EQ(LoadIniList(), -1);
    EXPECT_EQ(reported.calls, 1);
    // The report names the INI path that was tried, not the program path; 2 is the Windows code
    // for a file not found.
    EXPECT_EQ(reported.text, WinPath(tmp_, "PLAYER.INI"));
    EXPECT_EQ(reported.code, 2);
}

// Each report is one line: the given text, a colon and the system's message for the code. The
// second text has colons of its own, which pass through unchanged.
TEST(SystemErrorHook, WithoutAReporterTheMessageGoesToStderr) {
    SetSystemErrorReporter(nullptr);
    testing::internal::CaptureStderr();
    ReportSystemError("C:\\X.INI", 2);
    ReportSystemError("PRODUCT.DAT: bad version 1100:200", 13);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "C:\\X.INI: The file cannot be found.\nPRODUCT.DAT: bad version 1100:200: The data is invalid.\n");
}

TEST(Globals, ProgramWideStateStartsEmpty) {
    EXPECT_EQ(Settings.values->count, 16u);
    EXPECT_EQ(OptionFlags, 0u);
    EXPECT_EQ(OnCdRom, 0);
    EXPECT_EQ(CurrentProduct, nullptr);
}

}  // namespace
