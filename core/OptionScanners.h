#pragma once
// Scanners of single-letter options in the manner of getopt: GetOpt over the command-line words,
// GetOptList over a list of words (the Flag setting split at blanks). Each call returns the next
// option letter and leaves its argument, if it takes one, in OptionArg or ListOptionArg.
//
// The option string lists the letters accepted, each followed by ':' when it takes an argument.
// The prefix of a scan ('-' or '/') is chosen by its first word; a word that does not begin with
// it, a doubled prefix ("--") or a word made of the prefix alone ends the scan. Each scanner keeps
// its place in program-wide state for the whole run: the program scans each source once.

#include "core/TArray.h"

// The argument of the last option GetOpt returned (a text of argv, not a copy), or null.
extern char* OptionArg;
// The same for GetOptList (a text of the list).
extern char* ListOptionArg;

// The next option letter of argv[1...] as an unsigned character value, -1 at the end, or '?' for
// a letter not in options, ':' used as a letter, or a missing argument (errno := EINVAL). After
// a bad letter the scan goes on with the next character of the same word.
int GetOpt(int argc, char** argv, const char* options);

// The same over the words of list from word 0, with ListOptionArg; errno is left alone. After a
// bad letter the rest of its word is skipped.
int GetOptList(TArray<char*>& list, const char* options);

// For tests only: starts both scanners afresh, as at program start.
void ResetOptionScannersForTests();
