// The storage engine on the benchmark's work, through its public functions only: "kesh" opens
// the table shared (every call takes its update lock and re-reads the header), "kesh-excl"
// exclusively (no update locks). Built only when storage/ provides these functions (see
// CMakeLists.txt); parameter types are taken from the engine's own declarations, so that only
// the names and the argument order are assumed.

#include KESH_STORAGE_HEADER

#include "bench/StorageWorkload.h"

#include <cstring>
#include <tuple>
#include <type_traits>

namespace bench {

namespace {

template <class F>
struct Params;
template <class R, class... A>
struct Params<R (*)(A...)> {
    using type = std::tuple<A...>;
};
template <auto F, size_t I>
using Param = std::tuple_element_t<I, typename Params<decltype(F)>::type>;

// Hands a buffer to a parameter of pointer (or reference) type, whatever its declared type.
template <class T>
T As(const void* p)
{
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<T>(const_cast<void*>(p));
    else
        return *reinterpret_cast<std::remove_reference_t<T>*>(const_cast<void*>(p));
}

constexpr int kInOut = 2;
constexpr int kExclusive = 0x800;
constexpr int kFirst = 0, kNext = 2, kEqual = 5;

// A key description in the callers' 72-byte form: flags, part count, ten parts of start,
// length and type, then key length and root (native 16- and 32-bit fields).
struct Description {
    alignas(8) unsigned char bytes[72] = {};
    Description(int16_t flags, int16_t start, int16_t length, int16_t type)
    {
        int16_t head[5] = {flags, 1, start, length, type};
        std::memcpy(bytes, head, sizeof head);
    }
};

class EnginePeer : public StoragePeer {
public:
    explicit EnginePeer(bool exclusive) : exclusive_(exclusive) {}
    ~EnginePeer() override { close(); }
    std::string name() const override { return exclusive_ ? "kesh-excl" : "kesh"; }

    void create(const std::string& folder) override
    {
        folder_ = folder;
        std::string base = folder + "/t";
        Description primary(0, 4, 4, 2);     // unique 4-byte integer
        Description secondary(1, 8, 8, 2);   // 8 bytes, duplicates allowed
        handle_ = isbuild(As<Param<&isbuild, 0>>(base.c_str()), kRecordLength, As<Param<&isbuild, 2>>(primary.bytes),
                          kInOut | (exclusive_ ? kExclusive : 0));
        if (handle_ < 0)
            fail("isbuild");
        check(isaddindex(handle_, As<Param<&isaddindex, 1>>(secondary.bytes)), "isaddindex");
    }

    void close() override
    {
        if (handle_ >= 0)
            isclose(handle_);
        handle_ = -1;
    }

    void insert(const Record& r) override { check(iswrite(handle_, As<Param<&iswrite, 1>>(r.bytes)), "iswrite"); }
    void rewrite(const Record& r) override { check(isrewrite(handle_, As<Param<&isrewrite, 1>>(r.bytes)), "isrewrite"); }

    bool read(uint32_t key, uint8_t* out) override
    {
        StoreKey(out + 4, key);
        return isread(handle_, As<Param<&isread, 1>>(out), kEqual) == 0;
    }

    uint64_t scan(void (*each)(const uint8_t*, void*), void* context) override
    {
        uint8_t record[kRecordLength];
        uint64_t n = 0;
        for (int mode = kFirst; isread(handle_, As<Param<&isread, 1>>(record), mode) == 0; mode = kNext) {
            each(record, context);
            ++n;
        }
        return n;
    }

    void remove(uint32_t key) override
    {
        uint8_t record[kRecordLength] = {};
        StoreKey(record + 4, key);
        check(isdelete(handle_, As<Param<&isdelete, 1>>(record)), "isdelete");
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
