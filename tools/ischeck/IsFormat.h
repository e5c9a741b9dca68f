#pragma once
// Decoders for the storage engine's on-disk formats, written apart from the engine so that the
// table checker never shares a bug with it: big-endian fields, key descriptions as the
// dictionary stores them, key values cut out of records, key order, and B-tree node entries.

#include <cstdint>
#include <string>
#include <vector>

namespace ischeck {

uint32_t LoadBig2(const uint8_t* p);
int32_t LoadBig4(const uint8_t* p);

// One part of a key: where it lies in the record and how it orders.
struct KeyPart {
    int start = 0;
    int length = 0;
    int type = 0;  // low 6 bits: type number; 0x80: descending; high byte: null byte
};

// A key description as decoded from a dictionary entry.
struct KeyInfo {
    unsigned flags = 0;  // 1 dups, 2 dup compression, 4 leading, 8 trailing, 16 NUL pad, 32 null keys
    std::vector<KeyPart> parts;
    uint32_t root = 0;

    int keyLength() const;
    bool compressed() const { return (flags & (2 | 4 | 8)) != 0; }
    bool duplicates() const { return (flags & 1) != 0; }
    uint8_t padByte() const { return (flags & 16) ? 0x00 : 0x20; }
    // Bytes of a duplicate number in this index's entries, given the file's width.
    int dupWidth(int fileWidth) const { return duplicates() ? fileWidth : 0; }
    // Most bytes one B-tree entry can take.
    int entryLength(int fileWidth) const;
};

// Width in bytes of a part type number (0..7); 0 for an unknown type.
int TypeWidth(int typeNumber);

// Why a description is not valid ("" when it is): part count, flags, types, lengths, bounds.
// recordLength 0 (a table of keys only) skips the record bound.
std::string KeyProblem(const KeyInfo& key, int recordLength);

// A dictionary entry decoded from its bytes. `problem` is set when the bytes cannot be an entry.
struct DictEntry {
    int length = 0;
    KeyInfo key;
    std::string problem;
};
DictEntry DecodeDictEntry(const uint8_t* p, int available);

// The key value of a record: its parts concatenated, string parts (type 7) cut at their NUL.
std::string MakeKey(const KeyInfo& key, const uint8_t* record);
// True when the index suppresses null keys and every byte of every part is that part's null byte.
bool IsNullKey(const KeyInfo& key, const uint8_t* keyValue);
// Order of key value a against b over the first `length` bytes, by each part's own rule.
int CompareKeys(const KeyInfo& key, const uint8_t* a, const uint8_t* b, int length);

// One entry of a B-tree node.
struct NodeEntry {
    int offset = 0;  // first byte of the entry
    int end = 0;     // first byte after it
    std::string key;
    uint32_t dup = 0;
    uint32_t pointer = 0;  // bit 31 cleared
    bool repeat = false;   // compressed: a repeat entry (no key bytes of its own)
    bool nextRepeats = false;  // bit 31 of the stored pointer
    int lead = 0;
    int trail = 0;
};

struct DecodedNode {
    int used = 0;
    int level = 0;
    std::vector<NodeEntry> entries;
    std::string problem;      // the entries cannot be read as stored ("" when they can)
    bool countProblem = false;  // the problem lies in compression counts or repeat marks
};

// Decodes the entries of a B-tree node of `nodeSize` bytes for an index.
DecodedNode DecodeTreeNode(const KeyInfo& key, int fileDupWidth, const uint8_t* node, int nodeSize);

// A short printable form of a key value, for reports.
std::string ShowKey(const std::string& key);

}  // namespace ischeck
