/*
 * Sends diagnostic lines to one process-wide sink, or to standard error while none is set, and
 * drops them unless ofDiagnostic is set in OptionFlags.
 */
#include "texts/TextTrace.h"

#include "core/Globals.h"

#include <cstdio>

namespace {
TextTraceSink sink = nullptr;
}

TextTraceSink SetTextTraceSink(TextTraceSink next) {
    TextTraceSink previous = sink;
    sink = next;
    return previous;
}

void TraceDiagnostic(const char* line) {
    if (!(OptionFlags & ofDiagnostic))
        return;
    if (sink)
        sink(line);
    else
        std::fprintf(stderr, "%s\n", line);
}

void TraceChecksumFailure(const char* path, unsigned n) {
    // Tested before formatting, so no line is built in vain.
    if (!(OptionFlags & ofDiagnostic))
        return;
    char line[400];
    std::snprintf(line, sizeof line, "checksum of text %u of %s failed", n, path ? path : "");
    TraceDiagnostic(line);
}
