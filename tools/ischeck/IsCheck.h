#pragma once
// Independent checker of a table of the storage engine: decodes the index, data and lock files
// straight from their formats (never through the engine) and lists everything that does not
// hold together: header and dictionary, each B-tree (levels, key order, separators, used counts,
// compression), the ownership of every index node, the free lists, and the agreement of every
// index with the live records of the data file.
//
//   ischeck::CheckResult r = ischeck::CheckTable("/data/USERS");
//   if (!r.clean()) std::fputs(r.report().c_str(), stderr);

#include <cstdint>
#include <string>
#include <vector>

namespace ischeck {

enum FindingKind {
    // Files and names.
    fkMissingFile,    // a file the table needs is missing or cannot be read
    fkLinkName,       // a link file that yields no usable name, or a name that is too long
    // Header node.
    fkHeaderConstant,  // a constant byte, the trailer magic or a reserved byte differs
    fkHeaderField,     // node size, duplicate width, flags or maximum length out of range
    fkHeaderCounter,   // a free-list head, last node or record number, or dictionary node out of range
    // Key dictionary.
    fkDictChain,  // the dictionary chain names a bad node or loops
    fkDictNode,   // a dictionary node's used count or marks are wrong
    fkDictEntry,  // an entry cannot be read, or the entries disagree with the header
    fkDictKey,    // an entry holds an invalid key description
    // B-trees.
    fkNodeNumber,   // a node number outside 2 to the last node, or beyond the end of the file
    fkNodeMarks,    // the marks at the end of a node do not fit its kind
    fkNodeUsed,     // a used count that cannot hold whole entries
    fkNodeLevel,    // a level byte that does not fit the node's place in the tree
    fkEmptyNode,    // a node without entries other than an empty root leaf
    fkKeyOrder,     // keys out of the index's order
    fkDuplicateKey, // equal keys in an index without duplicates
    fkDupOrder,     // duplicate numbers of equal keys that do not ascend
    fkSeparator,    // a leaf key outside the bounds its branch separators set
    fkCompression,  // compression counts or repeat marks that cannot be decoded
    fkPointerBit,   // bit 31 set on a pointer of a plain index
    // Ownership of index nodes.
    fkCrossLink,  // a node claimed by two owners (two trees, a tree and a free list, ...)
    fkNodeLeak,   // a node from 2 to the last that nothing owns
    // Free lists.
    fkFreeList,    // a free-list node with a bad used count, or a list where none may be
    fkFreeNumber,  // a free data number out of range, listed twice, or naming a slot that is not deleted
    // Indexes against the data file.
    fkEntryRecord,   // a leaf entry for a record out of range, deleted, masked out or with a null key
    fkEntryKey,      // a leaf entry whose key is not the key of its record
    fkMissingEntry,  // a live record missing from an index it belongs in
    fkRepeatedEntry, // a record entered more than once in one index
    // Data file.
    fkDataSize,    // the data file ends before the last record number's slot
    fkSlotMarker,  // a slot marker that is neither live nor deleted
    fkRecordLeak,  // a deleted record number that is not on the free list (reuse on)
    // Lock file.
    fkLockFile,  // a lock file of the wrong size or with an owner-id counter out of range
    fkBusy,      // the update lock could not be had in time; the files may be mid-change
};

// Name of a kind as reports print it ("key-order").
const char* FindingName(FindingKind kind);
// Leaks lose space only; every other kind can give wrong or lost records.
bool IsLeak(FindingKind kind);

struct Finding {
    FindingKind kind;
    std::string file;     // path of the file concerned
    uint32_t node = 0;    // index-file node number, 0 for none
    uint32_t record = 0;  // record number, 0 for none
    int index = -1;       // index number, -1 for none
    std::string what;

    std::string text() const;
};

struct IndexSummary {
    int number = 0;
    uint32_t root = 0;
    unsigned flags = 0;
    int keyLength = 0;
    int entryLength = 0;
    int levels = 0;  // 1 = the root is a leaf
    uint32_t nodes = 0;
    uint64_t leafEntries = 0;
    uint64_t branchEntries = 0;
    uint64_t repeatEntries = 0;  // compressed: entries that store no key bytes
    uint64_t leadBytes = 0;      // compressed: key bytes saved by leading counts
    uint64_t trailBytes = 0;     // compressed: key bytes saved by trailing counts
    uint64_t usedBytes = 0;      // sum of the used counts of its nodes
};

struct TableSummary {
    std::string baseName;  // as given
    std::string resolved;  // after the link file, if any
    std::string indexFile, dataFile, lockFile;
    int nodeSize = 0;
    int recordLength = 0;
    int slotLength = 0;
    int maxLength = 0;
    unsigned headerFlags = 0;
    uint32_t lastNode = 0;
    uint32_t lastRecord = 0;
    int32_t changeCounter = 0;
    int32_t uniqueId = 0;
    uint8_t userArea[10] = {};
    int dictEntries = 0;
    bool noPrimaryKey = false;
    // What the node ownership walk found.
    uint32_t dictNodes = 0, treeNodes = 0, freeListNodes = 0, freeNodes = 0;
    // What the data file holds.
    uint32_t liveRecords = 0, deletedRecords = 0, freeRecords = 0;
    uint64_t indexBytes = 0, dataBytes = 0;
    // Lock file: its counter (-1 when empty or missing) and the regions someone holds now.
    int64_t lockCounter = -1;
    bool openHeld = false, updateHeld = false, recordsHeld = false;
};

struct CheckResult {
    TableSummary table;
    std::vector<IndexSummary> indexes;
    std::vector<Finding> findings;
    uint64_t findingsDropped = 0;  // beyond the options' limit

    bool clean() const { return findings.empty() && findingsDropped == 0; }
    // No finding other than leaks.
    bool sound() const;
    size_t count(FindingKind kind) const;
    bool has(FindingKind kind) const { return count(kind) != 0; }
    // A report for a person: the summary, then one line per finding.
    std::string report() const;
};

struct CheckOptions {
    // Wait up to this many milliseconds for a lock that keeps writers out while the files are
    // read (readers are not held up); below 0: read without locking.
    int lockTimeoutMs = -1;
    // Findings kept in the result; the rest are only counted.
    size_t maxFindings = 1000;
};

// Checks the table with this base name (the engine's name without suffix; a ".lnk" link file
// is followed as the engine follows it).
CheckResult CheckTable(const std::string& baseName, const CheckOptions& options = {});

}  // namespace ischeck
