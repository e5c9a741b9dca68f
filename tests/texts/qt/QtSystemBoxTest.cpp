/*
 * Puts real Qt message boxes on screen and checks their title, text, icon and width. One closure,
 * run by a timer inside each box's own event loop, copies these into a shared record and closes
 * the box.
 */
#include "core/SystemErrorHook.h"
#include "texts/SystemBox.h"
#include "texts/qt/QtSystemBox.h"

#include <QApplication>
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
            seen = {box->windowTitle(), box->text(), box->icon(), seen.boxes + 1, box->width()};
            box->accept();
        } else {
            // No box is active yet, so look again in 10 ms; without the retry the box would stay
            // open and block the test.
            QTimer::singleShot(10, closeBox);
        }
    };
    // Must be queued before the call below, which returns only after the box is closed.
    QTimer::singleShot(0, closeBox);
    // The single byte 0xE9 must arrive as é, so the text cannot be taken as UTF-8.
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

    SetSystemBoxHandler(nullptr);
    SetSystemErrorReporter(nullptr);
}
