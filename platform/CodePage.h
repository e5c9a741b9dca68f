#pragma once
// Code pages of the program's 8-bit texts. Texts stay in the bytes of a Windows code page as they
// are stored (message files, settings, tables); they become Unicode only at a boundary (a Qt
// control, a file name on disk). Upper-casing and case-blind comparison follow the same tables,
// so that a letter and its capital match as they did on Windows (e with acute and E with acute,
// l with stroke and L with stroke...).
//
// The current code page is Windows-1252 until the program sets another (Windows-1250 for the PL
// language).

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

enum CodePage : int { cpWindows1250 = 1250, cpWindows1252 = 1252 };

// The code page of the program's texts; an unknown number leaves it unchanged.
void SetCodePage(int codePage);
int CurrentCodePage();
// Windows-1250 for the language code "PL" (any case), else Windows-1252.
int CodePageForLanguage(const char* language);

// The Unicode code point of one byte. Bytes the code page leaves undefined map to the control
// character of the same number (0x81 -> U+0081), so that every byte survives a round trip.
char32_t ToUnicode(unsigned char byte, int codePage = CurrentCodePage());
// The byte of a code point, or -1 when the code page has no such character.
int FromUnicode(char32_t codePoint, int codePage = CurrentCodePage());

// The capital of a letter (bytes without a capital in the code page stay as they are).
unsigned char UpperChar(unsigned char byte, int codePage = CurrentCodePage());
// Upper-cases a text in place and returns it.
char* UpperText(char* text, int codePage = CurrentCodePage());
std::string UpperText(std::string_view text, int codePage = CurrentCodePage());

// Case-blind comparison of upper-cased bytes read as unsigned: -1, 0 or 1. Null reads as "".
int CompareNoCase(const char* a, const char* b, int codePage = CurrentCodePage());
// The same over at most n bytes of each.
int CompareNoCaseN(const char* a, const char* b, size_t n, int codePage = CurrentCodePage());
bool EqualNoCase(std::string_view a, std::string_view b, int codePage = CurrentCodePage());
// True when prefix, compared without regard to case, begins text.
bool StartsWithNoCase(const char* text, const char* prefix, int codePage = CurrentCodePage());

// UTF-8 of a code-page text, and back. A character the code page lacks (or a malformed UTF-8
// sequence) becomes the replacement byte; ok, when given, tells whether none was needed.
std::string CodePageToUtf8(std::string_view text, int codePage = CurrentCodePage());
std::string Utf8ToCodePage(std::string_view utf8, int codePage = CurrentCodePage(), char replacement = '?',
                           bool* ok = nullptr);

}  // namespace platform
