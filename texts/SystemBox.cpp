/*
 * Passes body, caption and icon to the handler held in one process-wide variable, or prints
 * caption and body to standard error while none is set; the error variant picks a caption and goes
 * the same way.
 */
#include "texts/SystemBox.h"

#include "platform/SystemError.h"

#include <cstdio>

namespace {
SystemBoxHandler handler = nullptr;
}

SystemBoxHandler SetSystemBoxHandler(SystemBoxHandler next) {
    SystemBoxHandler previous = handler;
    handler = next;
    return previous;
}

void ShowSystemBox(const char* body, const char* caption, SystemBoxIcon icon) {
    if (handler) {
        handler(body ? body : "", caption ? caption : "", icon);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", body ? body : "");
}

void ShowSystemError(const char* text, int32_t code) {
    const int32_t error = code < 0 ? platform::LastSystemError() : code;
    const char* description = platform::SystemErrorText(error);
    ShowSystemBox(text, description ? description : "Error", sbError);  // or the system's default title
}
