// Fuzz target of the storage server's answers: each input is a run of requests, built from a
// few chosen names (a table, a file, names that leave the folder or never end) or from the
// input's own bytes, with modes, lengths, block numbers and key descriptions from the input.
// Nothing may crash, and every name a request writes must stay inside the data folder.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "storage/isam.h"
#include "tools/storageserver/StorageService.h"

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t byte() { return n ? (--n, *p++) : 0; }
    int32_t word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | byte();
        return static_cast<int32_t>(v);
    }
};

const char* const kNames[] = {
    "?:\\T", "?:\\F", "?:\\D\\G", "T", "?:\\..\\ESCAPE", "C:\\T", "", "?:\\T.idx", "?:\\X.LNK",
    "?:\\D\\..\\..\\ESCAPE", "/tmp/ESCAPE", "?:\\\\D\\\\\\H",
};
constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];

std::string root;  // the data folder is root/data; nothing may appear beside it

StorageService& Service() {
    static StorageService* service = [] {
        char folder[] = "/tmp/kesh-fuzz-server-XXXXXX";
        if (!mkdtemp(folder)) std::abort();
        root = folder;
        std::atexit([] {
            iscloseall();
            std::error_code ignored;
            std::filesystem::remove_all(root, ignored);
        });
        std::filesystem::create_directories(root + "/data/D");
        KeyDesc key;
        key.SetKey(1);
        int h = isbuild((root + "/data/T").c_str(), 148, &key, iomInOut);
        if (h >= 0) isclose(h);
        FILE* f = std::fopen((root + "/data/F").c_str(), "wb");
        if (f) {
            for (int i = 0; i < 3000; ++i) std::fputc(i & 0xFF, f);
            std::fclose(f);
        }
        return new StorageService(root + "/data", StorageLimits{int64_t{1} << 16, 4});
    }();
    return *service;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StorageService& service = Service();
    StorageSession session;
    Reader in{data, size};
    for (int count = 0; in.n > 0 && count < 32; ++count) {
        IsamRequest r;
        r.rq = static_cast<int32_t>(in.byte() % 45) - 2;
        uint8_t name = in.byte();
        if (name < kNameCount) {
            std::strcpy(r.file, kNames[name]);
        } else if (name == 0xFF) {
            std::memset(r.file, 'n', sizeof r.file);  // no end inside the field
        } else {
            for (size_t i = 0; i < name - kNameCount && in.n > 0 && i < sizeof r.file - 1; ++i)
                r.file[i] = static_cast<char>(in.byte());
        }
        r.mode = in.word();
        r.length = in.word();
        r.nrec = in.word();
        uint8_t keyBytes[KeyDesc::kSize] = {};
        uint8_t keyLength = in.byte() % (KeyDesc::kSize + 1);
        for (uint8_t i = 0; i < keyLength; ++i) keyBytes[i] = in.byte();
        r.key.Decode(keyBytes);
        uint8_t dataLength = in.byte();
        for (uint8_t i = 0; i < dataLength && in.n > 0; ++i) r.data[i] = in.byte();
        int32_t id = r.rqID = count;
        service.Answer(session, r);
        if (r.rqID != id) std::abort();
    }
    if (std::filesystem::exists(root + "/ESCAPE")) std::abort();
    return 0;
}
