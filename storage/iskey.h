#pragma once
// Key values: cutting them out of records, ordering, null keys.

#include "storage/isfile.h"

int ikeytypesize(int type);
void imakekey(const IsamIndex* index, uint8_t* key, const uint8_t* record);
void iputkey(const IsamIndex* index, uint8_t* record, const uint8_t* key);
// Order of key a against key b over the index's comparison length.
int ikeycmp(IsamFile* file, const IsamIndex* index, const uint8_t* a, const uint8_t* b);
// The first comparison-length bytes of a equal those of b (of the top cursor's key when none).
bool ikeyequal(const IsamIndex* index, const uint8_t* a, const uint8_t* b = nullptr);
bool ikeynull(const IsamIndex* index, const uint8_t* key);
// Sets up the derived lengths of an index from its description and the file's duplicate width.
void isetlengths(const IsamFile* file, IsamIndex* index);
inline bool icompressed(const IsamIndex* index) {
    return (index->keyDesc.flags & ikfCompressed) != 0;
}
