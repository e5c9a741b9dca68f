// wzkasm SOURCE OUTPUT: assembles a stage script source into a compiled WZK script.

#include "tools/wzkasm/WzkAssembler.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: wzkasm SOURCE OUTPUT\n");
        return 2;
    }
    std::string error;
    if (!wzkasm::AssembleFile(argv[1], argv[2], error)) {
        std::fprintf(stderr, "wzkasm: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
