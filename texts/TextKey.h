#pragma once
// The program's text key: the scramble key of the program's own message files, the modulus of
// their checksums and the key of stored passwords.
//
// It is an obfuscation key shared by every data file of the program and by the course kit that
// makes them, so that a text edited by hand is recognised and blanked. It protects nothing: it
// is written in the header of every scrambled file. Its value is the build setting
// KESH_TEXT_KEY (texts/CMakeLists.txt); every program and data file must be built with the same.

#include <cstdint>

#ifndef KESH_TEXT_KEY
#error "KESH_TEXT_KEY comes from the texts library's build settings"
#endif

inline constexpr uint32_t ProgramTextKey = KESH_TEXT_KEY;
static_assert(ProgramTextKey > 0 && ProgramTextKey < 65536, "the text key is a positive 16-bit value");
