#include "UsersFixture.h"

#include "platform/SystemError.h"
#include "users/UserOpt.h"

#include <cerrno>

namespace {

class UserOptTest : public UsersFiles {
protected:
    void SetUp() override {
        // Must come first: it also writes a GB COMMON.MSG and loads it, and both are replaced
        // below.
        UsersFiles::SetUp();
        // The language in use is FR although the texts are loaded from GB, so the tests can tell
        // the listed language from the one that supplies the captions.
        Settings.Store(ckLanguage, "FR");
        // Language files of two languages (GB's with the dialog's texts), and a folder without
        // one; the program's own INI file; the fluid list of the course.
        Write("MSG\\FR\\COMMON.MSG", "text Francais (FR)\n");
        Write("MSG\\GB\\COMMON.MSG", TextsOfTheDialog());
        std::filesystem::create_directories(Native("MSG\\XX"));
        // The assignment destroys the TMessages made by the base fixture, so LangMessages must be
        // pointed at the new one straight after.
        language = std::make_unique<TMessages>("MSG\\GB\\COMMON", ProgramTextKey);
        LangMessages = language.get();
        testsupport::writeFile(OnDrive("COURSE\\FLUID.DAT"), "; comment\r\n\r\nR22\r\nR134a\r\n");
        // This Gaz is what a showing finds when there is neither a user nor a group file.
        testsupport::writeFile(OnDrive("PROG\\KESH.INI"), "Language=FR\r\nGaz=R134a\r\n");
        RecordedBoxes().clear();
    }
    void TearDown() override {
        // The global pointer is cleared before its dialog goes, and the dialog goes before the
        // base fixture takes down the texts and tables.
        UserOption = nullptr;
        dialog.reset();
        UsersFiles::TearDown();
    }

    // Text 0 names the language; the dialog's own texts follow at their numbers.
    static std::string TextsOfTheDialog() {
        std::map<int, std::string> texts = {{0, "English (GB)"}, {18, "&Sprache"}, {19, "&Optionen"},
                                            {36, "Gut"},         {37, "Abbruch"},  {47, "Fluid"},
                                            {48, "Einheiten"},   {49, "Metrisch (SI)"},
                                            {50, "Zoll (US)"},   {51, "Symbole"}};
        std::string source;
        // Numbers without a text still get a "text" line, since a text's number is its position:
        // leaving out 1 to 17 would turn text 18 into text 1. The count test keeps operator[] from
        // adding empty entries to the map.
        for (int i = 0; i < 52; ++i) source += "text " + (texts.count(i) ? texts[i] : std::string()) + "\n";
        return source;
    }

    // The constructor already fills the language and unit lists, so OptionFlags and the stored
    // language must be set before this call. A second call replaces the dialog and moves
    // UserOption to the new one.
    TUserOption& Make() {
        dialog = std::make_unique<TUserOption>();
        UserOption = dialog.get();
        // These two numbers make up the name of the user's file: user 3 as three digits and group
        // 2 as the extension give INI003.002.
        dialog->editedGroup = 2;
        dialog->editedUser = 3;
        return *dialog;
    }
    // Shows the dialog and presses OK (or Cancel); before runs inside the showing.
    int ShowAndPress(int code, std::function<void()> before = {}) {
        ModalAnswerer answerer([&](QDialog&, int) {
            // By now the showing has loaded the settings and made its own selections, so what
            // before selects is what OK stores.
            if (before) before();
            ModalAnswerer::Press(*dialog, code);
        });
        return dialog->ShowModal();
    }
    static std::vector<std::string> Items(QComboBox* box) {
        std::vector<std::string> items;
        for (int i = 0; i < box->count(); ++i) items.push_back(platform::FromQString(box->itemText(i)));
        return items;
    }
    std::string UserIni() const { return testsupport::readFile(OnDrive("COURSE\\KESH\\GB\\INI003.002")); }

    std::unique_ptr<TUserOption> dialog;
};

using Strings = std::vector<std::string>;

TEST_F(UserOptTest, LanguagesListTheOneInUseOrWithDiagnosticsAll) {
    Make();
    // The text "Francais (FR)" is split: the name goes to the box and the code to languageCodes at
    // the same index.
    EXPECT_EQ(Items(dialog->ComboBox1), Strings{"Francais"});
    EXPECT_EQ(dialog->languageCodes, Strings{"FR"});
    OptionFlags = ofDiagnostic;
    Make();
    // The folder XX has no COMMON.MSG and so is missing from both lists.
    EXPECT_EQ(Items(dialog->ComboBox1), (Strings{"Francais", "English"}));
    EXPECT_EQ(dialog->languageCodes, (Strings{"FR", "GB"}));
    // Units from texts 49 and 50; the symbol box is off and empty.
    EXPECT_EQ(Items(dialog->ComboBox3), (Strings{"Metrisch", "Zoll"}));
    EXPECT_EQ(dialog->unitCodes, (Strings{"SI", "US"}));
    EXPECT_FALSE(dialog->ComboBox4->isEnabled());
    EXPECT_FALSE(dialog->Label4->isEnabled());
    EXPECT_EQ(dialog->ComboBox4->count(), 0);
}

TEST_F(UserOptTest, NamesAndCodesOfNameCodeTexts) {
    struct Case {
        const char* text;
        const char* name;
        const char* code;
    } cases[] = {
        {"Deutsch (DE)", "Deutsch", "DE"},
        {"Kein Code", "", ""},                   // no parentheses: both empty
        {"Offen (AB", "Offen", ""},
        {"A (B) (C)", "A", "B"},
        {"Lang (ABCDEFGHIJKLMNOPQRSTUVWXYZ)", "Lang", "ABCDEFGHIJKLMNOPQRST"},  // at most 20 kept
        {"(X)", "", "X"},
    };
    // The name ends before the first opening parenthesis, without the space in front of it, and
    // the code runs to the next closing one: "A (B) (C)" gives "A" and "B". An unclosed
    // parenthesis still yields the name but no code. A to T are the 20 letters kept of the long
    // code.
    for (const Case& c : cases) {
        EXPECT_EQ(NameBeforeParens(c.text), c.name) << c.text;
        EXPECT_EQ(CodeInParens(c.text), c.code) << c.text;
    }
}

TEST_F(UserOptTest, ShowingReadsFluidsSettingsAndSelectsTheCurrentValues) {
    // "fr" and "r134A" differ in case from the listed "FR" and "R134a", yet both must be found.
    testsupport::writeFile(OnDrive("COURSE\\KESH\\GB\\INI003.002"), "Language=fr\r\nGaz=r134A\r\nUnit=US\r\n");
    Make();
    QString caption, label1, label2, ok, focused;
    ShowAndPress(mrCancel, [&] {
        caption = dialog->windowTitle();
        label1 = dialog->Label1->text();
        label2 = dialog->Label2->text();
        ok = dialog->BitBtn1->text();
        focused = dialog->focusWidget() ? dialog->focusWidget()->objectName() : "";
    });
    // The text is "&Optionen"; the shortcut mark is dropped for the title, as it is for the label
    // "&Sprache".
    EXPECT_EQ(caption, "Optionen");
    EXPECT_EQ(label1, "Sprache");
    EXPECT_EQ(label2, "Fluid");
    EXPECT_EQ(ok, "Gut");
    EXPECT_EQ(focused, "BitBtn2");
    EXPECT_EQ(Items(dialog->ComboBox2), (Strings{"R22", "R134a"}));
    EXPECT_EQ(dialog->ComboBox1->currentIndex(), 0);
    EXPECT_EQ(dialog->ComboBox2->currentIndex(), 1) << "compared without regard to case";
    EXPECT_EQ(dialog->ComboBox3->currentIndex(), 1);
    EXPECT_STREQ(Settings.Get(ckGaz), "r134A") << "cancelled: the file's values stay in force";
    EXPECT_TRUE(RecordedBoxes().empty());
    EXPECT_EQ(UserIni(), "Language=fr\r\nGaz=r134A\r\nUnit=US\r\n") << "Cancel writes nothing";
}

TEST_F(UserOptTest, SettingsComeFromTheUserFileElseTheGroupFileElseTheProgramIni) {
    struct Case {
        const char* what;
        bool user, group, program;
        const char* gaz;
        const char* box;  // system box body ("" none)
    } cases[] = {
        {"user file", true, true, true, "USER", ""},
        {"group file", false, true, true, "GROUP", ""},
        {"program INI", false, false, true, "R134a", ""},
        {"none", false, false, false, "before", "C:\\PROG\\KESH.INI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Writes or removes each file in every round, so no file of an earlier case can answer for
        // a later one.
        auto place = [&](const char* path, bool present, const char* text) {
            if (present) testsupport::writeFile(OnDrive(path), text);
            else std::filesystem::remove(OnDrive(path));
        };
        // The user's file carries user and group number, the group's file only the group number as
        // its extension.
        place("COURSE\\KESH\\GB\\INI003.002", c.user, "Gaz=USER\r\n");
        place("COURSE\\KESH\\GB\\INI.002", c.group, "Gaz=GROUP\r\n");
        place("PROG\\KESH.INI", c.program, "Gaz=R134a\r\n");
        // None of the files holds "before", so finding it afterwards shows that nothing was
        // loaded.
        Settings.Store(ckGaz, "before");
        RecordedBoxes().clear();
        Make();
        ShowAndPress(mrCancel);
        EXPECT_STREQ(Settings.Get(ckGaz), c.gaz);
        // An ASSERT, because the lines below index the first box.
        ASSERT_EQ(RecordedBoxes().size(), c.box[0] ? 1u : 0u);
        if (c.box[0]) {
            // Only the program INI is named: missing user and group files are passed over
            // silently.
            EXPECT_EQ(RecordedBoxes()[0].body, c.box);
            EXPECT_EQ(RecordedBoxes()[0].caption, platform::SystemErrorText(ENOENT)) << "the error of the failed open";
        }
    }
}

TEST_F(UserOptTest, MissingFluidListShowsItsPathAndKeepsTheItems) {
    Make();
    // This first showing fills the fluid box; the second one, without the file, must leave those
    // items alone.
    ShowAndPress(mrCancel);
    std::filesystem::remove(OnDrive("COURSE\\FLUID.DAT"));
    ShowAndPress(mrCancel);
    ASSERT_EQ(RecordedBoxes().size(), 1u);
    EXPECT_EQ(RecordedBoxes()[0].body, "C:\\COURSE\\FLUID.DAT");
    EXPECT_EQ(Items(dialog->ComboBox2), (Strings{"R22", "R134a"}));
}

TEST_F(UserOptTest, OkWritesAllSixteenSettingsAndRewritesTheFile) {
    // Level is a known setting and survives the rewrite; Old is not one and disappears. The file
    // has no Unit, so that value comes from the selection made below.
    testsupport::writeFile(OnDrive("COURSE\\KESH\\GB\\INI003.002"), "Gaz=R22\r\nLevel=4\r\nOld=line\r\n");
    Make();
    EXPECT_EQ(ShowAndPress(mrOk, [&] { dialog->ComboBox3->setCurrentIndex(0); }), mrOk);
    EXPECT_STREQ(Settings.Get(ckLanguage), "FR");
    EXPECT_STREQ(Settings.Get(ckUnit), "SI");
    // The settings are written in a fixed order, and an empty one still gets its line.
    const std::string expected =
        "Language=FR\r\nGaz=R22\r\nUnit=SI\r\nCheckID=\r\nEvaluate=\r\nStart=\r\nLevel=4\r\nIPserv=\r\n"
        "IPport=\r\nRootDir=\r\nDirectory=\r\nEditor=\r\nFlag=\r\nSymbol=\r\nResolution=\r\nRandom=\r\n";
    EXPECT_EQ(UserIni(), expected);

    // A second OK: the file is rewritten, not appended to.
    EXPECT_EQ(ShowAndPress(mrOk, [&] { dialog->ComboBox2->setCurrentIndex(1); }), mrOk);
    std::string second = expected;
    // The 7 is the length of "Gaz=R22". All else stays the same because the second showing reads
    // back what the first OK wrote, Level=4 included.
    second.replace(second.find("Gaz=R22"), 7, "Gaz=R134a");
    EXPECT_EQ(UserIni(), second);
}

TEST_F(UserOptTest, AGazOutsideTheFluidListIsKeptOnOk) {
    testsupport::writeFile(OnDrive("COURSE\\KESH\\GB\\INI003.002"), "Gaz=HELIUM\r\n");
    Make();
    ShowAndPress(mrOk);
    // HELIUM matches no line, so nothing is selected, and OK must then leave the loaded value
    // instead of storing an empty one.
    EXPECT_EQ(dialog->ComboBox2->currentIndex(), -1);
    EXPECT_STREQ(Settings.Get(ckGaz), "HELIUM");
    EXPECT_NE(UserIni().find("Gaz=HELIUM\r\n"), std::string::npos);
}

TEST_F(UserOptTest, FromACdRomOrAnUnwritableFolderOnlyTheSettingsChange) {
    OnCdRom = 1;
    Make();
    // The program INI gives R134a, so R22 in Settings can only come from this selection.
    ShowAndPress(mrOk, [&] { dialog->ComboBox2->setCurrentIndex(0); });
    EXPECT_STREQ(Settings.Get(ckGaz), "R22");
    EXPECT_FALSE(std::filesystem::exists(OnDrive("COURSE\\KESH\\GB\\INI003.002")));
    EXPECT_TRUE(RecordedBoxes().empty());

    // The folder is a file: the settings file cannot be made.
    OnCdRom = 0;
    // A path that leads through a plain file cannot be opened, which makes writing fail without
    // changing any access rights.
    tables.folder = "\\COURSE\\FLUID.DAT";
    Make();
    ShowAndPress(mrOk, [&] { dialog->ComboBox2->setCurrentIndex(1); });
    EXPECT_STREQ(Settings.Get(ckGaz), "R134a");
    ASSERT_FALSE(RecordedBoxes().empty());
    // The last box is the one checked, so boxes from earlier steps of the showing would not
    // matter.
    EXPECT_EQ(RecordedBoxes().back().body, "\\COURSE\\FLUID.DAT\\INI003.002");
}

TEST_F(UserOptTest, AChosenLineIsStoredLiterally) {
    // Used as a printf format, %s and %n would reach for arguments that are not there, so the line
    // has to travel as data both into Settings and into the file.
    testsupport::writeFile(OnDrive("COURSE\\FLUID.DAT"), "R%s%n 50%\r\n");
    Make();
    ShowAndPress(mrOk, [&] { dialog->ComboBox2->setCurrentIndex(0); });
    EXPECT_STREQ(Settings.Get(ckGaz), "R%s%n 50%");
    EXPECT_NE(UserIni().find("Gaz=R%s%n 50%\r\n"), std::string::npos);
}

TEST_F(UserOptTest, OnlyAPlainLanguageCodeIsStoredAndWritten) {
    // Language files whose names give codes that would not name a folder of MSG.
    const char* const hostile[] = {"Fremd (..\\\\X)", "Fremd (../X)", "Fremd (C:)", "Fremd (\\\\X)",
                                   "Fremd (A B)",     "Fremd ()",     "Fremd"};
    for (size_t i = 0; i < std::size(hostile); ++i)
        Write("MSG\\E" + std::to_string(i) + "\\COMMON.MSG", std::string("text ") + hostile[i] + "\n");
    Write("MSG\\PL\\COMMON.MSG", "text Polski (PL)\n");
    OptionFlags = ofDiagnostic;  // every language is listed
    Make();
    ASSERT_EQ(dialog->languageCodes.size(), std::size(hostile) + 3);
    for (size_t i = 0; i < std::size(hostile); ++i) {
        Settings.Store(ckLanguage, "FR");
        ShowAndPress(mrOk, [&] { dialog->ComboBox1->setCurrentIndex(int(i)); });
        EXPECT_STREQ(Settings.Get(ckLanguage), "FR") << hostile[i];
        EXPECT_EQ(UserIni().rfind("Language=FR\r\n", 0), 0u) << hostile[i];
    }
    ShowAndPress(mrOk, [&] { dialog->ComboBox1->setCurrentIndex(int(std::size(hostile)) + 2); });
    EXPECT_STREQ(Settings.Get(ckLanguage), "PL");
    EXPECT_EQ(UserIni().rfind("Language=PL\r\n", 0), 0u);
}

}  // namespace
