#include "texts/qt/QtSystemBox.h"

#include "core/SystemErrorHook.h"
#include "platform/CodePage.h"
#include "platform/qt/Desktop.h"
#include "texts/SystemBox.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>
#include <QString>

#include <algorithm>

namespace {

// Room a window manager's title bar takes beside the caption: the window's icon and its
// buttons.
constexpr int kTitleBarRoom = 120;
// Room left on the screen beside the box for a window manager's borders.
constexpr int kFrameRoom = 16;

// A text with a line wider than the room may break after its path separators, so that a long
// path wraps inside the box; a text that fits is left as it is.
QString Breakable(QString text, const QFontMetrics& metrics, int room) {
    const QStringList lines = text.split('\n');
    if (std::none_of(lines.begin(), lines.end(), [&](const QString& line) { return metrics.horizontalAdvance(line) > room; }))
        return text;
    for (const QString& separator : {QStringLiteral("\\"), QStringLiteral("/")})
        text.replace(separator, separator + QChar(0x200B));
    return text;
}

void ShowQtBox(const char* body, const char* caption, SystemBoxIcon icon) {
    const QMessageBox::Icon qtIcon = icon == sbError     ? QMessageBox::Critical
                                     : icon == sbWarning ? QMessageBox::Warning
                                                         : QMessageBox::Information;
    const QString title = QString::fromStdString(platform::CodePageToUtf8(caption));
    const QString text = QString::fromStdString(platform::CodePageToUtf8(body));
    QMessageBox box(qtIcon, title, text, QMessageBox::Ok);
    // The caption often holds the only words that say what went wrong (the system's description
    // of the error), so the box is made wide enough for the title bar to show all of it, as far
    // as the screen allows. Title bars commonly use a bold face of the window's font.
    QFont titleFont = box.font();
    titleFont.setBold(true);
    const QFontMetrics titleMetrics(titleFont);
    const QScreen* screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
    const int widest = screen ? screen->availableGeometry().width() - kFrameRoom : 1 << 20;
    int titleWidth = titleMetrics.horizontalAdvance(title) + kTitleBarRoom;
    QString shown = text;
    if (titleWidth > widest) {
        // Too wide for the screen: cut in the title bar, and said whole above the body.
        titleWidth = widest;
        box.setWindowTitle(titleMetrics.elidedText(title, Qt::ElideRight, widest - kTitleBarRoom));
        shown = title + "\n\n" + text;
    }
    // The text beside the icon, inside the box's margins.
    box.setText(Breakable(shown, box.fontMetrics(), widest - kTitleBarRoom));
    if (const QLayout* layout = box.layout())
        titleWidth = std::min(titleWidth, widest - layout->contentsMargins().left() - layout->contentsMargins().right());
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
