#pragma once
// Trace lines of the message texts (checksum failures), written only in diagnostic mode. The
// program routes them into its trace log; until it does, they go to the standard error stream.

using TextTraceSink = void (*)(const char* line);

// Installs the sink of trace lines (null: standard error); returns the previous one.
TextTraceSink SetTextTraceSink(TextTraceSink sink);

// Traces that text n of a message file failed its checksum (diagnostic mode only).
void TraceChecksumFailure(const char* path, unsigned n);
