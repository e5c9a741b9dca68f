#pragma once
// The storage server's answers: one request record in, the same record out with its result.
// A table or file is named by the peer in the program's Windows form with '?' for its drive
// ("?:\COURSE\PIC\GB\USERS"); every name maps into the server's data folder, which becomes the
// process's drive root. Names that would leave the folder (a "..", another drive, a rooted path
// without "?:"), names without an end inside their field or ending in a folder ("X\", "X\.")
// are refused; so are counts, blocks, modes and key lengths out of range. A refused request is
// answered with rt -1 and an error number in isr, never by dropping the connection.
//
// Received files: the engine's own files (.idx .dat .lck .lnk .lki, by the name the request
// would touch, in any case) are never written, nor folders of those names made, nor a folder
// by the name (in any case) of a file on its way in; a name longer than the disk takes is
// refused at its first block. A file arrives beside its target under a name no peer can send
// and replaces it once whole: at a block shorter than a full one (answered as taken only once
// the file is in place), at the connection's next request (a file whose size is a multiple of
// the block ends on a full block), or when the server ends the connection in an orderly way
// (EndTransfer). A refused block (bad, too big, beyond the disk limits, a failed write) or a
// connection that breaks off drops what had arrived (DropTransfer) and leaves the target as it
// was.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tables/IsamRequest.h"

struct StorageLimits {
    int64_t maxFileSize = int64_t{16} << 20;  // bytes a received file may reach
    int maxTablesPerSession = 16;             // tables one connection may hold open
    // What peers may put on disk while the server runs: files and folders made (a file that
    // exists already is taken again at the limit), and the bytes of the received files as they
    // stand (a file sent again counts once, at its new size).
    int maxFiles = 10000;
    int64_t maxBytes = int64_t{1} << 30;
};

class StorageService;

// What one connection holds: its open tables, the last opened being the one that reads,
// positions and rewrites, and the file it is receiving. Closed with the session.
class StorageSession {
public:
    StorageSession() = default;
    ~StorageSession();
    StorageSession(const StorageSession&) = delete;
    StorageSession& operator=(const StorageSession&) = delete;

    struct Table {
        std::string path;  // Linux base path
        int handle;
    };
    std::vector<Table> tables;
    int current = -1;  // engine handle of the current table, -1 when none

    // A file on its way in; fd -1 when none.
    struct Transfer {
        std::string field;   // the peer's name, which its next blocks repeat
        std::string target;  // Linux path it replaces
        std::string temp;    // Linux path it arrives at
        int fd = -1;
        int32_t next = 0;  // block number expected next
        int64_t size = 0;
        bool newFile = false;             // counted as a file made
        StorageService* owner = nullptr;  // that counts it, and drops it with the session
    } transfer;
};

class StorageService {
public:
    using Log = std::function<void(const std::string&)>;

    // The data folder becomes the drive root of the process (platform::SetDriveRoot).
    explicit StorageService(const std::string& dataFolder, StorageLimits limits = {}, Log log = {});

    // Answers request in place: rt and isr always; data, length for reads and fetches. Every
    // other field keeps the request's value, so the reply echoes rqID, file and nrec.
    void Answer(StorageSession& session, IsamRequest& request);

    // The Linux path of a peer's name inside the data folder, or false with an error number.
    bool MapName(const char* field, size_t fieldSize, std::string* native, int* error) const;

    // Puts the session's received file in place, if it has one under way: 0, or the system's
    // error of a file that could not be put in place (and is dropped).
    int EndTransfer(StorageSession& s);
    // Drops the session's received file, if it has one under way, for the reason why; the
    // target stays as it was.
    void DropTransfer(StorageSession& s, const std::string& why);

private:
    void Announce(IsamRequest& r);
    void Open(StorageSession& s, IsamRequest& r);
    void Close(StorageSession& s, IsamRequest& r);
    void Read(StorageSession& s, IsamRequest& r);
    void RewriteCurrent(StorageSession& s, IsamRequest& r);
    void Start(StorageSession& s, IsamRequest& r);
    void GetFile(IsamRequest& r);
    void SendFile(StorageSession& s, IsamRequest& r);
    void BeginTransfer(StorageSession& s, IsamRequest& r);
    // Refuses the first block of a file, and tells the log why.
    void RefuseTransfer(IsamRequest& r, int error);
    // 0, or the error of a block of length bytes more for a file of size bytes.
    int Beyond(int64_t size, int32_t length) const;
    // Writes the request's block into the session's transfer and answers.
    void Store(StorageSession& s, IsamRequest& r);
    void ForgetArriving(const std::string& path);
    void Note(const std::string& line) const;

    std::string dataFolder_;
    StorageLimits limits_;
    Log log_;
    // Received files put in place since the start, at their sizes; and the counts held against
    // the limits (folders and files made, transfers under way included).
    std::map<std::string, int64_t> received_;
    int files_ = 0;
    int64_t bytes_ = 0;
    std::vector<std::string> arriving_;  // targets of the transfers under way
    unsigned serial_ = 0;                // of arrival names
};
