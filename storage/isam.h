#pragma once
// The indexed-file engine: keyed record tables kept in an index file (header, key dictionary,
// one B-tree per index), a data file of fixed record slots and a lock file whose byte ranges
// are shared with other processes. Tables are used through small integer handles; every call
// returns 0 (or a handle) on success and -1 on failure, and leaves its outcome in the status
// words below. No exception ever leaves a call.

#include <cstdint>

// The caller's key description: 72 bytes with native-endian 16-bit fields
//   0 flags, 2 part count, 4 + 6 x i: start, length and type of part i (ten parts),
//   64 key length, 66 unused, 68 root node.
// The engine reads the flags, the part count and the first eight parts only, computes the key
// length itself and, when it makes an index, stores the index's root node number as a native
// 32-bit integer at bytes 56-59. The table classes own the full type.
struct KeyDesc;

// Status words of the last call.
extern int32_t isrecord;    // record number of the last operation
extern int32_t isreserved;  // carried in and out of every call on a handle, no other use
extern int32_t iserror;     // 0, the engine's own 100..134, or a system error number
extern int32_t isdetail;    // file kind + class of the failed system call (see below)

// A system error number that would read as one of the engine's own (100 and above) is
// reported as isSystemErrorBase + errno.
constexpr int isSystemErrorBase = 1000;

enum IsamError : int {
    iseDuplicate = 100,      // "illegal duplicate"
    iseNotOpen = 101,        // "file not open"
    iseBadArgument = 102,    // "illegal argument"
    iseBadKey = 103,         // "illegal key description"
    iseNoHandles = 104,
    iseCorrupt = 105,        // "isam file is corrupt"
    iseNotExclusive = 106,
    iseRecordLocked = 107,   // "record is locked"
    iseIndexExists = 108,
    iseBadPrimary = 109,
    iseEndOfFile = 110,      // "start or end file reached"
    iseNotFound = 111,       // "record not found"
    iseNoCurrent = 112,      // "no current record"
    iseFileLocked = 113,     // "file is locked"
    iseNameTooLong = 114,    // "file name is too long"
    iseNoLockFile = 115,
    iseNoMemory = 116,       // "can't allocate memory"
    iseNoPrimaryKey = 127,
    iseLockTableFull = 134,
    iseFirst = 100,
    iseLast = 134,
};

// Detail of a failed system call: the file kind plus the class of the call.
enum IsamFileKind : int { ifkIndex = 1, ifkData = 2, ifkLki = 4, ifkLock = 7 };
enum IsamCallClass : int {
    iccOpen = 16, iccCreate = 32, iccSeek = 48, iccRead = 64, iccWrite = 80, iccLock = 96,
};

// Open mode word (isopen, isbuild, issetmode).
enum IsamOpenMode : int {
    iomInput = 0x00,      // reads only
    iomOutput = 0x01,     // writes only
    iomInOut = 0x02,
    iomAccess = 0x03,
    iomVarLength = 0x10,
    iomVarKeep = 0x20,
    iomMasks = 0x80,      // every data slot carries an index-exclusion mask
    iomReadOnly = 0x100,  // read-only and without any locking
    iomAutoLock = 0x200,
    iomManualLock = 0x400,
    iomExclusive = 0x800,
    iomLockBits = 0xF00,
    iomOpenVar = 0x8000,  // isopen only
};

// Read mode word: the mode in the low byte, lock flags above it.
enum IsamReadMode : int {
    irmFirst = 0, irmLast = 1, irmNext = 2, irmPrevious = 3, irmCurrent = 4,
    irmEqual = 5, irmGreater = 6, irmGreaterEqual = 7,
};
enum IsamLockFlag : int { ilfLock = 0x100, ilfWait = 0x400 };
constexpr int operator|(IsamReadMode mode, IsamLockFlag flag) { return int{mode} | int{flag}; }

// Text of an error number: the engine's own fixed texts for 100..134, the system's text for
// system errors.
const char* iserrtext(int error);

// Tables.
int isbuild(const char* name, int recordLength, KeyDesc* key, int mode);
int isbuildvar(const char* name, int recordLength, int maxLength, KeyDesc* key, int mode);
int isopen(const char* name, int mode);
int isclose(int handle);
int iscloseall();
int iserase(const char* name);
int isrename(const char* oldName, const char* newName);
int isaddindex(int handle, KeyDesc* key);
int isdelindex(int handle, KeyDesc* key);
// Rewrites the table in the order of the index matching key (the current one when none); the
// handle must be exclusive. The result is the new handle; the given one is closed.
int iscluster(int handle, KeyDesc* key);
// Builds an empty table with the same layout and indexes; the result is its handle.
int isclone(int handle, const char* newName);
// Appends every record of the source, in the order of the index matching key.
int iscopy(int destHandle, int srcHandle, KeyDesc* key);
// on: record numbers of deleted records are not handed out again.
int isnoreuse(int handle, int on);

// The ten bytes of the header kept for the caller: op 0 reads them, op 1 writes them.
int isuserarea(int handle, int op, char* buffer);

// Locking.
int issetmode(int handle, int mode);
int islockcheck(int handle, int on);
int isgetmode(int handle, int* mode);

// Record buffers hold a whole record of the table's record length; on a table without data
// records they hold the key's parts at their starts.
// Reading and positioning. Index numbers here count from 1; 0 is physical order.
int isread(int handle, char* record, int mode);
// Chooses the index matching key (none: keep the current one) and positions on the key in
// record; length is the number of leading key bytes compared (0 = the whole key).
int isstart(int handle, KeyDesc* key, int length, char* record, int mode);
int isselect(int handle, int index, int keep);
int issetrec(int handle, int32_t record);
int isselectrec(int handle, int index, int32_t record);
int isposition(int handle, int* index, int32_t* record);
int isreadrec(int handle, char* record, int32_t number);

// Writing. On a table without data records (record length 0) the record only carries the key,
// and a write enters it under the number the caller left in isrecord. Changes leave the
// handle's positions as they were: after a rewrite of the record it stands on, under another
// key, the next read goes on from where the record stood and passes over the record's new
// entry when it meets it right there.
int iswrite(int handle, char* record);
int iswrlock(int handle, char* record);
int iswrcurr(int handle, char* record);
int isrewrite(int handle, char* record);
int isrewrec(int handle, int32_t number, char* record);
int isrewcurr(int handle, char* record);
int isrewnext(int handle, char* record);
int isdelete(int handle, char* record);
int isdelrec(int handle, int32_t number);
int isdelcurr(int handle);
int issetunique(int handle, int32_t value);
int isuniqueid(int handle, int32_t* value);

// Accessors.
using IsamFilter = int (*)(int handle, char* record, int mode);
using isamfatal = void (*)(const char* message);
const char* iscurrkey(int handle);
int issetfilter(int handle, IsamFilter filter);
int32_t isgetmask(int handle);
int issetmask(int handle, int32_t mask);
int32_t* isrecordof(int handle);
int32_t* isreservedof(int handle);
int32_t* iserrorof(int handle);
int32_t* isdetailof(int handle);
int isfdcheck(int handle);
void issetfatal(isamfatal hook);
int isNoOp();

// Field functions for callers that lay out records. Every integer the engine stores is
// big-endian.
unsigned ldint2(const void* p);
void stint2(int value, void* p);
int32_t ldint4(const void* p);
void stint4(int32_t value, void* p);
// Text of n bytes padded with blanks; ldtext fills n + 1 bytes and cuts the trailing blanks.
void ldtext(const void* field, char* text, int n);
void sttext(const char* text, void* field, int n);
float ldsingle(const void* p);
void stsingle(float value, void* p);
double lddouble(const void* p);
void stdouble(double value, void* p);
float ldsinglenull(const void* p, int16_t* null);
void stsinglenull(float value, void* p, int16_t null);
double lddoublenull(const void* p, int16_t* null);
void stdoublenull(double value, void* p, int16_t null);
