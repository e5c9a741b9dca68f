#pragma once
// The free lists of index-node numbers (kind 1) and data-record numbers (kind 2).

#include <functional>

#include "storage/isfile.h"

uint32_t inewnum(IsamFile* file, int kind);
void ifreenum(IsamFile* file, int kind, uint32_t number);
void iflushfree(IsamFile* file);
void idropfree(IsamFile* file, int how);
void iloadfree(IsamFile* file, IsamFreeList* list, int kind);
void iclosefree(IsamFile* file);
// Gives up the data free list: its nodes go to the index-node list and the last record number
// becomes what the data file holds (kind 1: 102).
void iresetfree(IsamFile* file, int kind);
// Counts the numbers on a list, handing each node image to the callback; the list is unchanged.
int iwalkfree(IsamFile* file, int kind, const std::function<void(const uint8_t*)>& callback);
