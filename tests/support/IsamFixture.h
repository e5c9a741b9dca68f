#pragma once
// Tables of the storage engine laid out byte by byte from the file formats, without the engine:
// a header node, a key dictionary, B-trees of plain or compressed nodes, both free lists, data
// slots and a lock file. Tests build a sound table, damage chosen bytes and see what a reader
// makes of them.
//
// Keys are ordered by their bytes (memcmp), so fixtures use parts whose byte order is their key
// order: characters, strings, and non-negative big-endian integers without descending parts.

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct FixturePart {
    int start = 0;
    int length = 0;
    int type = 0;  // low 6 bits: type number; high byte: null byte (flag 32)
};

struct FixtureIndex {
    unsigned flags = 0;  // 1 dups, 2 dup compression, 4 leading, 8 trailing, 16 NUL pad, 32 null keys out
    std::vector<FixturePart> parts;
    int perNode = 4;  // entries per node, so that a few records make a deep tree
};

struct FixtureRecord {
    std::string bytes;  // exactly the record length
    bool deleted = false;
    uint32_t mask = 0;  // bit k keeps the record out of index k (tables with masks)
};

struct FixtureTable {
    int recordLength = 0;  // 0: keys only, index 0 holds them with their numbers
    bool masks = false;    // slots carry an exclusion mask (header flag 1)
    bool noReuse = false;  // header flag 2: deleted numbers are not listed
    bool noPrimaryKey = false;
    int maxLength = 0;  // built for variable length: slots 6 bytes longer
    std::vector<FixtureIndex> indexes;
    std::vector<FixtureRecord> records;  // record n is records[n - 1]
    // Key-only tables: each key's record number (the caller's number); default 1, 2, 3...
    std::vector<std::string> keys;
    int spareNodes = 0;  // index nodes on the index free list: its head and the numbers it lists
    bool lockFile = true;
    int32_t lockCounter = 4;  // the lock file's owner-id counter; below 0: an empty lock file
};

struct BuiltTree {
    uint32_t root = 0;
    std::vector<std::vector<uint32_t>> levels;  // levels[0]: leaves from left to right; back(): the root
};

struct BuiltTable {
    int nodeSize = 1024;
    int slotLength = 0;
    std::string idx, dat, lck;
    bool hasLock = false;
    uint32_t dictNode = 0;
    uint32_t indexFreeHead = 0;
    std::vector<uint32_t> dataFreeNodes;
    std::vector<BuiltTree> trees;

    uint8_t* node(uint32_t n) { return reinterpret_cast<uint8_t*>(&idx[size_t(n - 1) * size_t(nodeSize)]); }
    uint8_t* slot(uint32_t n) { return reinterpret_cast<uint8_t*>(&dat[size_t(n - 1) * size_t(slotLength)]); }
    // Writes base.idx, base.dat (tables with records) and base.lck.
    void write(const std::string& base) const;
};

BuiltTable BuildTable(const FixtureTable& table);

// Big-endian stores, as every integer of the storage files is kept.
void StoreBig2(uint8_t* p, uint32_t v);
void StoreBig4(uint8_t* p, uint32_t v);
uint32_t LoadBig4At(const uint8_t* p);

}  // namespace testsupport
