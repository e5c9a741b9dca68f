#pragma once
// Trace lines of diagnostic mode: the damage found in message texts (checksum failures) and in
// other course files. The program routes them into its trace log; until it does, they go to the
// standard error stream.

using TextTraceSink = void (*)(const char* line);

// Installs the sink of trace lines (null: standard error); returns the previous one.
TextTraceSink SetTextTraceSink(TextTraceSink sink);

// Writes a trace line in diagnostic mode; nothing otherwise.
void TraceDiagnostic(const char* line);

// Traces that text n of a message file failed its checksum (diagnostic mode only).
void TraceChecksumFailure(const char* path, unsigned n);
