#pragma once
// Shared pieces of the table tests: a temporary drive root, record images with big-endian key
// fields, and hand-written little-endian reads of wire bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Path.h"
#include "tests/support/TempDir.h"

namespace tt {

// A temporary folder that stands for the root of every drive while the test runs.
class DriveRoot : public ::testing::Test {
protected:
    void SetUp() override { platform::SetDriveRoot(dir.path().string()); }
    void TearDown() override { platform::SetDriveRoot("/"); }
    bool exists(const std::string& relative) const { return std::filesystem::exists(dir / relative); }

    testsupport::TempDir dir;
};

inline uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

inline void putBig4(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// A 148-byte user record image: its size first, user number at 4 and group number at 8 as the
// engine's 4-byte integers, the name at 12, and a fill byte after it.
struct UserImage {
    uint8_t bytes[148];
};
inline UserImage makeUser(uint32_t group, uint32_t user, const char* name, uint8_t fill = 0) {
    UserImage u;
    std::memset(u.bytes, fill, sizeof u.bytes);
    putBig4(u.bytes, 148);
    putBig4(u.bytes + 4, user);
    putBig4(u.bytes + 8, group);
    std::memset(u.bytes + 12, 0, 21);
    std::strncpy(reinterpret_cast<char*>(u.bytes + 12), name, 20);
    return u;
}

inline std::string patternBytes(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + seed * 17 + (i >> 8)) & 0xFF);
    return s;
}

}  // namespace tt
