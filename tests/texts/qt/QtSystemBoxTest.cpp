#include "core/SystemErrorHook.h"
#include "texts/SystemBox.h"
#include "texts/qt/QtSystemBox.h"

#include <QApplication>
#include <QScreen>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

TEST(QtSystemBox, ShowsAModalBoxAndCarriesTheCoresErrors) {
    UseQtSystemBox();
    struct Seen {
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        int boxes = 0;
        int width = 0;
    } seen;
    // Each box is read and closed as soon as it is up.
    std::function<void()> closeBox = [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // Break points added to the text do not show.
            seen = {box->windowTitle(), box->text().remove(QChar(0x200B)), box->icon(), seen.boxes + 1, box->width()};
            box->accept();
        } else {
            QTimer::singleShot(10, closeBox);
        }
    };
    QTimer::singleShot(0, closeBox);
    ShowSystemBox("caf\xE9", "Caption", sbInformation);
    EXPECT_EQ(seen.boxes, 1);
    EXPECT_EQ(seen.title, "Caption");
    EXPECT_EQ(seen.text, QString::fromUtf8("café"));
    EXPECT_EQ(seen.icon, QMessageBox::Information);

    QTimer::singleShot(0, closeBox);
    ReportSystemError("C:\\X.DAT", 2);
    EXPECT_EQ(seen.boxes, 2);
    EXPECT_EQ(seen.title, "The file cannot be found.");
    EXPECT_EQ(seen.text, "C:\\X.DAT");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);

    // A short text under a long caption: the box is as wide as its title bar needs.
    const char* caption = "The file or the folder named by the course information cannot be found.";
    QTimer::singleShot(0, closeBox);
    ShowSystemBox("C:\\X.DAT", caption, sbError);
    EXPECT_EQ(seen.boxes, 3);
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    EXPECT_GE(seen.width, QFontMetrics(titleFont).horizontalAdvance(caption) + 100) << "room for the caption and the buttons";
    EXPECT_EQ(seen.title, caption);
    EXPECT_EQ(seen.text, "C:\\X.DAT") << "a caption that fits is not repeated";

    // A caption wider than the screen: the box stays on the screen, the caption is cut in the
    // title bar and shown whole in the text.
    std::string path = "C:\\COURSE\\MSG\\GB";
    while (path.size() < 240) path += "\\MEASUREMENTS";
    path += "\\STEP01.MSG";
    const int screen = QGuiApplication::primaryScreen()->availableGeometry().width();
    for (const std::string& body : {std::string("The file cannot be read."), path}) {
        SCOPED_TRACE(body);
        QTimer::singleShot(0, closeBox);
        ShowSystemBox(body.c_str(), path.c_str(), sbError);
        EXPECT_LE(seen.width + 8, screen) << "room for a window manager's borders";
        EXPECT_TRUE(seen.title.endsWith(QChar(0x2026))) << seen.title.toStdString();
        EXPECT_TRUE(QString::fromStdString(path).startsWith(seen.title.chopped(1)));
        EXPECT_TRUE(seen.text.contains(QString::fromStdString(path))) << seen.text.toStdString();
        EXPECT_TRUE(seen.text.contains(QString::fromStdString(body)));
    }

    SetSystemBoxHandler(nullptr);
    SetSystemErrorReporter(nullptr);
}
