#pragma once
// The program-wide state of the message texts: the language's main message file and the text key
// of its header. The main window creates and fills them at start-up and on a language change.

#include <cstdint>

class TMessages;

// The language messages; null until the program creates them.
extern TMessages* LangMessages;
// The text key of the language file's header, given to step and sub files as key and modulus.
extern uint16_t LangTextKey;
