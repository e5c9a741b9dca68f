#include "texts/qt/QtSystemBox.h"

#include "core/SystemErrorHook.h"
#include "platform/CodePage.h"
#include "platform/qt/Desktop.h"
#include "texts/SystemBox.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QString>

namespace {

// Room a window manager's title bar takes beside the caption: the window's icon and its
// buttons.
constexpr int kTitleBarRoom = 120;

void ShowQtBox(const char* body, const char* caption, SystemBoxIcon icon) {
    const QMessageBox::Icon qtIcon = icon == sbError     ? QMessageBox::Critical
                                     : icon == sbWarning ? QMessageBox::Warning
                                                         : QMessageBox::Information;
    const QString title = QString::fromStdString(platform::CodePageToUtf8(caption));
    QMessageBox box(qtIcon, title, QString::fromStdString(platform::CodePageToUtf8(body)), QMessageBox::Ok);
    // The caption often holds the only words that say what went wrong (the system's description
    // of the error), so the box is made wide enough for the title bar to show all of it. Title
    // bars commonly use a bold face of the window's font.
    QFont titleFont = box.font();
    titleFont.setBold(true);
    const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(title) + kTitleBarRoom;
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      grid->columnCount());
    platform::StandAboveOpener(&box);
    box.exec();
}

}  // namespace

void UseQtSystemBox() {
    SetSystemBoxHandler(ShowQtBox);
    // File and system errors of the core library are shown in the same box.
    SetSystemErrorReporter(ShowSystemError);
}
