// libFuzzer target: a mutated message file is opened and every way of reading it is run over
// it (raw texts, finished texts with arguments, inclusions and conversion lines of itself,
// markup, the cache, author mode), and the course kit's dumper reads it too. It must never
// crash, hang or read outside its buffers.

#include "platform/Path.h"
#include "texts/TMessages.h"
#include "texts/TextKey.h"
#include "tools/msgkit/MessageKit.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string folder;

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

void ReadAll(TMessages& m) {
    const uint32_t texts = m.count < 48 ? m.count : 48;
    for (uint32_t n = 0; n <= texts; ++n) {
        m.GetRaw(n);
        m.Length(n);
        m.Get(n, "text", 7, 2.5, 'c', -3, 4000000000u);
        std::string kept = (m.flags |= mfKeepMarkup, m.Get(n, "x"));
        m.flags &= ~mfKeepMarkup;
        m.ParseMarkup(kept.data());
        m.RunFont(0);
        m.RunStyle(0);
    }
    for (uint32_t n = 0; n < texts; n += 3)
        m.Preload(n);
    m.conversionLine = 1;
    for (uint32_t n = 0; n < texts; ++n)
        m.Get(n, 1, 2, 3);
    m.flags = mfShowNumbers | mfKeepCrLf;
    m.Get(0);
    m.UnloadAll();
    m.CheckVersion(1, 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/kesh-fuzz-XXXXXX";
    if (!mkdtemp(pattern))
        std::abort();
    folder = pattern;
    platform::SetProgramPath(platform::WindowsPath(folder) + "\\FUZZ.EXE");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The same bytes serve as the file, its conversion file and its neighbour for inclusions.
    WriteFile(folder + "/FUZZ.MSG", data, size);
    WriteFile(folder + "/FUZZ.CNV", data, size);
    WriteFile(folder + "/COMMON.MSG", data, size);

    TMessages checked("FUZZ", ProgramTextKey);
    ReadAll(checked);
    TMessages plain("FUZZ", 0);
    plain.header[1] = 0;
    ReadAll(plain);

    msgkit::DumpMessageFile(std::string_view(reinterpret_cast<const char*>(data), size), ProgramTextKey);
    return 0;
}
