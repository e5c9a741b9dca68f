#pragma once
// Changing B-trees: entering a key with its record number (splitting full nodes, growing a new
// root level under the same root number) and removing the entry of a record (freeing nodes that
// become empty). Nodes are never merged.

#include <functional>

#include "storage/isfile.h"

// Enters key -> number; 100 when an index without duplicates holds the key already. Returns
// the new entry's duplicate number.
uint32_t iaddkey(IsamFile* file, IsamIndex* index, const uint8_t* key, uint32_t number);
// Removes the entry of record number (111 when there is none). On a table without data records
// the key is not used: the path stands on the entry to remove.
void idelkey(IsamFile* file, IsamIndex* index, const uint8_t* key, uint32_t number);
// Hands every node of the index's tree, root included, to fn (read from the file).
void iwalktree(IsamFile* file, IsamIndex* index, const std::function<void(uint32_t)>& fn);
