/*
 * Runs Confirm, which asks for the name stored in a record and answers mrYes or mrNo, against a
 * real TEditView dialog. SetUp writes a message file, then publishes the texts and the error box
 * through the globals LangMessages and WinBox. Confirm blocks while its dialog is open, so each
 * test that calls it first creates a ModalAnswerer, whose callback types, clicks and records from
 * inside the call. The checks on the result follow once Confirm has returned.
 */
#include "DialogFixture.h"

#include "dialogs/MsgBox.h"
#include "dialogs/confirm.h"
#include "platform/CodePage.h"
#include "texts/Language.h"
#include "texts/TMessages.h"
#include "texts/TextKey.h"

#include <QTest>

#include <memory>

namespace {

// Confirm is given the record's address, which is also the address of name because it is the first
// member. The field holds 20 characters and the closing zero, the same limit the edit field is
// tested for.
struct Record {
    char name[21];
};

class ConfirmTest : public DialogFiles {
protected:
    void SetUp() override {
        DialogFiles::SetUp();
        std::string source;
        // Texts are found by position counted from 0, so the unused ones are still written as
        // empty entries. Dropping one would shift every text after it.
        for (int i = 0; i < 98; ++i) {
            const char* text = i == 35   ? "Weiter"
                               : i == 37 ? "Zurück"
                               : i == 94 ? "Wer bist du?"
                               : i == 95 ? "Name noch einmal:"
                               : i == 96 ? "Falscher Name"
                               : i == 97 ? "Der Name stimmt nicht."
                                         : "";
            source += std::string("text ") + text + "\n";
        }
        Write("MSG\\GB\\COMMON.MSG", platform::Utf8ToCodePage(source));
        language = std::make_unique<TMessages>("MSG\\GB\\COMMON", ProgramTextKey);
        LangMessages = language.get();
        box = std::make_unique<TWinBox>();
        WinBox = box.get();
        dialog = std::make_unique<TEditView>();
    }
    void TearDown() override {
        // Takes down in the reverse order of SetUp. Each global is set to null before the object
        // it points to is destroyed, so it never dangles.
        dialog.reset();
        WinBox = nullptr;
        box.reset();
        LangMessages = nullptr;
        language.reset();
        // The code page is global, and the paste test changes it. Resetting it here keeps a test
        // that stops early from affecting the next one.
        platform::SetCodePage(platform::cpWindows1252);
        DialogFiles::TearDown();
    }

    static void Type(TEditView& view, const char* keys) {
        // Without this, a second try would add to the text left from the first. Key clicks then
        // reach the field one character at a time, as real typing does.
        view.Edit->clear();
        QTest::keyClicks(view.Edit, QString::fromUtf8(keys));
    }

    std::unique_ptr<TMessages> language;
    std::unique_ptr<TWinBox> box;
    std::unique_ptr<TEditView> dialog;
};

TEST_F(ConfirmTest, TheRightNameConfirmsAtOnce) {
    Record record{"PAUL"};
    QString caption, prompt, ok, cancel;
    ModalAnswerer answerer([&](QDialog&, int) {
        caption = dialog->windowTitle();
        prompt = dialog->Label->text();
        ok = dialog->BitBtn1->text();
        cancel = dialog->BitBtn2->text();
        Type(*dialog, "paul");
        EXPECT_EQ(dialog->Edit->text(), "PAUL") << "typed letters become capitals";
        QTest::keyClick(dialog->Edit, Qt::Key_Return);
    });
    EXPECT_EQ(Confirm(dialog.get(), &record), mrYes);
    // The count includes the confirm dialog itself, so 1 means that nothing else opened.
    EXPECT_EQ(answerer.Boxes(), 1) << "no error box";
    EXPECT_EQ(caption, "Wer bist du?");
    EXPECT_EQ(prompt, "Name noch einmal:");
    EXPECT_EQ(ok, "Weiter");
    EXPECT_EQ(cancel, QString::fromUtf8("Zurück"));
}

TEST_F(ConfirmTest, AWrongNameShowsTheBoxAndKeepsTheDialogForAnotherTry) {
    Record record{"PAUL"};
    std::vector<QString> boxes;
    QString keptText;
    // The callback serves both the dialog and the error box, so it first tells them apart by type.
    // Tries run PAULA, PAU, PAUL: one name too long, one too short, then the right one, which
    // gives two error boxes.
    ModalAnswerer answerer([&](QDialog& shown, int pass) {
        if (auto* winBox = qobject_cast<TWinBox*>(&shown)) {
            boxes.push_back(winBox->windowTitle() + "|" + winBox->Label->text());
            ModalAnswerer::Press(shown, mrOk);
            return;
        }
        if (pass < 2) {
            Type(*dialog, pass == 0 ? "PAULA" : "PAU");
            dialog->BitBtn1->click();
            keptText = dialog->Edit->text();
        } else {
            Type(*dialog, "PAUL");
            dialog->BitBtn1->click();
        }
    });
    EXPECT_EQ(Confirm(dialog.get(), &record), mrYes);
    EXPECT_EQ(boxes, (std::vector<QString>(2, "Falscher Name|Der Name stimmt nicht.")));
    EXPECT_EQ(keptText, "PAU") << "the typed text stays in the field";
    EXPECT_EQ(Sounds().front(), "STOP") << "an error box";
}

TEST_F(ConfirmTest, CancelEscAndClosingAnswerNo) {
    Record record{"PAUL"};
    const std::function<void(QDialog&)> ways[] = {
        [&](QDialog&) { dialog->BitBtn2->click(); },
        [&](QDialog&) { QTest::keyClick(dialog->Edit, Qt::Key_Escape); },
        [&](QDialog& shown) { shown.close(); },
    };
    for (const auto& way : ways) {
        ModalAnswerer answerer([&](QDialog& shown, int) {
            // The right name is typed first, so mrNo can only come from the way the dialog was
            // left, not from a mismatch.
            Type(*dialog, "PAUL");
            way(shown);
        });
        EXPECT_EQ(Confirm(dialog.get(), &record), mrNo);
    }
}

TEST_F(ConfirmTest, EveryShowingStartsEmptyAndANameInLowerCaseCanNeverMatch) {
    // Typing "Paul" gives "PAUL" in the field, which differs from the stored "Paul", so even the
    // exact name is refused.
    Record record{"Paul"};
    QString atShow;
    int errorBoxes = 0;
    ModalAnswerer answerer([&](QDialog& shown, int pass) {
        if (qobject_cast<TWinBox*>(&shown)) {
            ++errorBoxes;
            ModalAnswerer::Press(shown, mrOk);
            return;
        }
        if (pass == 0) {
            atShow = dialog->Edit->text();
            Type(*dialog, "Paul");
            dialog->BitBtn1->click();
        } else {
            dialog->BitBtn2->click();
        }
    });
    // Set before the call to prove that showing the dialog clears the field. The callback reads it
    // before typing.
    dialog->Edit->setText("LEFT OVER");
    EXPECT_EQ(Confirm(dialog.get(), &record), mrNo);
    EXPECT_EQ(atShow, "");
    EXPECT_EQ(errorBoxes, 1);
}

TEST_F(ConfirmTest, PastedTextIsUpperCasedInTheCodePageAndCutAt20) {
    struct Case {
        int codePage;
        const char* pasted;  // UTF-8
        const char* shown;
    } cases[] = {
        {platform::cpWindows1252, "jérôme ñ", "JÉRÔME Ñ"},
        {platform::cpWindows1250, "łódź", "ŁÓDŹ"},
        {platform::cpWindows1252, "abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRST"},
    };
    for (const Case& c : cases) {
        platform::SetCodePage(c.codePage);
        dialog->Edit->clear();
        dialog->Edit->insert(QString::fromUtf8(c.pasted));
        EXPECT_EQ(dialog->Edit->text(), QString::fromUtf8(c.shown));
    }
    // A character the code page lacks cannot belong to a stored name.
    platform::SetCodePage(platform::cpWindows1252);
    dialog->Edit->clear();
    dialog->Edit->insert(QString::fromUtf8("ł"));
    EXPECT_EQ(dialog->Edit->text(), "");

    // A name with a letter outside ASCII matches its stored bytes.
    Record record{};
    // In code page 1252 this name takes 6 bytes, while its UTF-8 form takes 8. The record must
    // hold the code page form for the comparison to succeed.
    std::snprintf(record.name, sizeof record.name, "%s", platform::Utf8ToCodePage("JÉRÔME").c_str());
    ModalAnswerer answerer([&](QDialog&, int) {
        dialog->Edit->insert(QString::fromUtf8("jérôme"));
        dialog->BitBtn1->click();
    });
    EXPECT_EQ(Confirm(dialog.get(), &record), mrYes);
}

}  // namespace
