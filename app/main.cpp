// The program's entry: the application, the nine forms in their order, the event loop.

#include "app/keshview/Application.h"
#include "app/keshview/KeshWin.h"
#include "app/keshview/ProgramState.h"
#include "app/later/LaterForms.h"
#include "dialogs/AVI.h"
#include "dialogs/MsgBox.h"
#include "dialogs/ShutDown.h"
#include "dialogs/confirm.h"
#include "texts/qt/QtSystemBox.h"

#include <QApplication>

#include <exception>

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    TApplication application(argc, argv);
    Application = &application;
    UseQtSystemBox();
    InitGlobals();
    try {
        // The main window's creation handler runs before the other forms exist.
        KeshWin = new TKeshWin();
        const StartupStatus status = KeshWin->FormCreate();
        Apropos = new TApropos();
        WinBox = new TWinBox();
        UsrList = new TUsrList();
        EditView = new TEditView();
        Zorvik = new TZorvik();
        AVIview = new TAVIview();
        Passwd = new TPasswd();
        UserOption = new TUserOption();
        if (status == ssStarted && !application.Terminated()) {
            KeshWin->show();
            qt.exec();
        }
    } catch (const std::exception& error) {
        application.ShowException(error);
    }
    // The main window goes first, as its destruction releases what the start-up made.
    delete KeshWin;
    KeshWin = nullptr;
    delete UserOption;
    delete Passwd;
    delete AVIview;
    delete Zorvik;
    delete EditView;
    delete UsrList;
    delete WinBox;
    delete Apropos;
    ExitGlobals();
    Application = nullptr;
    return 0;
}
