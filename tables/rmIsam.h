#pragma once
// The storage server's client: the same table operations as a local table, and whole-file
// transfer, over one TCP connection. Every exchange sends the request record and waits for the
// reply that carries the request's id (see IsamRequest.h). The record is kept between exchanges:
// a field that a request does not set carries the value of the previous reply.
//
// Results are the reply's rt (-1 failure, any other value success) with the server's storage
// error number in request.isr; -1 with isr -2 when no reply came (nothing is sent when the client
// is not connected). A connection the server has closed or reset counts as none from then on;
// Connect makes a new one, on which the server knows nothing of the old one's announce and
// tables.

#include <cstddef>
#include <cstdint>

#include "platform/TcpClient.h"
#include "tables/IsamRequest.h"
#include "tables/ioIsam.h"

class rmIsam : public isamCall {
public:
    // Consecutive waits of timeout ms without a reply after which an exchange is given up.
    static constexpr int kMaxTimeouts = 3;
    // Replies to other requests skipped in one exchange before the connection is given up.
    static constexpr int kMaxForeignReplies = 64;
    // request.isr of an exchange without a reply: not connected (nothing sent), the connection
    // lost, or no answer in time.
    static constexpr int32_t kNoReply = -2;
    static constexpr size_t kAnnounceSize = 63;

    rmIsam(const char* address, int port, int timeout);
    ~rmIsam();  // disconnects

    // Connects unless connected; true when connected.
    bool Connect();
    void Disconnect();
    // Whether connected; a connection the server has closed meanwhile is dropped here.
    bool Connected();

    // Announces the trainee with the 63-byte announce block; the reply's rt.
    int AnnounceUser(const uint8_t* block);
    // Opens the server's table name (its drive letter replaced by '?') in mode.
    int Open(const char* name, int openMode);
    // Reads in readMode; the reply's record image is copied into the caller's record (length
    // bytes, at most 1024) when a reply arrived.
    int Read(void* record, size_t length, int readMode);
    // Rewrites the record made current by the last read.
    int RewriteCurrent(const void* record, size_t length);
    // Positions on the key held in record with the key description and keyLength.
    int Start(int keyLength, const void* record, size_t length, int readMode);
    // Fetches remoteName block by block into the local file (created or emptied); the last rt,
    // -1 when the local file cannot be created.
    int GetFile(const char* localPath, const char* remoteName);
    // Sends the local file block by block as remoteName; the last rt, -1 for an empty or
    // unreadable local file.
    int SendFile(const char* remoteName, const char* localPath);
    // One exchange of operation op; the reply's rt.
    int Transact(int op);

    template <RecordImage Record>
    int Read(Record& record, int readMode) { return Read(&record, sizeof record, readMode); }
    template <RecordImage Record>
    int RewriteCurrent(const Record& record) { return RewriteCurrent(&record, sizeof record); }
    template <RecordImage Record>
    int Start(int keyLength, const Record& record, int readMode) {
        return Start(keyLength, &record, sizeof record, readMode);
    }

    int nextId = 0;    // id of the next request
    int timeouts = 0;  // waits for a reply that timed out
    int timeout;       // wait for data, in milliseconds
    platform::TcpClient socket;
    IsamRequest request;

private:
    // data := the record's bytes, zeros after them; false when it does not fit.
    bool PutRecord(const void* record, size_t length);
    void SetFile(const char* name);
    bool ReceiveReply(int32_t id);
    // Bytes sent after a whole reply belong to no request.
    void DropExtraBytes();

    bool replied_ = false;  // the last exchange got its reply
};
