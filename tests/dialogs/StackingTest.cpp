#include "DialogFixture.h"

#include "core/SystemErrorHook.h"
#include "dialogs/AVI.h"
#include "dialogs/MsgBox.h"
#include "dialogs/about.h"
#include "dialogs/confirm.h"
#include "texts/SystemBox.h"
#include "texts/qt/QtSystemBox.h"

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <functional>
#include <memory>

namespace {

// How a box stood while it was up.
struct Standing {
    QWindow* transientParent = nullptr;
    bool staysOnTop = false;
};

Standing StandingOf(QDialog& box) {
    return {box.windowHandle() ? box.windowHandle()->transientParent() : nullptr,
            box.windowFlags().testFlag(Qt::WindowStaysOnTopHint)};
}

// A window of the program the boxes are opened from, shown and active.
class StackingTest : public DialogFiles {
protected:
    void SetUp() override {
        DialogFiles::SetUp();
        opener.setWindowTitle("Opener");
        opener.resize(300, 200);
        opener.show();
        opener.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&opener));
    }
    void TearDown() override {
        opener.hide();
        DialogFiles::TearDown();
    }

    // Opens a box with show() and records how it stood; every box is answered with Cancel.
    Standing Open(const std::function<void()>& show) {
        Standing standing;
        ModalAnswerer answerer([&](QDialog& box, int) {
            standing = StandingOf(box);
            box.done(mrCancel);
        });
        show();
        EXPECT_EQ(answerer.Boxes(), 1);
        return standing;
    }

    QWidget opener;
};

struct Record {
    char name[21];
};

TEST_F(StackingTest, EveryModalBoxStaysOnTopAndBelongsToTheWindowThatOpenedIt) {
    TWinBox box;
    TApropos about;
    TEditView retype;
    const Record record{"ALICE"};
    const SystemBoxHandler previousBox = SetSystemBoxHandler(nullptr);
    const SystemErrorReporter previousReporter = GetSystemErrorReporter();
    UseQtSystemBox();
    const struct {
        const char* name;
        std::function<void()> show;
    } cases[] = {
        {"message box", [&] { ShowMsgBox(&box, "Text", "Caption", nullptr, 0, iconInfo, btnOk); }},
        {"picture box", [&] { ShowPictureBox(&box, "PIC", 0, 0); }},
        {"About box", [&] { about.ShowModal(); }},
        {"retype dialog", [&] { Confirm(&retype, &record); }},
        {"system's error box", [&] { ShowSystemBox("The file is damaged.", "Error", sbError); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Standing standing = Open(c.show);
        EXPECT_EQ(standing.transientParent, opener.windowHandle());
        EXPECT_TRUE(standing.staysOnTop);
    }
    SetSystemBoxHandler(previousBox);
    SetSystemErrorReporter(previousReporter);
}

TEST_F(StackingTest, ABoxOpenedFromABoxBelongsToThatBox) {
    TWinBox outer, inner;
    Standing first, second;
    ModalAnswerer answerer([&](QDialog& box, int) {
        if (&box == &outer) {
            first = StandingOf(box);
            ShowMsgBox(&inner, "Sure?", "Second", nullptr, 0, iconQuestion, btnYesNo);
        } else {
            second = StandingOf(box);
        }
        box.done(mrNo);
    });
    ShowMsgBox(&outer, "Go?", "First", nullptr, 0, iconQuestion, btnYesNo);
    EXPECT_EQ(first.transientParent, opener.windowHandle());
    EXPECT_EQ(second.transientParent, outer.windowHandle());
}

TEST_F(StackingTest, ABoxWithAShownOwnerBelongsToItsOwner) {
    QWidget owner;
    owner.setWindowTitle("Owner");
    owner.show();
    TWinBox box(&owner);  // the owner is not the active window
    const Standing standing = Open([&] { ShowMsgBox(&box, "Text", "Caption", nullptr, 0, iconStop, btnOk); });
    EXPECT_EQ(standing.transientParent, owner.windowHandle());
}

// The video window, shown for the window a script plays in, leaves the keyboard there: when it
// shows and when its buttons are used.
TEST_F(StackingTest, TheVideoWindowLeavesTheKeyboardToItsOwner) {
    QStringList args{"-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=64x48:d=0.4:r=25",
                     "-c:v", "rawvideo", "-pix_fmt", "bgr24", QString::fromStdString(Native("AVI\\RED.AVI"))};
    std::filesystem::create_directories(Native("AVI"));
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", args);
    ASSERT_TRUE(ffmpeg.waitForFinished(30000)) << "ffmpeg did not run (scripts/deps installs it)";
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();

    auto* view = new TAVIview(&opener);
    EXPECT_TRUE(view->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    PlayAvi(view, 20, 20, 2, "AVI\\RED.AVI");
    ASSERT_TRUE(view->isVisible());
    QTest::qWait(50);
    EXPECT_EQ(QApplication::activeWindow(), &opener);
    for (QToolButton* button : {view->MediaPlayer->PauseButton, view->MediaPlayer->PlayButton,
                                view->MediaPlayer->StepButton}) {
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::qWait(20);
        EXPECT_EQ(QApplication::activeWindow(), &opener) << button->toolTip().toStdString();
    }
    delete view;
}

// What the window manager is asked for: no border icons at all, or none but the close button.
TEST_F(StackingTest, BoxesAndTheVideoWindowAskForNoMinimiseNorMaximiseButton) {
    TWinBox box;
    TAVIview view;
    TApropos about;
    TEditView retype;
    const struct {
        const char* name;
        QWidget* window;
        bool noButtons;
    } cases[] = {
        {"message box", &box, true},
        {"video window", &view, true},
        {"About box", &about, false},
        {"retype dialog", &retype, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Qt::WindowFlags flags = c.window->windowFlags();
        EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
        EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
        if (c.noButtons) {
            EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
            EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));
            EXPECT_FALSE(flags.testFlag(Qt::WindowSystemMenuHint));
        }
    }
}

}  // namespace
