#include "core/PathNames.h"

#include "core/Config.h"
#include "core/Globals.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

constexpr size_t kMaxCode = 20;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

bool StaysInside(const char* path) {
    if (!path)
        return true;
    if (IsSeparator(path[0]) || std::strchr(path, ':'))
        return false;
    const char* part = path;
    for (const char* p = path;; ++p) {
        if (IsSeparator(*p) || *p == 0) {
            if (p - part == 2 && part[0] == '.' && part[1] == '.')
                return false;
            if (*p == 0)
                return true;
            part = p + 1;
        }
    }
}

bool IsPlainCode(const char* code) {
    if (!code)
        return false;
    const size_t n = std::strlen(code);
    if (n == 0 || n > kMaxCode)
        return false;
    return std::all_of(code, code + n, [](char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        return u < 0x80 && (std::isalnum(u) || c == '_');
    });
}

bool IsPlainFileName(const char* name) { return name && *name && !std::strpbrk(name, "\\/:"); }

bool IsPlainSetting(int32_t key, const char* value) {
    switch (key) {
    case ckLanguage:
        return IsPlainCode(value);
    case ckDirectory: {
        // The prefix is joined to names with nothing between: a last part "." would make ".."
        // of a name that begins with ".\".
        if (!value)
            return true;
        if (!StaysInside(value))
            return false;
        const char* last = value;
        for (const char* p = value; *p; ++p)
            if (IsSeparator(*p))
                last = p + 1;
        return std::strcmp(last, ".") != 0;
    }
    case ckUnit:
        return StaysInside(value);
    default:
        return true;
    }
}

bool IsPlainSetting(int32_t key) { return IsPlainSetting(key, Settings.Get(key)); }

bool PathInFolder(std::string& path, const char* folder, const char* name, const char* extension, size_t limit) {
    path = std::string(folder ? folder : "") + "\\" + (name ? name : "") + (extension ? extension : "");
    return StaysInside(name) && path.size() <= limit;
}
