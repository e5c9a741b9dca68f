#pragma once
// The product catalogue PRODUCT.DAT: one line per course, language and program version, each a
// row of bracketed fields "[title][...][course folder][picture][version][...][...][language]".
// ReadProduct fills CurrentProduct from the first line written for the Language setting and for
// this program's version stamp.

#include <cstdint>

// The two halves of the program's version stamp; its text is "1100:0200".
inline constexpr uint32_t kProgramVersionHigh = 0x1100;
inline constexpr uint32_t kProgramVersionLow = 0x200;

// 1: a line matched and CurrentProduct (which must exist) holds its values; 0: no line matched;
// -1 after the system error box: the catalogue cannot be opened (error 2), or the matching line
// has an empty field among the first eight (error 19).
int32_t ReadProduct();

// "HHHH:LLLL" read as two hexadecimal halves, each without its low 8 bits, the first shifted
// into the high 16 bits. A missing half counts 0.
uint32_t ParseVersion(const char* text);

// The catalogue's path: the RootDir setting (or ".") followed by "\PRODUCT.DAT", a leading '?'
// replaced by the program's drive letter.
void CataloguePath(char* path, uint32_t size);
