/*
 * Supplies the engine with zeroed heap blocks over calloc and realloc, and turns a failed
 * allocation into a reported std::bad_alloc, so callers need no null test.
 */
#include "storage/ismemory.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "storage/isentry.h"

namespace {

[[noreturn]] void outOfMemory(int line) {
    isfatal("fatal isam error %s(%d)", "ISMEMORY", line);
    throw std::bad_alloc();
}

}  // namespace

void* iszalloc(size_t n) {
    // A zero size becomes one byte, because calloc may answer null for zero and that would pass
    // for a failure.
    void* p = calloc(n ? n : 1, 1);
    if (!p) outOfMemory(__LINE__);
    return p;
}

void* isrealloc(void* p, size_t oldSize, size_t newSize) {
    if (!p || oldSize == 0) {
        free(p);
        return iszalloc(newSize);
    }
    void* q = realloc(p, newSize ? newSize : 1);
    if (!q) outOfMemory(__LINE__);
    if (newSize > oldSize) memset(static_cast<char*>(q) + oldSize, 0, newSize - oldSize);
    return q;
}

void* isfree(void* p) {
    free(p);
    return nullptr;
}
