#include "texts/TCrypt.h"

#include <gtest/gtest.h>

#include <string>

// Stored bytes are the plain text XORed with the key's digit values, then reversed.
TEST(TCrypt, DecodesWithTheDigitsOfTheKey) {
    struct Case {
        int32_t key;
        std::string stored;
        std::string plain;
    } cases[] = {
        // "Hi" under 12: 'H'^1 = 0x49, 'i'^2 = 0x6B, reversed.
        {12, "\x6B\x49", "Hi"},
        // Digit 0 leaves its byte alone: "abc" under 305 is a^3, b^0, c^5.
        {305, std::string("\x66") + "b" + "\x62", "abc"},
        // A minus sign counts as a digit of value '-' - '0' = -3 (0xFD): "AB" under -1.
        {-1, "\x43\xBC", "AB"},
    };
    for (const Case& c : cases) {
        TCrypt crypt(c.key);
        EXPECT_EQ(crypt.Decode(c.stored.data(), static_cast<uint32_t>(c.stored.size())), c.plain) << c.key;
    }
}

TEST(TCrypt, KeepsNulBytesAndWorksOnItsOwnBuffer) {
    TCrypt crypt(12);
    // A NUL inside the length is decoded too: "a\0b" XOR 1,2,1 reversed.
    const char stored[] = {'\x63', '\x02', '\x60'};
    const char* plain = crypt.Decode(stored, 3);
    EXPECT_EQ(std::string(plain, 3), std::string("a\0b", 3));

    // The buffer itself may be the input.
    const char* back = crypt.Reverse(crypt.buffer, 3);
    EXPECT_EQ(std::string(back, 3), std::string("b\0a", 3));
    const char* grown = crypt.Xor(crypt.Decode("longer input text"), 17);
    EXPECT_EQ(std::string(grown).size(), 17u);
}

TEST(TCrypt, EmptyLengthGivesTheEmptyText) {
    TCrypt crypt(12);
    EXPECT_FALSE(crypt.Reserve(0));
    EXPECT_STREQ(crypt.Decode("abc", 0), "");
    EXPECT_TRUE(crypt.Reserve(5));
    EXPECT_GE(crypt.capacity, 6u);
}

TEST(TCrypt, ChecksumIsTheTextChecksum) {
    EXPECT_EQ(TCrypt::Checksum("abc", 4001), 3583u);
    EXPECT_EQ(TCrypt::Checksum("Hi", 1000), 713u);
    EXPECT_EQ(TCrypt::Checksum("", 1000), 0u);
}
