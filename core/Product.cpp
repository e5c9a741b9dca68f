/*
 * Frees the catalogue entry's texts before the lists holding their pointers go, and picks a list's
 * first value.
 */
#include "core/Product.h"

#include "core/StringHelpers.h"

#include <initializer_list>

Product::~Product() { Empty(); }

void Product::Empty() {
    for (TArray<char*>* list : {&Title, &Field2, &CourseDir, &Picture, &Version, &Field7, &Language})
        FreeTexts(*list);
    Flag1.Clear();
    Flag0.Clear();
}

const char* FirstText(TArray<char*>& list) { return TextAt(list, list.lower); }
