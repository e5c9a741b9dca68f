#pragma once
// Locks: exclusive byte ranges of the lock file, owner ids, and the record-lock tables.

#include "storage/isfile.h"

constexpr int64_t ilkOpenBase = 0;
constexpr int64_t ilkUpdateBase = 0x20000000;
constexpr int64_t ilkLevelLength = 0x20000000;
constexpr int64_t ilkRecordBase = 0x40000000;
constexpr int64_t ilkAllRecordsLength = 0x40000000;
constexpr int32_t ilkFirstId = 4;
constexpr int32_t ilkLastId = 0x1FFFFFFF;

void iopenlock(IsamFile* file);
void iexcllock(IsamFile* file);
void isharelock(IsamFile* file);
void idroplockopen(IsamFile* file);
void ireadlock(IsamFile* file);
void iwritelock(IsamFile* file);
void iunlock(IsamFile* file);
bool iholdsrec(const IsamFile* file, uint32_t n);
bool irecfree(IsamFile* file, uint32_t n);
bool ilockrec(IsamFile* file, uint32_t n, bool wait);
void iunlockrec(IsamFile* file, uint32_t n);
void iunlockall(IsamFile* file);
bool ilockall(IsamFile* file);
int ilockid(IsamFile* file);
// Another handle of the same OS-file group holds record n (n = 0: any record).
bool isheldhere(const IsamFile* file, uint32_t n);
