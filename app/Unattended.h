#pragma once
// The unattended run: the player on a machine where nobody sees its windows (scripts/run-demo
// without a display). It is asked for with KESH_UNATTENDED=SECONDS in the environment, together
// with the player's own automatic mode (the command line's -s group:user:step:seconds); then it
// stands in for the trainee where automatic mode still needs one, and says what happens:
//   - every modal box is written to the standard error stream (caption and text) and answered
//     with the button that Enter would press;
//   - the first showing of the sign-in list signs in the preset user with a click on its row;
//   - what the main window shows is written as it changes: each question, the result caption,
//     the score, each clip window;
//   - the next showing of the sign-in list ends the run: one pass through the course is done;
//   - after SECONDS the run ends whatever it is doing;
//   - Qt's notices about the machine (no sound server, the offscreen platform) are left out
//     (platform/qt/QtNotices.h); every other warning is written as usual.
//
//   auto run = UnattendedRun::FromEnvironment();   // null: an ordinary run
//   ...
//   return run ? run->ExitCode() : 0;

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>

class ModalAnswerer;
class QDialog;

class UnattendedRun : public QObject {
public:
    // Reads KESH_UNATTENDED (the time limit in seconds); null when it is not set.
    static std::unique_ptr<UnattendedRun> FromEnvironment();

    UnattendedRun(int seconds, std::FILE* out);
    ~UnattendedRun() override;

    // 0: a pass through the course ended; 1: the time limit ended the run; 2: the player ended
    // before a pass (start-up failed, the window was closed).
    int ExitCode() const { return exitCode_; }

    // The text of a box as a reader sees it: its caption and its labels' texts.
    static std::string BoxText(const QDialog& box);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void Answer(QDialog& box, int pass);
    void SignIn();
    void Finish(int code, const std::string& why);
    void Watch();
    void Say(const std::string& line);

    std::FILE* out_;
    std::unique_ptr<ModalAnswerer> answerer_;
    QTimer watch_, limit_;
    int signInShowings_ = 0;
    bool finished_ = false;
    int exitCode_ = 2;
    std::string question_, caption_, score_;
};
