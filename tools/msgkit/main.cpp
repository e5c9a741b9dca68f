// msgkit: writes message files from readable sources and dumps message files as text.
//   msgkit build SOURCE OUTPUT     writes OUTPUT (.MSG or .CNV) from SOURCE
//   msgkit dump FILE [MODULUS]     prints FILE; checksums verified with MODULUS (default: the
//                                  program's text key; 0 skips them)

#include "texts/TextKey.h"
#include "tools/msgkit/MessageKit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

bool ReadAll(const char* path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

int Usage() {
    std::fprintf(stderr, "usage: msgkit build SOURCE OUTPUT\n       msgkit dump FILE [MODULUS]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return Usage();
    std::string bytes;
    if (!ReadAll(argv[2], bytes)) {
        std::fprintf(stderr, "msgkit: cannot read %s\n", argv[2]);
        return 1;
    }
    if (std::strcmp(argv[1], "build") == 0 && argc == 4) {
        msgkit::MessageSource source;
        std::string error;
        if (!msgkit::ParseMessageSource(bytes, source, error) || !msgkit::WriteMessageFile(argv[3], source, error)) {
            std::fprintf(stderr, "msgkit: %s: %s\n", argv[2], error.c_str());
            return 1;
        }
        return 0;
    }
    if (std::strcmp(argv[1], "dump") == 0 && argc <= 4) {
        uint32_t modulus = argc == 4 ? static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 0)) : ProgramTextKey;
        std::cout << msgkit::DumpMessageFile(bytes, modulus);
        return 0;
    }
    return Usage();
}
