#pragma once
// The record of the remote storage protocol: every exchange is one 1644-byte request answered by
// one record of the same layout. Integers are 4-byte little-endian; the record is encoded and
// decoded field by field at these offsets:
//
//   0 rqID   id of the request; the reply carries the same id
//   4 rq     operation number (IsamOp), -1 for the announce
//   8 rt     -1 in the request; the result in the reply (-1 failure, anything else success)
//  12 isr    storage error number of the operation
//  16 file   table or file name, NUL-terminated (520 bytes)
// 536 mode   open or read mode
// 540 length key length (start); bytes in data (file transfers)
// 544 nrec   block number of a file transfer, from 1
// 548 data   record image, file block or announce block (1024 bytes)
// 1572 key   key description (72 bytes, KeyDesc's wire form)

#include <cstddef>
#include <cstdint>

#include "tables/KeyDesc.h"

// Operation numbers: the index of the operation's word in the table both sides share.
enum IsamOp : int32_t {
    opAnnounce = -1,
    opAddIndex = 0, opAudit, opBegin, opBuild, opCheckIndex, opCheckData, opClose, opCluster,
    opCommit, opDelCurr, opDelete, opDelIndex, opDelRec, opErase, opFlush, opGlobIdxInfo,
    opIndexInfo, opLock, opLockCheck, opLogClose, opLogOpen, opOpen, opPhyStart, opPhyStartRd,
    opRead, opRecover, opRelease, opRename, opRewCurr, opRewRec, opRewrite, opRollback,
    opSetUnique, opStartInit, opStart, opStartRd, opUniqueId, opUnlock, opWrCurr, opWrite,
    opGetFile, opSendFile,
    opCount,
};

// "ISOPEN" for 21 and so on; "" outside the table.
const char* IsamOpWord(int op);
// The number of a word, or -1.
int IsamOpNumber(const char* word);

struct IsamRequest {
    static constexpr size_t kSize = 1644;
    static constexpr size_t kFileSize = 520;
    static constexpr size_t kDataSize = 1024;

    // Field offsets of the encoded record.
    static constexpr size_t kOffID = 0, kOffOp = 4, kOffResult = 8, kOffError = 12, kOffFile = 16,
                            kOffMode = 536, kOffLength = 540, kOffBlock = 544, kOffData = 548,
                            kOffKey = 1572;

    void Encode(uint8_t* out) const;
    void Decode(const uint8_t* in);

    int32_t rqID = 0;
    int32_t rq = 0;
    int32_t rt = 0;
    int32_t isr = 0;
    char file[kFileSize] = {};
    int32_t mode = 0;
    int32_t length = 0;
    int32_t nrec = 0;
    uint8_t data[kDataSize] = {};
    KeyDesc key;
};
