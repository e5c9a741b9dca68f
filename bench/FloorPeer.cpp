// The floor of a keyed read in the engine's design, as bare system calls: take the shared
// update lock byte, read the header node, read the record's slot, release the lock. It only
// reads; the runner fills its slots with the inserts, untimed.
// "floor-leaf" reads one index node too: a table of more leaves than the node cache keeps (20
// nodes an index) finds most leaves of a random read outside it, so that is the floor a shared
// keyed read meets on a table of this size.

#include "bench/StorageWorkload.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace bench {

namespace {

constexpr int kNodeSize = 1024;
constexpr int kSlotLength = kRecordLength + 1;
constexpr uint32_t kKeysPerLeaf = 100;  // about what a leaf of 4-byte keys holds

off_t LeafOffset(uint32_t key) { return off_t(1 + (key - 1) / kKeysPerLeaf) * kNodeSize; }

class FloorPeer : public StoragePeer {
public:
    explicit FloorPeer(bool leaf) : leaf_(leaf) {}
    ~FloorPeer() override { close(); }
    std::string name() const override { return leaf_ ? "floor-leaf" : "floor"; }
    bool supports(Phase p) const override { return p == phReadRandom; }

    void create(const std::string& folder) override
    {
        folder_ = folder;
        index_ = open(folder + "/t.idx");
        data_ = open(folder + "/t.dat");
        lock_ = open(folder + "/t.lck");
        uint8_t header[kNodeSize] = {};
        if (::pwrite(index_, header, kNodeSize, 0) != kNodeSize)
            Fail(name(), "write header");
    }

    void close() override
    {
        for (int* fd : {&index_, &data_, &lock_}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }

    void insert(const Record& r) override
    {
        uint8_t slot[kSlotLength];
        std::memcpy(slot, r.bytes, kRecordLength);
        slot[kRecordLength] = 0x0A;
        if (::pwrite(data_, slot, kSlotLength, off_t(r.key() - 1) * kSlotLength) != kSlotLength)
            Fail(name(), "write slot");
        uint8_t node[kNodeSize] = {};
        if (leaf_ && ::pwrite(index_, node, kNodeSize, LeafOffset(r.key())) != kNodeSize)
            Fail(name(), "write leaf");
    }

    bool read(uint32_t key, uint8_t* out) override
    {
        lockByte(F_WRLCK);
        uint8_t header[kNodeSize];
        uint8_t leaf[kNodeSize];
        uint8_t slot[kSlotLength];
        bool ok = ::pread(index_, header, kNodeSize, 0) == kNodeSize &&
                  (!leaf_ || ::pread(index_, leaf, kNodeSize, LeafOffset(key)) == kNodeSize) &&
                  ::pread(data_, slot, kSlotLength, off_t(key - 1) * kSlotLength) == kSlotLength;
        lockByte(F_UNLCK);
        if (!ok || slot[kRecordLength] != 0x0A)
            return false;
        std::memcpy(out, slot, kRecordLength);
        return true;
    }

    uint64_t scan(void (*)(const uint8_t*, void*), void*) override { return 0; }
    void rewrite(const Record&) override {}
    void remove(uint32_t) override {}
    uint64_t diskBytes() const override { return FolderBytes(folder_); }

private:
    int open(const std::string& path)
    {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            Fail(name(), path + ": " + std::strerror(errno));
        return fd;
    }
    // The byte of a reader with owner id 4 in the update region.
    void lockByte(short type)
    {
        struct flock fl = {};
        fl.l_type = type;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0x20000000 + 4;
        fl.l_len = 1;
        while (::fcntl(lock_, F_OFD_SETLKW, &fl) != 0)
            if (errno != EINTR)
                Fail(name(), std::string("lock: ") + std::strerror(errno));
    }

    bool leaf_;
    std::string folder_;
    int index_ = -1, data_ = -1, lock_ = -1;
};

}  // namespace

void AddFloorPeers(PeerList& peers)
{
    peers.push_back(std::make_unique<FloorPeer>(false));
    peers.push_back(std::make_unique<FloorPeer>(true));
}

}  // namespace bench
