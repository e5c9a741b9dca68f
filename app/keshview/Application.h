#pragma once
// The application object of the program: what the forms read and set on it (its title, icon,
// Tag, hint timings) and the request to terminate. The program's entry makes one around Qt's
// application and never enters the event loop once termination was asked for.

#include <QIcon>
#include <QString>

#include <exception>

class TApplication {
public:
    TApplication(int argc, char** argv);

    // Asks the program to end: the entry does not enter (or leaves) the event loop.
    void Terminate();
    bool Terminated() const { return terminated_; }

    // Title (the program's text) as shown in the desktop's task list and the About box.
    void SetTitle(const QString& title);
    const QString& Title() const { return title_; }
    void SetIcon(const QIcon& icon);

    // An exception that escaped the program, reported in a box (stderr without a screen).
    void ShowException(const std::exception& error);

    int argc;
    char** argv;
    // 1 once the main window's start-up has completed.
    int Tag = 0;
    // Tooltip timings in milliseconds, read whenever a tooltip is due: the wait before one
    // shows, how long it stays, the wait when the pointer goes on to the next control.
    int HintPause = 500;
    int HintHidePause = 2500;
    int HintShortPause = 50;

private:
    QString title_;
    bool terminated_ = false;
};

extern TApplication* Application;
