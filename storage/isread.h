#pragma once
// Reading and positioning: the orders of a table (its indexes, or physical order over the data
// slots), the positions kept in each, and the internals the writing operations share.

#include "storage/isfile.h"

// Whether the handle reads in physical (record-number) order.
inline bool iphysical(const IsamFile* file) { return file->currentIndex >= file->indexCount; }
// Record number of the current position: the current index's current record, or the physical
// position.
uint32_t icurrent(const IsamFile* file);
// Positions by a read mode; the record supplies the key of the keyed modes. False: nothing found.
bool ilocate(IsamFile* file, const uint8_t* record, int mode);
// Searches the index for key in mode greater, equal or greater-or-equal.
bool isearch(IsamFile* file, IsamIndex* index, const uint8_t* key, int mode);
// Positions the current order on record n; false when it is not there.
bool igotorec(IsamFile* file, uint32_t n);
