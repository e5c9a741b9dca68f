#include "app/keshview/Application.h"

#include "platform/qt/Desktop.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProxyStyle>
#include <QThread>
#include <QWidget>

#include <cstdio>

TApplication* Application = nullptr;

namespace {

// Qt asks its style how long a tooltip waits; the application object's timings answer, while
// there is one.
class HintTimingStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (Application) {
            if (hint == SH_ToolTip_WakeUpDelay)
                return Application->HintPause;
            if (hint == SH_ToolTip_FallAsleepDelay)
                return Application->HintShortPause;
        }
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

// How long a tooltip stays is a widget's own setting: it is given just before Qt shows one.
class HintDurationFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* target, QEvent* event) override {
        if (event->type() == QEvent::ToolTip && Application && target->isWidgetType())
            static_cast<QWidget*>(target)->setToolTipDuration(Application->HintHidePause);
        return false;
    }
};

// Once per Qt application: the style and the filter outlive every application object, and
// Qt's application frees them.
void InstallHintTimings() {
    static QApplication* installedOn = nullptr;
    auto* qt = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!qt || installedOn == qt)
        return;
    installedOn = qt;
    QApplication::setStyle(new HintTimingStyle);
    qt->installEventFilter(new HintDurationFilter(qt));
}

}  // namespace

TApplication::TApplication(int argc_, char** argv_) : argc(argc_), argv(argv_) { InstallHintTimings(); }

void TApplication::Terminate() {
    terminated_ = true;
    // Asked before the event loop runs, the entry sees the flag and never enters it. Qt's exit
    // is kept for a running loop: called with none, it would make every later modal box (and
    // the loop itself) return at once.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
}

void TApplication::SetTitle(const QString& title) {
    title_ = title;
    platform::SetApplicationTitle(title);  // the About box shows it
}

void TApplication::SetIcon(const QIcon& icon) { QApplication::setWindowIcon(icon); }

void TApplication::ShowException(const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QMessageBox box(QMessageBox::Critical, title_, QString::fromLocal8Bit(error.what()), QMessageBox::Ok);
        platform::StandAboveOpener(&box);
        box.exec();
    }
}
