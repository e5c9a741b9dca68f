#pragma once
// Index-file nodes, the header node and the key dictionary.

#include "storage/isfile.h"

// Header node fields (offsets in node 1).
enum IsamHeaderField : int {
    ihfNodeSize = 6, ihfDictCount = 8, ihfDupWidth = 11, ihfRecordLength = 13, ihfFirstDict = 15,
    ihfDataFree = 25, ihfIndexFree = 29, ihfLastRecord = 33, ihfLastNode = 37,
    ihfChangeCounter = 41, ihfUniqueId = 45, ihfMaxLength = 59,
};
// From the end of the node.
constexpr int ihfUserAreaFromEnd = 16;
constexpr int ihfFlagsFromEnd = 6;
constexpr int isUserAreaSize = 10;
// Header flags.
enum IsamHeaderFlag : int { ihgMasks = 1, ihgNoReuse = 2, ihgVarLength = 4 };

constexpr int isBuildNodeSize = 1024;
constexpr int isMinNodeSize = 128;
constexpr int isMaxNodeSize = 65536;

void ireadnode(IsamFile* file, uint8_t* buffer, uint32_t node);
void iwritenode(IsamFile* file, const uint8_t* buffer, uint32_t node);
void inodemarks(IsamFile* file, uint8_t* buffer, int a, int b);
// A node number that must name a node after the header and within the last node.
void ichecknodenum(IsamFile* file, uint32_t node, const char* module, int check);

bool iloadcursor(IsamFile* file, IsamIndex* index, IsamCursor* cursor);
void iwritecursor(IsamFile* file, IsamCursor* cursor);

void iinitheader(IsamFile* file);
void ireadheader(IsamFile* file);
void iwriteheader(IsamFile* file);
// Stores the entry count and the first dictionary node into the header buffer.
void istoredict(IsamFile* file);
int iheaderflags(const IsamFile* file);
void isuserareaop(IsamFile* file, int op, char* buffer);

// The caller's description as the engine reads it.
IsamKeyDesc ikeyfromcaller(const KeyDesc* caller);
bool icheckkey(const IsamFile* file, const IsamKeyDesc& key);
int ifindindex(const IsamFile* file, const IsamKeyDesc& key);
int idictentrylength(const IsamKeyDesc& key);
// Encodes / decodes one dictionary entry; decoding checks its lengths against the bytes there.
int iencodedictentry(const IsamKeyDesc& key, uint8_t* out);
bool idecodedictentry(const uint8_t* entry, int available, IsamKeyDesc* key, int* length);

void ireaddict(IsamFile* file);
void iadddict(IsamFile* file, KeyDesc* caller, const IsamKeyDesc& key);
void idropdict(IsamFile* file, int n);

// Data slots: the record, its marker, and (tables with masks) its exclusion mask.
constexpr uint8_t isLiveMarker = 0x0A;
constexpr uint8_t isDeletedMarker = 0x00;
// Reads slot n into the slot buffer (112 outside 1..last record number); copies the record out.
void ireadslot(IsamFile* file, uint8_t* record, uint32_t n);
// Writes slot n from the record (or the slot buffer as it stands), live, with the handle's mask.
void iwriteslot(IsamFile* file, const uint8_t* record, uint32_t n);
bool islotdeleted(IsamFile* file, uint32_t n);
void imarkdeleted(IsamFile* file, uint32_t n);
// Of the slot buffer: whether it holds a live record, and its exclusion mask (0 without masks).
bool islotlive(const IsamFile* file);
int32_t islotmask(const IsamFile* file);
