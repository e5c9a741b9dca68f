/*
 * Checks the ModalAnswerer hook that the other dialog tests rely on to get past blocking modal
 * calls. The tests cover a box nobody answers, answerers and boxes nested in each other, and a
 * system error shown through Qt. Each opens a box with an answerer in place, then compares the
 * call's result with what the answerer saw.
 */
#include "DialogFixture.h"

#include "core/SystemErrorHook.h"
#include "dialogs/MsgBox.h"
#include "texts/SystemBox.h"
#include "texts/qt/QtSystemBox.h"

#include <QMessageBox>

#include <memory>

namespace {

class ModalHookTest : public DialogFiles {};

TEST_F(ModalHookTest, ABoxLeftUnansweredIsClosedSoThatNoTestHangs) {
    TWinBox box;
    ModalAnswerer answerer([](QDialog&, int) {}, 3);
    // The callback does nothing, so the hook has to end the box. The result is mrCancel although a
    // yes/no box has no Cancel button.
    EXPECT_EQ(ShowMsgBox(&box, "Nobody answers", "C", nullptr, 0, iconInfo, btnYesNo), mrCancel);
    EXPECT_EQ(answerer.Boxes(), 1);
    EXPECT_EQ(answerer.Unanswered(), 1);
}

TEST_F(ModalHookTest, TheInnermostAnswererAnswersAndNestedBoxesToo) {
    TWinBox outerBox, innerBox;
    std::vector<QString> seen;
    ModalAnswerer outer([&](QDialog& box, int) {
        seen.push_back("outer " + box.windowTitle());
        ModalAnswerer::Press(box, mrNo);
    });
    {
        ModalAnswerer inner([&](QDialog& box, int) {
            seen.push_back("inner " + box.windowTitle());
            if (&box == &outerBox) {  // a box opened while answering the first
                // The first box is still open here, so the second needs its own TWinBox. The title
                // was stored before this call, which is why "First" precedes "Second" in seen.
                EXPECT_EQ(ShowMsgBox(&innerBox, "Sure?", "Second", nullptr, 0, iconQuestion, btnYesNo), mrYes);
            }
            ModalAnswerer::Press(box, mrYes);
        });
        EXPECT_EQ(ShowMsgBox(&outerBox, "Go?", "First", nullptr, 0, iconQuestion, btnYesNo), mrYes);
    }
    // The inner answerer ended with its block, so the outer one takes over and presses No.
    EXPECT_EQ(ShowMsgBox(&outerBox, "Go?", "Third", nullptr, 0, iconQuestion, btnYesNo), mrNo);
    EXPECT_EQ(seen, (std::vector<QString>{"inner First", "inner Second", "outer Third"}));
}

TEST_F(ModalHookTest, TheSystemsErrorBoxIsAnsweredThroughTheSameHook) {
    // Handler and reporter are global. Both are kept before UseQtSystemBox replaces them and put
    // back before the checks, so later tests get the earlier ones again.
    SystemBoxHandler previousBox = SetSystemBoxHandler(nullptr);
    SystemErrorReporter previousReporter = GetSystemErrorReporter();
    UseQtSystemBox();
    QString body, caption;
    ModalAnswerer answerer([&](QDialog& box, int) {
        auto* message = qobject_cast<QMessageBox*>(&box);
        ASSERT_NE(message, nullptr);
        body = message->text();
        caption = message->windowTitle();
        box.done(QMessageBox::Ok);
    });
    ShowSystemError("C:\\PROG\\KESH.INI", 2);
    SetSystemBoxHandler(previousBox);
    SetSystemErrorReporter(previousReporter);
    EXPECT_EQ(answerer.Boxes(), 1);
    EXPECT_EQ(answerer.Unanswered(), 0);
    EXPECT_EQ(body, "C:\\PROG\\KESH.INI");
    EXPECT_FALSE(caption.isEmpty());
}

}  // namespace
