#pragma once
// The system's own message box (not the program's message box): a modal box with a body, a
// caption and an icon, without owner window. It serves the error reports of the message files
// and ShowSystemError.
//
// texts builds without Qt, so the box is a handler: the program installs the Qt box at start
// (UseQtSystemBox, texts/qt/QtSystemBox.h); tests install a recorder. Without a handler the box
// is written to the standard error stream.

#include <cstdint>

enum SystemBoxIcon : uint32_t { sbInformation, sbError, sbWarning };

using SystemBoxHandler = void (*)(const char* body, const char* caption, SystemBoxIcon icon);

// Installs the handler (null: the standard error stream) and returns the previous one.
SystemBoxHandler SetSystemBoxHandler(SystemBoxHandler handler);

// Shows the box; returns when it is closed.
void ShowSystemBox(const char* body, const char* caption, SystemBoxIcon icon);

// The system's box with the text as body and the system's description of the error code as
// caption (of the last system error when the code is negative), with the error icon.
void ShowSystemError(const char* text, int32_t code);
