#pragma once
// The one hook through which tests answer the program's modal boxes. While a ModalAnswerer
// lives, every modal dialog that opens (any QDialog in an exec() loop: the message box, the
// retype dialog, the system's error box of the message texts, ...) is handed to its answer
// function as soon as the dialog's loop runs, and again on every pass while it stays open; the
// function answers the way a user would: it clicks a button, types, presses a key, or calls
// done() with a code. A box that is still open after `patience` passes is closed by the hook
// with mrCancel and counted as unanswered, so that a test never hangs on a box.
//
//   ModalAnswerer answerer([&](QDialog& box, int pass) {
//       seen.push_back(box.windowTitle());
//       ModalAnswerer::Press(box, mrYes);
//   });
//   EXPECT_EQ(ShowMsgBox(WinBox, "Quit?", "Quit", nullptr, 0, iconQuestion, btnYesNo), mrYes);
//
// Answerers nest: the innermost one answers. The program installs one only for its unattended
// run (app/Unattended.h); without one, boxes wait for the user.

#include <QDialog>
#include <QPointer>

#include <functional>

class ModalAnswerer {
public:
    // pass counts the calls for the same showing of a box, from 0.
    using Answer = std::function<void(QDialog& box, int pass)>;

    explicit ModalAnswerer(Answer answer, int patience = 50);
    ~ModalAnswerer();
    ModalAnswerer(const ModalAnswerer&) = delete;
    ModalAnswerer& operator=(const ModalAnswerer&) = delete;

    int Boxes() const { return boxes_; }            // showings handed to the answer function
    int Unanswered() const { return unanswered_; }  // showings the hook had to close itself

    // Clicks the visible button of the box that ends it with the code (a bitmap button of
    // that result); when the box has none, ends the box with the code.
    static void Press(QDialog& box, int code);

private:
    class Watcher;
    void pass(QPointer<QDialog> box, int n);

    Answer answer_;
    int patience_;
    int boxes_ = 0;
    int unanswered_ = 0;
    ModalAnswerer* outer_;
    Watcher* watcher_;
};
