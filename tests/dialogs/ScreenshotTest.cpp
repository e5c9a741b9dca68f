// Pictures of the boxes for a person to look at, in the tests' output folder; the test checks
// that their texts are really drawn.

#include "DialogFixture.h"

#include "dialogs/MsgBox.h"
#include "dialogs/confirm.h"
#include "platform/CodePage.h"
#include "platform/qt/UiFont.h"
#include "texts/Language.h"
#include "texts/TMessages.h"
#include "texts/TextKey.h"

#include <QFontInfo>
#include <QRawFont>
#include <QTest>

#include <memory>

namespace {

// Pixels of a region darker than mid-grey: glyphs drawn in the window's text colour.
int DarkPixels(const QImage& image, const QRect& region) {
    int dark = 0;
    // QRect counts bottom and right as the last pixels inside, hence the <=; an empty region, such
    // as the rect of a null image, gives 0.
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            if (qGray(image.pixel(x, y)) < 110) ++dark;
    return dark;
}

testing::AssertionResult FontHasGlyphs(const QWidget* widget, const QString& text) {
    // QFontInfo names the family really matched, not the one asked for, so a substituted font
    // fails here. The QRawFont below is a single font without Qt's fallbacks, so a character
    // borrowed from another font counts as missing.
    const QFontInfo info(widget->font());
    if (info.family() != platform::ChooseUiFont().family())
        return testing::AssertionFailure() << "font " << info.family().toStdString();
    const QRawFont raw = QRawFont::fromFont(widget->font());
    for (QChar c : text)
        if (!c.isSpace() && !raw.supportsCharacter(c))
            return testing::AssertionFailure() << "no glyph for U+" << std::hex << int(c.unicode());
    return testing::AssertionSuccess();
}

class Screenshots : public DialogFiles {};

TEST_F(Screenshots, YesNoBoxAndRetypeDialog) {
    TWinBox box;
    WinBox = &box;
    const QString text = QString::fromUtf8("Quitter le cours maintenant ?\nVos réponses sont enregistrées.");
    QImage boxShot, labelShot, buttonShot;
    {
        // The handler runs while ShowMsgBox waits for an answer, so the grabs must come before the
        // press that closes the box. The block ends this answerer's life before the dialog below
        // gets its own.
        ModalAnswerer answerer([&](QDialog&, int) {
            boxShot = box.grab().toImage();
            labelShot = box.LabelView->grab().toImage();
            buttonShot = box.BitBtn2->grab().toImage();
            ModalAnswerer::Press(box, mrYes);
        });
        Settings.Store(ckLanguage, "FR");
        ShowMsgBox(&box, platform::Utf8ToCodePage(text.toStdString()).c_str(), "Quitter", nullptr, 0, iconQuestion,
                   btnYesNo);
    }
    // A null shot means that the handler did not run, and the pixel counts below would say
    // nothing.
    ASSERT_FALSE(boxShot.isNull());
    EXPECT_TRUE(boxShot.save(QString::fromStdString((testsupport::outputDir() / "msgbox-yesno.png").string())));
    EXPECT_TRUE(FontHasGlyphs(box.Label, text));
    EXPECT_TRUE(FontHasGlyphs(box.BitBtn2, "Oui Non"));
    EXPECT_GT(DarkPixels(labelShot, labelShot.rect()), 200) << "the text is drawn";
    // Four pixels are cut off each side so that the button's border is not counted as caption.
    EXPECT_GT(DarkPixels(buttonShot, buttonShot.rect().adjusted(4, 4, -4, -4)), 20) << "the caption is drawn";

    // The retype dialog with a name typed, its texts from the language file.
    std::string source;
    // A text is found by its place in the file, so 96 lines are written to reach 94 and 95. For i
    // = 35 the line is "text Valider"; the lines not named here hold an empty text.
    for (int i = 0; i < 96; ++i)
        source += std::string("text ") + (i == 35 ? "Valider" : i == 37 ? "Annuler" : i == 94 ? "Confirmation"
                                          : i == 95 ? "Retapez votre nom :" : "") + "\n";
    Write("MSG\\FR\\COMMON.MSG", source);
    TMessages language("MSG\\FR\\COMMON", ProgramTextKey);
    LangMessages = &language;
    TEditView dialog;
    QImage dialogShot, promptShot;
    ModalAnswerer answerer([&](QDialog&, int) {
        QTest::keyClicks(dialog.Edit, "andr");
        dialog.Edit->insert(QString::fromUtf8("é"));  // typed through an input method
        dialogShot = dialog.grab().toImage();
        promptShot = dialog.Label->grab().toImage();
        dialog.BitBtn2->click();
    });
    EXPECT_EQ(ConfirmName(&dialog, "ANDRE"), mrNo);
    // Both globals point to locals of this test and must be cleared before those go.
    LangMessages = nullptr;
    WinBox = nullptr;
    ASSERT_FALSE(dialogShot.isNull());
    EXPECT_TRUE(dialogShot.save(QString::fromStdString((testsupport::outputDir() / "retype-dialog.png").string())));
    EXPECT_EQ(dialog.Edit->text(), QString::fromUtf8("ANDRÉ"));
    EXPECT_TRUE(FontHasGlyphs(dialog.Label, dialog.Label->text()));
    EXPECT_GT(DarkPixels(promptShot, promptShot.rect()), 50) << "the prompt is drawn";
    // The edit's geometry is in its parent's coordinates, so it cuts the right piece out of the
    // shot as long as the dialog is that parent. The inset of 3 drops the frame.
    QImage editShot = dialogShot.copy(dialog.Edit->geometry().adjusted(3, 3, -3, -3));
    EXPECT_GT(DarkPixels(editShot, editShot.rect()), 30) << "the typed name is drawn";
}

}  // namespace
