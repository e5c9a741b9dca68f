#pragma once
// Memory of the engine: zeroed blocks; a failed allocation is reported and unwinds the call
// with "can't allocate memory".

#include <cstddef>

void* iszalloc(size_t n);
// Allocates (p absent or old size 0) or resizes, zero-filling the bytes from old to new size.
void* isrealloc(void* p, size_t oldSize, size_t newSize);
// Frees (an absent pointer is allowed); returns an empty pointer for the caller to store back.
void* isfree(void* p);

template <class T> T* iszallocof(size_t n) { return static_cast<T*>(iszalloc(n * sizeof(T))); }
