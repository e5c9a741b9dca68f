/*
 * Defines the core library's shared state, which starts out empty or zero.
 */
#include "core/Globals.h"

Config Settings;
uint32_t OptionFlags = 0;
uint8_t OnCdRom = 0;
Product* CurrentProduct = nullptr;
