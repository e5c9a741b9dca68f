/*
 * Builds the test records and holds the small helpers of the benchmark. MakeRecord depends only on
 * key and version, so expected bytes can be made again at any time and compared whole.
 */
#include "bench/StorageWorkload.h"

#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace bench {

// Big-endian bytes compare with memcmp in the same order as the numbers.
void StoreKey(uint8_t* p, uint32_t key)
{
    p[0] = uint8_t(key >> 24);
    p[1] = uint8_t(key >> 16);
    p[2] = uint8_t(key >> 8);
    p[3] = uint8_t(key);
}

uint32_t LoadKey(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

uint32_t Record::key() const { return LoadKey(bytes + 4); }

Record MakeRecord(uint32_t key, uint32_t version)
{
    Record r;
    int32_t size = kRecordLength;
    std::memcpy(r.bytes, &size, 4);
    StoreKey(r.bytes + 4, key);
    // Keys 20 to 39 all give group 1; keys 1 to 19 give group 0.
    StoreKey(r.bytes + 8, key / 20);
    StoreKey(r.bytes + 12, version);
    uint32_t x = key * 2654435761u + version * 40503u + 1;
    // A xorshift step per byte, keeping the low 8 bits; no outside random source is involved.
    for (int i = 16; i < kRecordLength; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        r.bytes[i] = uint8_t(x);
    }
    return r;
}

const char* PhaseName(Phase p)
{
    switch (p) {
    case phInsertSequential: return "insert in key order";
    case phInsertRandom: return "insert at random";
    case phReadRandom: return "read by key";
    case phScan: return "scan in key order";
    case phRewrite: return "rewrite";
    case phDelete: return "delete";
    default: return "?";
    }
}

void Fail(const std::string& peer, const std::string& what) { throw std::runtime_error(peer + ": " + what); }

uint64_t FolderBytes(const std::string& folder)
{
    uint64_t total = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            total += e.file_size();
    return total;
}

}  // namespace bench
