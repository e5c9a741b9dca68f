/*
 * Shows a countdown as a growing red bar and asks the system to power off when the bar is full.
 * Showing the form empties the bar and starts the timer and a looping sound; each tick then widens
 * the bar through counter. A click on the spot drawn in the picture stops the timer before that
 * point and ends the form with mrOk.
 */
#include "dialogs/ShutDown.h"

#include "texts/qt/Sounds.h"

#include <QPainter>
#include <QShowEvent>

namespace {

// Texts of MSG\SND.MSG.
constexpr unsigned kCountDownSound = 22, kCancelledSound = 23;

// Shared by the drawing and the click area, so that the visible spot and the place that takes the
// click stay together.
const QRect kSpot(8, 120, 17, 17);

// The form's picture: a plain field with the cancel spot drawn where it can be clicked.
QPixmap FormPicture() {
    QPixmap picture(199, 220);
    QPainter painter(&picture);
    QLinearGradient field(0, 0, 0, 220);
    field.setColorAt(0, QColor(40, 48, 72));
    field.setColorAt(1, QColor(12, 14, 24));
    painter.fillRect(picture.rect(), field);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(QColor(200, 30, 30));
    painter.drawEllipse(QRectF(kSpot).adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setPen(QPen(Qt::white, 2));
    painter.drawLine(kSpot.topLeft() + QPoint(5, 5), kSpot.bottomRight() - QPoint(5, 5));
    painter.drawLine(kSpot.topRight() + QPoint(-5, 5), kSpot.bottomLeft() + QPoint(5, -5));
    return picture;
}

}  // namespace

TZorvik::TZorvik(QWidget* owner) : TForm(owner) {
    setObjectName("Zorvik");
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    SetClientSize(199, 220);

    Image = new TImage(this);
    Image->SetAutoSize(true);
    Image->SetPicture(FormPicture());

    PaintBox = new TPaintBox(this);
    PaintBox->setGeometry(kSpot);
    PaintBox->setCursor(Qt::PointingHandCursor);
    PaintBox->OnClick = [this] { PaintBoxClick(); };

    Panel = new QFrame(this);
    Panel->setGeometry(8, 184, 185, 25);
    Panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel->setLineWidth(2);
    Panel->setAutoFillBackground(true);

    // The bar itself: its width is the only record of how far the countdown has come.
    Label = new QLabel(Panel);
    Label->setGeometry(2, 2, 181, 21);
    Label->setAutoFillBackground(true);
    QPalette palette = Label->palette();
    palette.setColor(QPalette::Window, Qt::red);
    Label->setPalette(palette);

    Timer = new QTimer(this);
    Timer->setInterval(kTickMs);
    connect(Timer, &QTimer::timeout, this, &TZorvik::counter);
}

void TZorvik::showEvent(QShowEvent* event) {
    TForm::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored; they must not restart the countdown.
    if (!event->spontaneous()) {
        CentreOnScreen();
        FormShow();
    }
}

void TZorvik::FormShow() {
    // A form that is shown again counts from an empty bar.
    Label->resize(0, Label->height());
    Timer->start();
    PlayMessageSound(kCountDownSound, pfAsync | pfLoop);
}

void TZorvik::counter() {
    Label->resize(Label->width() + kBarStep, Label->height());
    if (Label->width() < kBarFull) return;
    // Stopped before the request, so that later ticks cannot repeat it.
    Timer->stop();
    // No privilege step: that belongs to the Windows NT family alone, and GetOSKind never
    // names it here. The request lets other programs save their work.
    platform::systemShutdown().requestPowerOff();
}

void TZorvik::PaintBoxClick() {
    PlayMessageSound(kCancelledSound, pfAsync);
    Timer->stop();
    SetModalResult(mrOk);
}
