#pragma once
// Compressed B-tree entries: leading and trailing counts, repeat entries.

#include "storage/isfile.h"

// Counts are stored in signed bytes.
constexpr int isMaxCount = 127;

// Builds the key part of a compressed entry; 0 means a repeat entry (nothing written).
int icompress(uint8_t* out, const uint8_t* previous, const uint8_t* key, int flags, int keyLength);
// Expands the entry at offset into the cursor's key buffer; returns the next entry's offset.
int iexpand(IsamFile* file, const IsamIndex* index, IsamCursor* cursor, int offset);
// Expands every entry from `from` (0 means 2) until `to`; returns the bytes walked.
int iexpandrun(IsamFile* file, const IsamIndex* index, const uint8_t* node, int used,
               uint8_t* keyBuffer, int from, int to);
void icompset(const IsamIndex* index, IsamCursor* cursor, int start, int end);
bool icompstep(IsamFile* file, IsamIndex* index, int how);
bool icompfindge(IsamFile* file, IsamIndex* index, const uint8_t* key);
bool icompfindgt(IsamFile* file, IsamIndex* index, const uint8_t* key);
