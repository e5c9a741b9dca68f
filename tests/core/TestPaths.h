#pragma once
// Paths of files in a test's temporary folder written the program's way, with backslashes, as
// the file classes receive them.

#include "tests/support/TempDir.h"

#include <string>

inline std::string WinPath(const testsupport::TempDir& tmp, const std::string& name) {
    std::string p = tmp.path().string() + "/" + name;
    for (char& c : p)
        if (c == '/')
            c = '\\';
    return p;
}
