// libFuzzer target: a mutated small table is opened in each mode and read every way the
// engine offers (every index and the physical order, both directions, by key and by number),
// and the independent checker reads it too. Nothing may crash, hang or read outside a buffer;
// damage must come back as a failed call.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "storage/isam.h"
#include "tests/storageproof/fuzz/StorageTableFuzz.h"
#include "tools/ischeck/IsCheck.h"

namespace {

// Larger than any record or key the header can describe.
char record[70000];
std::string folder;

void WriteFile(const char* name, const uint8_t* data, size_t size) {
    if (FILE* f = std::fopen(name, "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

void ReadTable(int h) {
    char area[10];
    int mode = 0;
    isuserarea(h, 0, area);
    isgetmode(h, &mode);
    iscurrkey(h);
    // Bounded walks: a damaged tree may loop, the reads may not.
    constexpr int steps = 48;
    for (int k = 0; k <= 17; ++k) {
        if (isselect(h, k, 0) != 0) continue;
        if (isread(h, record, irmFirst) == 0)
            for (int i = 0; i < steps && isread(h, record, irmNext) == 0; ++i) iscurrkey(h);
        if (isread(h, record, irmLast) == 0)
            for (int i = 0; i < steps && isread(h, record, irmPrevious) == 0; ++i) {
            }
        isread(h, record, irmCurrent);
        isread(h, record, irmEqual);
        isread(h, record, irmGreater);
        isread(h, record, irmGreaterEqual);
        for (int n = 0; n < 4; ++n) issetrec(h, n * 7 + 1);
        isselect(h, k, 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/fuzz_storage.XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) std::abort();
    folder = dir;
    std::atexit([] {
        if (chdir("/") == 0) std::filesystem::remove_all(folder);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    size_t n = (size_t(data[0]) << 24) | (size_t(data[1]) << 16) | (size_t(data[2]) << 8) | data[3];
    if (n > size - 4) n = size - 4;
    WriteFile("F.idx", data + 4, n);
    WriteFile("F.dat", data + 4 + n, size - 4 - n);
    unlink("F.lnk");

    const int modes[] = {iomInOut, iomInput | iomReadOnly, iomInOut | iomExclusive};
    for (int mode : modes) {
        int h = isopen("F", mode);
        if (h >= 0) ReadTable(h);
        iscloseall();
    }
    ischeck::CheckOptions options;
    options.maxFindings = 50;
    ischeck::CheckTable("F", options);
    return 0;
}
