#pragma once
// Product: the catalogue entry of the course being played. Nine value lists, one per kept
// catalogue field; the catalogue reader empties them and appends one value to each, and readers
// take the first value of a list (FirstText gives "" for an empty list).

#include "core/TArray.h"

#include <cstdint>

struct Product {
    Product() = default;
    // Frees the texts, then the lists.
    ~Product();
    Product(const Product&) = delete;
    Product& operator=(const Product&) = delete;

    // Frees the texts (malloc'd copies, owned by the lists) and empties the nine lists.
    void Empty();

    TArray<char*> Title;      // course title
    TArray<char*> Field2;     // kept, read by nobody
    TArray<char*> CourseDir;  // course folder ('?' replaced by the program's drive letter)
    TArray<char*> Picture;    // picture file name with extension
    TArray<char*> Version;    // version text of the matched line
    TArray<int32_t> Flag1;    // always 1
    TArray<char*> Field7;     // kept, read by nobody
    TArray<char*> Language;   // language code of the matched line
    TArray<int32_t> Flag0;    // always 0
};

// The first value of a text list, or "" when it has none.
const char* FirstText(TArray<char*>& list);
