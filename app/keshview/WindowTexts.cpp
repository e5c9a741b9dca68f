#include "app/keshview/WindowTexts.h"

#include "core/Globals.h"
#include "dialogs/MsgBox.h"
#include "platform/qt/CodePageText.h"
#include "texts/TMessages.h"
#include "texts/qt/RichText.h"

#include <QColor>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QStatusBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <memory>

namespace {

constexpr const char* kCaptionName = "Caption";
constexpr const char* kPanelName = "StatusPanel";
constexpr int kPanelPadding = 40;

// Red is in the lowest byte: 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF, which BgrToCss
// writes as "#0080ff".
QColor FromBgr(uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

// The search ends at the first missing number, so the panels must be named without gaps from 0. A
// panel left out of the sequence would hide all later ones from every caller.
std::vector<QLabel*> Panels(const QStatusBar* bar) {
    std::vector<QLabel*> panels;
    for (int i = 0;; ++i) {
        auto* panel = bar->findChild<QLabel*>(QString("%1%2").arg(kPanelName).arg(i), Qt::FindDirectChildrenOnly);
        if (!panel)
            break;
        panels.push_back(panel);
    }
    return panels;
}

}  // namespace

QString BgrToCss(uint32_t bgr) { return FromBgr(bgr).name(); }

void ApplyLabelFormats(QLabel* label, TMessages& messages) {
    // The formats are laid on a text box of the label's font, whose document the label shows.
    QTextEdit box;
    box.setFont(label->font());
    // A rich label's text() is HTML, so the bare text is taken first. Otherwise the tags would be
    // shown as text.
    box.setPlainText(platform::ToQString(LabelPlainText(label)));
    ApplyMessageFormats(&box, messages);
    label->setTextFormat(Qt::RichText);
    label->setText(box.document()->toHtml());
}

void ShowMarkedText(QLabel* label, TMessages& messages, const char* text) {
    // The parser works on a private copy, which must live until the label has taken the result. A
    // null text shows as an empty label.
    std::string parsed = text ? text : "";
    parsed.push_back('\0');
    const char* clean = messages.ParseMarkup(parsed.data());
    // An earlier call leaves the label in rich format. Without this reset the new plain text would
    // be read back as HTML, and a "<" in it could swallow words.
    label->setTextFormat(Qt::PlainText);
    label->setText(platform::ToQString(clean ? clean : ""));
    ApplyLabelFormats(label, messages);
}

void ColourLabelText(QLabel* label, uint32_t bgr) {
    QTextDocument document;
    if (label->textFormat() == Qt::RichText)
        document.setHtml(label->text());
    else
        document.setPlainText(label->text());
    QTextCursor cursor(&document);
    cursor.select(QTextCursor::Document);
    QTextCharFormat format;
    format.setForeground(FromBgr(bgr));
    // Merging sets only the foreground. Bold, italic and other properties of each run stay as they
    // were.
    cursor.mergeCharFormat(format);
    label->setTextFormat(Qt::RichText);
    label->setText(document.toHtml());
}

std::string LabelPlainText(const QLabel* label) {
    if (label->textFormat() != Qt::RichText)
        return platform::FromQString(label->text());
    QTextDocument document;
    document.setHtml(label->text());
    return platform::FromQString(document.toPlainText());
}

QLabel* PanelCaption(QFrame* panel) {
    auto* caption = panel->findChild<QLabel*>(kCaptionName, Qt::FindDirectChildrenOnly);
    if (!caption) {
        // The panel owns the label, and the object name lets the next call find it again instead
        // of making a second one.
        caption = new QLabel(panel);
        caption->setObjectName(kCaptionName);
        caption->setAlignment(Qt::AlignCenter);
        caption->setGeometry(0, 0, panel->width(), panel->height());
        caption->lower();
        caption->show();
    }
    return caption;
}

void SetPanelCaption(QFrame* panel, const char* text, uint32_t bgr) {
    QLabel* caption = PanelCaption(panel);
    const QString shown = platform::ToQString(text);
    // The result's pure green or red would not read on the panel's light grey: the caption
    // stands on a dark plate of its own, centred in the panel, on which both colours read.
    QString style = QString("color: %1;").arg(BgrToCss(bgr));
    // With no text the padding alone would still paint a small dark plate, so an empty caption
    // gets no background.
    if (!shown.isEmpty())
        style += " background-color: #1C262E; border-radius: 4px; padding: 3px 12px; font-weight: bold;";
    caption->setStyleSheet(style);
    caption->setText(shown);
    // The size depends on both style and text, so it is taken after both are set and before
    // centring: a caption 120 wide in a panel of 300 moves to x = 90.
    caption->adjustSize();
    caption->move((panel->width() - caption->width()) / 2, (panel->height() - caption->height()) / 2);
}

void SetStatusSimple(QStatusBar* bar, const char* text) {
    for (QLabel* panel : Panels(bar))
        panel->hide();
    bar->showMessage(platform::ToQString(text));
}

void SetStatusPanels(QStatusBar* bar, const std::vector<std::string>& texts) {
    // A temporary message covers the bar's ordinary widgets, so it has to go before panels can be
    // seen.
    bar->clearMessage();
    std::vector<QLabel*> panels = Panels(bar);
    // Panels are only added, never deleted. The current count is the next free number, which keeps
    // the names free of gaps.
    while (panels.size() < texts.size()) {
        auto* panel = new QLabel(bar);
        panel->setObjectName(QString("%1%2").arg(kPanelName).arg(panels.size()));
        panel->setFrameShape(QFrame::StyledPanel);
        bar->addWidget(panel);
        panels.push_back(panel);
    }
    const QFontMetrics metrics(bar->font());
    for (size_t i = 0; i < panels.size(); ++i) {
        QLabel* panel = panels[i];
        // Surplus panels from a longer earlier list are kept for reuse. An empty list hides them
        // all, and StatusIsSimple then returns true.
        if (i >= texts.size()) {
            panel->hide();
            panel->clear();
            continue;
        }
        const QString text = platform::ToQString(texts[i]);
        panel->setText(text);
        if (i + 1 < texts.size()) {
            panel->setFixedWidth(metrics.horizontalAdvance(text) + kPanelPadding);
        } else {
            // This panel may have had a fixed width when it was not the last one. Both limits are
            // lifted so that it can stretch.
            panel->setMinimumWidth(0);
            panel->setMaximumWidth(QWIDGETSIZE_MAX);
        }
        // The stretch factor can only be given when a widget is added, so each panel is taken out
        // and added again. Removing it also hides it, hence the show() below.
        bar->removeWidget(panel);
        bar->addWidget(panel, i + 1 < texts.size() ? 0 : 1);
        panel->show();
    }
}

std::vector<std::string> StatusPanelTexts(const QStatusBar* bar) {
    std::vector<std::string> texts;
    for (QLabel* panel : Panels(bar))
        if (!panel->isHidden())
            texts.push_back(platform::FromQString(panel->text()));
    return texts;
}

bool StatusIsSimple(const QStatusBar* bar) {
    for (QLabel* panel : Panels(bar))
        if (!panel->isHidden())
            return false;
    return true;
}

int CourseBox(const char* text, const char* caption, uint16_t icon, bool silent) {
    if (silent || !WinBox) {
        auto box = std::make_unique<TWinBox>();
        box->silent = silent ? 1 : 0;
        return ShowMsgBox(box.get(), text, caption, nullptr, 0, icon, btnOk);
    }
    return ShowMsgBox(WinBox, text, caption, nullptr, 0, icon, btnOk);
}
