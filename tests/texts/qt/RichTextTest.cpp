/*
 * Checks how parsed markup runs, single stretches and the default style end up as character
 * formats in a QTextEdit. The tests fill a box, apply formats through the functions under test and
 * read them back one character at a time. Text must be in the box before formats are applied,
 * because runs are positions in the cleaned text.
 */
#include "texts/qt/RichText.h"
#include "texts/TMessages.h"

#include <QFont>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The cursor ends one past the wanted character because charFormat describes the character before
// the cursor. The position must therefore be below the text length.
QTextCharFormat FormatAt(QTextEdit& box, int position) {
    QTextCursor cursor(box.document());
    cursor.setPosition(position);
    cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
    return cursor.charFormat();
}

struct Look {
    QColor colour;
    bool bold, underline, strikeOut, italic;
    QString font;
    double size;
};

// Attributes missing from the format come back as black, an empty font name and size 0, so a black
// result alone does not prove that a colour was set.
Look LookAt(QTextEdit& box, int position) {
    QTextCharFormat f = FormatAt(box, position);
    QStringList families = f.fontFamilies().toStringList();
    return {f.foreground().color(), f.fontWeight() == QFont::Bold, f.fontUnderline(), f.fontStrikeOut(),
            f.fontItalic(), families.isEmpty() ? QString() : families.first(), f.fontPointSize()};
}

// Puts a marked-up text into a box as a rich-text caller does: parse, show the cleaned text, apply.
void Show(QTextEdit& box, TMessages& m, const std::string& marked) {
    // ParseMarkup rewrites its buffer in place, so it gets a copy. The cleaned text ends at its
    // NUL, hence c_str() below, and Latin-1 turns each byte into one character, which keeps the
    // run positions valid.
    std::string text = marked;
    m.ParseMarkup(text.data());
    box.setPlainText(QString::fromLatin1(text.c_str()));
    ApplyMessageFormats(&box, m);
}

const QColor kBlack(0, 0, 0), kRed(255, 0, 0), kBlue(0, 0, 255);

}  // namespace

TEST(RichText, RunsBecomeCharacterFormats) {
    struct Expect {
        int position;
        QColor colour;
        bool bold, underline, strikeOut, italic;
        const char* font;
        double size;
    };
    struct Case {
        std::string text;
        std::vector<Expect> expect;
    } cases[] = {
        {"A %o%[bold%] B",
         {{0, kBlack, false, false, false, false, "MS Sans Serif", 8},
          {2, kBlack, true, false, false, false, "MS Sans Serif", 11},
          {5, kBlack, true, false, false, false, "MS Sans Serif", 11},
          {6, kBlack, false, false, false, false, "MS Sans Serif", 8}}},
        {"%r%[x%u%[y%]z%]",
         {{0, kRed, false, false, false, false, "MS Sans Serif", 11},
          {1, kBlue, false, false, false, false, "MS Sans Serif", 11},
          {2, kRed, false, false, false, false, "MS Sans Serif", 11}}},
        // Runs that start together all take the first one's attributes.
        {"%o%[%r%[t%]%]", {{0, kBlack, true, false, false, false, "MS Sans Serif", 11}}},
        {"%l%s%i%[u%]v", {{0, kBlack, false, true, true, true, "MS Sans Serif", 11},
                          {1, kBlack, false, false, false, false, "MS Sans Serif", 8}}},
        {"%$[Arial]%[T%]", {{0, kBlack, false, false, false, false, "Arial", 11}}},
        // A line end is one character in the box as in the parsed text.
        {"a\n%u%[b%]", {{0, kBlack, false, false, false, false, "MS Sans Serif", 8},
                        {2, kBlue, false, false, false, false, "MS Sans Serif", 11}}},
        // A run never closed formats nothing.
        {"%o%[open", {{0, kBlack, false, false, false, false, "MS Sans Serif", 8}}},
    };
    for (const Case& c : cases) {
        QTextEdit box;
        QFont font = box.font();
        // The box font has 11 points and the default style 8, so the size shows who formatted a
        // character. In "A bold B" the run starts at 2 with length 4: positions 2 to 5 read 11,
        // while 0 and 6 read 8.
        font.setPointSize(11);
        box.setFont(font);
        TMessages m("", 0);
        m.SetDefaultStyle(0, 0, 8, "MS Sans Serif");
        Show(box, m, c.text);
        for (const Expect& e : c.expect) {
            Look l = LookAt(box, e.position);
            const std::string where = c.text + " @" + std::to_string(e.position);
            EXPECT_EQ(l.colour, e.colour) << where;
            EXPECT_EQ(l.bold, e.bold) << where;
            EXPECT_EQ(l.underline, e.underline) << where;
            EXPECT_EQ(l.strikeOut, e.strikeOut) << where;
            EXPECT_EQ(l.italic, e.italic) << where;
            EXPECT_EQ(l.font, QString(e.font)) << where;
            EXPECT_EQ(l.size, e.size) << where;
        }
        // Formatting must not leave the user's cursor with a selected stretch.
        EXPECT_FALSE(box.textCursor().hasSelection()) << c.text;
    }
}

TEST(RichText, ColourCodesAndTheBoxTag) {
    struct Case {
        uint32_t code;
        QColor colour;
    } cases[] = {
        {0x10, QColor(255, 0, 0)},   {0x20, QColor(0, 255, 0)},     {0x30, QColor(0, 0, 255)},
        {0x40, QColor(0, 0, 0)},     {0x50, QColor(255, 255, 0)},   {0x60, QColor(255, 255, 255)},
        {0x00, QColor(0, 0, 0)},     {0x70, QColor(0, 0, 0)},
    };
    for (const Case& c : cases) {
        QTextEdit box;
        box.setPlainText("abcd");
        // The tag is added to the start of a stretch: start 0 with tag 2 and length 1 reaches only
        // the "c" of "abcd", so its neighbours at 1 and 3 must stay without bold.
        SetRichTextTag(&box, 2);
        FormatRichText(&box, 0, 1, c.code, 1, "", 0);
        EXPECT_EQ(LookAt(box, 2).colour, c.colour) << c.code;
        EXPECT_TRUE(LookAt(box, 2).bold);
        EXPECT_FALSE(LookAt(box, 1).bold);
        EXPECT_FALSE(LookAt(box, 3).bold);
    }
    // A stretch beyond the text is cut to it.
    QTextEdit box;
    box.setPlainText("ab");
    // Start 1 with length 50 covers just the "b". The next call starts at 90, behind the whole
    // text, and must cope with having nothing to format.
    FormatRichText(&box, 1, 50, 0x10, 0, "", 0);
    FormatRichText(&box, 90, 5, 0x10, 0, "", 0);
    EXPECT_EQ(LookAt(box, 1).colour, QColor(255, 0, 0));
    // A box that was never given a tag reads as 0, so its stretches are not shifted.
    EXPECT_EQ(RichTextTag(&box), 0);
}

TEST(RichText, DefaultFormatCoversTheWholeText) {
    QTextEdit box;
    box.setPlainText("one\ntwo");
    TMessages m("", 0);
    m.SetDefaultStyle(2, 0x20, 14, "DejaVu Sans");
    ApplyDefaultFormat(&box, m);
    // The line end takes position 3, so 0 lies in the first line and 4 and 6 are the first and
    // last characters of the second. Both lines must carry the default style.
    for (int p : {0, 4, 6}) {
        Look l = LookAt(box, p);
        EXPECT_EQ(l.colour, QColor(0, 255, 0));
        EXPECT_TRUE(l.underline);
        EXPECT_EQ(l.font, "DejaVu Sans");
        EXPECT_EQ(l.size, 14);
    }
}
