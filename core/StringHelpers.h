#pragma once
// Small helpers on NUL-terminated 8-bit texts that the whole program shares: splitting a text
// into a list of heap copies, picking one field out of a text, the text checksum of message
// files and object ids, and hexadecimal text to number.
//
// A null text is read as the empty text everywhere. The pieces put into a list are heap copies
// made with malloc and owned by the caller, who frees them (FreeTexts) or leaves them for the
// life of the program.

#include "core/TArray.h"

#include <cstdint>

// Empties the list (the texts it held are not freed), then appends the pieces of text cut at
// every separator: each piece before a separator, also when empty, and the piece after the last
// separator when it is not empty. Returns the list's count.
int32_t Split(TArray<char*>& list, const char* text, char separator);

// The same with a separator of one or more characters.
int32_t SplitString(TArray<char*>& list, const char* text, const char* separator);

// Appends every non-empty field of text, cut to 127 characters, without emptying the list first.
// Returns the list's count.
int32_t SplitFields(TArray<char*>& list, const char* text, char separator);

// Offset just after the n-th separator of text (0 for n = 0), or -1 when text has fewer.
int32_t FindField(const char* text, int32_t n, char separator);

// The characters from FindField(text, n, separator) up to the first stop character or the end,
// at most 127 of them; the empty text when there is no such field. The result lies in one static
// buffer that the next call overwrites: copy it before calling again.
const char* GetField(const char* text, int32_t n, char separator, char stop);

// Appends a copy of each field k = 1, 2, ... up to ']' (GetField(text, k, separator, ']')) until
// the first empty one, without emptying the list first. Returns the list's count. With separator
// '[' this reads the bracketed fields of a catalogue line.
int32_t SplitBracketFields(TArray<char*>& list, const char* text, char separator);

// c := (c * 64 + byte) mod modulus over the unsigned bytes of text, in unsigned 32-bit
// arithmetic. A modulus of 0 has no checksum: the result is 0.
uint32_t TextChecksum(const char* text, uint32_t modulus);

// Hexadecimal text to number. The weight of each digit comes from length (0: the text's length),
// not from the text; a leading "0x" or "0X" of a longer text is skipped and counts against
// length. Any character that is not a hexadecimal digit makes the result 0.
uint32_t HexToLong(const char* text, int32_t length);

// base to the power exponent in 32-bit arithmetic (products wrap); exponent 0 gives 1.
uint32_t Power(uint32_t base, uint32_t exponent);

// Reverses text in place and returns it; a null text gives an empty text.
char* ReverseString(char* text);

// A heap copy (malloc) of text, or of at most limit characters of it; null only when memory
// runs out.
char* CopyText(const char* text);
char* CopyText(const char* text, size_t limit);

// Frees every text of the list, then clears it.
void FreeTexts(TArray<char*>& list);
