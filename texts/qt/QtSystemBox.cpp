#include "texts/qt/QtSystemBox.h"

#include "core/SystemErrorHook.h"
#include "platform/CodePage.h"
#include "texts/SystemBox.h"

#include <QMessageBox>
#include <QString>

namespace {

void ShowQtBox(const char* body, const char* caption, SystemBoxIcon icon) {
    const QMessageBox::Icon qtIcon = icon == sbError     ? QMessageBox::Critical
                                     : icon == sbWarning ? QMessageBox::Warning
                                                         : QMessageBox::Information;
    QMessageBox box(qtIcon, QString::fromStdString(platform::CodePageToUtf8(caption)),
                    QString::fromStdString(platform::CodePageToUtf8(body)), QMessageBox::Ok);
    box.exec();
}

}  // namespace

void UseQtSystemBox() {
    SetSystemBoxHandler(ShowQtBox);
    // File and system errors of the core library are shown in the same box.
    SetSystemErrorReporter(ShowSystemError);
}
