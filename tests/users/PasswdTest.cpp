#include "UsersFixture.h"

namespace {

class PasswdTest : public UsersFiles {
protected:
    // A dialog made anew, after PWD.DAT and PASSWD.MSG are as the test wants them.
    std::unique_ptr<TPasswd> Fresh() { return std::make_unique<TPasswd>(); }

    // Shows the dialog, types keys (null: presses Cancel) and returns the result.
    static int Enter(TPasswd& dialog, const char* keys, QString* shownEntry = nullptr) {
        // The answerer has to exist before ShowModal is called, because ShowModal returns only
        // once the dialog is closed and the callback is what closes it.
        ModalAnswerer answerer([&](QDialog&, int) {
            if (!keys) return ModalAnswerer::Press(dialog, mrCancel);
            Type(dialog.Edit, keys);
            // Copied before Return is pressed, while the dialog is still open with the entry as
            // typed.
            if (shownEntry) *shownEntry = dialog.Edit->text();
            QTest::keyClick(dialog.Edit, Qt::Key_Return);
        });
        return dialog.ShowModal();
    }
};

TEST_F(PasswdTest, CaptionsComeFromPasswdMsgAndTheEntryIsEmptiedEachShow) {
    // The starting values differ from the expected ones, so the test also fails if the callback
    // never runs.
    QString caption, prompt, ok, cancel, entryAtShow = "x";
    bool bold = false;
    int echo = -1, maxLength = 0;
    // Text left in the entry beforehand shows that it is the showing that empties it.
    passwd->Edit->setText("OLD");
    ModalAnswerer answerer([&](QDialog&, int) {
        caption = passwd->windowTitle();
        prompt = passwd->Label->text();
        bold = passwd->Label->font().bold();
        ok = passwd->BitBtn1->text();
        cancel = passwd->BitBtn2->text();
        entryAtShow = passwd->Edit->text();
        echo = passwd->Edit->echoMode();
        maxLength = passwd->Edit->maxLength();
        ModalAnswerer::Press(*passwd, mrCancel);
    });
    EXPECT_EQ(passwd->ShowModal(), mrCancel);
    EXPECT_EQ(caption, "Kennwort-Titel");
    EXPECT_EQ(prompt, "Ihr Kennwort:");
    EXPECT_TRUE(bold);
    EXPECT_EQ(ok, "OK-P");
    EXPECT_EQ(cancel, "Abbruch-P");
    EXPECT_EQ(entryAtShow, "");
    EXPECT_EQ(echo, QLineEdit::Password);
    EXPECT_EQ(maxLength, 40);
    // The echo mode only hides the text; which character stands for it is a style hint, so it is
    // asked of the entry's own style.
    EXPECT_EQ(passwd->Edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, passwd->Edit), '#');
}

TEST_F(PasswdTest, WithoutPasswdMsgTheCaptionsAreEmpty) {
    std::filesystem::remove(Native("MSG\\GB\\PASSWD.MSG"));
    // The fixture's passwd was built while PASSWD.MSG still existed, so a dialog made after the
    // removal is needed.
    auto dialog = Fresh();
    // Both start as "x" because the expected result is empty: untouched variables would otherwise
    // pass.
    QString caption = "x", ok = "x";
    ModalAnswerer answerer([&](QDialog&, int) {
        caption = dialog->windowTitle();
        ok = dialog->BitBtn1->text();
        ModalAnswerer::Press(*dialog, mrCancel);
    });
    dialog->ShowModal();
    EXPECT_EQ(caption, "");
    EXPECT_EQ(ok, "");
}

TEST_F(PasswdTest, ALanguageThatLeavesTheMessageFolderNamesNoFile) {
    for (const char* place : {"OUT\\PASSWD.MSG", "MSG\\PASSWD.MSG", "PASSWD.MSG"})
        Write(place, "text OK-X\ntext Abbruch-X\ntext Fremd\ntext Fremd:\n");
    for (const char* language : {"..\\OUT", "../OUT", "", "..", "\\OUT", "C:\\PROG\\OUT"}) {
        Settings.Store(ckLanguage, language);
        auto dialog = Fresh();
        QString caption = "x";
        ModalAnswerer answerer([&](QDialog&, int) {
            caption = dialog->windowTitle();
            ModalAnswerer::Press(*dialog, mrCancel);
        });
        dialog->ShowModal();
        EXPECT_EQ(caption, "") << language;
    }
    Settings.Store(ckLanguage, "GB");
}

TEST_F(PasswdTest, TheExpectedPasswordStartsAsTheFirstLineOfPwdDat) {
    const std::string forty(40, 'K');
    struct Case {
        const char* what;
        std::string file;  // "" with missing: no file
        bool missing;
        std::string expected;
    } cases[] = {
        {"first line, CR LF dropped", "ABC\r\nsecond\r\n", false, "ABC"},
        {"a line without its end", "XYZ", false, "XYZ"},
        {"at most 40 characters", forty + "TAIL\n", false, forty},
        {"no file", "", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removed in each round, so that the last case really finds no file instead of the one
        // written by the case before.
        std::filesystem::remove(Native("PWD.DAT"));
        if (!c.missing) WriteBytes("PWD.DAT", c.file);
        auto dialog = Fresh();
        // Read up to the terminating zero, so the case with 44 characters on its line passes only
        // if a zero follows the fortieth.
        EXPECT_EQ(std::string(dialog->expectedPassword), c.expected);
    }
}

TEST_F(PasswdTest, TheEntryIsUpperCasedAndComparedWithThePlainPassword) {
    // 26 letters, 10 digits and 4 more letters make exactly 40, the longest entry the field takes.
    const std::string forty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCD";
    struct Case {
        std::string stored;  // plain
        const char* typed;
        int result;
    } cases[] = {
        {"TOPF", "topf", mrOk},      // typed small letters become capitals
        {"TOPF", "TOPF", mrOk},
        {"TOPF", "TOPP", mrIgnore},  // one letter differs
        {"TOPF", "TOP", mrIgnore},   // shorter
        {"TOPF", "TOPFS", mrIgnore}, // longer
        {"topf", "topf", mrIgnore},  // a plain text with small letters can never match
        {"", "", mrOk},
        {forty, "abcdefghijklmnopqrstuvwxyz0123456789abcd", mrOk},
    };
    // A match gives mrOk and a mismatch mrIgnore, which keeps a wrong password apart from
    // mrCancel. The plain "topf" fails even when typed exactly, since the entry has become "TOPF"
    // by the time it is compared.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored + " / " + c.typed);
        // The buffer holds the scrambled form: with text key 27183, "TOPF" XOR 2, 7, 1, 8 gives
        // "VHQN", stored reversed as "NQHV".
        std::snprintf(passwd->expectedPassword, sizeof passwd->expectedPassword, "%s", Scrambled(c.stored).c_str());
        EXPECT_EQ(Enter(*passwd, c.typed), c.result);
    }
    // No more than 40 characters can be typed.
    QString shown;
    std::snprintf(passwd->expectedPassword, sizeof passwd->expectedPassword, "%s", Scrambled(forty).c_str());
    // 45 characters are typed and the last five are dropped by the field; had they counted, the
    // result would be mrIgnore.
    EXPECT_EQ(Enter(*passwd, "abcdefghijklmnopqrstuvwxyz0123456789abcdEXTRA", &shown), mrOk);
    EXPECT_EQ(shown.size(), 40);
}

TEST_F(PasswdTest, CancelKeepsTheExpectedPassword) {
    const std::string stored = Scrambled("TOPF");
    std::snprintf(passwd->expectedPassword, sizeof passwd->expectedPassword, "%s", stored.c_str());
    EXPECT_EQ(Enter(*passwd, nullptr), mrCancel);
    // Compared in the scrambled form, so a dialog that left the plain text in the buffer would
    // fail here.
    EXPECT_EQ(std::string(passwd->expectedPassword), stored);
}

// The stored form, worked by hand for the default text key 27183: "AB" XOR 2, 7 gives "CE",
// reversed "EC"; the dialog reads that form.
TEST_F(PasswdTest, StoredFormIsTheScrambleOfTheTextKey) {
    if (ProgramTextKey != 27183) GTEST_SKIP() << "built with another text key";
    EXPECT_EQ(Scrambled("AB"), "EC");
    // Written as a literal instead of through Scrambled, so the dialog is checked against the
    // hand-worked form and not against the fixture's helper.
    std::snprintf(passwd->expectedPassword, sizeof passwd->expectedPassword, "EC");
    EXPECT_EQ(Enter(*passwd, "ab"), mrOk);
}

}  // namespace
