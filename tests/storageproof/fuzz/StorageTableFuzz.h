#pragma once
// One fuzz input is one table: a 4-byte big-endian length n, then n bytes of the index file,
// then the data file.

#include <cstdint>
#include <string>

namespace proof {

inline std::string PackTable(const std::string& idx, const std::string& dat) {
    uint32_t n = static_cast<uint32_t>(idx.size());
    std::string s{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                  static_cast<char>(n)};
    return s + idx + dat;
}

}  // namespace proof
