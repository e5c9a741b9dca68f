#pragma once
// The free lists of index-node numbers (kind 1) and data-record numbers (kind 2).

#include "storage/isfile.h"

uint32_t inewnum(IsamFile* file, int kind);
void ifreenum(IsamFile* file, int kind, uint32_t number);
void iflushfree(IsamFile* file);
void idropfree(IsamFile* file, int how);
void iloadfree(IsamFile* file, IsamFreeList* list, int kind);
void iclosefree(IsamFile* file);
