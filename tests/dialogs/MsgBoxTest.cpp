#include "DialogFixture.h"

#include "dialogs/MsgBox.h"
#include "texts/TMessages.h"

#include <QFontMetrics>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextLayout>

#include <memory>
#include <optional>

namespace {

// What a message box looked like while it was shown.
struct Shown {
    QString caption;
    QSize client;
    QPoint position;
    QSize frame;
    // Geometry is relative to the parent widget. For the label, labelView is the visible area and
    // label the full size, and the two differ when the text scrolls.
    QRect bevel, labelView;
    QSize label;
    QString text;
    // Buttons are named by their place on screen, not by their member number: left is BitBtn2,
    // middle BitBtn1 and right BitBtn3.
    struct Button {
        bool visible;
        QString caption;
        int result;
        QRect geometry;
    } left, middle, right;
    QRgb picture;
    QRect image;
    bool labelShown;
};

// Must run while the box is open, because isVisible() gives false for every child once the window
// is hidden. The values are listed in the order of Shown's fields, so a new field has to be added
// at the same place in both.
Shown Capture(TWinBox& box) {
    auto button = [](TBitBtn* b) {
        return Shown::Button{b->isVisible(), b->text(), b->ModalResult, b->geometry()};
    };
    return {box.windowTitle(),        box.size(),
            box.pos(),                box.frameGeometry().size(), box.Bevel->geometry(),
            box.LabelView->geometry(), box.Label->size(),
            box.Label->text(),        button(box.BitBtn2),
            button(box.BitBtn1),      button(box.BitBtn3),
            CentreColour(box.Image->Picture()), box.Image->geometry(),
            box.LabelView->isVisible()};
}

// A box made once the course folder is there.
class BoxTest : public DialogFiles {
protected:
    void SetUp() override {
        DialogFiles::SetUp();
        box = std::make_unique<TWinBox>();
    }
    void TearDown() override {
        // The box goes before the course folder and the recording sound player that the base
        // fixture provides.
        box.reset();
        DialogFiles::TearDown();
    }
    std::unique_ptr<TWinBox> box;
    Shown shown{};
};

class MsgBoxTest : public BoxTest {
protected:

    // Shows a message and answers it with code (a click on its button, or Esc for 0).
    int Show(const char* text, uint16_t icon, uint16_t buttons, int code = mrOk, const char* picture = nullptr,
             int sound = 0) {
        // The cast holds because ShowMsgBox below opens only the TWinBox. The capture comes before
        // the answer, since the answer closes the box.
        ModalAnswerer answerer([&](QDialog& dialog, int) {
            shown = Capture(static_cast<TWinBox&>(dialog));
            if (code == 0)
                QTest::keyClick(&dialog, Qt::Key_Escape);
            else
                ModalAnswerer::Press(dialog, code);
        });
        int result = ShowMsgBox(box.get(), text, "Caption", picture, sound, icon, buttons);
        // Fails when the requested code had no effect, for example when the box has no button for
        // it, instead of letting the forced close pass for an answer.
        EXPECT_EQ(answerer.Unanswered(), 0);
        return result;
    }
};

// The layout the box must take for a text: the label as wide as its widest line under 550 pixels
// (at least 215), as tall as the text wrapped at that width (at least 40), the frame and buttons
// around it. Lines are measured as the label draws them: word-wrapped, centred.
struct Layout {
    int labelWidth, labelHeight, clientWidth, clientHeight;
};
// Computes the layout independently of the box. For one short line, the width stays 215 and the
// height 40, so the client is 215 + 51 + 16 = 282 wide and 40 + 17 + 16 + 33 = 106 high, or 73
// high without the button row.
Layout Expected(const QFont& font, const std::vector<QString>& lines, bool buttons) {
    QFontMetrics metrics(font);
    const int unbounded = 1 << 20;
    int width = 215;
    for (const QString& line : lines) {
        int w = metrics.boundingRect(QRect(0, 0, unbounded, unbounded), Qt::AlignLeft, line).width();
        // A line of 550 pixels or more is passed over rather than clipped to the limit. With lines
        // of about 600 and 300 pixels the width becomes about 300, and the long line wraps there.
        if (w > width && w < 550) width = w;
    }
    const QString text = lines.empty() ? QString() : QStringList(lines.begin(), lines.end()).join('\n');
    // The height is measured only after the width is settled, because the width decides where
    // lines wrap and so how many rows there are.
    const int wrapped = metrics.boundingRect(QRect(0, 0, width, unbounded), Qt::AlignHCenter | Qt::TextWordWrap, text).height();
    int height = std::max(40, wrapped);
    return {width, height, width + 51 + 16, height + 17 + 16 + (buttons ? 33 : 0)};
}

// Words up to at least the width in the box's font.
std::string LineOfWidth(const QFont& font, int width) {
    // Words are added until the width is reached, so the result can exceed it by up to about one
    // word. Building the line from the font in use keeps the tests independent of which font is
    // installed.
    QFontMetrics metrics(font);
    std::string line;
    for (int i = 0; metrics.horizontalAdvance(QString::fromStdString(line)) < width; ++i)
        line += (line.empty() ? "" : " ") + std::string(i % 2 ? "pump" : "valve");
    return line;
}

TEST_F(MsgBoxTest, ShortTextGivesTheSmallestBox) {
    EXPECT_EQ(Show("Saved.", iconInfo, btnOk), mrOk);
    // These are the minimum sizes: the bevel is 215 + 51 = 266 by 40 + 17 = 57, and the middle
    // button starts at 282 / 2 - 36 = 105.
    EXPECT_EQ(shown.labelView, QRect(50, 15, 215, 40));
    EXPECT_EQ(shown.label, QSize(215, 40));
    EXPECT_EQ(shown.bevel, QRect(8, 8, 266, 57));
    EXPECT_EQ(shown.client, QSize(282, 106));
    EXPECT_EQ(shown.middle.geometry, QRect(105, 74, 73, 25));
    EXPECT_EQ(shown.caption, "Caption");
    EXPECT_EQ(shown.text, "Saved.");

    EXPECT_EQ(Show("Saved.", iconInfo, 0, 0), mrCancel);
    EXPECT_EQ(shown.client, QSize(282, 73)) << "no button row without buttons";
}

TEST_F(MsgBoxTest, GeometryFollowsTheMeasuredLines) {
    const QFont font = box->Label->font();
    const std::string wide = LineOfWidth(font, 600);
    const std::string medium = LineOfWidth(font, 300);
    const std::string tooWideToo = LineOfWidth(font, 560);
    struct Case {
        const char* name;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"one medium line", {medium}},
        {"five short lines", {"a", "b", "c", "d", "e"}},
        {"a line over 550 wraps at the medium one", {"First", wide, medium, ""}},
        {"only lines over 550 keep 215", {wide, tooWideToo}},
        {"an empty line still counts a row", {"x", "", "y", "", "z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        std::vector<QString> lines;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            text += (i ? "\n" : "") + c.lines[i];
            lines.push_back(QString::fromStdString(c.lines[i]));
        }
        // A text that ends in LF has no last line.
        if (!lines.empty() && lines.back().isEmpty()) lines.pop_back();
        Layout want = Expected(font, lines, true);
        Show(text.c_str(), iconWarning, btnYesNo, mrYes);
        EXPECT_EQ(shown.labelView, QRect(50, 15, want.labelWidth, want.labelHeight));
        EXPECT_EQ(shown.bevel, QRect(8, 8, want.labelWidth + 51, want.labelHeight + 17));
        EXPECT_EQ(shown.client, QSize(want.clientWidth, want.clientHeight));
        EXPECT_EQ(shown.left.geometry.top(), want.labelHeight + 34);
        // Left button of a pair. With the smallest client width this gives 141 - 36 - 73 - 15 + 30
        // = 47, where 73 is the button width, 15 the gap and 30 the shift that brings a pair
        // closer to the middle.
        EXPECT_EQ(shown.left.geometry.left(), want.clientWidth / 2 - 36 - 73 - 15 + 30);
    }
    // The measured widths themselves: the 600-pixel line is past the limit, the medium one not.
    QFontMetrics metrics(font);
    // Guards the cases above: with a font that broke these bounds, they would no longer test the
    // two sides of the 550 limit.
    EXPECT_GE(metrics.horizontalAdvance(QString::fromStdString(wide)), 600);
    EXPECT_LT(metrics.horizontalAdvance(QString::fromStdString(medium)), 550);
}

TEST_F(MsgBoxTest, ButtonSetsShowTheirButtonsAndAnswerTheirCodes) {
    struct Want {
        const char* caption;  // null: hidden
        int result;
    };
    constexpr Want none{nullptr, 0};
    struct Case {
        uint16_t set;
        Want left, middle, right;
    };
    const Case cases[] = {
        {btnYes, none, {"Ja", mrYes}, none},
        {btnNo, none, {"Nein", mrNo}, none},
        {btnOk, none, {"Gut", mrOk}, none},
        {btnIgnore, none, {"Ignorieren", mrIgnore}, none},
        {btnCancel, none, {"Abbruch", mrCancel}, none},
        {btnRetry, none, {"Wiederholen", mrRetry}, none},
        {btnAbort, none, {"Abbrechen", mrAbort}, none},
        {btnYesNo, {"Ja", mrYes}, none, {"Nein", mrNo}},
        {btnOkCancel, {"Gut", mrOk}, none, {"Abbruch", mrCancel}},
        {btnYesNoCancel, {"Ja", mrYes}, {"Nein", mrNo}, {"Abbruch", mrCancel}},
        {btnAbortRetryIgnore, {"Abbrechen", mrAbort}, {"Wiederholen", mrRetry}, {"Ignorieren", mrIgnore}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "set " << c.set);
        // Two buttons stand 30 pixels closer to the centre than the outer ones of three: 47
        // instead of 17 on the left, 163 instead of 193 on the right.
        const bool pair = c.set == btnYesNo || c.set == btnOkCancel;
        const struct {
            Want want;
            // A pointer to member lets one loop check all three places in whichever capture Show
            // made last.
            Shown::Button Shown::*button;
            int left;
        } positions[] = {
            {c.left, &Shown::left, pair ? 47 : 17},
            {c.middle, &Shown::middle, 105},
            {c.right, &Shown::right, pair ? 163 : 193},
        };
        // Shows the box once for each button that the set has and answers with that button, so
        // every code is tried. The inner loop then checks all three places, including that the
        // others are hidden.
        for (const auto& p : positions) {
            if (!p.want.caption) continue;
            EXPECT_EQ(Show("Go on?", iconQuestion, c.set, p.want.result), p.want.result);
            for (const auto& q : positions) {
                const Shown::Button& b = shown.*q.button;
                EXPECT_EQ(b.visible, q.want.caption != nullptr);
                if (!q.want.caption) continue;
                EXPECT_EQ(b.caption, q.want.caption);
                EXPECT_EQ(b.geometry, QRect(q.left, 74, 73, 25));
            }
        }
    }
}

TEST_F(MsgBoxTest, OtherButtonSetsShowNoButtonAndEscAnswersCancel) {
    for (uint16_t set : {uint16_t(0), uint16_t(10), uint16_t(0x12)}) {
        // With no button to press, Esc itself ends the box. A yes/no box, by contrast, ignores
        // Esc, as the next test shows.
        EXPECT_EQ(Show("Wait.", iconInfo, set, 0), mrCancel);
        EXPECT_FALSE(shown.left.visible || shown.middle.visible || shown.right.visible);
    }
}

TEST_F(MsgBoxTest, EscPressesOnlyACancelButton) {
    EXPECT_EQ(Show("Go on?", iconQuestion, btnOkCancel, 0), mrCancel);

    // A yes/no question has no Cancel: Esc leaves it open until a button answers.
    int passes = 0;
    // The answerer calls back again as long as the box stays open. Two passes therefore prove that
    // Esc on the first one did not close it.
    ModalAnswerer answerer([&](QDialog& dialog, int pass) {
        ++passes;
        if (pass == 0)
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            ModalAnswerer::Press(dialog, mrNo);
    });
    EXPECT_EQ(ShowMsgBox(box.get(), "Quit?", "Quit", nullptr, 0, iconQuestion, btnYesNo), mrNo);
    EXPECT_EQ(passes, 2);
}

TEST_F(MsgBoxTest, ClosingTheWindowAnswersCancel) {
    // Closing the window works even for a yes/no set, where Esc does nothing.
    ModalAnswerer answerer([](QDialog& dialog, int) { dialog.close(); });
    EXPECT_EQ(ShowMsgBox(box.get(), "Quit?", "Quit", nullptr, 0, iconQuestion, btnYesNo), mrCancel);
}

TEST_F(MsgBoxTest, IconsShowTheirPicturesAndPlayTheirSounds) {
    const struct {
        uint16_t icon;
        QRgb picture;
        const char* sound;
    } cases[] = {
        {iconStop, kStopColour, "STOP"},
        {iconQuestion, kQuestionColour, "ASK"},
        {iconWarning, kWarningColour, "WARN"},
        {iconInfo, kInfoColour, "INFO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sound);
        // Requests pile up over the whole test, so they are cleared to leave only this box's
        // sounds: the icon's on opening and CLOSE at the end.
        player.requests.clear();
        Show("Text", c.icon, btnOk);
        EXPECT_EQ(shown.picture, c.picture);
        EXPECT_EQ(shown.image, QRect(10, 15, 32, 32)) << "the image takes its picture's size";
        EXPECT_EQ(Sounds(), (std::vector<std::string>{c.sound, "CLOSE"}));
        EXPECT_EQ(player.requests[0].mode, platform::SoundMode::Async);
    }

    // Another icon value keeps the last picture and plays only the closing sound.
    player.requests.clear();
    Show("Text", 0, btnOk);
    // Holds the info picture because that was the last case in the loop and the same box is used
    // again. Reordering the cases changes this value.
    EXPECT_EQ(shown.picture, kInfoColour);
    EXPECT_EQ(Sounds(), (std::vector<std::string>{"CLOSE"}));
}

TEST_F(MsgBoxTest, PictureAndSoundArgumentsReplaceTheIcons) {
    // The sound number is a position in SND.MSG counted from 0, and entry 15 there is RIGHT. It
    // takes the place of STOP, while the closing sound still plays.
    Show("Text", iconStop, btnOk, mrOk, "PIC", 15);
    EXPECT_EQ(shown.picture, kPictureColour);
    EXPECT_EQ(shown.image.size(), QSize(60, 40));
    EXPECT_EQ(Sounds(), (std::vector<std::string>{"RIGHT", "CLOSE"}));

    // A picture that does not exist leaves what the image shows.
    player.requests.clear();
    Show("Text", iconQuestion, btnOk, mrOk, "NOWHERE");
    // The icon's own picture shows, not the PIC that the call before left in the image.
    EXPECT_EQ(shown.picture, kQuestionColour);
}

TEST_F(MsgBoxTest, TheIconIsDrawnTransparent) {
    // A disc on a white ground, as icon pictures are drawn: the ground is the colour of the
    // bottom-left pixel, and the frame's grey shows through it.
    QImage disc(32, 32, QImage::Format_RGB32);
    disc.fill(Qt::white);
    for (int y = 8; y < 24; ++y)
        for (int x = 8; x < 24; ++x) disc.setPixel(x, y, kQuestionColour);
    ASSERT_TRUE(disc.save(QString::fromStdString(Native("BMP\\DISC.BMP")), "BMP"));

    QImage drawn;
    QRect image;
    ModalAnswerer answerer([&](QDialog& dialog, int) {
        drawn = dialog.grab().toImage();
        image = box->Image->geometry();
        ModalAnswerer::Press(dialog, mrOk);
    });
    ShowMsgBox(box.get(), "Text", "Caption", "DISC", 0, 0, btnOk);
    ASSERT_FALSE(drawn.isNull());
    const QRgb ground = box->palette().color(QPalette::Window).rgb();
    for (QPoint corner : {image.topLeft(), image.bottomLeft(), image.topRight(), image.bottomRight()})
        EXPECT_EQ(drawn.pixel(corner) | 0xFF000000u, ground | 0xFF000000u) << corner.x() << "," << corner.y();
    EXPECT_EQ(drawn.pixel(image.center()) | 0xFF000000u, kQuestionColour | 0xFF000000u);
    EXPECT_EQ(box->Image->Picture().toImage().pixel(0, 0) | 0xFF000000u, 0xFFFFFFFFu) << "the picture itself is kept";
}

TEST_F(MsgBoxTest, SilentBoxPlaysNothing) {
    // Covers the icon's sound, a sound given as an argument and the closing sound, since none of
    // them is requested.
    box->silent = 1;
    Show("Text", iconStop, btnOk);
    Show("Text", iconInfo, btnOk, mrOk, nullptr, 15);
    EXPECT_TRUE(player.requests.empty());
}

TEST_F(MsgBoxTest, CaptionsFollowTheLanguageButPicturesStay) {
    Show("Text", iconQuestion, btnYesNo, mrYes);
    EXPECT_EQ(shown.left.caption, "Ja");
    Settings.Store(ckLanguage, "FR");
    Show("Text", iconQuestion, btnYesNo, mrYes);
    EXPECT_EQ(shown.left.caption, "Oui");
    EXPECT_EQ(shown.right.caption, "Non");
    // The French message file names the grey FSTOP picture for all four icons, so a reload after
    // the language change would show as a different colour.
    EXPECT_EQ(shown.picture, kQuestionColour);
    // The folder is GB, so this also checks that the case of the language name does not matter.
    Settings.Store(ckLanguage, "gb");
    Show("Text", iconQuestion, btnYesNo, mrNo);
    EXPECT_EQ(shown.right.caption, "Nein");

    // A language that would lead out of the message folder gets no texts.
    Settings.Store(ckLanguage, "..\\GB");
    Show("Text", iconQuestion, btnYesNo, mrNo);
    EXPECT_EQ(shown.right.caption, "");
}

TEST_F(MsgBoxTest, MoveMsgBoxPlacesOnlyTheNextBox) {
    MoveMsgBox(box.get(), 30, 40, 100, 200);
    Show("Here", iconWarning, btnOk);
    // The third argument is added to the second and the fourth to the first: x = 30 + 200 = 230
    // and y = 40 + 100 = 140.
    EXPECT_EQ(shown.position, QPoint(230, 140));
    Show("Centred", iconWarning, btnOk);
    // Centring uses the whole screen and the frame with its title bar, not the available area or
    // the client size. The second box is back at the centre because the move applied once.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(shown.position,
              QPoint((screen.width() - shown.frame.width()) / 2, (screen.height() - shown.frame.height()) / 2));
}

// The rows of a text as the box's label lays them out at its width.
QStringList LaidOutRows(const TBoxLabel* label) {
    QStringList rows;
    // QTextLayout handles one paragraph at a time, so the text is split at its line feeds and each
    // part is laid out separately.
    for (const QString& paragraph : label->LaidOutText().split('\n')) {
        QTextLayout layout(paragraph, label->font());
        QTextOption option(Qt::AlignHCenter);
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width must be set before the line's start and length are read, because it
            // decides where the row breaks.
            line.setLineWidth(label->width());
            rows.push_back(paragraph.mid(line.textStart(), line.textLength()));
            EXPECT_LE(line.naturalTextWidth(), label->width()) << "row drawn past the label: " << rows.back().toStdString();
        }
        layout.endLayout();
    }
    return rows;
}

TEST_F(MsgBoxTest, ATextThatFitsTheScreenNeverScrollsNorWrapsEarly) {
    const std::string path =
        "C:\\COURSE\\DEMO\\GB\\TRAINEES\\SCORES\\ARCHIVE\\2026\\SPRING\\SESSION\\MORNING\\MEASUREMENTS\\PRESSURE\\TEMPERATURE\\FLUIDS\\R134A\\CONDENSER\\EVAPORATOR\\SCO001.001";
    struct Case {
        const char* name;
        std::string text;
        // The value -1 marks the text that has to wrap, for which the row count must exceed the
        // line count.
        int rows;  // rows the label shows; 0: one per line
    } cases[] = {
        {"a sentence a little wider than 215 pixels", "The first question shows how the player works.", 0},
        {"a short exclamation", "Bravo !", 0},
        {"a paragraph of seven lines",
         "Welcome to the demo course.\nEach question animates the stage.\nAnswer with a button or a key.\n"
         "Some questions ask you to click on the stage.\nPoints are added for every right answer.\n"
         "Use Next to go on.\nStop saves your work and brings back the list of trainees.",
         0},
        {"a long path without blanks", "The file cannot be opened:\n" + path, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Show(c.text.c_str(), iconInfo, btnOk);
        EXPECT_EQ(box->LabelView->verticalScrollBar()->maximum(), 0) << "no scrolling";
        // Label and view have the same size when nothing is cut off, so there is nothing to
        // scroll.
        EXPECT_EQ(shown.label, shown.labelView.size());
        EXPECT_GE(shown.label.height(), box->Label->heightForWidth(shown.label.width())) << "the whole text shows";
        const QStringList rows = LaidOutRows(box->Label);
        const int lines = int(QString::fromStdString(c.text).split('\n').size());
        if (c.rows == 0) {
            EXPECT_EQ(rows.size(), lines) << "each line on one row";
        } else {
            // The path wraps; each of its rows but the last ends at a separator, never inside a name.
            EXPECT_GT(rows.size(), lines);
            // Row 0 is the sentence before the path and the last row ends with the file name, so
            // both are left out. The others end in a backslash followed by U+200B, a zero-width
            // space that allows a break without showing.
            for (int i = 1; i + 1 < rows.size(); ++i)
                EXPECT_TRUE(rows[i].endsWith(QString("\\") + QChar(0x200B))) << rows[i].toStdString();
        }
    }
}

TEST_F(MsgBoxTest, AWordWiderThanTheLabelBreaksInsideItselfOnly) {
    const QFont font = box->Label->font();
    // Words of letters alone, without a break point, at least as wide as asked.
    auto word = [&](int width) {
        std::string w = "Druck";
        while (QFontMetrics(font).horizontalAdvance(QString::fromStdString(w)) < width) w += "messgeraet";
        return w;
    };
    const std::string compound = word(320), address = word(700) + "@example.org", fits = word(150);
    struct Case {
        const char* name;
        std::string text;
        std::string whole;  // a word that must stay on one row; "" for none
    } cases[] = {
        {"a compound in a sentence over 550 pixels", "Die Datei " + compound + " fehlt, bitte neu beginnen. " + compound,
         ""},
        {"an address wider than the screen's box", "Write to\n" + address, ""},
        {"a word that fits the label goes whole to the next row",
         "Choose " + LineOfWidth(font, 560) + " " + fits + " and go on.", fits},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Show(c.text.c_str(), iconInfo, btnOk);
        // LaidOutRows fails for a row drawn past the label.
        const QStringList rows = LaidOutRows(box->Label);
        EXPECT_GE(shown.label.height(), int(rows.size()) * QFontMetrics(font).lineSpacing() - 1) << "every row shows";
        EXPECT_EQ(shown.labelView.height(), shown.label.height()) << "the box is sized for the rows";
        QString joined = rows.join(QString());
        joined.remove(QChar(0x200B)).remove(' ').remove('\n');
        QString original = QString::fromStdString(c.text);
        original.remove(' ').remove('\n');
        EXPECT_EQ(joined, original) << "nothing lost between the rows";
        if (!c.whole.empty()) {
            bool onOneRow = false;
            for (const QString& row : rows) onOneRow = onOneRow || row.contains(QString::fromStdString(c.whole));
            EXPECT_TRUE(onOneRow);
        }
    }
}

TEST_F(MsgBoxTest, TextTallerThanTheScreenScrollsInsideTheBox) {
    std::string text;
    for (int i = 0; i < 200; ++i) text += "Line " + std::to_string(i) + "\n";
    text += "The last line";
    Show(text.c_str(), iconInfo, btnOk);
    const int screen = QGuiApplication::primaryScreen()->availableGeometry().height();
    // At least 40 pixels of the available screen height must stay free beyond the client area.
    EXPECT_LE(shown.client.height() + 40, screen);
    EXPECT_GT(shown.label.height(), shown.labelView.height()) << "the whole text is in the label";
    EXPECT_GT(box->LabelView->verticalScrollBar()->maximum(), 0) << "and can be scrolled to";
    // The button row follows the height of the visible view. Placed by the full label height, it
    // would lie far below the box.
    EXPECT_EQ(shown.middle.geometry.top(), shown.labelView.height() + 34);
}

class PictureBoxTest : public BoxTest {
protected:
    int Answer(const std::function<int(TWinBox*)>& show) {
        ModalAnswerer answerer([&](QDialog& dialog, int) {
            shown = Capture(static_cast<TWinBox&>(dialog));
            // Read while the box is open, together with the capture, because Shown has no field
            // for it.
            stretched = box->Image->Stretch;
            ModalAnswerer::Press(dialog, mrOk);
        });
        return show(box.get());
    }
    bool stretched = false;
};

TEST_F(PictureBoxTest, PictureAtItsOwnSizeOrStretched) {
    const struct {
        // Height comes before width, as in ShowPictureBox, while QSize and QRect below take width
        // first. Zero for both means the picture's own 60 by 40.
        int height, width;
        QSize image;
        QRect button;
        QSize client;
    } cases[] = {
        {0, 0, {60, 40}, {1, 45, 56, 25}, {60, 100}},        // narrower than the button: it shrinks
        {100, 200, {200, 100}, {63, 105, 73, 25}, {200, 160}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        // A new box for each case, so that neither the stretching nor the shrunken button of one
        // case carries over to the next.
        box = std::make_unique<TWinBox>();
        EXPECT_EQ(Answer([&](TWinBox* b) { return ShowPictureBox(b, "PIC", c.height, c.width); }), mrOk);
        EXPECT_EQ(shown.image, QRect(QPoint(0, 0), c.image));
        EXPECT_EQ(stretched, c.height != 0);
        EXPECT_EQ(shown.picture, kPictureColour);
        EXPECT_EQ(shown.middle.geometry, c.button);
        EXPECT_EQ(shown.middle.caption, "Gut");
        EXPECT_EQ(shown.client, c.client);
        EXPECT_EQ(shown.caption, "");
        EXPECT_FALSE(shown.labelShown || shown.left.visible || shown.right.visible) << "the picture alone";
    }
}

TEST_F(PictureBoxTest, ScaledFromThePicturesOwnSize) {
    // Leaves the image stretched to 10 by 10 first. Scaling by 1.5 must still start from 60 by 40
    // and give 90 by 60, where the stretched size would give 15 by 15.
    Answer([](TWinBox* b) { return ShowPictureBox(b, "PIC", 10, 10); });
    Answer([](TWinBox* b) { return ShowPictureScaled(b, "PIC", 1.5f); });
    EXPECT_EQ(shown.image, QRect(0, 0, 90, 60));
    EXPECT_EQ(shown.client, QSize(90, 120));
}

TEST_F(PictureBoxTest, MissingOrUnreadablePictureIsReportedAndTheBoxShownAnyway) {
    testsupport::writeFile(Native("BMP\\BAD.BMP"), "not a picture");
    const struct {
        const char* name;
        bool scaled;
    } cases[] = {{"GONE", false}, {"BAD", false}, {"GONE", true}, {"BAD", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.scaled ? " scaled" : ""));
        box = std::make_unique<TWinBox>();
        Answer([](TWinBox* b) { return ShowPictureBox(b, "PIC", 0, 0); });
        RecordedBoxes().clear();
        EXPECT_EQ(Answer([&](TWinBox* b) {
                      return c.scaled ? ShowPictureScaled(b, c.name, 1.0f) : ShowPictureBox(b, c.name, 0, 0);
                  }),
                  mrOk);
        ASSERT_EQ(RecordedBoxes().size(), 1u);
        EXPECT_EQ(RecordedBoxes()[0].body, "No picture BMP\\" + std::string(c.name) + ".BMP.");
        EXPECT_EQ(RecordedBoxes()[0].caption, "MSGBOX");
        EXPECT_EQ(RecordedBoxes()[0].icon, sbError);
        EXPECT_EQ(shown.picture, kPictureColour) << "the picture the image held";
        EXPECT_EQ(shown.image, QRect(0, 0, 60, 40));
        EXPECT_EQ(shown.middle.geometry, QRect(1, 45, 56, 25)) << "an OK button to press";
    }

    // A name that climbs out of the picture folder is never opened.
    RecordedBoxes().clear();
    Answer([](TWinBox* b) { return ShowPictureBox(b, "..\\PROG\\BMP\\PIC", 0, 0); });
    EXPECT_EQ(RecordedBoxes().size(), 1u);
}

TEST_F(PictureBoxTest, APictureBoxCancelsMoveMsgBoxAndTheNextMessageIsLaidOutAgain) {
    // Would put the next box at (5, 5). The picture box uses up this request without following it.
    MoveMsgBox(box.get(), 5, 5, 0, 0);
    Answer([](TWinBox* b) { return ShowPictureBox(b, "PIC", 0, 0); });
    EXPECT_NE(shown.position, QPoint(5, 5));
    Answer([](TWinBox* b) { return ShowMsgBox(b, "Text", "C", nullptr, 0, iconStop, btnYesNo); });
    // The picture box hid the label and moved the image to the corner, so the message must restore
    // both, and the usual place of a button pair as well.
    EXPECT_TRUE(shown.labelShown);
    EXPECT_EQ(shown.image, QRect(10, 15, 32, 32));
    EXPECT_EQ(shown.left.geometry, QRect(47, 74, 73, 25));
}

}  // namespace
