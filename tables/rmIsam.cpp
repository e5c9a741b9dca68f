/*
 * Runs table operations and file transfers against a storage server as strict request-and-reply
 * exchanges over one socket. The public calls fill the shared request record and pass it to
 * Transact, which numbers it, sends it and lets ReceiveReply overwrite it with the matching
 * answer. Whatever an operation needs must therefore be set anew before each Transact. Connect has
 * to come first, and the connection is dropped whenever the byte stream may no longer stand at a
 * record boundary.
 */
#include "tables/rmIsam.h"

#include <cerrno>
#include <cstring>

#include "core/BFile.h"
#include "storage/isam.h"

namespace {

// Open modes and share mode of the transferred local files.
constexpr uint32_t kCreateBinary = bfCreate | bfBinary;
constexpr uint32_t kExistingBinary = bfMustExist | bfBinary;
constexpr uint32_t kShare = 64;

}  // namespace

rmIsam::rmIsam(const char* address, int port, int timeout_)
    : timeout(timeout_), socket(address ? address : "", port) {}

rmIsam::~rmIsam() { Disconnect(); }

bool rmIsam::Connect() {
    // Connected first drops a connection the server has closed, so a stale socket is reopened
    // here.
    if (!Connected()) socket.Open(timeout);
    return socket.IsOpen();
}

void rmIsam::Disconnect() {
    if (socket.IsOpen()) socket.Close();
}

bool rmIsam::Connected() {
    // The server closes a connection left idle; between exchanges that shows only as the
    // connection's end waiting to be read.
    if (socket.PeerClosed()) Disconnect();
    return socket.IsOpen();
}

int rmIsam::AnnounceUser(const uint8_t* block) {
    if (block) std::memcpy(request.data, block, kAnnounceSize);
    return Transact(opAnnounce);
}

int rmIsam::Open(const char* tableName, int openMode) {
    SetFile(tableName);
    request.mode = openMode;
    return Transact(opOpen);
}

int rmIsam::Read(void* record, size_t length, int readMode) {
    request.mode = readMode;
    int result = Transact(opRead);
    // Tests for a reply, not for success: the image is copied even when rt is -1, while without a
    // reply the caller's record stays untouched.
    if (replied_ && record) {
        size_t n = length < IsamRequest::kDataSize ? length : IsamRequest::kDataSize;
        std::memcpy(record, request.data, n);
    }
    return result;
}

int rmIsam::RewriteCurrent(const void* record, size_t length) {
    // An oversized record ends here with iseBadArgument in request.isr and nothing sent.
    if (!PutRecord(record, length)) return -1;
    return Transact(opRewCurr);
}

int rmIsam::Start(int keyLength, const void* record, size_t length, int readMode) {
    if (!PutRecord(record, length)) return -1;
    request.key = key;
    request.length = keyLength;
    request.mode = readMode;
    return Transact(opStart);
}

int rmIsam::GetFile(const char* localPath, const char* remoteName) {
    TBFile local(new ioBFile, localPath, kCreateBinary, kShare);
    if (!local.opened) return -1;
    // Blocks count from 1. The file name is set only once, so later requests carry the name that
    // came back in the preceding reply.
    request.nrec = 1;
    SetFile(remoteName);
    for (;;) {
        Transact(opGetFile);
        if (request.rt != -1 && request.length != 0) {
            request.isr = 0;
            int32_t n = request.length;
            // The length comes from the server; the cap keeps the write inside request.data.
            if (n > static_cast<int32_t>(IsamRequest::kDataSize)) n = IsamRequest::kDataSize;
            if (n > 0) {
                // Cleared so that an older error is not taken for this one; EIO stands in when the
                // write fails without setting errno.
                errno = 0;
                if (!local.Write(request.data, static_cast<uint32_t>(n), 1))
                    request.isr = errno ? errno : EIO;
            }
        }
        request.nrec += 1;
        // A short block does not end the transfer, only a failure, an empty block or a local write
        // error.
        if (request.rt == -1 || request.length < 1 || request.isr != 0) break;
    }
    local.Close();
    return request.rt;
}

int rmIsam::SendFile(const char* remoteName, const char* localPath) {
    TBFile local(new ioBFile, localPath, kExistingBinary, kShare);
    if (!local.opened) return -1;
    request.nrec = 1;
    SetFile(remoteName);
    // Stays -1 when the first read yields nothing, as with an empty file.
    int result = -1;
    do {
        // The reply has overwritten data and length, so both are filled again for every block.
        uint32_t got = local.Read(request.data, IsamRequest::kDataSize, 1);
        request.length = static_cast<int32_t>(got);
        if (request.length <= 0) break;
        result = Transact(opSendFile);
        request.nrec += 1;
        if (result == -1) break;
    } while (request.length > 0);
    local.Close();
    return result;
}

int rmIsam::Transact(int op) {
    status = 0;
    replied_ = false;
    request.rq = op;
    // Set in advance, so the early return below already leaves a failure in the record.
    request.rt = -1;
    if (!Connected()) {
        request.isr = kNoReply;
        return -1;
    }
    // A new number for each request sent lets ReceiveReply tell a late answer to an earlier one
    // apart.
    int32_t id = nextId++;
    request.rqID = id;
    uint8_t bytes[IsamRequest::kSize];
    request.Encode(bytes);
    bool sent = socket.SendAll(bytes, sizeof bytes, timeout);
    // A half-sent record would leave the server reading out of step.
    if (!sent) Disconnect();
    // After a failed send the || skips the wait for a reply that cannot come.
    if (!sent || !ReceiveReply(id)) {
        request.rt = -1;
        request.isr = kNoReply;
    }
    return request.rt;
}

bool rmIsam::ReceiveReply(int32_t id) {
    uint8_t reply[IsamRequest::kSize];
    // Up to 64 foreign replies are skipped; the 65th ends the loop and the connection.
    for (int foreign = 0; foreign <= kMaxForeignReplies; ++foreign) {
        size_t have = 0;
        int waits = 0;
        while (have < sizeof reply) {
            platform::TcpClient::WaitResult wait = socket.WaitReadable(timeout);
            if (wait == platform::TcpClient::WaitResult::timeout) {
                ++timeouts;
                // With a timeout of 1000 ms the third silent wait in a row gives up, after about
                // three seconds. If no byte had arrived, the connection stays open and the late
                // reply is skipped by its id in a later exchange.
                if (++waits < kMaxTimeouts) continue;
                // A reply cut off in the middle would put every later reply out of step.
                if (have > 0) Disconnect();
                return false;
            }
            if (wait == platform::TcpClient::WaitResult::failed) {
                Disconnect();
                return false;
            }
            waits = 0;
            // TCP may deliver a record in pieces, so each part is added behind the bytes already
            // received.
            ssize_t got = socket.Receive(reply + have, sizeof reply - have);
            if (got <= 0) {
                // 0: the server closed the connection.
                Disconnect();
                return false;
            }
            have += static_cast<size_t>(got);
        }
        // Only the id decides; a reply to an earlier, abandoned request is skipped.
        IsamRequest answer;
        answer.Decode(reply);
        if (answer.rqID != id) continue;
        request = answer;
        replied_ = true;
        DropExtraBytes();
        return true;
    }
    // A server that answers everything but this request is of no use.
    Disconnect();
    return false;
}

void rmIsam::DropExtraBytes() {
    uint8_t scratch[IsamRequest::kSize];
    // A wait of 0 takes only what has already arrived and never delays the caller. A disconnect
    // ends the loop through IsOpen.
    while (socket.IsOpen() && socket.WaitReadable(0) == platform::TcpClient::WaitResult::ready) {
        if (socket.Receive(scratch, sizeof scratch) <= 0) Disconnect();
    }
}

bool rmIsam::PutRecord(const void* record, size_t length) {
    // Tested before data is changed; a record of exactly kDataSize bytes still fits.
    if (length > IsamRequest::kDataSize) {
        request.rt = -1;
        request.isr = iseBadArgument;
        return false;
    }
    // Keeps the tail of the previous reply from being sent behind a shorter record.
    std::memset(request.data, 0, sizeof request.data);
    if (record && length) std::memcpy(request.data, record, length);
    return true;
}

void rmIsam::SetFile(const char* tableName) {
    std::memset(request.file, 0, sizeof request.file);
    // Longer names are cut; the last byte stays 0 from the memset.
    if (tableName) std::strncpy(request.file, tableName, sizeof request.file - 1);
}
