#pragma once
// The path from an index's root to the node it stands on, the node cache, and traversal.

#include "storage/isfile.h"
#include "storage/isidxio.h"

IsamIndex* inewindex(IsamFile* file, const IsamKeyDesc& key);
void ifreeindex(IsamFile* file, IsamIndex* index);

void isetroot(IsamFile* file, IsamIndex* index, uint32_t node);
void inewpartner(IsamFile* file, IsamIndex* index);
void ipush(IsamFile* file, IsamIndex* index, uint32_t node);
bool ipop(IsamFile* file, IsamIndex* index);
void ipoptoroot(IsamFile* file, IsamIndex* index);
void iinvalidate(IsamFile* file, int how);
void iflush(IsamFile* file, int k);
void iflushindex(IsamFile* file, IsamIndex* index);
// Brings every index's path back to its root, so that each changed node waits in the cache
// (emptied nodes are given back on the way).
void isettle(IsamFile* file);
// Writes the changed nodes of every index that `which` chooses; the rest wait.
template <class Which> void iwritechosen(IsamFile* file, Which&& which);
void ireleasepath(IsamFile* file, IsamIndex* index);

IsamCursor* icachetake(IsamIndex* index, uint32_t node);
void icachecursor(IsamFile* file, IsamIndex* index, IsamCursor* cursor);
void icacheput(IsamFile* file, IsamIndex* index, IsamCursor* cursor);
void icachedrop(IsamFile* file, IsamIndex* index, int how);
void icachewrite(IsamFile* file, IsamIndex* index);
void icachefree(IsamFile* file, IsamIndex* index);

bool ifirst(IsamFile* file, IsamIndex* index);
bool ilast(IsamFile* file, IsamIndex* index);
bool inext(IsamFile* file, IsamIndex* index);
bool iprev(IsamFile* file, IsamIndex* index);
bool ifindge(IsamFile* file, IsamIndex* index, const uint8_t* key);
bool ifindgt(IsamFile* file, IsamIndex* index, const uint8_t* key);
void idescend(IsamFile* file, IsamIndex* index, int how);
bool irefind(IsamFile* file, IsamIndex* index);
bool irefindkey(IsamFile* file, IsamIndex* index);
// Puts the path on the current record's own entry, or on the entry that now follows it; false
// when nothing does or the record is out of the index.
bool irefindrecord(IsamFile* file, IsamIndex* index);
// The path stands on the current record's own entry: its key as the record now stands, its
// duplicate number and (with data records) its number.
bool iownentry(const IsamFile* file, const IsamIndex* index);
// The index is empty: its root holds no entry.
bool iempty(const IsamIndex* index);
// Makes the entry the path stands on the index's current entry.
void itakecurrent(IsamFile* file, IsamIndex* index);

template <class Which> void iwritechosen(IsamFile* file, Which&& which) {
    for (int k = file->indexCount - 1; k >= 0; --k) {
        IsamIndex* index = file->index[k];
        auto write = [&](IsamCursor* c) {
            if (c && c->state == icsChanged && !c->partner && which(*c)) iwritecursor(file, c);
        };
        for (IsamCursor* c : index->cache) write(c);
        for (IsamCursor* c : index->spill) write(c);
        if (!index->top->parent) write(index->top);
    }
}
