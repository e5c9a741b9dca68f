#pragma once
// The storage server's answers: one request record in, the same record out with its result.
// A table or file is named by the peer in the program's Windows form with '?' for its drive
// ("?:\COURSE\PIC\GB\USERS"); every name maps into the server's data folder, which becomes the
// process's drive root. Names that would leave the folder (a "..", another drive, a rooted path
// without "?:"), names without an end inside their field and names of the engine's own files
// for writing are refused; so are counts, blocks, modes and key lengths out of range. A refused
// request is answered with rt -1 and an error number in isr, never by dropping the connection.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tables/IsamRequest.h"

struct StorageLimits {
    int64_t maxFileSize = int64_t{256} << 20;  // bytes a received file may reach
    int maxTablesPerSession = 16;              // tables one connection may hold open
};

// What one connection holds: its open tables, the last opened being the one that reads,
// positions and rewrites. Closed with the session.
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

private:
    void Announce(IsamRequest& r);
    void Open(StorageSession& s, IsamRequest& r);
    void Close(StorageSession& s, IsamRequest& r);
    void Read(StorageSession& s, IsamRequest& r);
    void RewriteCurrent(StorageSession& s, IsamRequest& r);
    void Start(StorageSession& s, IsamRequest& r);
    void GetFile(IsamRequest& r);
    void SendFile(IsamRequest& r);

    std::string dataFolder_;
    StorageLimits limits_;
    Log log_;
};
