/*
 * Hands out and takes back index node numbers and record numbers. Each kind has a stack of free
 * numbers kept in a chain of index-file nodes, with only the head node in memory; when the stack
 * is empty, numbers come from raising the last number used. The record list borrows its nodes from
 * the index list and returns them when they empty, so the two lists call into each other. Changes
 * stay in memory until iflushfree writes them, or idropfree discards them after a failure.
 */
#include "storage/isfree.h"

#include <cstring>
#include <vector>

#include "storage/isentry.h"
#include "storage/isidxio.h"
#include "storage/ismemory.h"
#include "storage/issystem.h"

namespace {

// Numbers follow the header, 4 bytes each: used 6 is a bare node, used 14 holds two numbers.
constexpr int listHeader = 6;  // used bytes and next node
// Bytes at the node's end that numbers may not reach: a 1024-byte node holds (1020 - 6) / 4 = 253
// of them.
constexpr int listReserved = 4;

IsamFreeList& listOf(IsamFile* file, int kind) {
    return kind == ifkIndex ? file->indexFree : file->dataFree;
}

void ensureBuffer(IsamFile* file, IsamFreeList& list) {
    if (!list.buffer) list.buffer = iszallocof<uint8_t>(static_cast<size_t>(file->nodeSize));
}

// Makes the image an empty list node that continues with `next`.
void startNode(IsamFile* file, IsamFreeList& list, uint32_t next) {
    memset(list.buffer, 0, static_cast<size_t>(file->nodeSize));
    stint2(listHeader, list.buffer);
    stint4(static_cast<int32_t>(next), list.buffer + 2);
    inodemarks(file, list.buffer, 0xFF, 0x7F);
    list.used = listHeader;
}

}  // namespace

void iloadfree(IsamFile* file, IsamFreeList* list, int kind) {
    ichecknodenum(file, list->head, "ISFREE", 20);
    ensureBuffer(file, *list);
    // A full node set aside earlier in this operation is newer than the file.
    for (auto it = list->pending.begin(); it != list->pending.end(); ++it) {
        // Happens when a newer head has been used up and the chain falls back to the full node. It
        // leaves pending and counts as changed, so it is written once, with its later changes.
        if (it->first != list->head) continue;
        memcpy(list->buffer, it->second.data(), static_cast<size_t>(file->nodeSize));
        list->pending.erase(it);
        list->used = static_cast<int32_t>(ldint2(list->buffer));
        list->state = icsChanged;
        return;
    }
    ireadnode(file, list->buffer, list->head);
    list->used = static_cast<int32_t>(ldint2(list->buffer));
    // A record list node always holds a number; an index list node may be bare.
    int least = kind == ifkData ? listHeader + 4 : listHeader;
    // The numbers must fill whole 4-byte places: used 14 passes, used 12 does not.
    icheck(file,
           list->used >= least && list->used <= file->nodeSize - listReserved &&
               (list->used - listHeader) % 4 == 0,
           "ISFREE", 21);
    list->state = icsLoaded;
}

namespace {
uint32_t takeNumber(IsamFile* file, int kind);
}

// Nodes borrowed for the record list pass through here too, so takenNodes includes them.
uint32_t inewnum(IsamFile* file, int kind) {
    const uint32_t number = takeNumber(file, kind);
    if (kind == ifkIndex) file->takenNodes.push_back(number);
    return number;
}

namespace {

uint32_t takeNumber(IsamFile* file, int kind) {
    IsamFreeList& list = listOf(file, kind);
    // Set before any check can raise, so that israise restores the images.
    file->headerDirty = true;
    if ((kind == ifkData && (file->state & ifsNoReuse)) || list.head == 0) {
        // Numbers are stored as signed 4-byte values, so the last one must not pass 0x7FFFFFFF.
        icheck(file, list.last < 0x7FFFFFFF, "ISFREE", 30);
        return ++list.last;
    }
    if (list.state == icsEmpty) iloadfree(file, &list, kind);
    // Takes the number added last: with used 14 it lies at offset 10. A bare index node has none
    // left, so the node itself is handed out.
    uint32_t number = list.used >= listHeader + 4
                          ? static_cast<uint32_t>(ldint4(list.buffer + list.used - 4))
                          : list.head;
    list.used -= 4;
    if (kind == ifkIndex) {
        ichecknodenum(file, number, "ISFREE", 31);
        // Used 10 falls to 6 and the bare node stays as head; used 6 falls to 2, which means the
        // head itself was taken and the chain moves on to its next node.
        if (list.used > 2) {
            stint2(list.used, list.buffer);
            list.state = icsChanged;
        } else {
            list.head = static_cast<uint32_t>(ldint4(list.buffer + 2));
            list.state = icsEmpty;
            // A next node of 0 passes and ends the chain.
            icheck(file, list.head <= file->indexFree.last && list.head != 1, "ISFREE", 32);
        }
    } else {
        icheck(file, number >= 1 && number <= list.last, "ISFREE", 33);
        if (list.used > listHeader) {
            stint2(list.used, list.buffer);
            list.state = icsChanged;
        } else {
            // Unlike an index node, an emptied record list node is not the number handed out. It
            // is unlinked first and then given to the index list.
            uint32_t emptied = list.head;
            uint32_t next = static_cast<uint32_t>(ldint4(list.buffer + 2));
            icheck(file, next <= file->indexFree.last && next != 1, "ISFREE", 34);
            list.head = next;
            list.state = icsEmpty;
            ifreenum(file, ifkIndex, emptied);
        }
    }
    return number;
}

}  // namespace

// Under ifsNoReuse a freed record number is simply forgotten.
void ifreenum(IsamFile* file, int kind, uint32_t number) {
    IsamFreeList& list = listOf(file, kind);
    if (kind == ifkData && (file->state & ifsNoReuse)) return;
    if (kind == ifkIndex) ++file->freedNodes;
    file->headerDirty = true;
    if (list.head == 0) {
        // A freed index node becomes the list's first node itself; a record number needs a node
        // from the index list to hold it.
        uint32_t node = kind == ifkIndex ? number : inewnum(file, ifkIndex);
        ensureBuffer(file, list);
        startNode(file, list, 0);
        list.head = node;
        list.state = icsChanged;
        // The bare node already stands for the freed number, so nothing is appended; a record
        // number goes on to be stored below.
        if (kind == ifkIndex) return;
    } else if (list.state == icsEmpty) {
        iloadfree(file, &list, kind);
    }
    // In a 1024-byte node, used 1014 takes one more number and ends at 1018; the next would reach
    // 1022, past the limit of 1020.
    if (list.used + 4 <= file->nodeSize - listReserved) {
        stint4(static_cast<int32_t>(number), list.buffer + list.used);
        list.used += 4;
    } else {
        // The full node reaches the file with the rest of the operation's changes.
        if (list.state == icsChanged)
            list.pending.emplace_back(list.head, std::vector<uint8_t>(list.buffer, list.buffer + file->nodeSize));
        // The new head links to the full node, so its number is saved before head changes.
        uint32_t old = list.head;
        if (kind == ifkIndex) {
            startNode(file, list, old);
            list.head = number;
        } else {
            uint32_t node = inewnum(file, ifkIndex);
            startNode(file, list, old);
            list.head = node;
            stint4(static_cast<int32_t>(number), list.buffer + listHeader);
            list.used = listHeader + 4;
        }
    }
    stint2(list.used, list.buffer);
    list.state = icsChanged;
}

// Within a list, full nodes go out oldest first and the head last, so each is written before the
// node that links to it. An entry leaves pending only after its write succeeds.
void iflushfree(IsamFile* file) {
    for (IsamFreeList* list : {&file->indexFree, &file->dataFree}) {
        while (!list->pending.empty()) {
            iwritenode(file, list->pending.front().second.data(), list->pending.front().first);
            list->pending.erase(list->pending.begin());
        }
        if (list->state != icsChanged) continue;
        iwritenode(file, list->buffer, list->head);
        list->state = icsLoaded;
    }
}

// With iocRead every image is dropped, as the file may have changed; otherwise only changed ones,
// since a loaded image still matches the file. List heads are not touched: they come back with the
// header.
void idropfree(IsamFile* file, int how) {
    for (IsamFreeList* list : {&file->indexFree, &file->dataFree}) {
        if (how == iocRead || list->state == icsChanged) list->state = icsEmpty;
        list->pending.clear();
    }
}

void iresetfree(IsamFile* file, int kind) {
    if (kind != ifkData) israise(file, iseBadArgument, 0);
    IsamFreeList& list = file->dataFree;
    std::vector<uint8_t> buffer(static_cast<size_t>(file->nodeSize));
    uint32_t visited = 0;
    // Each node's link is read before the node is given to the index list, which may reuse it.
    for (uint32_t node = list.head; node != 0;) {
        // Bounds the walk by the number of index nodes, so a chain that loops ends in a raise.
        icheck(file, ++visited < file->indexFree.last, "ISFREE", 120);
        ichecknodenum(file, node, "ISFREE", 121);
        ireadnode(file, buffer.data(), node);
        uint32_t next = static_cast<uint32_t>(ldint4(buffer.data() + 2));
        ifreenum(file, ifkIndex, node);
        node = next;
    }
    list.head = 0;
    list.state = icsEmpty;
    list.pending.clear();
    // Whole slots only: 1050 bytes with 100-byte slots give 10, and the next new record is 11.
    list.last = static_cast<uint32_t>(isfilesize(file, ifkData) / file->slotLength);
    file->headerDirty = true;
}

// Reads the chain from the file, so changes must have been flushed first. Counts stored numbers,
// not list nodes: nodes with used 14 and 6 give 2. The callback's buffer is reused for the next
// node.
int iwalkfree(IsamFile* file, int kind, const std::function<void(const uint8_t*)>& callback) {
    IsamFreeList& list = listOf(file, kind);
    icheck(file, list.state != icsChanged && list.pending.empty(), "ISFREE", 147);
    std::vector<uint8_t> buffer(static_cast<size_t>(file->nodeSize));
    int count = 0;
    uint32_t visited = 0;
    for (uint32_t node = list.head; node != 0;
         node = static_cast<uint32_t>(ldint4(buffer.data() + 2))) {
        icheck(file, ++visited < file->indexFree.last, "ISFREE", 148);
        ichecknodenum(file, node, "ISFREE", 149);
        ireadnode(file, buffer.data(), node);
        int used = static_cast<int>(ldint2(buffer.data()));
        icheck(file, used >= listHeader && used <= file->nodeSize - listReserved, "ISFREE", 150);
        count += (used - listHeader) / 4;
        if (callback) callback(buffer.data());
    }
    return count;
}

// Writes nothing: a changed head image is only reported through the fatal hook, with 197 for the
// index list and 198 for the record list, so flushing must come before.
void iclosefree(IsamFile* file) {
    if (file->indexFree.state == icsChanged) isfatal("fatal isam error %s(%d)", "ISFREE", 197);
    if (file->dataFree.state == icsChanged) isfatal("fatal isam error %s(%d)", "ISFREE", 198);
    file->indexFree.pending.clear();
    file->dataFree.pending.clear();
    file->indexFree.buffer = static_cast<uint8_t*>(isfree(file->indexFree.buffer));
    file->dataFree.buffer = static_cast<uint8_t*>(isfree(file->dataFree.buffer));
}
