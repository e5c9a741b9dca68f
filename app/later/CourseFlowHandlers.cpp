// Handlers of the main window whose behaviour comes with the menu commands. Until each is
// built, it leaves everything as it is; each body moves to its own file when it is written.

#include "app/keshview/KeshWin.h"
#include "app/later/LaterLinks.h"

#include <QTimer>

void TKeshWin::ResetClick() {}
void TKeshWin::MessagesClick() {}
void TKeshWin::TopicsClick() {}
void TKeshWin::AboutMeClick() {}
void TKeshWin::ConfigClick() {}
void TKeshWin::InfoTextMouseDown() {}
void TKeshWin::LanguageClick(QAction*) {}

