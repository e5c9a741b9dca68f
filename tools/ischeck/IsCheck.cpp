#include "tools/ischeck/IsCheck.h"

#include "tools/ischeck/IsFormat.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ischeck {

namespace {

// Lock-file regions that the engine's handles lock.
constexpr off_t kUpdateBase = 0x20000000;
// The regions lie end to end: open locks from 0, update locks from 0x20000000, record locks from
// here.
constexpr off_t kRecordBase = 0x40000000;
// Equals kUpdateBase - 1. Added to kUpdateBase it gives 0x3FFFFFFF, the last byte before
// kRecordBase, so an id up to this value cannot spill into the next region.
constexpr int32_t kLastOwnerId = 0x1FFFFFFF;

// Readers never hold this byte of the update region (owner ids start at 4), so holding it
// keeps every writer out, whose exclusive update lock covers it, while readers go on.
constexpr off_t kCheckerByte = kUpdateBase;

#ifdef F_OFD_GETLK
// Locks of this kind belong to the open file description, so a lock taken through another open of
// the file conflicts even when it was made by this same process.
constexpr int kGetLock = F_OFD_GETLK;
constexpr int kSetLock = F_OFD_SETLK;
#else
// Plain record locks belong to the process: locks that this process itself holds on the file are
// not reported by the query.
constexpr int kGetLock = F_GETLK;
constexpr int kSetLock = F_SETLK;
#endif

// The outcome of reading a file. A failed open leaves exists false with the reason in error; a
// failure after the open leaves exists true with error set, so callers that need the contents test
// both. An error of 0 with fewer bytes than expected is possible when the file shrinks during the
// read.
struct FileBytes {
    bool exists = false;
    int error = 0;
    std::vector<uint8_t> bytes;
};

FileBytes ReadWhole(const std::string& path)
{
    FileBytes f;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        f.error = errno;
        return f;
    }
    f.exists = true;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        f.error = errno;
        ::close(fd);
        return f;
    }
    // The size is taken once. Bytes appended after this point are not read, and the loop below
    // copes with a file that has become shorter.
    f.bytes.resize(size_t(st.st_size));
    size_t got = 0;
    while (got < f.bytes.size()) {
        ssize_t n = ::pread(fd, f.bytes.data() + got, f.bytes.size() - got, off_t(got));
        // A signal may interrupt the read before it delivers anything; that is no failure, and the
        // same offset is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the end of the file came before the size seen by fstat. That ends the loop
        // without an error; only a negative result records one.
        if (n <= 0) {
            if (n < 0)
                f.error = errno;
            break;
        }
        got += size_t(n);
    }
    // Cuts off the zero-filled tail that a short read leaves, so that bytes.size() counts only
    // what really came from the file. The size checks on both files depend on this.
    f.bytes.resize(got);
    ::close(fd);
    return f;
}

// Asks whether someone else holds a lock in the region, without taking one. The query describes a
// write lock because that conflicts with shared and exclusive locks alike; a read lock would
// overlook other readers. A failed query counts as not held.
bool RegionHeld(int fd, off_t start, off_t length)
{
    struct flock fl;
    // Clearing the whole structure also sets l_pid to 0, which the open file description lock
    // calls require.
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    if (::fcntl(fd, kGetLock, &fl) != 0)
        return false;
    // The call overwrites fl with the first conflicting lock, or changes just the type to F_UNLCK
    // when the lock could have been placed.
    return fl.l_type != F_UNLCK;
}

// Tries for an exclusive lock on one byte and returns at once either way; waiting and giving up
// are left to the caller.
bool TryLockByte(int fd, off_t at)
{
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    return ::fcntl(fd, kSetLock, &fl) == 0;
}

// What owns an index node.
enum Owner : uint8_t { owNone, owHeader, owDict, owTree, owIndexFreeNode, owIndexFreeNumber, owDataFreeNode };

const char* OwnerName(Owner o)
{
    switch (o) {
    case owHeader: return "the header";
    case owDict: return "a dictionary node";
    case owTree: return "a tree node";
    case owIndexFreeNode: return "a node of the index free list";
    case owIndexFreeNumber: return "a free node number";
    case owDataFreeNode: return "a node of the data free list";
    default: return "nothing";
    }
}

// slotBad is also the value that slots start with, so a slot whose marker is neither of the two
// known values keeps it.
enum SlotState : uint8_t { slotLive, slotDeleted, slotBad };

// What is gathered about one index. The last three fields carry the previous leaf entry from one
// leaf to the next, so that key order is checked across node boundaries as well as inside a node.
struct IndexState {
    KeyInfo key;
    IndexSummary summary;
    // Indexed by the record number itself, so element 0 is unused. The count stops at 255, since
    // wrapping round to 0 would make the record look as if it had no entry.
    std::vector<uint8_t> hits;  // per record number: entries seen in this index (saturating)
    bool walked = false;
    bool haveLast = false;
    std::string lastKey;
    uint32_t lastDup = 0;
};

// Holds all the state of one check. Good for a single run, as run() moves the result out of it.
class Checker {
public:
    Checker(const std::string& base, const CheckOptions& options) : options_(options) { r_.table.baseName = base; }
    // Closing the descriptor also gives up the lock taken through it, so it stays open until the
    // checker goes.
    ~Checker()
    {
        if (lockFd_ >= 0)
            ::close(lockFd_);
    }

    CheckResult run();

private:
    void add(FindingKind kind, const std::string& file, uint32_t node, uint32_t record, int index, std::string what);
    void addIndex(FindingKind kind, uint32_t node, int index, std::string what)
    {
        add(kind, r_.table.indexFile, node, 0, index, std::move(what));
    }

    bool resolveNames();
    void checkLockFile();
    bool checkHeader();
    void readData();
    void readDictionary();
    void walkFreeList(uint32_t head, Owner owner, const char* list,
                      const std::function<void(uint32_t node, uint32_t number)>& take);
    void walkIndexFreeList();
    void walkDataFreeList();
    void walkTree(IndexState& ix, uint32_t node, int parentLevel, const std::string* lo, const std::string* hi);
    void checkLeafEntry(IndexState& ix, const NodeEntry& e, uint32_t node);
    void checkRecords();
    void checkLeaks();

    // Takes node n for an owner; false (with a finding) when it is out of range or owned already.
    // Dictionary nodes report every failure as a fault of their chain.
    bool claim(uint32_t n, Owner owner, int index, const char* via, int chainKind = -1);
    // Node numbers start at 1, so node 1 is at offset 0 and, with nodes of 1024 bytes, node 3 is
    // at 2048. There is no range check here: n must lie in 1..lastNode_, which a successful
    // claim() ensures.
    const uint8_t* node(uint32_t n) const { return idx_.bytes.data() + size_t(n - 1) * size_t(N_); }
    // Record numbers start at 1 too. The caller must have checked that n lies in 1..slots_.
    const uint8_t* slot(uint32_t n) const { return dat_.bytes.data() + size_t(n - 1) * size_t(S_); }
    bool checkMarks(uint32_t n, uint8_t a, uint8_t b, int index, const char* kind);

    CheckOptions options_;
    CheckResult r_;
    int lockFd_ = -1;
    FileBytes idx_, dat_;
    // Node size in bytes, taken from the header.
    int N_ = 0;
    // Slot length in bytes: the record, its marker byte and the optional parts that the header
    // calls for.
    int S_ = 0;
    int dupWidth_ = 4;
    uint32_t fileNodes_ = 0;  // whole nodes in the index file
    uint32_t lastNode_ = 0;   // last node number that can be checked: min(header, file)
    uint32_t slots_ = 0;      // slots that can be checked: min(last record number, file)
    uint32_t firstDict_ = 0, dataFree_ = 0, indexFree_ = 0;
    uint32_t dictCount_ = 0;
    bool haveData_ = false;
    // One Owner value per node number, element 0 unused. owNone after the walks means that nothing
    // led to the node.
    std::vector<uint8_t> owner_;
    // The index number that goes with the owner, or -1 for nodes that belong to no single index.
    std::vector<int16_t> ownerIndex_;
    std::vector<uint8_t> slotState_;
    // How often the data free list names each record; checkRecords uses it to find deleted records
    // that are not on the list.
    std::vector<uint8_t> listed_;
    std::vector<IndexState> indexes_;
};

// Stores a finding, or merely counts it once maxFindings are stored, so a badly damaged table
// cannot fill the memory with messages. A node or record of 0 and an index of -1 mean that the
// finding has none.
void Checker::add(FindingKind kind, const std::string& file, uint32_t node, uint32_t record, int index, std::string what)
{
    if (r_.findings.size() >= options_.maxFindings) {
        ++r_.findingsDropped;
        return;
    }
    Finding f;
    f.kind = kind;
    f.file = file;
    f.node = node;
    f.record = record;
    f.index = index;
    f.what = std::move(what);
    r_.findings.push_back(std::move(f));
}

// Works out the three file names. When BASE.lnk exists, its first line replaces the base name,
// taken as it stands with no folder put before it. Returns false only for a line that is too long;
// an empty link file or an overlong index file name is a finding, and the check goes on.
bool Checker::resolveNames()
{
    TableSummary& t = r_.table;
    t.resolved = t.baseName;
    std::string link = t.baseName + ".lnk";
    if (FILE* f = std::fopen(link.c_str(), "r")) {
        // Larger than the 254 characters allowed, so a line that is slightly too long is still
        // read and can be told from one that fits.
        char line[300];
        if (!std::fgets(line, sizeof line, f)) {
            add(fkLinkName, link, 0, 0, -1, "the link file holds no line; its base name is used as it stands");
        } else {
            size_t n = std::strlen(line);
            bool ended = n > 0 && line[n - 1] == '\n';
            if (ended)
                line[--n] = 0;
            // A carriage return is dropped only when it stood before a line feed. Without the line
            // feed it counts as part of the name.
            if (n > 0 && line[n - 1] == '\r' && ended)
                line[--n] = 0;
            if (n > 254 || (!ended && !std::feof(f) && std::fgetc(f) != EOF)) {
                add(fkLinkName, link, 0, 0, -1, "the first line is longer than 254 characters");
                std::fclose(f);
                return false;
            }
            t.resolved = line;
        }
        std::fclose(f);
    }
    t.indexFile = t.resolved + ".idx";
    t.dataFile = t.resolved + ".dat";
    t.lockFile = t.resolved + ".lck";
    if (t.indexFile.size() > 255)
        add(fkLinkName, t.indexFile, 0, 0, -1, "file name longer than 255 characters");
    return true;
}

// Tries to hold off writers for the time of the check and notes which locks others hold. A
// negative lockTimeoutMs skips the locking and leaves just the look at the file. It has to run
// before the index and data files are read, or a writer could change them between the two reads.
void Checker::checkLockFile()
{
    TableSummary& t = r_.table;
    // An exclusive lock needs a descriptor that is open for writing, hence the attempt with O_RDWR
    // although nothing is written to the file.
    if (options_.lockTimeoutMs >= 0)
        lockFd_ = ::open(t.lockFile.c_str(), O_RDWR | O_CLOEXEC);
    if (lockFd_ < 0)
        lockFd_ = ::open(t.lockFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (lockFd_ < 0)
        return;  // made at the first open that locks; none yet is fine

    if (options_.lockTimeoutMs >= 0) {
        // The monotonic clock keeps the waiting time right when the system time is changed
        // meanwhile.
        struct timespec start, now;
        ::clock_gettime(CLOCK_MONOTONIC, &start);
        // The first attempt comes before the clock is looked at, so a timeout of 0 still tries
        // once. After that it tries again about every millisecond. Running out of time is a
        // finding but does not stop the check.
        for (;;) {
            if (TryLockByte(lockFd_, kCheckerByte))
                break;
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            long ms = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
            if (ms >= options_.lockTimeoutMs) {
                add(fkBusy, t.lockFile, 0, 0, -1,
                    "a writer held the update lock for " + std::to_string(ms) + " ms; the files were read as they stood");
                break;
            }
            struct timespec pause = {0, 1000000};
            ::nanosleep(&pause, nullptr);
        }
    }
    // The checker's own lock byte is not counted here: a lock never conflicts with its own owner,
    // so updateHeld speaks only of others.
    t.openHeld = RegionHeld(lockFd_, 0, kUpdateBase);
    t.updateHeld = RegionHeld(lockFd_, kUpdateBase, kUpdateBase);
    t.recordsHeld = RegionHeld(lockFd_, kRecordBase, kRecordBase);

    FileBytes f = ReadWhole(t.lockFile);
    // A file of exactly 4 bytes holds the counter. An empty one is accepted without a finding, and
    // any other size is reported.
    if (f.bytes.size() == 4) {
        int32_t id = LoadBig4(f.bytes.data());
        t.lockCounter = id;
        if (id < 4 || id > kLastOwnerId)
            add(fkLockFile, t.lockFile, 0, 0, -1, "owner-id counter " + std::to_string(id) + " outside 4..536870911");
    } else if (!f.bytes.empty()) {
        add(fkLockFile, t.lockFile, 0, 0, -1,
            "size " + std::to_string(f.bytes.size()) + " bytes; a lock file holds 0 or 4 bytes");
    }
}

// Reads the whole index file and decodes node 1, the header. Returns false only when nothing after
// it could be trusted to have a place: the file is unreadable, the node size is too small, or the
// header node is cut short. Other faults are reported, and the values are limited to ones the
// later walks can work with.
bool Checker::checkHeader()
{
    TableSummary& t = r_.table;
    idx_ = ReadWhole(t.indexFile);
    if (!idx_.exists || idx_.error) {
        add(fkMissingFile, t.indexFile, 0, 0, -1, std::string("cannot read: ") + std::strerror(idx_.error));
        return false;
    }
    t.indexBytes = idx_.bytes.size();
    if (idx_.bytes.size() < 8) {
        add(fkHeaderField, t.indexFile, 1, 0, -1, "the file is too short to hold a node size");
        return false;
    }
    const uint8_t* h = idx_.bytes.data();
    // The header stores the node size less one, so a stored 1023 means nodes of 1024 bytes. It
    // sits in the first 8 bytes, which is why that length is tested first.
    N_ = int(LoadBig2(h + 6)) + 1;
    t.nodeSize = N_;
    // The fixed fields reach up to byte 60, and the trailer is addressed back from the end of the
    // node. This lower limit keeps the two apart and the reads below inside the node.
    if (N_ < 128) {
        add(fkHeaderField, t.indexFile, 1, 0, -1, "node size " + std::to_string(N_) + " is too small for a header");
        return false;
    }
    if (idx_.bytes.size() < size_t(N_)) {
        add(fkHeaderField, t.indexFile, 1, 0, -1,
            "the file ends inside the header node (" + std::to_string(idx_.bytes.size()) + " bytes)");
        return false;
    }
    // Rounds down, so a partial node at the end of the file is not counted and is never read.
    fileNodes_ = uint32_t(idx_.bytes.size() / size_t(N_));

    static const uint8_t lead[6] = {0xFE, 0x53, 2, 2, 4, 4};
    std::string constants;
    for (int i = 0; i < 6; ++i)
        if (h[i] != lead[i])
            constants += " " + std::to_string(i);
    if (h[10] != 7)
        constants += " 10";
    if (h[54] != 8)
        constants += " 54";
    if (std::memcmp(h + N_ - 4, "zbqm", 4) != 0)
        constants += " magic";
    if (!constants.empty())
        add(fkHeaderConstant, t.indexFile, 1, 0, -1, "constant bytes differ:" + constants);
    std::string reserved;
    // Notes only the first byte that is not zero in a range, which keeps the message short however
    // much of the range is overwritten.
    auto zeros = [&](int from, int to) {
        for (int i = from; i <= to; ++i)
            if (h[i] != 0) {
                reserved += " " + std::to_string(i);
                return;
            }
    };
    zeros(12, 12);
    zeros(19, 24);
    zeros(49, 53);
    zeros(55, 58);
    // The last reserved range depends on the node size: with 1024 bytes it runs from 61 to 1007,
    // right up to the 10-byte user area at 1008.
    zeros(61, N_ - 17);
    if (!reserved.empty())
        add(fkHeaderConstant, t.indexFile, 1, 0, -1, "reserved bytes not zero, from byte" + reserved);

    // Another width is reported but not used: dupWidth_ stays 4, and the nodes are decoded with
    // that.
    if (h[11] != 4)
        add(fkHeaderField, t.indexFile, 1, 0, -1, "duplicate width " + std::to_string(h[11]) + " (4); read as 4");
    dictCount_ = LoadBig2(h + 8);
    t.recordLength = int(LoadBig2(h + 13));
    t.maxLength = int(LoadBig2(h + 59));
    t.headerFlags = LoadBig2(h + N_ - 6);
    std::memcpy(t.userArea, h + N_ - 16, 10);
    if (t.headerFlags & ~7u)
        add(fkHeaderField, t.indexFile, 1, 0, -1, "unknown header flags " + std::to_string(t.headerFlags));
    // A maximum length of 0 means that the table has none. Any other value must be greater than
    // the record length and at most 32511.
    if (t.maxLength != 0 && (t.maxLength <= t.recordLength || t.maxLength > 32511))
        add(fkHeaderField, t.indexFile, 1, 0, -1,
            "maximum length " + std::to_string(t.maxLength) + " for a record length of " + std::to_string(t.recordLength));
    // One byte follows the record for the marker, then 6 more if there is a maximum length and 4
    // for the exclusion mask if flag 1 is set. A record length of 100 with no maximum length and
    // flag 1 gives 100 + 1 + 0 + 4 = 105.
    S_ = t.recordLength + 1 + (t.maxLength ? 6 : 0) + ((t.headerFlags & 1) ? 4 : 0);
    t.slotLength = t.recordLength ? S_ : 0;

    firstDict_ = uint32_t(LoadBig4(h + 15));
    dataFree_ = uint32_t(LoadBig4(h + 25));
    indexFree_ = uint32_t(LoadBig4(h + 29));
    int32_t lastRecord = LoadBig4(h + 33);
    int32_t lastNode = LoadBig4(h + 37);
    t.changeCounter = LoadBig4(h + 41);
    t.uniqueId = LoadBig4(h + 45);
    // The counters are read as signed numbers. Impossible values are replaced by the smallest
    // workable ones, so that the casts to unsigned below cannot turn them into huge counts.
    if (lastNode < 1) {
        add(fkHeaderCounter, t.indexFile, 1, 0, -1, "last node number " + std::to_string(lastNode));
        lastNode = 1;
    }
    if (lastRecord < 0) {
        add(fkHeaderCounter, t.indexFile, 1, 0, -1, "last record number " + std::to_string(lastRecord));
        lastRecord = 0;
    }
    t.lastNode = uint32_t(lastNode);
    t.lastRecord = uint32_t(lastRecord);
    // Two limits are kept from here on: t.lastNode is what the header claims, lastNode_ what can
    // be read. With a header that says 50 and a file of 40 nodes, claim() reports node 45 as
    // beyond the end of the file and node 51 as out of range.
    lastNode_ = t.lastNode;
    if (lastNode_ > fileNodes_) {
        add(fkHeaderCounter, t.indexFile, 1, 0, -1,
            "last node number " + std::to_string(lastNode_) + ", but the file holds " + std::to_string(fileNodes_) +
                " whole nodes");
        lastNode_ = fileNodes_;
    }
    // Node 1 is the header, so no other structure may start there. Zero means an empty list, which
    // is allowed for the free lists but not for the dictionary.
    auto nodeField = [&](uint32_t n, const char* what, bool mayBeZero) {
        if ((n == 0 && !mayBeZero) || (n != 0 && (n < 2 || n > t.lastNode)))
            add(fkHeaderCounter, t.indexFile, 1, 0, -1,
                std::string(what) + " " + std::to_string(n) + " outside 2.." + std::to_string(t.lastNode));
    };
    nodeField(firstDict_, "first dictionary node", false);
    nodeField(indexFree_, "index free-list head", true);
    nodeField(dataFree_, "data free-list head", true);
    if (t.recordLength == 0 && (t.headerFlags & 1))
        add(fkHeaderField, t.indexFile, 1, 0, -1, "exclusion masks on a table without records");

    // Sized by the readable nodes plus one, so that node numbers serve as indexes directly.
    owner_.assign(size_t(lastNode_) + 1, owNone);
    ownerIndex_.assign(size_t(lastNode_) + 1, -1);
    owner_[1] = owHeader;
    return true;
}

// Reads the data file and sorts its slots into live, deleted and bad. It runs before the walks
// because the data free list and the leaf entries are compared with these states. When the file
// cannot be read, haveData_ stays false and the checks that need records are skipped.
void Checker::readData()
{
    TableSummary& t = r_.table;
    if (t.recordLength == 0)
        return;
    dat_ = ReadWhole(t.dataFile);
    if (!dat_.exists || dat_.error) {
        add(fkMissingFile, t.dataFile, 0, 0, -1,
            std::string("cannot read the data file of a table with records: ") + std::strerror(dat_.error));
        return;
    }
    haveData_ = true;
    t.dataBytes = dat_.bytes.size();
    // The division cannot be by zero: a record length of at least 1 makes S_ at least 2. A partial
    // slot at the end is left out, so 1060 bytes in slots of 105 give 10 slots.
    uint32_t inFile = uint32_t(dat_.bytes.size() / size_t(S_));
    slots_ = t.lastRecord;
    if (slots_ > inFile) {
        // The finding names the first slot that is absent; the check then goes on with those that
        // are there.
        add(fkDataSize, t.dataFile, 0, inFile + 1, -1,
            "last record number " + std::to_string(t.lastRecord) + ", but the file holds " + std::to_string(inFile) +
                " slots of " + std::to_string(S_) + " bytes");
        slots_ = inFile;
    }
    slotState_.assign(size_t(slots_) + 1, slotBad);
    listed_.assign(size_t(slots_) + 1, 0);
    for (uint32_t n = 1; n <= slots_; ++n) {
        // The marker comes directly after the record's bytes, ahead of the optional parts of the
        // slot.
        uint8_t marker = slot(n)[t.recordLength];
        if (marker == 0x0A) {
            slotState_[n] = slotLive;
            ++t.liveRecords;
        } else if (marker == 0x00) {
            slotState_[n] = slotDeleted;
            ++t.deletedRecords;
        } else {
            add(fkSlotMarker, t.dataFile, 0, n, -1, "marker " + std::to_string(marker) + " (10 live, 0 deleted)");
        }
    }
}

// Every walk passes its nodes through here before it reads them, which does two things: the number
// is known to be inside the file, and no node is taken twice. A chain that runs back into itself
// therefore fails at the first node it meets again. The first owner keeps the node, and the later
// one gets the finding.
bool Checker::claim(uint32_t n, Owner owner, int index, const char* via, int chainKind)
{
    // The dictionary passes fkDictChain as chainKind, which then replaces the kind in all three
    // findings below.
    auto kind = [&](FindingKind k) { return chainKind >= 0 ? FindingKind(chainKind) : k; };
    std::string what = std::string(OwnerName(owner)) + " named by " + via;
    if (n < 2 || n > r_.table.lastNode) {
        addIndex(kind(fkNodeNumber), n, index, what + " is node " + std::to_string(n) + ", outside 2.." +
                                             std::to_string(r_.table.lastNode));
        return false;
    }
    if (n > lastNode_) {
        addIndex(kind(fkNodeNumber), n, index, what + " lies beyond the end of the file");
        return false;
    }
    if (owner_[n] != owNone) {
        std::string before = OwnerName(Owner(owner_[n]));
        if (ownerIndex_[n] >= 0)
            before += " of index " + std::to_string(ownerIndex_[n]);
        addIndex(kind(fkCrossLink), n, index, what + " is already " + before);
        return false;
    }
    owner_[n] = owner;
    ownerIndex_[n] = int16_t(index);
    return true;
}

// Compares the last four bytes of a node with 00 a b 00. The walks go on after a mismatch: the
// marks are reported, and the contents are then judged by themselves.
bool Checker::checkMarks(uint32_t n, uint8_t a, uint8_t b, int index, const char* kind)
{
    const uint8_t* p = node(n);
    // Only tree nodes are checked with a first mark of 0, so that value switches off the test of
    // the byte after it.
    bool levelFree = a == 0;  // tree nodes keep their level in the second mark
    if (p[N_ - 4] == 0 && p[N_ - 3] == a && (levelFree || p[N_ - 2] == b) && p[N_ - 1] == 0)
        return true;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02X %02X %02X %02X", p[N_ - 4], p[N_ - 3], p[N_ - 2], p[N_ - 1]);
    addIndex(fkNodeMarks, n, index, std::string("last four bytes ") + buf + " in " + kind);
    return false;
}

// Follows the dictionary chain from the header and sets up an IndexState for each usable key, in
// the order found. A node begins with its used count and the number of the next node, and its
// entries start at byte 6. The used count includes those 6 bytes, so a node without entries has a
// count of 6.
void Checker::readDictionary()
{
    TableSummary& t = r_.table;
    uint32_t entries = 0;
    const char* via = "the header";
    for (uint32_t n = firstDict_; n != 0;) {
        if (!claim(n, owDict, -1, via, fkDictChain))
            break;
        ++t.dictNodes;
        via = "the dictionary chain";
        checkMarks(n, 0xFF, 0xFE, -1, "a dictionary node");
        const uint8_t* p = node(n);
        int used = int(LoadBig2(p));
        // Fetched before the used count is judged, so a node with a bad count loses its own
        // entries but not the rest of the chain.
        uint32_t next = uint32_t(LoadBig4(p + 2));
        if (used < 6 || used > N_ - 4) {
            addIndex(fkDictNode, n, -1, "used count " + std::to_string(used) + " outside 6.." + std::to_string(N_ - 4));
        } else {
            for (int at = 6; at < used;) {
                DictEntry e = DecodeDictEntry(p + at, used - at);
                if (!e.problem.empty()) {
                    addIndex(fkDictEntry, n, -1, "at byte " + std::to_string(at) + ": " + e.problem);
                    // The place of the next entry follows from the length of this one, so the rest
                    // of the node cannot be read. The entries left out may also make the total
                    // differ from the header's count below.
                    break;
                }
                at += e.length;
                ++entries;
                // An entry without parts stands for an absent primary key and may only be the
                // first one. It counts as a dictionary entry but makes no index.
                if (e.key.parts.empty()) {
                    if (entries != 1)
                        addIndex(fkDictEntry, n, -1, "an entry without parts is not the first entry");
                    t.noPrimaryKey = true;
                    continue;
                }
                int number = int(indexes_.size());
                std::string problem = KeyProblem(e.key, t.recordLength);
                if (!problem.empty()) {
                    addIndex(fkDictKey, n, number, problem);
                    continue;
                }
                if (indexes_.size() == 16) {
                    addIndex(fkDictKey, n, number, "more than 16 indexes");
                    continue;
                }
                IndexState ix;
                ix.key = e.key;
                ix.summary.number = number;
                ix.summary.root = e.key.root;
                ix.summary.flags = e.key.flags;
                ix.summary.keyLength = e.key.keyLength();
                ix.summary.entryLength = e.key.entryLength(dupWidth_);
                indexes_.push_back(std::move(ix));
            }
        }
        n = next;
    }
    t.dictEntries = int(entries);
    if (entries != dictCount_)
        addIndex(fkDictEntry, 1, -1,
                 "the header counts " + std::to_string(dictCount_) + " dictionary entries, the chain holds " +
                     std::to_string(entries));
}

// The walk shared by both free lists. It claims and checks the list's own nodes and hands each
// number stored in them to take, which decides what the number means. Numbers of 4 bytes start at
// byte 6, so a used count of 14 holds two, at 6 and 10. A bad used count skips the node's numbers,
// but the chain is still followed.
void Checker::walkFreeList(uint32_t head, Owner owner, const char* list,
                           const std::function<void(uint32_t node, uint32_t number)>& take)
{
    const char* via = "the header";
    for (uint32_t n = head; n != 0;) {
        if (!claim(n, owner, -1, via))
            break;
        via = list;
        ++r_.table.freeListNodes;
        checkMarks(n, 0xFF, 0x7F, -1, "a free-list node");
        const uint8_t* p = node(n);
        int used = int(LoadBig2(p));
        if (used < 6 || used > N_ - 4 || (used - 6) % 4 != 0)
            addIndex(fkFreeList, n, -1, "used count " + std::to_string(used) + " of a free-list node");
        else
            for (int at = 6; at < used; at += 4)
                take(n, uint32_t(LoadBig4(p + at)));
        n = uint32_t(LoadBig4(p + 2));
    }
}

// The numbers on this list are nodes, so they are claimed as well. As this happens before the
// trees are walked, a tree that still uses a free node runs into a cross link there.
void Checker::walkIndexFreeList()
{
    walkFreeList(indexFree_, owIndexFreeNode, "the index free list", [&](uint32_t, uint32_t number) {
        if (claim(number, owIndexFreeNumber, -1, "the index free list"))
            ++r_.table.freeNodes;
    });
}

// This list is kept in nodes of the index file but names records, so the numbers are compared with
// the slot states and not claimed. freeRecords counts each number on the list, including those
// that turn out to be wrong.
void Checker::walkDataFreeList()
{
    TableSummary& t = r_.table;
    if (dataFree_ != 0 && (t.headerFlags & 2))
        addIndex(fkFreeList, dataFree_, -1, "record numbers are not reused, yet the data free list is not empty");
    walkFreeList(dataFree_, owDataFreeNode, "the data free list", [&](uint32_t n, uint32_t rec) {
        ++t.freeRecords;
        if (rec < 1 || rec > t.lastRecord) {
            // Shown as a signed number, so a stored FF FF FF FF reads as -1 and not as 4294967295.
            addIndex(fkFreeNumber, n, -1,
                     "free record number " + std::to_string(int32_t(rec)) + " outside 1.." + std::to_string(t.lastRecord));
            return;
        }
        if (!haveData_ || rec > slots_)
            return;
        // The first mention of a record is compared with its slot, which must be deleted; later
        // mentions are reported only as repeats.
        if (listed_[rec]++)
            add(fkFreeNumber, t.indexFile, n, rec, -1, "record number listed twice as free");
        else if (slotState_[rec] != slotDeleted)
            add(fkFreeNumber, t.indexFile, n, rec, -1,
                slotState_[rec] == slotLive ? "a live record is listed as free" : "a free record has a bad marker");
    });
}

// Checks a node and what hangs below it, from left to right, so that the leaves are met in key
// order. lo and hi are the separators around the branch, null where there is no limit; they point
// into the entries of the calling levels, which live until the call returns. A node that fails
// early ends its branch, and live records entered only below it then show up as missing entries
// too.
void Checker::walkTree(IndexState& ix, uint32_t n, int parentLevel, const std::string* lo, const std::string* hi)
{
    const int k = ix.summary.number;
    const bool isRoot = parentLevel < 0;
    if (!claim(n, owTree, k, isRoot ? "the dictionary" : "a branch entry"))
        return;
    ++r_.table.treeNodes;
    checkMarks(n, 0x00, 0x00, k, "a tree node");
    const uint8_t* p = node(n);
    DecodedNode d = DecodeTreeNode(ix.key, dupWidth_, p, N_);
    if (!d.problem.empty()) {
        addIndex(d.countProblem ? fkCompression : fkNodeUsed, n, k, d.problem);
        return;
    }
    if (isRoot) {
        // This limit, together with the rule that a level falls by exactly 1 at each step down,
        // keeps the recursion to at most 33 calls deep.
        if (d.level < 0 || d.level > 32) {
            addIndex(fkNodeLevel, n, k, "root level " + std::to_string(d.level));
            return;
        }
        // Leaves are level 0, so a root of level 2 makes three levels.
        ix.summary.levels = d.level + 1;
    } else if (d.level != parentLevel - 1) {
        addIndex(fkNodeLevel, n, k,
                 "level " + std::to_string(d.level) + " under a node of level " + std::to_string(parentLevel));
        return;
    }
    ++ix.summary.nodes;
    ix.summary.usedBytes += uint64_t(d.used);
    if (d.entries.empty()) {
        // An empty root at level 0 is simply an index without entries. Anywhere else an empty node
        // is a fault.
        if (!isRoot || d.level != 0)
            addIndex(fkEmptyNode, n, k,
                     isRoot ? "an empty root of level " + std::to_string(d.level) : std::string("a node without entries in the tree"));
        return;
    }
    const KeyInfo& key = ix.key;
    const int K = key.keyLength();
    // One report per node is enough, as a wrong compression flag would otherwise give one for each
    // entry.
    bool bitReported = false;
    for (const NodeEntry& e : d.entries) {
        if (e.repeat)
            ++ix.summary.repeatEntries;
        ix.summary.leadBytes += uint64_t(e.lead);
        ix.summary.trailBytes += uint64_t(e.trail);
        if (!key.compressed() && e.nextRepeats && !bitReported) {
            addIndex(fkPointerBit, n, k, "entry at " + std::to_string(e.offset) + " has bit 31 set");
            bitReported = true;
        }
    }
    auto cmp = [&](const std::string& a, const std::string& b) {
        return CompareKeys(key, reinterpret_cast<const uint8_t*>(a.data()), reinterpret_cast<const uint8_t*>(b.data()), K);
    };

    if (d.level > 0) {
        ix.summary.branchEntries += d.entries.size();
        for (size_t i = 1; i < d.entries.size(); ++i)
            if (cmp(d.entries[i - 1].key, d.entries[i].key) > 0) {
                addIndex(fkKeyOrder, n, k,
                         "separator " + ShowKey(d.entries[i].key) + " at " + std::to_string(d.entries[i].offset) +
                             " is below the one before it, " + ShowKey(d.entries[i - 1].key));
                break;
            }
        // Child i lies between separator i - 1 and separator i. The last child takes its upper
        // limit from the caller, not from its own entry. With the keys M, T and a last entry, the
        // limits are lo to M, M to T, and T to hi.
        for (size_t i = 0; i < d.entries.size(); ++i) {
            const std::string* childLo = i == 0 ? lo : &d.entries[i - 1].key;
            const std::string* childHi = i + 1 == d.entries.size() ? hi : &d.entries[i].key;
            walkTree(ix, d.entries[i].pointer, d.level, childLo, childHi);
        }
        return;
    }

    ix.summary.leafEntries += d.entries.size();
    // At most one finding of each sort per leaf, since one misplaced key tends to upset the
    // entries after it.
    bool orderReported = false, boundReported = false;
    for (const NodeEntry& e : d.entries) {
        if (ix.haveLast && !orderReported) {
            int c = cmp(ix.lastKey, e.key);
            if (c > 0) {
                addIndex(fkKeyOrder, n, k,
                         "key " + ShowKey(e.key) + " at " + std::to_string(e.offset) + " follows the greater key " +
                             ShowKey(ix.lastKey));
                orderReported = true;
            } else if (c == 0 && !key.duplicates()) {
                addIndex(fkDuplicateKey, n, k, "key " + ShowKey(e.key) + " at " + std::to_string(e.offset) + " is there twice");
                orderReported = true;
            } else if (c == 0 && e.dup <= ix.lastDup) {
                addIndex(fkDupOrder, n, k,
                         "key " + ShowKey(e.key) + " at " + std::to_string(e.offset) + ": duplicate number " +
                             std::to_string(e.dup) + " after " + std::to_string(ix.lastDup));
                orderReported = true;
            }
        }
        // A key equal to a separator is accepted on both sides of it.
        if (!boundReported && ((lo && cmp(e.key, *lo) < 0) || (hi && cmp(e.key, *hi) > 0))) {
            bool below = lo && cmp(e.key, *lo) < 0;
            addIndex(fkSeparator, n, k,
                     "key " + ShowKey(e.key) + " at " + std::to_string(e.offset) + " lies " +
                         (below ? "below the separator before its branch, " + ShowKey(*lo)
                                : "above its branch's separator, " + ShowKey(*hi)));
            boundReported = true;
        }
        // Updated even after a fault has been reported, so that the next leaf is compared with the
        // real last entry of this one.
        ix.haveLast = true;
        ix.lastKey = e.key;
        ix.lastDup = e.dup;
        checkLeafEntry(ix, e, n);
    }
}

// Compares a leaf entry with the record it names. The tests go from the number to the slot to the
// key, and a failed one mostly ends the matter, because the next would read something that is not
// there or has no meaning. Tables without records, or whose data file could not be read, are
// passed over.
void Checker::checkLeafEntry(IndexState& ix, const NodeEntry& e, uint32_t n)
{
    TableSummary& t = r_.table;
    if (t.recordLength == 0 || !haveData_)
        return;
    const int k = ix.summary.number;
    const uint32_t p = e.pointer;
    std::string at = "entry at " + std::to_string(e.offset) + " ";
    if (p == 0 || p > t.lastRecord) {
        add(fkEntryRecord, t.indexFile, n, p, k,
            at + "names record " + std::to_string(p) + ", outside 1.." + std::to_string(t.lastRecord));
        return;
    }
    if (p > slots_) {
        add(fkEntryRecord, t.indexFile, n, p, k, at + "names a record beyond the end of the data file");
        return;
    }
    // Counted ahead of the tests below, so a live record entered under a wrong key is reported for
    // that key and not as missing as well. The test for exactly 2 gives one finding however many
    // more entries follow.
    if (ix.hits[p] < 255 && ++ix.hits[p] == 2)
        add(fkRepeatedEntry, t.indexFile, n, p, k, at + "enters the record a second time");
    if (slotState_[p] != slotLive) {
        add(fkEntryRecord, t.indexFile, n, p, k,
            at + (slotState_[p] == slotDeleted ? "names a deleted record" : "names a slot with a bad marker"));
        return;
    }
    const uint8_t* s = slot(p);
    // The exclusion mask is the last 4 bytes of the slot, with one bit per index number; a set bit
    // keeps the record out. A mask of 5 excludes it from indexes 0 and 2. The test of k keeps the
    // shift within the 32 bits.
    if ((t.headerFlags & 1) && k < 32 && (uint32_t(LoadBig4(s + S_ - 4)) >> k) & 1u) {
        add(fkEntryRecord, t.indexFile, n, p, k, at + "names a record whose mask keeps it out of this index");
        return;
    }
    std::string recordKey = MakeKey(ix.key, s);
    if (IsNullKey(ix.key, reinterpret_cast<const uint8_t*>(recordKey.data()))) {
        add(fkEntryRecord, t.indexFile, n, p, k, at + "names a record whose key is null in an index without null keys");
        return;
    }
    // The keys must agree byte for byte, which is stricter than the comparison by CompareKeys that
    // the order checks use.
    if (recordKey != e.key)
        add(fkEntryKey, t.indexFile, n, p, k,
            at + "holds key " + ShowKey(e.key) + "; the record's key is " + ShowKey(recordKey));
}

// Looks from the records towards the indexes, the opposite way to checkLeafEntry. It needs the
// finished free-list marks and entry counts, so it comes after all the walks.
void Checker::checkRecords()
{
    TableSummary& t = r_.table;
    if (t.recordLength == 0 || !haveData_)
        return;
    for (uint32_t n = 1; n <= slots_; ++n) {
        // Under flag 2 record numbers are not reused, so deleted records are then expected to be
        // off the free list.
        if (slotState_[n] == slotDeleted && !listed_[n] && !(t.headerFlags & 2))
            add(fkRecordLeak, t.dataFile, 0, n, -1, "deleted record not on the data free list");
        if (slotState_[n] != slotLive)
            continue;
        const uint8_t* s = slot(n);
        uint32_t mask = (t.headerFlags & 1) ? uint32_t(LoadBig4(s + S_ - 4)) : 0;
        for (IndexState& ix : indexes_) {
            const int k = ix.summary.number;
            // A record that was met in the index, or that its mask keeps out, needs no entry here.
            // Nor does one whose key counts as null for this index, as tested below.
            if (!ix.walked || ix.hits[n] != 0 || (k < 32 && ((mask >> k) & 1u)))
                continue;
            std::string key = MakeKey(ix.key, s);
            if (IsNullKey(ix.key, reinterpret_cast<const uint8_t*>(key.data())))
                continue;
            add(fkMissingEntry, t.dataFile, 0, n, k, "live record with key " + ShowKey(key) + " is not in the index");
        }
    }
}

// Reports readable nodes that no walk claimed. Neighbours are joined into one finding: if 7, 8 and
// 9 have no owner, it is filed under node 7 as "nodes 7 to 9". Nodes below a branch that was given
// up early appear here too.
void Checker::checkLeaks()
{
    for (uint32_t n = 2; n <= lastNode_; ++n) {
        if (owner_[n] != owNone)
            continue;
        uint32_t end = n;
        while (end + 1 <= lastNode_ && owner_[end + 1] == owNone)
            ++end;
        addIndex(fkNodeLeak, n, -1,
                 end == n ? "node belongs to nothing"
                          : "nodes " + std::to_string(n) + " to " + std::to_string(end) + " belong to nothing");
        n = end;
    }
}

// Runs the steps in the order they depend on each other: lock before reading, slot states before
// the free list of records and the trees, free lists before trees, and the searches for things
// left over at the end. A header that cannot be used leaves only the findings so far.
CheckResult Checker::run()
{
    if (!resolveNames())
        return std::move(r_);
    checkLockFile();
    if (checkHeader()) {
        readData();
        readDictionary();
        walkIndexFreeList();
        walkDataFreeList();
        for (IndexState& ix : indexes_) {
            // Sized here because the number of slots is known only once the data file has been
            // read.
            ix.hits.assign(size_t(slots_) + 1, 0);
            walkTree(ix, ix.key.root, -1, nullptr, nullptr);
            ix.walked = true;
        }
        checkRecords();
        checkLeaks();
        // Copied after the walks, which fill in the node, entry and byte counts.
        for (IndexState& ix : indexes_)
            r_.indexes.push_back(ix.summary);
    }
    // A member is not moved by itself on return, so the move is written out to spare a copy of the
    // findings.
    return std::move(r_);
}

}  // namespace

// The switch has no default, so a compiler can warn when a new kind lacks a name. A value that is
// not listed gives "?".
const char* FindingName(FindingKind kind)
{
    switch (kind) {
    case fkMissingFile: return "missing-file";
    case fkLinkName: return "link-name";
    case fkHeaderConstant: return "header-constant";
    case fkHeaderField: return "header-field";
    case fkHeaderCounter: return "header-counter";
    case fkDictChain: return "dict-chain";
    case fkDictNode: return "dict-node";
    case fkDictEntry: return "dict-entry";
    case fkDictKey: return "dict-key";
    case fkNodeNumber: return "node-number";
    case fkNodeMarks: return "node-marks";
    case fkNodeUsed: return "node-used";
    case fkNodeLevel: return "node-level";
    case fkEmptyNode: return "empty-node";
    case fkKeyOrder: return "key-order";
    case fkDuplicateKey: return "duplicate-key";
    case fkDupOrder: return "dup-order";
    case fkSeparator: return "separator";
    case fkCompression: return "compression";
    case fkPointerBit: return "pointer-bit";
    case fkCrossLink: return "cross-link";
    case fkNodeLeak: return "node-leak";
    case fkFreeList: return "free-list";
    case fkFreeNumber: return "free-number";
    case fkEntryRecord: return "entry-record";
    case fkEntryKey: return "entry-key";
    case fkMissingEntry: return "missing-entry";
    case fkRepeatedEntry: return "repeated-entry";
    case fkDataSize: return "data-size";
    case fkSlotMarker: return "slot-marker";
    case fkRecordLeak: return "record-leak";
    case fkLockFile: return "lock-file";
    case fkBusy: return "busy";
    }
    return "?";
}

// Leaks are space that nothing refers to: a node without an owner or a deleted record that is not
// on the free list. The other kinds concern contents, structure or access.
bool IsLeak(FindingKind kind) { return kind == fkNodeLeak || kind == fkRecordLeak; }

// Leaves out the parts that do not apply, so a finding may read "t.idx node 5 index 0: key-order:
// ..." or just name the file.
std::string Finding::text() const
{
    std::string s = file;
    if (node)
        s += " node " + std::to_string(node);
    if (record)
        s += " record " + std::to_string(record);
    if (index >= 0)
        s += " index " + std::to_string(index);
    s += ": ";
    s += FindingName(kind);
    s += ": " + what;
    return s;
}

// A finding that is not a leak decides the matter at once, so leaks by themselves do not make a
// table unsound as long as no finding was dropped.
bool CheckResult::sound() const
{
    for (const Finding& f : findings)
        if (!IsLeak(f.kind))
            return false;
    return findingsDropped == 0 || findings.empty();
}

size_t CheckResult::count(FindingKind kind) const
{
    size_t n = 0;
    for (const Finding& f : findings)
        n += f.kind == kind;
    return n;
}

std::string CheckResult::report() const
{
    const TableSummary& t = table;
    std::string s = "table " + t.baseName;
    if (t.resolved != t.baseName)
        s += " (linked to " + t.resolved + ")";
    s += "\n";
    if (t.nodeSize) {
        s += "  index file " + t.indexFile + ": " + std::to_string(t.indexBytes) + " bytes, nodes of " +
             std::to_string(t.nodeSize) + ", last node " + std::to_string(t.lastNode) + ", change counter " +
             std::to_string(t.changeCounter) + ", unique id " + std::to_string(t.uniqueId) + ", flags " +
             std::to_string(t.headerFlags) + "\n";
        s += "  nodes: " + std::to_string(t.dictNodes) + " dictionary, " + std::to_string(t.treeNodes) + " tree, " +
             std::to_string(t.freeListNodes) + " free-list, " + std::to_string(t.freeNodes) + " free\n";
        if (t.recordLength)
            s += "  data file " + t.dataFile + ": records of " + std::to_string(t.recordLength) + " in slots of " +
                 std::to_string(t.slotLength) + ", last record " + std::to_string(t.lastRecord) + " (" +
                 std::to_string(t.liveRecords) + " live, " + std::to_string(t.deletedRecords) + " deleted, " +
                 std::to_string(t.freeRecords) + " free)\n";
        else
            s += "  a table of keys only\n";
        s += "  dictionary: " + std::to_string(t.dictEntries) + " entries" +
             (t.noPrimaryKey ? ", no primary key" : "") + "\n";
    }
    for (const IndexSummary& ix : indexes) {
        char fill[32];
        double bytes = double(ix.nodes) * double(t.nodeSize);
        std::snprintf(fill, sizeof fill, "%.0f%%", bytes > 0 ? 100.0 * double(ix.usedBytes) / bytes : 0.0);
        s += "  index " + std::to_string(ix.number) + ": root " + std::to_string(ix.root) + ", flags " +
             std::to_string(ix.flags) + ", key " + std::to_string(ix.keyLength) + " bytes, " +
             std::to_string(ix.levels) + " levels, " + std::to_string(ix.nodes) + " nodes " + fill + " full, " +
             std::to_string(ix.leafEntries) + " entries";
        if (ix.flags & (2 | 4 | 8))
            s += ", " + std::to_string(ix.repeatEntries) + " repeats, " + std::to_string(ix.leadBytes) + " lead and " +
                 std::to_string(ix.trailBytes) + " trail bytes saved";
        s += "\n";
    }
    if (t.lockCounter >= 0 || t.openHeld || t.updateHeld || t.recordsHeld) {
        s += "  lock file " + t.lockFile + ": counter " + std::to_string(t.lockCounter);
        if (t.openHeld) s += ", open by a handle";
        if (t.updateHeld) s += ", an update under way";
        if (t.recordsHeld) s += ", records locked";
        s += "\n";
    }
    if (clean()) {
        s += "no findings\n";
        return s;
    }
    size_t leaks = 0;
    for (const Finding& f : findings)
        leaks += IsLeak(f.kind);
    const uint64_t total = findings.size() + findingsDropped;
    s += std::to_string(total) + (total == 1 ? " finding (" : " findings (") + std::to_string(leaks) +
         (leaks == 1 ? " leak)\n" : " leaks)\n");
    for (const Finding& f : findings)
        s += "  " + f.text() + "\n";
    if (findingsDropped)
        s += "  ... and " + std::to_string(findingsDropped) + " more\n";
    return s;
}

CheckResult CheckTable(const std::string& baseName, const CheckOptions& options)
{
    Checker checker(baseName, options);
    return checker.run();
}

}  // namespace ischeck
