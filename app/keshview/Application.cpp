#include "app/keshview/Application.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QThread>

#include <cstdio>

TApplication* Application = nullptr;

TApplication::TApplication(int argc_, char** argv_) : argc(argc_), argv(argv_) {}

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
    QGuiApplication::setApplicationDisplayName(title);  // the About box shows it
}

void TApplication::SetIcon(const QIcon& icon) { QApplication::setWindowIcon(icon); }

void TApplication::ShowException(const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QMessageBox::critical(nullptr, title_, QString::fromLocal8Bit(error.what()));
}
