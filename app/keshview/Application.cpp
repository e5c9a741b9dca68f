#include "app/keshview/Application.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

TApplication* Application = nullptr;

TApplication::TApplication(int argc_, char** argv_) : argc(argc_), argv(argv_) {}

void TApplication::Terminate() {
    terminated_ = true;
    QCoreApplication::exit(0);  // leaves a running loop; before the loop, the entry checks the flag
}

void TApplication::SetTitle(const QString& title) {
    title_ = title;
}

void TApplication::SetIcon(const QIcon& icon) { QApplication::setWindowIcon(icon); }

void TApplication::ShowException(const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QMessageBox::critical(nullptr, title_, QString::fromLocal8Bit(error.what()));
}
