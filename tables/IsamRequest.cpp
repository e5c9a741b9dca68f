/*
 * Converts storage requests between their fields in memory and the flat wire record, and operation
 * numbers to words and back. Encode and Decode mirror each other through the same kOff offsets, so
 * a field changed in one must change in the other.
 */
#include "tables/IsamRequest.h"

#include <cstring>

#include "tables/Codec.h"

namespace {

// Indexed by operation number, so the words must stay in the order of IsamOp. The size comes from
// opCount: a word left out would leave a null pointer at the end, which IsamOpNumber would pass to
// strcmp.
const char* const kOpWords[opCount] = {
    "ISADDINDEX", "ISAUDIT", "ISBEGIN", "ISBUILD", "ISCHECKINDEX", "ISCHECKDATA", "ISCLOSE",
    "ISCLUSTER", "ISCOMMIT", "ISDELCURR", "ISDELETE", "ISDELINDEX", "ISDELREC", "ISERASE",
    "ISFLUSH", "ISGLOBIDXINFO", "ISINDEXINFO", "ISLOCK", "ISLOCKCHECK", "ISLOGCLOSE",
    "ISLOGOPEN", "ISOPEN", "ISPHYSTART", "ISPHYSTARTRD", "ISREAD", "ISRECOVER", "ISRELEASE",
    "ISRENAME", "ISREWCURR", "ISREWREC", "ISREWRITE", "ISROLLBACK", "ISSETUNIQUE",
    "ISSTARTINIT", "ISSTART", "ISSTARTRD", "ISUNIQUEID", "ISUNLOCK", "ISWRCURR", "ISWRITE",
    "ISGETFILE", "ISSENDFILE",
};

}  // namespace

const char* IsamOpWord(int op) { return op >= 0 && op < opCount ? kOpWords[op] : ""; }

int IsamOpNumber(const char* word) {
    if (!word) return -1;
    for (int i = 0; i < opCount; ++i)
        if (std::strcmp(kOpWords[i], word) == 0) return i;
    return -1;
}

// Writes all kSize bytes of out; the key comes last and ends the record at 1572 + 72 = 1644.
void IsamRequest::Encode(uint8_t* out) const {
    codec::PutI32(out + kOffID, rqID);
    codec::PutI32(out + kOffOp, rq);
    codec::PutI32(out + kOffResult, rt);
    codec::PutI32(out + kOffError, isr);
    std::memcpy(out + kOffFile, file, kFileSize);
    codec::PutI32(out + kOffMode, mode);
    codec::PutI32(out + kOffLength, length);
    codec::PutI32(out + kOffBlock, nrec);
    std::memcpy(out + kOffData, data, kDataSize);
    key.Encode(out + kOffKey);
}

void IsamRequest::Decode(const uint8_t* in) {
    rqID = codec::GetI32(in + kOffID);
    rq = codec::GetI32(in + kOffOp);
    rt = codec::GetI32(in + kOffResult);
    isr = codec::GetI32(in + kOffError);
    std::memcpy(file, in + kOffFile, kFileSize);
    mode = codec::GetI32(in + kOffMode);
    length = codec::GetI32(in + kOffLength);
    nrec = codec::GetI32(in + kOffBlock);
    std::memcpy(data, in + kOffData, kDataSize);
    key.Decode(in + kOffKey);
}
