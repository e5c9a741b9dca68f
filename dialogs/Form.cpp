#include "dialogs/Form.h"

#include "platform/qt/Desktop.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>

#include <cmath>

TForm::TForm(QWidget* owner) : QDialog(owner) {}

int TForm::ShowModal() {
    ModalResult = mrNone;
    platform::StandAboveOpener(this);
    int result = exec();
    // A showing ended by anything but a result (the dialog destroyed, the loop quit) answers
    // Cancel, as closing the window does.
    return result == mrNone ? mrCancel : result;
}

void TForm::SetModalResult(int result) {
    ModalResult = result;
    if (result != mrNone && isModal() && isVisible()) done(result);
}

void TForm::SetClientSize(int width, int height) { setFixedSize(width, height); }

// The frame's extent beyond the client area; nothing before the window system has told it.
static QSize frameExtent(const QWidget* window) {
    QSize extent = window->frameGeometry().size() - window->size();
    // A negative difference counts as no frame, so that the sizes worked out from it never grow by
    // mistake.
    return extent.width() < 0 || extent.height() < 0 ? QSize(0, 0) : extent;
}

// With a frame that adds 16 by 39, a window of 340 by 331 gets a client area of 324 by 292. While
// the extent is still unknown, the client area gets the full size asked for.
void TForm::SetWindowSize(int width, int height) {
    QSize extent = frameExtent(this);
    SetClientSize(width - extent.width(), height - extent.height());
}

void TForm::CentreOnScreen() {
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect area = screen->geometry();
    QSize outer = size() + frameExtent(this);
    // The area's origin matters on a second screen: for one of 1920 by 1080 starting at x 1920, a
    // window of 400 by 300 goes to (2680, 390).
    move(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2);
}

void TForm::done(int result) {
    ModalResult = result;
    // QDialog::done closes the window, which comes back through closeEvent.
    ending_ = true;
    // A close event that arrives during this call finds ending_ set and is merely accepted;
    // otherwise closeEvent could enter done again and replace the result with mrCancel.
    QDialog::done(result);
    ending_ = false;
}

// The base class is not called, so Esc does nothing on a form without a usable Cancel button. The
// click runs that button's OnClick, which can keep the form open; closeEvent does not come this
// way.
void TForm::reject() {
    for (TBitBtn* button : findChildren<TBitBtn*>())
        if (button->Kind() == bkCancel && button->isVisible() && button->isEnabled()) {
            button->click();
            return;
        }
}

void TForm::closeEvent(QCloseEvent* event) {
    if (!ending_ && isVisible()) done(mrCancel);
    event->accept();
}

TBitBtn::TBitBtn(QWidget* parent) : QPushButton(parent) {
    setCursor(Qt::PointingHandCursor);
    connect(this, &QPushButton::clicked, this, &TBitBtn::handleClick);
}

// Overwrites ModalResult, so a result of one's own must be set after this call. A kind missing
// from the table, such as bkCustom, keeps the present caption and icon and gets mrNone.
void TBitBtn::SetKind(BitBtnKind kind) {
    struct KindInfo {
        BitBtnKind kind;
        const char* caption;
        QStyle::StandardPixmap glyph;
        int result;
    };
    static const KindInfo kinds[] = {
        {bkOK, "OK", QStyle::SP_DialogOkButton, mrOk},
        {bkCancel, "Cancel", QStyle::SP_DialogCancelButton, mrCancel},
        {bkYes, "&Yes", QStyle::SP_DialogYesButton, mrYes},
        {bkNo, "&No", QStyle::SP_DialogNoButton, mrNo},
        {bkAbort, "Abort", QStyle::SP_DialogAbortButton, mrAbort},
        {bkRetry, "&Retry", QStyle::SP_DialogRetryButton, mrRetry},
        {bkIgnore, "&Ignore", QStyle::SP_DialogIgnoreButton, mrIgnore},
    };
    kind_ = kind;
    for (const KindInfo& info : kinds)
        if (info.kind == kind) {
            setText(QString::fromLatin1(info.caption));
            setIcon(style()->standardIcon(info.glyph, nullptr, this));
            ModalResult = info.result;
            return;
        }
    ModalResult = mrNone;
}

void TBitBtn::handleClick() {
    auto* form = qobject_cast<TForm*>(window());
    // Set before OnClick so that the handler can put mrNone back and keep the form open. A button
    // with mrNone leaves the code alone, yet its handler may still set one that ends the form.
    if (form && ModalResult != mrNone) form->ModalResult = ModalResult;
    if (OnClick) OnClick();
    // The form is read again here, so OnClick must not delete it.
    if (form) form->SetModalResult(form->ModalResult);
}

void TPaintBox::mousePressEvent(QMouseEvent* event) {
    // Pressing another button while the left one is held clears the flag and so cancels the click.
    pressed_ = event->button() == Qt::LeftButton;
}

void TPaintBox::mouseReleaseEvent(QMouseEvent* event) {
    // Qt sends the release to the widget that got the press even when the mouse has left it, hence
    // the test of the position.
    bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click && OnClick) OnClick();
}

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::SetPicture(const QPixmap& picture) {
    picture_ = picture;
    drawn_ = QPixmap();
    if (autoSize_) resize(picture_.size());
    update();
}

void TImage::RepaintPicture(const QImage& from, const std::vector<QRect>& areas) {
    QPainter painter(&picture_);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& area : areas)
        painter.drawImage(area.topLeft(), from, area);
    painter.end();
    drawn_ = QPixmap();
    if (Stretch) {
        update();
        return;
    }
    for (const QRect& area : areas)
        update(area);
}

void TImage::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    // Without a picture the control keeps its size, rather than shrinking to nothing.
    if (autoSize_ && !picture_.isNull()) resize(picture_.size());
}

void TImage::SetTransparent(bool transparent) {
    transparent_ = transparent;
    drawn_ = QPixmap();
    update();
}

const QPixmap& TImage::Drawn() {
    if (!transparent_ || picture_.isNull()) return picture_;
    if (drawn_.isNull()) {
        QImage image = picture_.toImage().convertToFormat(QImage::Format_ARGB32);
        const QRgb key = image.pixel(0, image.height() - 1);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if (line[x] == key) line[x] = qRgba(0, 0, 0, 0);
        }
        drawn_ = QPixmap::fromImage(image);
    }
    return drawn_;
}

void TImage::paintEvent(QPaintEvent*) {
    if (picture_.isNull()) return;
    QPainter painter(this);
    if (Stretch && Proportional) {
        QRect fitted(QPoint(0, 0), picture_.size().scaled(size(), Qt::KeepAspectRatio));
        fitted.moveCenter(rect().center());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(fitted, picture_);
        return;
    }
    if (Stretch)
        painter.drawPixmap(rect(), Drawn());
    else
        painter.drawPixmap(0, 0, Drawn());
}

namespace {

constexpr int kSmallerBy = 3;  // a fitted text shrinks by at most this many points

// What the label draws for a text: rich text through a document, plain text through the
// style's text drawing, both at the label's width.
QSize LaidOutSize(const QLabel* label, const QString& text, const QFont& font) {
    const int width = label->contentsRect().width();
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (rich) {
        QTextDocument document;
        document.setDefaultFont(font);
        // The document's default margin would count as part of the text and make it seem too
        // large.
        document.setDocumentMargin(0);
        document.setHtml(text);
        document.setTextWidth(label->wordWrap() ? width : -1);
        // Rounded up, because a fraction of a pixel cut off could pass a text that does not quite
        // fit.
        return QSize(int(std::ceil(document.idealWidth())), int(std::ceil(document.size().height())));
    }
    // Only the horizontal alignment shapes the lines; placing them in the height does not.
    const int flags = int(label->alignment() & Qt::AlignHorizontal_Mask) | (label->wordWrap() ? Qt::TextWordWrap : 0);
    // The rectangle is far taller than a label, so the result is the height the text needs, not
    // the height it has.
    return QFontMetrics(font).boundingRect(QRect(0, 0, width, 1 << 20), flags, text).size();
}

}  // namespace

bool TextFitsLabel(const QLabel* label, const QString& text, const QFont& font) {
    if (text.isEmpty()) return true;
    const QSize room = label->contentsRect().size();
    const QSize needed = LaidOutSize(label, text, font);
    // Width is tested even with word wrap, since a single long word can stick out.
    return needed.width() <= room.width() && needed.height() <= room.height();
}

bool TextFitsLabel(const QLabel* label) { return TextFitsLabel(label, label->text(), label->font()); }

void FitLabelText(QLabel* label, const QString& text, int designPointSize) {
    QFont font = label->font();
    label->setToolTip(QString());
    // A design size of 10 tries 10, 9, 8 and 7. Starting from the design size, not the label's
    // present one, keeps repeated calls from shrinking the text further; it must be above 3, as
    // point sizes must be positive.
    for (int size = designPointSize; size >= designPointSize - kSmallerBy; --size) {
        font.setPointSize(size);
        if (TextFitsLabel(label, text, font)) {
            label->setFont(font);
            label->setText(text);
            return;
        }
    }
    // The longest beginning that fits with the ellipsis.
    int low = 0, high = int(text.size());
    // Halves the range of lengths that may still fit, with font left at the smallest size. For 8
    // characters of which 5 fit, mid is 4 (fits), 6 (does not), then 5 (fits), and low ends at 5.
    while (low < high) {
        // Rounded up so that low = mid always advances; rounded down, low 4 and high 5 would give
        // 4 for ever.
        const int mid = (low + high + 1) / 2;
        if (TextFitsLabel(label, text.left(mid).trimmed() + QChar(0x2026), font))
            low = mid;
        else
            high = mid - 1;
    }
    label->setFont(font);
    // Built just as in the search, so the text shown is the one measured; if nothing fitted, only
    // the ellipsis is left.
    label->setText(text.left(low).trimmed() + QChar(0x2026));
    label->setToolTip(text);
}

void SetMenuCaption(QAction* item, const QString& caption) {
    const bool separator = caption == QLatin1String("-");
    // Set both ways, so that an item that was a separator becomes an ordinary one again when it
    // gets a real caption.
    item->setSeparator(separator);
    item->setText(separator ? QString() : caption);
}
