#pragma once
// TCrypt: the reversible text scrambler of the message files and stored passwords, and their
// text checksum. Only decoding is offered: the program reads scrambled data, it never makes it.
//
// A scrambled text is the plain text XORed, byte by byte, with the digit values of the key
// written in signed decimal (repeated), and then reversed. Every operation returns a pointer
// into the object's own buffer, valid until the next operation on the same object.

#include <cstdint>

class TCrypt {
public:
    explicit TCrypt(int32_t key);
    ~TCrypt();
    TCrypt(const TCrypt&) = delete;
    TCrypt& operator=(const TCrypt&) = delete;

    // Plain text of length scrambled bytes (NUL bytes included), NUL-terminated; a static empty
    // text when the buffer cannot be reserved (length 0 or no memory).
    const char* Decode(const char* text, uint32_t length);
    const char* Decode(const char* text);

    // The first length bytes in reverse order, NUL-terminated. The text may be the buffer itself.
    const char* Reverse(const char* text, uint32_t length);
    // Byte i XOR the value of key digit i mod d, NUL-terminated. The text may be the buffer itself.
    const char* Xor(const char* text, uint32_t length);

    // Checksum of a NUL-terminated text with a modulus (at least 1).
    static uint32_t Checksum(const char* text, uint32_t modulus);

    // Makes room for length bytes and a NUL; false for length 0 or when memory runs out.
    bool Reserve(uint32_t length);

    int32_t key;
    char* buffer = nullptr;
    uint32_t capacity = 0;
};
