// The storage engine on the benchmark's work, through its public functions only: "kesh" opens
// the table shared (every call takes its update lock and re-reads the header), "kesh-excl"
// exclusively (no update locks).

#include "storage/isam.h"

#include "bench/StorageWorkload.h"

#include <cstring>

namespace bench {

namespace {

// A one-part key description in the callers' 72-byte form: flags, part count, ten parts of
// start, length and type, then key length and root (native 16- and 32-bit fields). The engine
// only declares KeyDesc and reads these bytes in place.
struct Description {
    alignas(8) unsigned char bytes[72] = {};
    Description(int16_t flags, int16_t start, int16_t length, int16_t type)
    {
        int16_t head[5] = {flags, 1, start, length, type};
        std::memcpy(bytes, head, sizeof head);
    }
    KeyDesc* key() { return reinterpret_cast<KeyDesc*>(bytes); }
};

constexpr int16_t kDuplicates = 1;  // index flag
constexpr int16_t kInteger = 2;     // part type: a big-endian integer

// The engine takes every record buffer as char*.
char* Buffer(const uint8_t* p) { return reinterpret_cast<char*>(const_cast<uint8_t*>(p)); }

class EnginePeer : public StoragePeer {
public:
    explicit EnginePeer(bool exclusive) : exclusive_(exclusive) {}
    ~EnginePeer() override { close(); }
    std::string name() const override { return exclusive_ ? "kesh-excl" : "kesh"; }

    void create(const std::string& folder) override
    {
        folder_ = folder;
        std::string base = folder + "/t";
        Description primary(0, 4, 4, kInteger);              // unique 4-byte integer
        Description secondary(kDuplicates, 8, 8, kInteger);  // 8 bytes, duplicates allowed
        handle_ = isbuild(base.c_str(), kRecordLength, primary.key(), iomInOut | (exclusive_ ? iomExclusive : 0));
        if (handle_ < 0)
            fail("isbuild");
        check(isaddindex(handle_, secondary.key()), "isaddindex");
    }

    void close() override
    {
        if (handle_ >= 0)
            isclose(handle_);
        handle_ = -1;
    }

    void insert(const Record& r) override { check(iswrite(handle_, Buffer(r.bytes)), "iswrite"); }
    void rewrite(const Record& r) override { check(isrewrite(handle_, Buffer(r.bytes)), "isrewrite"); }

    bool read(uint32_t key, uint8_t* out) override
    {
        StoreKey(out + 4, key);
        return isread(handle_, Buffer(out), irmEqual) == 0;
    }

    uint64_t scan(void (*each)(const uint8_t*, void*), void* context) override
    {
        uint8_t record[kRecordLength];
        uint64_t n = 0;
        for (int mode = irmFirst; isread(handle_, Buffer(record), mode) == 0; mode = irmNext) {
            each(record, context);
            ++n;
        }
        return n;
    }

    void remove(uint32_t key) override
    {
        uint8_t record[kRecordLength] = {};
        StoreKey(record + 4, key);
        check(isdelete(handle_, Buffer(record)), "isdelete");
    }

    uint64_t diskBytes() const override { return FolderBytes(folder_); }

private:
    void check(int rc, const char* call)
    {
        if (rc < 0)
            fail(call);
    }
    [[noreturn]] void fail(const char* call) { Fail(name(), std::string(call) + " failed, iserror " + std::to_string(iserror)); }

    bool exclusive_;
    std::string folder_;
    int handle_ = -1;
};

}  // namespace

void AddEnginePeers(PeerList& peers)
{
    peers.push_back(std::make_unique<EnginePeer>(false));
    peers.push_back(std::make_unique<EnginePeer>(true));
}

}  // namespace bench
