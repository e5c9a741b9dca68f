// Handlers of the main window whose behaviour comes with the course flow, the menu commands and
// the closing of the window. Until each is built, it leaves everything as it is, so that the
// window can be shown and closed; each body moves to its own file when it is written.

#include "app/keshview/KeshWin.h"

#include <QTimer>

void TKeshWin::FormCloseQuery(bool&) {}
void TKeshWin::FormClose() {}
void TKeshWin::FormKeyPress(char&) {}
// The first tick shows the sign-in list; until it exists, the timer stops at its first tick.
void TKeshWin::CommencerClick() { Timer->stop(); }
void TKeshWin::ButtonClick(QPushButton*) {}
void TKeshWin::BitBtn1Click() {}
void TKeshWin::BitBtn8Click() {}
void TKeshWin::BitBtn2Click() {}
void TKeshWin::ResetClick() {}
void TKeshWin::MessagesClick() {}
void TKeshWin::TopicsClick() {}
void TKeshWin::AboutMeClick() {}
void TKeshWin::ConfigClick() {}
void TKeshWin::InfoTextMouseDown() {}
void TKeshWin::LanguageClick(QAction*) {}
void TKeshWin::OnListSelect() {}
void TKeshWin::OnQuestionReady() {}
void TKeshWin::OnStartSession() {}
