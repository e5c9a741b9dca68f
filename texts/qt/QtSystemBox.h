#pragma once
// The system's message box on Qt: a modal QMessageBox without owner window.

// Makes ShowSystemBox (texts/SystemBox.h) show Qt's box, and reports the core library's file and
// system errors through ShowSystemError; the program calls it once at start.
void UseQtSystemBox();
