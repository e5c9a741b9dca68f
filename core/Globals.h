#pragma once
// The program-wide state of the core library. The main window creates and fills it at start-up;
// every room reads it.

#include "core/Config.h"
#include "core/Product.h"

#include <cstdint>

// Bits of OptionFlags, set by the option letters of the Flag setting and the command line.
enum OptionFlag : uint32_t {
    ofDiagnostic = 0x1,              // D: more boxes, identifiers and trace texts
    ofAutomatic = 0x2,               // x (and s with seconds): automatic answers
    ofLanguageMenu = 0x4,            // i: Language menu visible
    ofNoSplash = 0x20,               // w: no splash window
    ofQuestionContext = 0x80,        // C: stage context saved per question
    ofLog = 0x100,                   // r: trace log
    ofSilent = 0x200,                // S: no sounds
    ofPrevButton = 0x400,            // b: Prev button visible
    ofNoScript = 0x800,              // g: question scripts are not run
    ofSessionGiven = 0x1000,         // s: group, user and step given on the command line
    ofOptionMenu = 0x4000,           // e: Option menu visible
    ofNoQuestionContext = 0x10000,   // t: restoring a context skips the per-question file
};

// The 16 settings, by ConfigKey; 16 empty values until the INI files are read.
extern Config Settings;
// OptionFlag bits; bits are only ever added.
extern uint32_t OptionFlags;
// 1 when the program runs from a CD-ROM drive.
extern uint8_t OnCdRom;
// The catalogue entry of the course; null until the main window creates it.
extern Product* CurrentProduct;
