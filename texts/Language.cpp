/*
 * Defines the shared language globals, starting as null and zero.
 */
#include "texts/Language.h"

TMessages* LangMessages = nullptr;
uint16_t LangTextKey = 0;
