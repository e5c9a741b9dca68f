#pragma once
// Node cursors and the search and stepping inside one node.

#include "storage/isfile.h"

enum IsamStep : int { isFirstEntry = 0, isLastEntry = 1, isNextEntry = 2, isPreviousEntry = 3 };

IsamCursor* inewcursor(IsamFile* file, const IsamIndex* index);
void ifreecursor(IsamFile* file, IsamCursor* cursor);
// Takes used count and level from a node image just read, and checks the image.
void icursorload(IsamFile* file, const IsamIndex* index, IsamCursor* cursor);
void iplainset(const IsamIndex* index, IsamCursor* cursor, int offset);
bool inodestep(IsamFile* file, IsamIndex* index, int how);
bool inodefindge(IsamFile* file, IsamIndex* index, const uint8_t* key);
bool inodefindgt(IsamFile* file, IsamIndex* index, const uint8_t* key);
bool iplainstep(IsamFile* file, IsamIndex* index, int how);
bool iplainfindge(IsamFile* file, IsamIndex* index, const uint8_t* key);
bool iplainfindgt(IsamFile* file, IsamIndex* index, const uint8_t* key);
