/*
 * Lays character formats over the text of an edit box: the message's default style first, then
 * each recorded run on top of it. Run positions count from the start of the message, and a tag
 * stored as a property of the box shifts them to their place in it. The runs belong to the last
 * text parsed, so they must be applied before another is.
 */
#include "texts/qt/RichText.h"

#include "platform/CodePage.h"
#include "texts/TMessages.h"

#include <QColor>
#include <QFont>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVariant>

#include <algorithm>

namespace {

constexpr const char* kTagProperty = "keshTag";

QColor RunColor(uint32_t code) {
    switch (code) {
    case 0x10: return QColor(255, 0, 0);
    case 0x20: return QColor(0, 255, 0);
    case 0x30: return QColor(0, 0, 255);
    case 0x50: return QColor(255, 255, 0);
    case 0x60: return QColor(255, 255, 255);
    default: return QColor(0, 0, 0);
    }
}

// Qt counts the closing paragraph separator as a character, so an empty document gives 0 here.
int TextLength(const QTextEdit* box) { return box->document()->characterCount() - 1; }

void ClearSelection(QTextEdit* box) {
    QTextCursor cursor = box->textCursor();
    cursor.clearSelection();
    box->setTextCursor(cursor);
}

}  // namespace

int RichTextTag(const QTextEdit* box) { return box->property(kTagProperty).toInt(); }

void SetRichTextTag(QTextEdit* box, int tag) { box->setProperty(kTagProperty, tag); }

void FormatRichText(QTextEdit* box, uint32_t start, uint32_t length, uint32_t colour, uint32_t style,
                    const char* font, uint32_t size) {
    // A stretch outside the text is cut to it, as a selection of the system's box would be.
    const int64_t textLength = TextLength(box);
    const int64_t from = std::clamp<int64_t>(int64_t(RichTextTag(box)) + start, 0, textLength);
    // With tag 10, start 5, length 20 and a text of 30 characters, the stretch runs from 15 to 30
    // instead of 35.
    const int64_t to = std::clamp<int64_t>(from + length, from, textLength);
    QTextCursor cursor(box->document());
    cursor.setPosition(static_cast<int>(from));
    cursor.setPosition(static_cast<int>(to), QTextCursor::KeepAnchor);

    QTextCharFormat format;
    format.setForeground(RunColor(colour));
    format.setFontWeight((style & 1) ? QFont::Bold : QFont::Normal);
    format.setFontUnderline(style & 2);
    format.setFontStrikeOut(style & 4);
    format.setFontItalic(style & 8);
    // A missing font or a size of 0 stays out of the format, and the merge then keeps what the
    // text has.
    if (font && *font)
        format.setFontFamilies({QString::fromStdString(platform::CodePageToUtf8(font))});
    if (size != 0)
        format.setFontPointSize(size);
    cursor.mergeCharFormat(format);
    box->setTextCursor(cursor);
}

void ApplyDefaultFormat(QTextEdit* box, TMessages& messages) {
    FormatRichText(box, 0, static_cast<uint32_t>(TextLength(box)), messages.defaultColour, messages.defaultStyle,
                   messages.defaultFont, messages.defaultSize);
    ClearSelection(box);
}

void ApplyMessageFormats(QTextEdit* box, TMessages& messages) {
    ApplyDefaultFormat(box, messages);
    // Qt gives a point size of -1 for a font sized in pixels; it becomes 0, which leaves the size
    // alone.
    const auto boxSize = static_cast<uint32_t>(std::max(0, box->font().pointSize()));
    for (uint32_t i = 0; i < messages.runStarts.count; ++i) {
        // Multiplying by 16 matches RunColor's codes: run colour 1 becomes 0x10, red.
        const uint32_t start = messages.runStarts.data[i];
        FormatRichText(box, start, messages.runLengths.Get(static_cast<int32_t>(i)), messages.RunColour(start) * 16,
                       messages.RunStyle(start), messages.RunFont(start), boxSize);
    }
    ClearSelection(box);
}
