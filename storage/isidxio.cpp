/*
 * Translates between the bytes on disk and the structures in memory: big-endian fields, whole
 * nodes, the header, the dictionary of indexes and the data slots. Node 1 of the index file is the
 * header; trees and dictionary use nodes from 2 up. The counters live both in the header image and
 * in IsamFile: ireadheader takes them out of the image, iwriteheader puts them back and writes it.
 * Node size comes from iinitheader or the first ireadheader, so one of them has to run before any
 * node is touched. Dictionary entries and file->index share one order, which iadddict keeps by
 * appending and idropdict relies on when it counts.
 */
#include "storage/isidxio.h"

#include <cstring>

#include "storage/isentry.h"
#include "storage/isfree.h"
#include "storage/iskey.h"
#include "storage/islock.h"
#include "storage/ismemory.h"
#include "storage/isnode.h"
#include "storage/ispath.h"
#include "storage/issystem.h"

// Field functions.

unsigned ldint2(const void* p) {
    // High byte first: the bytes 01 02 give 258. The result is never negative, so a caller that
    // wants a signed field casts it to int16_t.
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return (unsigned{b[0]} << 8) | b[1];
}

void stint2(int value, void* p) {
    uint8_t* b = static_cast<uint8_t*>(p);
    // Only the low 16 bits are kept: 70000 would be stored as 4464.
    b[0] = static_cast<uint8_t>(value >> 8);
    b[1] = static_cast<uint8_t>(value);
}

int32_t ldint4(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    // Each shifted byte is widened to unsigned first; as an int, a top byte of 0x80 or more would
    // be shifted into the sign bit.
    uint32_t v = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
    return static_cast<int32_t>(v);
}

void stint4(int32_t value, void* p) {
    uint8_t* b = static_cast<uint8_t*>(p);
    uint32_t v = static_cast<uint32_t>(value);
    b[0] = static_cast<uint8_t>(v >> 24);
    b[1] = static_cast<uint8_t>(v >> 16);
    b[2] = static_cast<uint8_t>(v >> 8);
    b[3] = static_cast<uint8_t>(v);
}

void ldtext(const void* field, char* text, int n) {
    // text needs n + 1 bytes, because a terminator goes to text[n] before the blanks are cut. A
    // field "AB" padded to four bytes gives "AB", and an all-blank field gives an empty string.
    memcpy(text, field, static_cast<size_t>(n));
    text[n] = 0;
    while (n > 0 && text[n - 1] == ' ') text[--n] = 0;
}

void sttext(const char* text, void* field, int n) {
    char* out = static_cast<char*>(field);
    // The blanks go in first, so short text is already padded. Text of n or more characters fills
    // the field and no terminator is stored.
    memset(out, ' ', static_cast<size_t>(n));
    for (int i = 0; i < n && text[i]; ++i) out[i] = text[i];
}

float ldsingle(const void* p) {
    float v;
    // Copied bytewise because p need not be aligned. Unlike the integers above, floating-point
    // fields stay in the machine's own byte order.
    memcpy(&v, p, sizeof v);
    return v;
}
void stsingle(float value, void* p) { memcpy(p, &value, sizeof value); }
double lddouble(const void* p) {
    double v;
    memcpy(&v, p, sizeof v);
    return v;
}
void stdouble(double value, void* p) { memcpy(p, &value, sizeof value); }

float ldsinglenull(const void* p, int16_t* null) {
    // Null has no mark of its own: a stored zero, negative zero included, is reported as null.
    float v = ldsingle(p);
    *null = v == 0.0f;
    return v;
}
// Null is stored as zero, which is what ldsinglenull recognises.
void stsinglenull(float value, void* p, int16_t null) { stsingle(null ? 0.0f : value, p); }
double lddoublenull(const void* p, int16_t* null) {
    double v = lddouble(p);
    *null = v == 0.0;
    return v;
}
void stdoublenull(double value, void* p, int16_t null) { stdouble(null ? 0.0 : value, p); }

// Nodes.

void ichecknodenum(IsamFile* file, uint32_t node, const char* module, int check) {
    // The lower bound is 2 because node 1 is the header and must never be taken for a tree or
    // dictionary node.
    icheck(file, node >= 2 && node <= file->indexFree.last, module, check);
}

void ireadnode(IsamFile* file, uint8_t* buffer, uint32_t node) {
    // Numbers start at 1: with 1024-byte nodes, node 3 begins at byte 2048. The number is widened
    // to 64 bits before multiplying, so large files do not overflow the offset.
    isreadat(file, ifkIndex, buffer, static_cast<size_t>(file->nodeSize),
             (int64_t{node} - 1) * file->nodeSize);
}

void iwritenode(IsamFile* file, const uint8_t* buffer, uint32_t node) {
    iswriteat(file, ifkIndex, buffer, static_cast<size_t>(file->nodeSize),
              (int64_t{node} - 1) * file->nodeSize);
}

void inodemarks(IsamFile* file, uint8_t* buffer, int a, int b) {
    // The two bytes before the node's last one. In tree nodes the second of them holds the level,
    // as setLevel in isgrow.cpp writes it.
    buffer[file->nodeSize - 3] = static_cast<uint8_t>(a);
    buffer[file->nodeSize - 2] = static_cast<uint8_t>(b);
}

bool iloadcursor(IsamFile* file, IsamIndex* index, IsamCursor* cursor) {
    // Only an empty cursor is read; a loaded or changed one keeps its buffer, so unwritten changes
    // are not lost. True means that a read took place.
    if (cursor->state != icsEmpty) return false;
    ichecknodenum(file, cursor->node, "ISIDXIO", 20);
    ireadnode(file, cursor->buffer, cursor->node);
    cursor->state = icsLoaded;
    icursorload(file, index, cursor);
    return true;
}

void iwritecursor(IsamFile* file, IsamCursor* cursor) {
    // A cursor that still has a partner from a split is refused: the partner must be dealt with
    // first.
    icheck(file, cursor && !cursor->partner, "ISIDXIO", 40);
    if (cursor->state != icsChanged) return;
    ichecknodenum(file, cursor->node, "ISIDXIO", 41);
    iwritenode(file, cursor->buffer, cursor->node);
    // Set after the write, so a write that throws leaves the cursor marked as changed.
    cursor->state = icsLoaded;
}

// Header.

namespace {

constexpr uint8_t headerMagic[4] = {'z', 'b', 'q', 'm'};

// Brings the fields of IsamFile in line with the header image just read. The first and all later
// header reads end here, and the image is checked only after the fields are set.
void takeCounters(IsamFile* file) {
    const uint8_t* h = file->header;
    file->dataFree.head = static_cast<uint32_t>(ldint4(h + ihfDataFree));
    file->indexFree.head = static_cast<uint32_t>(ldint4(h + ihfIndexFree));
    file->dataFree.last = static_cast<uint32_t>(ldint4(h + ihfLastRecord));
    file->indexFree.last = static_cast<uint32_t>(ldint4(h + ihfLastNode));
    file->uniqueId = ldint4(h + ihfUniqueId);
    file->changeCounter = ldint4(h + ihfChangeCounter);
    // Another process may have switched record-number reuse since this handle last looked.
    if (ldint2(h + file->nodeSize - ihfFlagsFromEnd) & ihgNoReuse)
        file->state |= ifsNoReuse;
    else
        file->state &= static_cast<uint16_t>(~ifsNoReuse);
    file->headerDirty = false;
    // Numbers beyond these could not be addressed: the header is damaged.
    uint32_t maxNode = static_cast<uint32_t>((int64_t{1} << 40) / file->nodeSize);
    // At least 1, since the header itself is a node. With 1024-byte nodes the upper limit is 2^40
    // / 1024 = 1073741824 nodes.
    icheck(file, file->indexFree.last >= 1 && file->indexFree.last <= maxNode, "ISIDXIO", 60);
    icheck(file, file->dataFree.last <= 0x7FFFFFFF, "ISIDXIO", 61);
    // A head of 0 passes, but 1 is the header and can never be free.
    icheck(file, file->indexFree.head <= file->indexFree.last && file->indexFree.head != 1,
           "ISIDXIO", 62);
    // The head of the data list is compared with the last index node, not the last record, because
    // the free record numbers are kept in index nodes.
    icheck(file, file->dataFree.head <= file->indexFree.last && file->dataFree.head != 1,
           "ISIDXIO", 63);
}

}  // namespace

int iheaderflags(const IsamFile* file) {
    int flags = 0;
    if (file->mode & iomMasks) flags |= ihgMasks;
    if (file->state & ifsNoReuse) flags |= ihgNoReuse;
    // Both mode bits are needed for the flag; ireadheader turns the one flag back into both bits.
    if ((file->mode & (iomVarLength | iomVarKeep)) == (iomVarLength | iomVarKeep))
        flags |= ihgVarLength;
    return flags;
}

void iinitheader(IsamFile* file) {
    file->header = static_cast<uint8_t*>(isfree(file->header));
    file->header = iszallocof<uint8_t>(static_cast<size_t>(file->nodeSize));
    uint8_t* h = file->header;
    const int size = file->nodeSize;
    h[0] = 0xFE;
    h[1] = 0x53;
    h[2] = 2;
    h[3] = 2;
    h[4] = 4;
    h[5] = 4;
    // Stored less one, so 1024 is kept as 1023; ireadheader adds the one again.
    stint2(size - 1, h + ihfNodeSize);
    h[10] = 7;
    h[ihfDupWidth] = static_cast<uint8_t>(file->dupWidth);
    stint2(file->recordLength, h + ihfRecordLength);
    h[54] = 8;
    stint2(file->maxLength, h + ihfMaxLength);
    stint2(iheaderflags(file), h + size - ihfFlagsFromEnd);
    memcpy(h + size - 4, headerMagic, sizeof headerMagic);
    // Only node 1, the header, is in use so far.
    file->indexFree.last = 1;
    file->uniqueId = 1;
    // Nothing has been written yet: the image counts as loaded, so ireadheader will not look for a
    // node size in the file, and as dirty until iwriteheader runs.
    file->headerLoaded = true;
    file->headerDirty = true;
}

void ireadheader(IsamFile* file) {
    if (!file->headerLoaded) {
        uint8_t size[2];
        // The node size has to be known before a whole node can be read, so these two bytes are
        // fetched alone and checked before they size the buffer.
        isreadat(file, ifkIndex, size, sizeof size, ihfNodeSize);
        int nodeSize = static_cast<int>(ldint2(size)) + 1;
        icheck(file, nodeSize >= isMinNodeSize && nodeSize <= isMaxNodeSize, "ISIDXIO", 50);
        file->nodeSize = nodeSize;
        file->header = static_cast<uint8_t*>(isfree(file->header));
        file->header = iszallocof<uint8_t>(static_cast<size_t>(nodeSize));
        ireadnode(file, file->header, 1);
        const uint8_t* h = file->header;
        file->dupWidth = h[ihfDupWidth];
        // Duplicate numbers are read and written as four-byte integers, so no other width can be
        // handled.
        icheck(file, file->dupWidth == 4, "ISIDXIO", 51);
        file->firstDict = static_cast<uint32_t>(ldint4(h + ihfFirstDict));
        file->recordLength = static_cast<int>(ldint2(h + ihfRecordLength));
        file->maxLength = static_cast<int>(ldint2(h + ihfMaxLength));
        int flags = static_cast<int>(ldint2(h + nodeSize - ihfFlagsFromEnd));
        if (flags & ihgMasks) file->mode |= iomMasks;
        if (flags & ihgNoReuse) file->state |= ifsNoReuse;
        if (flags & ihgVarLength) file->mode |= iomVarLength | iomVarKeep;
        // Set only once the checks above have passed; after a failure the next call starts again
        // from the node size.
        file->headerLoaded = true;
    } else {
        // Later reads reuse the buffer and node size. Lengths, dictionary start and mode bits keep
        // their first values; only the counters and the reuse switch are taken anew.
        ireadnode(file, file->header, 1);
    }
    takeCounters(file);
}

void iwriteheader(IsamFile* file) {
    // The image is updated in place and written whole, so changes made to it earlier, such as
    // those of istoredict or the user area, go out with the counters.
    uint8_t* h = file->header;
    stint4(static_cast<int32_t>(file->indexFree.head), h + ihfIndexFree);
    stint4(static_cast<int32_t>(file->indexFree.last), h + ihfLastNode);
    stint4(static_cast<int32_t>(file->dataFree.head), h + ihfDataFree);
    stint4(static_cast<int32_t>(file->dataFree.last), h + ihfLastRecord);
    stint4(file->uniqueId, h + ihfUniqueId);
    // Raised with every header write, so a handle holding an older value can tell that the file
    // has changed.
    ++file->changeCounter;
    stint4(file->changeCounter, h + ihfChangeCounter);
    // The flags stay as the file has them; only the reuse switch is this handle's to change.
    int flags = static_cast<int>(ldint2(h + file->nodeSize - ihfFlagsFromEnd)) & ~ihgNoReuse;
    if (file->state & ifsNoReuse) flags |= ihgNoReuse;
    stint2(flags, h + file->nodeSize - ihfFlagsFromEnd);
    // Stays set if the write throws; cleared only when the header is in the file.
    file->headerDirty = true;
    iwritenode(file, h, 1);
    file->headerDirty = false;
}

void istoredict(IsamFile* file) {
    // The entry saying that there is no primary key counts in the dictionary but has no place in
    // file->index: three indexes and that entry make 4.
    int entries = file->indexCount + ((file->state & ifsNoPrimary) ? 1 : 0);
    stint2(entries, file->header + ihfDictCount);
    stint4(static_cast<int32_t>(file->firstDict), file->header + ihfFirstDict);
    // Only the image is changed here; the caller still has to call iwriteheader.
    file->headerDirty = true;
}

void isuserareaop(IsamFile* file, int op, char* buffer) {
    // Found from the end of the header node, so its place depends on the node size. The caller's
    // buffer must hold isUserAreaSize bytes.
    uint8_t* area = file->header + file->nodeSize - ihfUserAreaFromEnd;
    if (op == 0) {
        ireadlock(file);
        irefresh(file);
        memcpy(buffer, area, isUserAreaSize);
        iunlock(file);
    } else if (op == 1) {
        iwritelock(file);
        // The refresh has to come before the copy: a header read afterwards would overwrite the
        // new bytes in the image.
        irefresh(file);
        memcpy(area, buffer, isUserAreaSize);
        file->headerDirty = true;
        iwriteheader(file);
        iunlock(file);
    } else {
        israise(file, iseBadArgument, 0);
    }
}

int isuserarea(int handle, int op, char* buffer) {
    return isframe(handle, [&](IsamFile* file) {
        if (!isentry(file, iocControl)) return false;
        isuserareaop(file, op, buffer);
        return true;
    });
}

// Key descriptions and the dictionary.

IsamKeyDesc ikeyfromcaller(const KeyDesc* caller) {
    // The caller's structure is read by byte offset in machine byte order: flags at 0, part count
    // at 2, then six bytes for each part from 4 on. The second part has its start at 10, length at
    // 12 and type at 14.
    const uint8_t* b = reinterpret_cast<const uint8_t*>(caller);
    auto field = [b](int offset) {
        int16_t v;
        memcpy(&v, b + offset, sizeof v);
        return v;
    };
    IsamKeyDesc key;
    key.flags = static_cast<uint16_t>(field(0));
    key.nparts = field(2);
    // The count is clamped only for the loop, to stay inside the parts array. key.nparts keeps the
    // caller's value, so icheckkey can still reject it.
    int parts = key.nparts < 0 ? 0 : key.nparts > isMaxParts ? isMaxParts : key.nparts;
    int length = 0;
    for (int i = 0; i < parts; ++i) {
        key.parts[i].start = field(4 + 6 * i);
        key.parts[i].length = field(6 + 6 * i);
        key.parts[i].type = field(8 + 6 * i);
        length += key.parts[i].length;
    }
    key.keyLength = static_cast<int16_t>(length);
    return key;
}

bool icheckkey(const IsamFile* file, const IsamKeyDesc& key) {
    // No parts describes a table without a primary key, which is valid as it stands.
    if (key.nparts == 0) return true;
    if (key.nparts < 0 || key.nparts > isMaxParts || key.flags >= 64) return false;
    int total = 0;
    for (int i = 0; i < key.nparts; ++i) {
        const IsamKeyDesc::Part& part = key.parts[i];
        int type = part.type & iktTypeMask;
        if (part.start < 0 || part.length < 0 || type > iktString) return false;
        // A part may hold several values of its type but no fraction of one: for a four-byte type,
        // length 8 passes and 6 does not.
        if (part.length % ikeytypesize(type) != 0) return false;
        // The part must end within the record: start 10 with length 4 needs a record of at least
        // 14 bytes. Tables without data records have nothing to compare with.
        if (file->recordLength > 0 && part.start + part.length > file->recordLength) return false;
        total += part.length;
    }
    return total <= isMaxKeyLength;
}

int ifindindex(const IsamFile* file, const IsamKeyDesc& key) {
    // One past the last index, which differs from the -1 for not found but is no valid subscript.
    if (key.nparts == 0) return file->indexCount;
    for (int k = file->indexCount - 1; k >= 0; --k) {
        const IsamKeyDesc& have = file->index[k]->keyDesc;
        if (have.nparts != key.nparts) continue;
        // Of the flags only null suppression counts: descriptions that differ just in allowing
        // duplicates name the same index.
        if ((have.flags & ikfNullSuppress) != (key.flags & ikfNullSuppress)) continue;
        bool same = true;
        for (int i = 0; i < key.nparts && same; ++i)
            same = have.parts[i].start == key.parts[i].start &&
                   have.parts[i].length == key.parts[i].length &&
                   have.parts[i].type == key.parts[i].type;
        if (same) return k;
    }
    return -1;
}

namespace {

// With null suppression the part's type takes two bytes instead of one.
int partSize(int flags) { return (flags & ikfNullSuppress) ? 6 : 5; }
constexpr int dictHeader = 6;       // used bytes and next node
constexpr int dictReserved = 4;     // the node's last bytes never hold entries
constexpr int entryHeader = 7;      // length, root, flags
// Carried in the top bit of the first part's length: length 4 with duplicates is stored as 0x8004.
constexpr unsigned duplicatesBit = 0x8000;

}  // namespace

int idictentrylength(const IsamKeyDesc& key) {
    // Three parts take 7 + 15 = 22 bytes, or 7 + 18 = 25 with null suppression.
    return entryHeader + partSize(key.flags) * key.nparts;
}

int iencodedictentry(const IsamKeyDesc& key, uint8_t* out) {
    int length = idictentrylength(key);
    stint2(length, out);
    stint4(static_cast<int32_t>(key.root), out + 2);
    // Halved to fit one byte, which drops bit 0; idecodedictentry doubles it again.
    out[6] = static_cast<uint8_t>(key.flags >> 1);
    uint8_t* p = out + entryHeader;
    for (int i = 0; i < key.nparts; ++i) {
        unsigned partLength = static_cast<uint16_t>(key.parts[i].length);
        if (i == 0 && (key.flags & ikfDuplicates)) partLength |= duplicatesBit;
        stint2(static_cast<int>(partLength), p);
        stint2(key.parts[i].start, p + 2);
        if (key.flags & ikfNullSuppress) {
            stint2(key.parts[i].type, p + 4);
        } else {
            p[4] = static_cast<uint8_t>(key.parts[i].type);
        }
        p += partSize(key.flags);
    }
    return length;
}

bool idecodedictentry(const uint8_t* entry, int available, IsamKeyDesc* key, int* length) {
    if (available < entryHeader) return false;
    int n = static_cast<int>(ldint2(entry));
    // The stated length must cover the entry's own header and stay within what is left of the
    // node. The lower bound also guarantees that eachDictEntry moves forward.
    if (n < entryHeader || n > available) return false;
    *key = IsamKeyDesc{};
    key->root = static_cast<uint32_t>(ldint4(entry + 2));
    key->flags = static_cast<uint16_t>(entry[6] * 2);
    int size = partSize(key->flags);
    // Whole parts only: a length of 22 with five-byte parts gives (22 - 7) / 5 = 3, while a
    // remainder means damage.
    if ((n - entryHeader) % size != 0) return false;
    int parts = (n - entryHeader) / size;
    if (parts > isMaxParts) return false;
    key->nparts = static_cast<int16_t>(parts);
    const uint8_t* p = entry + entryHeader;
    int total = 0;
    for (int i = 0; i < parts; ++i) {
        unsigned partLength = ldint2(p);
        if (i == 0 && (partLength & duplicatesBit)) {
            key->flags |= ikfDuplicates;
            partLength &= ~duplicatesBit;
        }
        key->parts[i].length = static_cast<int16_t>(partLength);
        key->parts[i].start = static_cast<int16_t>(ldint2(p + 2));
        key->parts[i].type = (key->flags & ikfNullSuppress) ? static_cast<int16_t>(ldint2(p + 4))
                                                           : static_cast<int16_t>(p[4]);
        total += key->parts[i].length;
        p += size;
    }
    key->keyLength = static_cast<int16_t>(total);
    *length = n;
    return true;
}

namespace {

// A dictionary node read and checked: its used count must leave room for the marks.
int readDictNode(IsamFile* file, uint8_t* buffer, uint32_t node) {
    ichecknodenum(file, node, "ISIDXIO", 70);
    ireadnode(file, buffer, node);
    int used = static_cast<int>(ldint2(buffer));
    icheck(file, used >= dictHeader && used <= file->nodeSize - dictReserved, "ISIDXIO", 71);
    return used;
}

// Owns one node's worth of bytes and frees them when an exception unwinds too. Copying is barred
// because two owners would free the same memory.
struct NodeBuffer {
    uint8_t* bytes;
    explicit NodeBuffer(const IsamFile* file)
        : bytes(iszallocof<uint8_t>(static_cast<size_t>(file->nodeSize))) {}
    ~NodeBuffer() { isfree(bytes); }
    NodeBuffer(const NodeBuffer&) = delete;
    NodeBuffer& operator=(const NodeBuffer&) = delete;
};

// Walks the dictionary chain; fn(node, used) sees each node read into the buffer and returns
// false to stop. A chain longer than the file has nodes runs in a circle.
template <class Fn> void walkDict(IsamFile* file, uint8_t* buffer, Fn&& fn) {
    uint32_t visited = 0;
    // The link is taken from the buffer after fn has run, so an fn that wants to go on must leave
    // bytes 2 to 5 intact.
    for (uint32_t node = file->firstDict; node != 0;
         node = static_cast<uint32_t>(ldint4(buffer + 2))) {
        // Nodes 2 to last are all a chain can use: with last at 10 that makes nine, and a tenth
        // visit fails.
        icheck(file, ++visited < file->indexFree.last, "ISIDXIO", 72);
        if (!fn(node, readDictNode(file, buffer, node))) return;
    }
}

// Decodes the entries of a dictionary node in order; fn(key, offset, length) returns false
// to stop.
template <class Fn> bool eachDictEntry(IsamFile* file, const uint8_t* buffer, int used, Fn&& fn) {
    for (int p = dictHeader; p < used;) {
        IsamKeyDesc key;
        int length = 0;
        icheck(file, idecodedictentry(buffer + p, used - p, &key, &length), "ISIDXIO", 73);
        // The false is passed on so that a callback of walkDict can return it and end the whole
        // walk, not just this node.
        if (!fn(key, p, length)) return false;
        p += length;
    }
    return true;
}

void addIndex(IsamFile* file, const IsamKeyDesc& key) {
    icheck(file, file->indexCount < isMaxIndexes, "ISIDXIO", 80);
    IsamIndex* index = inewindex(file, key);
    // The index joins the file only with its root in place: a failed read of the root unwinds
    // through every index's path, and this one has none yet.
    try {
        isetroot(file, index, key.root);
    } catch (...) {
        delete index;
        throw;
    }
    file->index[file->indexCount++] = index;
}

}  // namespace

void ireaddict(IsamFile* file) {
    // Indexes loaded earlier are not freed here, only the count is reset; releasing them is up to
    // the caller.
    file->indexCount = 0;
    NodeBuffer buffer(file);
    bool first = true;
    walkDict(file, buffer.bytes, [&](uint32_t, int used) {
        return eachDictEntry(file, buffer.bytes, used, [&](const IsamKeyDesc& key, int, int) {
            // Descriptions from the file must pass the same test as those a caller supplies.
            if (!icheckkey(file, key)) israise(file, iseBadKey, 0);
            if (key.nparts == 0) {
                // Only the first entry may say that the table has no primary key.
                if (!first) israise(file, iseBadKey, 0);
                file->state |= ifsNoPrimary;
            } else {
                if (file->indexCount >= isMaxIndexes) israise(file, iseBadKey, 0);
                ichecknodenum(file, key.root, "ISIDXIO", 74);
                // Moves along with each index, so it ends on the last one in the dictionary.
                file->currentIndex = file->indexCount;
                addIndex(file, key);
            }
            first = false;
            return true;
        });
    });
}

// The writes go in an order that a failure or a power cut at any point leaves a sound table:
// the counters first (every node taken is in use before it holds anything), then the new
// index's empty root, then the dictionary entry that makes the index exist. A cut before the
// last leaves only unused nodes behind.
void iadddict(IsamFile* file, KeyDesc* caller, const IsamKeyDesc& description) {
    IsamKeyDesc key = description;
    int length = idictentrylength(key);
    NodeBuffer buffer(file);
    uint32_t last = 0;
    int fill = file->nodeSize;  // no dictionary node yet counts as full
    walkDict(file, buffer.bytes, [&](uint32_t node, int used) {
        // The walk goes to the end of the chain on purpose: afterwards the buffer still holds the
        // last node, which is extended or linked below.
        fill = used;
        last = node;
        return true;
    });
    uint32_t fresh = 0;
    // With 1024-byte nodes entries end by byte 1020: a 22-byte entry still fits at 998, but at 999
    // it needs a fresh node.
    if (fill + length > file->nodeSize - dictReserved) fresh = inewnum(file, ifkIndex);
    if (key.nparts > 0) {
        key.root = inewnum(file, ifkIndex);
        int32_t root = static_cast<int32_t>(key.root);
        // The caller gets the root number back at byte 56 of its own structure, in machine byte
        // order.
        memcpy(reinterpret_cast<uint8_t*>(caller) + 56, &root, sizeof root);
    }
    // A table being built has no dictionary yet and nothing to keep sound.
    if (last != 0) {
        iflushfree(file);
        iwriteheader(file);
    }
    if (key.nparts > 0) {
        NodeBuffer root(file);
        // A used count of 2 covers only the count itself, which makes the node empty.
        stint2(2, root.bytes);
        // The root must be in the file before addIndex, which may read it.
        iwritenode(file, root.bytes, key.root);
        addIndex(file, key);
    }
    try {
        if (fresh != 0) {
            uint32_t previous = last;
            NodeBuffer node(file);
            inodemarks(file, node.bytes, 0xFF, 0xFE);
            iencodedictentry(key, node.bytes + dictHeader);
            stint2(dictHeader + length, node.bytes);
            // Written before the previous node points to it, so the chain never leads to a node
            // without content.
            iwritenode(file, node.bytes, fresh);
            if (previous == 0) {
                // The first dictionary node has no predecessor; istoredict puts its number into
                // the header image.
                file->firstDict = fresh;
            } else {
                stint4(static_cast<int32_t>(fresh), buffer.bytes + 2);
                iwritenode(file, buffer.bytes, previous);
            }
        } else {
            iencodedictentry(key, buffer.bytes + fill);
            stint2(fill + length, buffer.bytes);
            iwritenode(file, buffer.bytes, last);
        }
    } catch (...) {
        // The files hold no entry for the index: neither does memory.
        if (key.nparts > 0) {
            IsamIndex* index = file->index[--file->indexCount];
            file->index[file->indexCount] = nullptr;
            ifreeindex(file, index);
        }
        throw;
    }
    if (key.nparts == 0) file->state |= ifsNoPrimary;
    // Comes after the entry is written and the no-primary state is set, because the count depends
    // on both. Writing the header is left to the caller.
    istoredict(file);
}

void idropdict(IsamFile* file, int n) {
    // The no-primary entry stands first in the dictionary, so with it index 0 is the entry at
    // position 1.
    int position = n + ((file->state & ifsNoPrimary) ? 1 : 0);
    NodeBuffer buffer(file);
    bool dropped = false;
    walkDict(file, buffer.bytes, [&](uint32_t node, int used) {
        return eachDictEntry(file, buffer.bytes, used, [&](const IsamKeyDesc&, int p, int length) {
            // The count lives outside both callbacks and so runs on from node to node: position 2
            // skips two entries and drops the third.
            if (position-- > 0) return true;
            // Closes the gap: with three 22-byte entries (used 72), dropping the one at 28 moves
            // 22 bytes down and leaves 50 used.
            memmove(buffer.bytes + p, buffer.bytes + p + length,
                    static_cast<size_t>(used - p - length));
            stint2(used - length, buffer.bytes);
            // A node that loses its last entry stays in the chain with a used count of 6, which
            // readDictNode accepts.
            iwritenode(file, buffer.bytes, node);
            dropped = true;
            return false;
        });
    });
    // The chain ended before the position was reached. On success, too, file->index and the header
    // count are left for the caller to adjust.
    if (!dropped) israise(file, iseBadKey, 0);
}

// Data slots.

void ireadslot(IsamFile* file, uint8_t* record, uint32_t n) {
    // Record numbers run from 1 to the last one in use. A deleted record is still read; islotlive
    // tells the difference afterwards.
    if (n < 1 || n > file->dataFree.last) israise(file, iseNoCurrent, 0);
    isreadat(file, ifkData, file->slot, static_cast<size_t>(file->slotLength),
             (int64_t{n} - 1) * file->slotLength);
    // Only the record's own bytes are handed over; marker and mask stay in file->slot. A null
    // record loads the slot alone.
    if (record) memcpy(record, file->slot, static_cast<size_t>(file->recordLength));
}

void iwriteslot(IsamFile* file, const uint8_t* record, uint32_t n) {
    // With a null record the bytes already in file->slot are written back, with a live marker and
    // the current mask.
    if (record) memcpy(file->slot, record, static_cast<size_t>(file->recordLength));
    file->slot[file->recordLength] = isLiveMarker;
    if (file->mode & iomMasks) stint4(file->mask, file->slot + file->slotLength - 4);
    iswriteat(file, ifkData, file->slot, static_cast<size_t>(file->slotLength),
              (int64_t{n} - 1) * file->slotLength);
}

bool islotdeleted(IsamFile* file, uint32_t n) {
    uint8_t marker = 0;
    // The marker directly follows the record: with 100-byte records in 101-byte slots, that of
    // record 3 is at 202 + 100 = 302. Reading just this byte leaves file->slot untouched.
    isreadat(file, ifkData, &marker, 1, (int64_t{n} - 1) * file->slotLength + file->recordLength);
    return marker == isDeletedMarker;
}

void imarkdeleted(IsamFile* file, uint32_t n) {
    uint8_t marker = isDeletedMarker;
    // Only the marker changes and the record's bytes stay in the file. file->slot is not updated,
    // so islotlive keeps answering from the earlier content.
    iswriteat(file, ifkData, &marker, 1, (int64_t{n} - 1) * file->slotLength + file->recordLength);
}

// Speaks of the slot last read or written through file->slot, so ireadslot or iwriteslot must come
// first.
bool islotlive(const IsamFile* file) { return file->slot[file->recordLength] == isLiveMarker; }

int32_t islotmask(const IsamFile* file) {
    // The mask fills the slot's last four bytes; files without masks report 0.
    return (file->mode & iomMasks) ? ldint4(file->slot + file->slotLength - 4) : 0;
}
