#include "DialogFixture.h"

#include "dialogs/about.h"
#include "platform/qt/CodePageText.h"
#include "platform/qt/Desktop.h"
#include "platform/qt/Launcher.h"

#include <QGuiApplication>
#include <QTest>

#include <memory>

namespace {

using Argv = std::vector<std::string>;

class AboutTest : public DialogFiles {
protected:
    void SetUp() override {
        DialogFiles::SetUp();
        WriteAbout("text Copyright %1\ntext\ntext Kesh-Kurs\ntext Alle Rechte.\ntext Post:\ntext Netz:\n"
                   "text Gebaut am %1 %2 %3 %4\ntext Kontakt:\ntext hilfe@example.org\ntext Zeile:\ntext Wert\n"
                   "text Gut\ntext System\ntext Nichts\n"
                   "text Januar\\nFebruar\\nMaerz\\nApril\\nMai\\nJuni\\nJuli\\nAugust\\nSeptember\\nOktober\\nNovember\\nDezember\n");
        platform::SetApplicationTitle("Kesh");
    }
    void TearDown() override {
        box.reset();
        platform::SetApplicationTitle(QString());
        DialogFiles::TearDown();
    }
    void WriteAbout(const std::string& source) { Write("MSG\\GB\\ABOUT.MSG", source); }

    TApropos& Make() {
        box = std::make_unique<TApropos>();
        // Fixed values in the form of __DATE__, which pads a one-digit day with a space. They are
        // set after construction and before the showing, so the expected texts do not depend on
        // the day of the build.
        box->buildDate = "Aug  3 2026";
        box->buildTime = "14:05:09";
        return *box;
    }
    // Shows the box; during its showing, act runs once. The showing's result.
    int Show(std::function<void()> act = {}) {
        // The answerer is called again while the box stays open. The action runs on pass 0; if the
        // box is still there on pass 3 it is closed with mrAbort, so that a test cannot hang.
        ModalAnswerer answerer([&](QDialog&, int pass) {
            if (pass == 0 && act) act();
            else if (pass == 3) box->done(mrAbort);  // the box is still open
        });
        return box->ShowModal();
    }

    platform::RecordingLauncher launcher;
    // Declared after launcher, which it refers to, and therefore destroyed before it.
    platform::LauncherOverride useLauncher{launcher};
    std::unique_ptr<TApropos> box;
};

TEST_F(AboutTest, ShowingFillsTheTextsAndTheBuildDate) {
    Make();
    QString title, built, year, notice, product, ok, focused;
    // Visibility and focus hold only while the box is open, so the values are copied out before
    // the click closes it.
    Show([&] {
        title = box->Label1->text();
        built = box->Label2->text();
        year = box->Label3->text();
        notice = box->Label4->text();
        product = box->Label6->text();
        ok = box->BitBtn1->text();
        focused = box->focusWidget() ? box->focusWidget()->objectName() : "";
        box->BitBtn1->click();
    });
    EXPECT_EQ(title, "Kesh");
    // The places are day, month, year and time; the day padded with a space comes out as 03.
    EXPECT_EQ(built, "Gebaut am 03 August 2026 14:05:09") << "August is line 7 of text 14";
    EXPECT_EQ(year, "Copyright 2026");
    EXPECT_EQ(notice, "Alle Rechte.");
    EXPECT_EQ(product, "Kesh-Kurs");
    EXPECT_EQ(ok, "Gut");
    EXPECT_EQ(focused, "BitBtn1");
    EXPECT_EQ(box->Label7->text(), "Post:");
    EXPECT_EQ(box->Label9->text(), "Netz:");
    EXPECT_EQ(box->Label5->text(), "Kontakt:");
    EXPECT_EQ(box->Label8->text(), TApropos::kMailAddress);
    EXPECT_EQ(box->Label10->text(), TApropos::kWebAddress);
    EXPECT_EQ(box->Button2->text(), "Nichts");

    // A month without its line in text 14 has an empty name.
    WriteAbout("text %1\ntext\ntext\ntext\ntext\ntext\ntext [%1 %2 %3 %4]\n");
    Make();
    // The time stays the one Make set. The empty month leaves the spaces on both sides of it,
    // hence two between 24 and 2025.
    box->buildDate = "Dec 24 2025";
    Show([&] { box->BitBtn1->click(); });
    EXPECT_EQ(box->Label2->text(), "[24  2025 14:05:09]");
}

TEST_F(AboutTest, ATextTooLongForItsLabelShrinksThenIsCutWithItsWholeTextAsTooltip) {
    // The caption of the mail row somewhat too long, that of the web row far too long.
    WriteAbout("text %1\ntext\ntext\ntext\ntext Adresse postale :\n"
               "text Site de la soci\xE9t\xE9 sur la toile mondiale :\ntext\ntext Kontakt:\n");
    const QString title = QString::fromUtf8("Formateur Kesh de démonstration pour tous");
    platform::SetApplicationTitle(title);
    Make();
    Show([&] { box->BitBtn1->click(); });
    struct Case {
        QLabel* label;
        QString text;
        int designSize;
        bool cut;
    } cases[] = {
        {box->Label1, title, 16, false},
        {box->Label7, QString::fromUtf8("Adresse postale :"), 8, false},
        {box->Label9, QString::fromUtf8("Site de la société sur la toile mondiale :"), 8, true},
        {box->Label5, "Kontakt:", 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const int size = c.label->font().pointSize();
        EXPECT_TRUE(TextFitsLabel(c.label)) << "drawn at " << size << " points";
        EXPECT_LE(size, c.designSize);
        EXPECT_GE(size, c.designSize - 3);
        if (c.cut) {
            EXPECT_EQ(size, c.designSize - 3) << "cut only at the smallest size";
            EXPECT_TRUE(c.label->text().endsWith(QChar(0x2026)));
            EXPECT_TRUE(c.text.startsWith(c.label->text().chopped(1)));
            EXPECT_EQ(c.label->toolTip(), c.text);
        } else {
            EXPECT_EQ(c.label->text(), c.text);
            EXPECT_TRUE(c.label->toolTip().isEmpty());
            // The largest size at which it fits: one point more would not.
            QFont larger = c.label->font();
            larger.setPointSize(size + 1);
            if (size < c.designSize) {
                EXPECT_FALSE(TextFitsLabel(c.label, c.text, larger));
            }
        }
    }
    EXPECT_LT(box->Label1->font().pointSize(), 16) << "the long title is drawn smaller";
    EXPECT_EQ(box->Label5->font().pointSize(), 8) << "a caption that fits keeps the design size";

    // The next showing starts again from the design sizes.
    platform::SetApplicationTitle("Kesh");
    Show([&] { box->BitBtn1->click(); });
    EXPECT_EQ(box->Label1->font().pointSize(), 16);
    EXPECT_EQ(box->Label1->text(), "Kesh");
}

TEST_F(AboutTest, AQuestionMarkAsLastValueGivesTheShortLayout) {
    struct Case {
        const char* lastValue;
        bool shortLayout;
    } cases[] = {{"?", true}, {"Wert", false}, {"", false}, {"??", false}};
    // Only a lone question mark as text 10 counts; an empty value and two question marks keep the
    // row. Without the row the panel, Label5 and the button's place each give up 10 pixels, as in
    // 267 to 257.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastValue);
        WriteAbout(std::string("text\ntext\ntext\ntext\ntext\ntext\ntext\ntext\ntext\ntext Zeile\ntext ") + c.lastValue + "\n");
        Make();
        bool rowShown = false;
        Show([&] {
            // Read during the showing, because isVisible is false for every child once the box is
            // closed.
            rowShown = box->Label13->isVisible() && box->Label12->isVisible();
            box->BitBtn1->click();
        });
        EXPECT_EQ(rowShown, !c.shortLayout);
        EXPECT_EQ(box->Panel1->height(), c.shortLayout ? 257 : 267);
        EXPECT_EQ(box->Label5->height(), c.shortLayout ? 17 : 27);
        EXPECT_EQ(box->BitBtn1->y(), c.shortLayout ? 272 : 282);
    }
}

TEST_F(AboutTest, EscAndOkCloseTheBoxWithTheClosingSound) {
    Make();
    EXPECT_EQ(Show([&] { QTest::keyClick(box.get(), Qt::Key_Escape); }), mrCancel);
    EXPECT_EQ(Sounds(), Argv{"CLOSE"});
    EXPECT_EQ(Show([&] { box->BitBtn1->click(); }), mrOk);
    // The list of sounds grows over the showings, so the second closing adds one entry to the
    // first.
    EXPECT_EQ(Sounds(), (Argv{"CLOSE", "CLOSE"}));
    EXPECT_EQ(Show([&] { box->Button2->click(); }), mrAbort) << "Button2 does nothing";
}

TEST_F(AboutTest, SystemInformationButtonOnlyWithAProgram) {
    Make();
    // The box has not been shown yet, so isVisibleTo asks whether the button would appear with it;
    // isVisible would be false in any case.
    EXPECT_FALSE(box->Button1->isVisibleTo(box.get()));
    EXPECT_STREQ(box->msinfoPath, "");

    // The path is already set when Make returns, before any showing, so the program must be
    // installed before the new box is built.
    launcher.installed = {"kinfocenter"};
    Make();
    EXPECT_STREQ(box->msinfoPath, "/usr/bin/kinfocenter");
    QString caption;
    const int result = Show([&] {
        caption = box->Button1->text();
        EXPECT_TRUE(box->Button1->isVisible());
        box->Button1->click();
    });
    EXPECT_EQ(caption, "System");
    EXPECT_EQ(result, mrCancel) << "the box closes first";
    // The argument list: the path itself and one empty argument.
    EXPECT_EQ(launcher.started, (std::vector<Argv>{{"/usr/bin/kinfocenter", ""}}));
}

TEST_F(AboutTest, TheWebAddressOpensInTheDesktopsBrowser) {
    Make();
    // A started opener closes the box with mrOk, without a click on the OK button.
    EXPECT_EQ(Show([&] { QTest::mouseClick(box->Label10, Qt::LeftButton); }), mrOk);
    EXPECT_EQ(launcher.started, (std::vector<Argv>{{"xdg-open", TApropos::kWebAddress}}));

    // When the opener cannot start, the box stays open.
    launcher.starts = false;
    EXPECT_EQ(Show([&] { QTest::mouseClick(box->Label10, Qt::LeftButton); }), mrAbort);
    // The launcher records the failed attempt as well, so the second entry shows that the click
    // did reach it.
    EXPECT_EQ(launcher.started.size(), 2u);
}

TEST_F(AboutTest, MailsGoToTheDesktopsMailProgramWithTheSubject) {
    Make();
    EXPECT_EQ(Show([&] { QTest::mouseClick(box->Label8, Qt::LeftButton); }), mrOk);
    EXPECT_EQ(Show([&] { QTest::mouseClick(box->Label11, Qt::LeftButton); }), mrOk);
    EXPECT_EQ(launcher.started,
              (std::vector<Argv>{{"xdg-open", "mailto:info@example.org?Subject=Kesh%20%5BKesh-Kurs%5D"},
                                 {"xdg-open", "mailto:hilfe@example.org?Subject=Kesh%20%5BKesh-Kurs%5D"}}));
    launcher.starts = false;
    EXPECT_EQ(Show([&] { box->Label11Click(); }), mrAbort);

    // A product text too long for its label is cut there, but the subject names it whole.
    const std::string product =
        "Kesh-Kurs der Druckmessung und Durchflussregelung an Kreiselpumpen und Absperrventilen, Stufe eins, Ausgabe 2026";
    WriteAbout("text\ntext\ntext " + product + "\n");
    launcher.starts = true;
    Make();
    QString shown;
    EXPECT_EQ(Show([&] {
                  shown = box->Label6->text();
                  QTest::mouseClick(box->Label8, Qt::LeftButton);
              }),
              mrOk);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << "the label is cut: " << shown.toStdString();
    EXPECT_EQ(launcher.started.back(), (Argv{"xdg-open", MailUrl(TApropos::kMailAddress, "Kesh [" + product + "]")}));
}

TEST_F(AboutTest, TheProductPictureKeepsItsProportions) {
    Make();
    QPixmap wide(417, 292);  // as wide as a splash picture
    wide.fill(QColor(200, 0, 200));
    box->Image1->SetPicture(wide);
    QImage shown;
    Show([&] {
        shown = box->Image1->grab().toImage();
        box->BitBtn1->click();
    });
    ASSERT_EQ(shown.size(), QSize(64, 64));
    const QRgb picture = qRgb(200, 0, 200);
    EXPECT_EQ(shown.pixel(32, 32), picture);
    EXPECT_EQ(shown.pixel(0, 32), picture) << "as wide as the image";
    EXPECT_EQ(shown.pixel(63, 32), picture);
    EXPECT_NE(shown.pixel(32, 2), picture) << "not as tall: 64 x 45, centred";
    EXPECT_NE(shown.pixel(32, 61), picture);
    EXPECT_EQ(shown.pixel(32, 12), picture);
    EXPECT_EQ(shown.pixel(32, 51), picture);
}

TEST_F(AboutTest, AnAddressFromTheMessageFileCannotAddFieldsToTheMail) {
    // The at sign stays, but the question mark, equals sign, ampersand and slash of the address
    // are encoded. The only plain question mark left is the one before Subject, so the rest
    // remains part of the address.
    EXPECT_EQ(MailUrl("a@b.org?cc=x@y.org&attach=/etc/passwd", "S & T?"),
              "mailto:a@b.org%3Fcc%3Dx@y.org%26attach%3D%2Fetc%2Fpasswd?Subject=S%20%26%20T%3F");
    EXPECT_EQ(MailUrl("", ""), "mailto:?Subject=");
}

TEST_F(AboutTest, WithoutAboutMsgTheBoxShowsEmptyTexts) {
    // SetUp has written the file, so it is removed before the box is built.
    std::filesystem::remove(Native("MSG\\GB\\ABOUT.MSG"));
    Make();
    // Both start as x, so an empty string afterwards must have come from the box.
    QString notice = "x", ok = "x";
    EXPECT_EQ(Show([&] {
                  notice = box->Label4->text();
                  ok = box->BitBtn1->text();
                  box->BitBtn1->click();
              }),
              mrOk);
    EXPECT_EQ(notice, "");
    EXPECT_EQ(ok, "");
    // The title comes from the application's display name and needs no message file.
    EXPECT_EQ(box->Label1->text(), "Kesh");
}

TEST_F(AboutTest, ALanguageThatLeavesTheMessageFolderNamesNoFile) {
    // ABOUT.MSG files that a Language value from a settings file could reach.
    for (const char* place : {"OUT\\ABOUT.MSG", "MSG\\ABOUT.MSG", "ABOUT.MSG"})
        Write(place, "text Outside\ntext\ntext Outside\ntext Outside\n");
    Write("MSG\\GB\\SUB\\ABOUT.MSG", "text Outside\ntext\ntext Outside\ntext Outside\n");
    Make();
    for (const char* language : {"..\\OUT", "../OUT", "", ".", "..", "GB\\SUB", "\\OUT", "C:\\PROG\\OUT", "C:"}) {
        Settings.Store(ckLanguage, language);
        QString notice = "x";
        Show([&] {
            notice = box->Label4->text();
            box->BitBtn1->click();
        });
        EXPECT_EQ(notice, "") << language;
    }
}

}  // namespace
