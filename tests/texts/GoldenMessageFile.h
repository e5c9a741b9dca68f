#pragma once
// A message file written byte by byte from the file format, not by the course kit, and the kit
// source that must give the same bytes. Key 12 (digits 1 and 2), checksum modulus 1000.

#include <string>

namespace golden {

inline const char kSource[] =
    "# four texts and two format entries\n"
    "key 12\n"
    "modulus 1000\n"
    "version 1.0\n"
    "text Hi\n"
    "text A\n"
    "+ B\n"
    "text\n"
    "text Bad\n"
    "checksum 3 7\n"
    "format 0 %s\n"
    "format 1 %d\n";

inline std::string Bytes() {
    const unsigned char bytes[] = {
        // header: layout (index at 24, version 1.0), text key 12, four unread words
        0x00, 0x01, 0x18, 0x00, 0x0C, 0x00, 0x00, 0x00,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        // index: 5 entries for 4 texts
        44, 0, 0, 0, 51, 0, 0, 0, 60, 0, 0, 0, 65, 0, 0, 0, 73, 0, 0, 0,
        // text 0 "Hi": H^1 i^2 reversed, NUL, checksum (72*64+105) mod 1000 = 713
        0x6B, 0x49, 0x00, 0xC9, 0x02, 0x00, 0x00,
        // text 1 "A\r\nB": A^1 CR^2 LF^1 B^2 reversed, NUL, checksum 314
        0x40, 0x0B, 0x0F, 0x40, 0x00, 0x3A, 0x01, 0x00, 0x00,
        // text 2 "": NUL, checksum 0
        0x00, 0x00, 0x00, 0x00, 0x00,
        // text 3 "Bad": B^1 a^2 d^1 reversed, NUL, a wrong checksum 7 (right: 644)
        0x65, 0x63, 0x43, 0x00, 0x07, 0x00, 0x00, 0x00,
        // format chunk: id 0xFFFF0001, length 7, "%s#%d##" XOR 1,2,1,2,1,2,1 reversed
        0x01, 0x00, 0xFF, 0xFF, 0x07, 0x00, 0x00, 0x00,
        0x22, 0x21, 0x65, 0x27, 0x22, 0x71, 0x24,
    };
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

}  // namespace golden
