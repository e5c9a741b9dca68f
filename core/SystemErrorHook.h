#pragma once
// Core reports file and system errors through a hook, so that it never depends on the rooms that
// show boxes: the message-text room installs its system error box here at start-up. Until then
// (and in tests) the report goes to stderr as "<text>: <description of the code>".

#include <cstdint>

// text: the body (a path, or a fixed text); code: a Windows system error code, or a negative
// number for the last system error.
using SystemErrorReporter = void (*)(const char* text, int32_t code);

void SetSystemErrorReporter(SystemErrorReporter reporter);
SystemErrorReporter GetSystemErrorReporter();
void ReportSystemError(const char* text, int32_t code);
