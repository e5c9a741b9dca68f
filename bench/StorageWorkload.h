#pragma once
// The storage benchmark's work, the same for every store: records of 148 bytes (the size of a
// user record) with a 4-byte integer key and an 8-byte secondary key, inserted in key order
// and in random order, read at random by key, scanned in key order, rewritten and deleted.
// Each store is one adapter (StoragePeer); the runner times the phases and checks what comes
// back, so that a fast wrong answer never counts.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bench {

constexpr int kRecordLength = 148;

// Record layout: 0-3 its own size (native), 4-7 key (big-endian), 8-15 secondary key (two
// big-endian integers: a group of 20 keys, then the record's version), 16-147 payload.
struct Record {
    uint8_t bytes[kRecordLength];
    uint32_t key() const;
};
Record MakeRecord(uint32_t key, uint32_t version);
void StoreKey(uint8_t* p, uint32_t key);  // big-endian, as the records hold it
uint32_t LoadKey(const uint8_t* p);

enum Phase { phInsertSequential, phInsertRandom, phReadRandom, phScan, phRewrite, phDelete, phCount };
const char* PhaseName(Phase p);

class StoragePeer {
public:
    virtual ~StoragePeer() = default;
    virtual std::string name() const = 0;
    virtual bool supports(Phase) const { return true; }
    // An empty table with both indexes, in a folder of its own.
    virtual void create(const std::string& folder) = 0;
    virtual void close() = 0;
    // Bulk modes wrap a phase in one transaction; per-operation modes commit every call.
    virtual void beginPhase(Phase) {}
    virtual void endPhase(Phase) {}
    virtual void insert(const Record& r) = 0;
    virtual bool read(uint32_t key, uint8_t* out) = 0;
    // Calls back every record in key order; returns how many.
    virtual uint64_t scan(void (*each)(const uint8_t* record, void* context), void* context) = 0;
    virtual void rewrite(const Record& r) = 0;
    virtual void remove(uint32_t key) = 0;
    // Bytes the table takes on disk (its files; not logs that a checkpoint would drop).
    virtual uint64_t diskBytes() const = 0;
};

using PeerList = std::vector<std::unique_ptr<StoragePeer>>;
void AddSqlitePeers(PeerList& peers);
void AddLmdbPeers(PeerList& peers);
void AddBerkeleyPeers(PeerList& peers);
void AddFloorPeers(PeerList& peers);
void AddEnginePeers(PeerList& peers);

// Throws with the store's own message when a call fails.
[[noreturn]] void Fail(const std::string& peer, const std::string& what);

// Bytes of every file below a folder.
uint64_t FolderBytes(const std::string& folder);

}  // namespace bench
