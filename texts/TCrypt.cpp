/*
 * Undoes the scrambling in two passes over one heap buffer: the bytes are reversed first, then
 * XORed with the key's digits. Each pass copies its input before it writes, so the result of one
 * can feed the next. The object owns the buffer, and a later call overwrites or replaces an
 * earlier result.
 */
#include "texts/TCrypt.h"

#include "core/StringHelpers.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {
char emptyText[1] = {0};
}

TCrypt::TCrypt(int32_t key_) : key(key_) {}

TCrypt::~TCrypt() { std::free(buffer); }

bool TCrypt::Reserve(uint32_t length) {
    // UINT32_MAX is refused because length + 1 would wrap to 0 and pass the capacity test.
    if (length == 0 || length == UINT32_MAX)
        return false;
    if (capacity >= length + 1)
        return true;
    char* grown = static_cast<char*>(std::calloc(size_t(length) + 1, 1));
    if (!grown)
        return false;
    std::free(buffer);
    buffer = grown;
    capacity = length + 1;
    return true;
}

const char* TCrypt::Decode(const char* text, uint32_t length) {
    std::string input(text, length);  // the text may lie in the buffer that Reserve replaces
    if (!Reserve(length))
        return emptyText;
    return Xor(Reverse(input.data(), length), length);
}

const char* TCrypt::Decode(const char* text) {
    return Decode(text, static_cast<uint32_t>(std::strlen(text)));
}

const char* TCrypt::Reverse(const char* text, uint32_t length) {
    std::string input(text, length);
    if (!Reserve(length))
        return emptyText;
    for (uint32_t i = 0; i < length; ++i)
        buffer[i] = input[length - 1 - i];
    buffer[length] = 0;
    return buffer;
}

const char* TCrypt::Xor(const char* text, uint32_t length) {
    std::string input(text, length);
    if (!Reserve(length))
        return emptyText;
    // A minus sign counts as a digit too: its value is its code minus the code of '0'.
    const std::string digits = std::to_string(key);
    for (uint32_t i = 0; i < length; ++i) {
        // Key -12 gives the values 253, 1 and 2: '-' is 45 and '0' is 48, and -3 as an unsigned
        // byte is 253.
        auto value = static_cast<unsigned char>(digits[i % digits.size()] - '0');
        buffer[i] = static_cast<char>(static_cast<unsigned char>(input[i]) ^ value);
    }
    buffer[length] = 0;
    return buffer;
}

uint32_t TCrypt::Checksum(const char* text, uint32_t modulus) { return TextChecksum(text, modulus); }
