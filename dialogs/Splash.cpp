#include "dialogs/Splash.h"

#include <QApplication>
#include <QCloseEvent>
#include <QShowEvent>

namespace {

constexpr int kShowMs = 4000;

// The labels' design heights in pixels, as points at 96 dpi.
constexpr int kTitleHeight = 32, kTextHeight = 16;
int PointsOf(int height) { return height * 72 / 96; }

// A bold face of the given cell height, in the named family when the system has it, else in the
// UI font's.
QFont splashFont(int height, bool italic) {
    QFont font;
    font.setFamilies({"Albertus Extra Bold", QApplication::font().family()});
    font.setPointSize(PointsOf(height));
    font.setBold(true);
    font.setItalic(italic);
    return font;
}

QLabel* makeLabel(QWidget* parent, QRect geometry, const QFont& font) {
    auto* label = new QLabel(parent);
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    return label;
}

}  // namespace

TWinSplash::TWinSplash(QWidget* owner) : TForm(owner) {
    setObjectName("WinSplash");
    // A window without caption or border: the caption style is taken from the window.
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    SetClientSize(417, 292);

    Image1 = new TImage(this);
    Image1->Stretch = true;
    Image1->setGeometry(rect());

    Label1 = makeLabel(this, QRect(144, 64, 265, 73), splashFont(kTitleHeight, false));
    Label2 = makeLabel(this, QRect(144, 152, 265, 49), splashFont(kTextHeight, true));

    Timer1 = new QTimer(this);
    Timer1->setInterval(kShowMs);
    connect(Timer1, &QTimer::timeout, this, &TWinSplash::Timer1Timer);
    Timer1->start();
}

void TWinSplash::Timer1Timer() { close(); }

void TWinSplash::FormClose() { setAttribute(Qt::WA_DeleteOnClose); }

void TWinSplash::showEvent(QShowEvent* event) {
    TForm::showEvent(event);
    if (!event->spontaneous()) {
        // The texts given before the showing are fitted to their labels.
        FitLabelText(Label1, Label1->text(), PointsOf(kTitleHeight));
        FitLabelText(Label2, Label2->text(), PointsOf(kTextHeight));
        CentreOnScreen();
    }
}

void TWinSplash::closeEvent(QCloseEvent* event) {
    Timer1->stop();
    FormClose();
    TForm::closeEvent(event);
}

void TWinSplash::resizeEvent(QResizeEvent* event) {
    TForm::resizeEvent(event);
    Image1->setGeometry(rect());
}
