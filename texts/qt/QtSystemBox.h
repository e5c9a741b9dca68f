#pragma once
// The system's message box on Qt: a modal QMessageBox without owner window.

// Makes ShowSystemBox (texts/SystemBox.h) show Qt's box; the program calls it once at start.
void UseQtSystemBox();
