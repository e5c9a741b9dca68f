/*
 * Hands an error report to the installed reporter, or prints it to stderr while none is set.
 */
#include "core/SystemErrorHook.h"

#include "platform/SystemError.h"

#include <cstdio>

namespace {

SystemErrorReporter reporter = nullptr;

}  // namespace

void SetSystemErrorReporter(SystemErrorReporter r) { reporter = r; }

SystemErrorReporter GetSystemErrorReporter() { return reporter; }

void ReportSystemError(const char* text, int32_t code) {
    if (reporter) {
        // A negative code is passed on unresolved, so the reporter has to look up the last system
        // error itself.
        reporter(text, code);
        return;
    }
    if (code < 0)
        code = platform::LastSystemError();
    const char* description = platform::SystemErrorText(code);
    std::fprintf(stderr, "%s: %s\n", text ? text : "", description ? description : "Error");
}
