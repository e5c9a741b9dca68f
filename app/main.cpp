// The program's entry: the application, the nine forms in their order, the event loop. With
// KESH_UNATTENDED set, the unattended run (app/Unattended.h) answers for the trainee nobody sees.

#include "app/Unattended.h"
#include "app/keshview/Application.h"
#include "app/keshview/Forms.h"
#include "app/keshview/ProgramState.h"
#include "platform/qt/UiFont.h"
#include "texts/qt/QtSystemBox.h"

#include <QApplication>

#include <exception>
#include <memory>

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    platform::UseUiFont();
    TApplication application(argc, argv);
    Application = &application;
    UseQtSystemBox();
    const std::unique_ptr<UnattendedRun> unattended = UnattendedRun::FromEnvironment();
    InitGlobals();
    int exitCode = 0;
    try {
        const StartupStatus status = CreateForms();
        if (status == ssStarted && !application.Terminated()) {
            KeshWin->show();
            qt.exec();
        } else {
            exitCode = 1;  // the start-up ended the program: a file, the server or the display failed it
        }
    } catch (const std::exception& error) {
        application.ShowException(error);
    }
    DestroyForms();
    ExitGlobals();
    Application = nullptr;
    return unattended ? unattended->ExitCode() : exitCode;
}
