#include "dialogs/Form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>

TForm::TForm(QWidget* owner) : QDialog(owner) {}

int TForm::ShowModal() {
    ModalResult = mrNone;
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
    return extent.width() < 0 || extent.height() < 0 ? QSize(0, 0) : extent;
}

void TForm::SetWindowSize(int width, int height) {
    QSize extent = frameExtent(this);
    SetClientSize(width - extent.width(), height - extent.height());
}

void TForm::CentreOnScreen() {
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect area = screen->geometry();
    QSize outer = size() + frameExtent(this);
    move(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2);
}

void TForm::done(int result) {
    ModalResult = result;
    // QDialog::done closes the window, which comes back through closeEvent.
    ending_ = true;
    QDialog::done(result);
    ending_ = false;
}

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
    if (form && ModalResult != mrNone) form->ModalResult = ModalResult;
    if (OnClick) OnClick();
    if (form) form->SetModalResult(form->ModalResult);
}

void TPaintBox::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
}

void TPaintBox::mouseReleaseEvent(QMouseEvent* event) {
    bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click && OnClick) OnClick();
}

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::SetPicture(const QPixmap& picture) {
    picture_ = picture;
    if (autoSize_) resize(picture_.size());
    update();
}

void TImage::RepaintPicture(const QImage& from, const std::vector<QRect>& areas) {
    QPainter painter(&picture_);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& area : areas)
        painter.drawImage(area.topLeft(), from, area);
    painter.end();
    if (Stretch) {
        update();
        return;
    }
    for (const QRect& area : areas)
        update(area);
}

void TImage::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    if (autoSize_ && !picture_.isNull()) resize(picture_.size());
}

void TImage::paintEvent(QPaintEvent*) {
    if (picture_.isNull()) return;
    QPainter painter(this);
    if (Stretch)
        painter.drawPixmap(rect(), picture_);
    else
        painter.drawPixmap(0, 0, picture_);
}
