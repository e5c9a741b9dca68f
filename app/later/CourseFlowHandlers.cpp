// Handlers of the main window whose behaviour comes with the course flow, the menu commands and
// the closing of the window. Until each is built, it leaves everything as it is, so that the
// window can be shown and closed; each body moves to its own file when it is written.

#include "app/keshview/KeshWin.h"
#include "app/later/LaterLinks.h"

#include <QTimer>

void TKeshWin::FormCloseQuery(bool&) {}
void TKeshWin::FormClose() {}
void TKeshWin::BitBtn2Click() {}
void TKeshWin::ResetClick() {}
void TKeshWin::MessagesClick() {}
void TKeshWin::TopicsClick() {}
void TKeshWin::AboutMeClick() {}
void TKeshWin::ConfigClick() {}
void TKeshWin::InfoTextMouseDown() {}
void TKeshWin::LanguageClick(QAction*) {}
void TKeshWin::OnStartSession() {}

// Saves of a user record and stage contexts: until they are built, they only tell an observer.
void (*LaterSaveObserver)(const char* what) = nullptr;
void TKeshWin::SaveUserRecord() {
    if (LaterSaveObserver)
        LaterSaveObserver("SaveUserRecord");
}
void TKeshWin::SaveContext() {
    if (LaterSaveObserver)
        LaterSaveObserver("SaveContext");
}
void TKeshWin::RestoreContext() {
    if (LaterSaveObserver)
        LaterSaveObserver("RestoreContext");
}
