#include "core/SystemErrorHook.h"
#include "texts/SystemBox.h"
#include "texts/qt/QtSystemBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

TEST(QtSystemBox, ShowsAModalBoxAndCarriesTheCoresErrors) {
    UseQtSystemBox();
    struct Seen {
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        int boxes = 0;
    } seen;
    // Each box is read and closed as soon as it is up.
    std::function<void()> closeBox = [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen = {box->windowTitle(), box->text(), box->icon(), seen.boxes + 1};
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

    SetSystemBoxHandler(nullptr);
    SetSystemErrorReporter(nullptr);
}
