#pragma once
// The storage server's connections: a listening TCP socket and its peers, served one request at a
// time on one thread (the storage engine has none). Each peer sends whole 1644-byte request
// records and gets one reply record for each, in order; a peer that sends more before reading
// its replies is not read from until they have gone. A record left unfinished, or a reply left
// unread, for longer than the stall limit, a peer with no request in progress for longer than
// the idle limit, or any failure of a peer's socket, ends that peer alone, and closing its
// session closes its tables and releases their locks. A file on its way in is put in place when
// the connection ends in an orderly way after a whole request (the peer's close, the idle limit,
// a place given up to a newcomer), and dropped at any other end. When every place is taken, the peer idle
// the longest gives its place to a new one; with none idle the new one is turned away.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/storageserver/StorageService.h"

struct ServerSettings {
    std::string address = "127.0.0.1";  // loopback unless told otherwise
    int port = 5000;                    // 0: any free port (Port() tells which)
    int maxPeers = 64;
    int stallMs = 30000;  // longest wait for the rest of a record, or for a reply to be taken
    int idleMs = 300000;  // longest wait for a request to begin
};

class StorageServer {
public:
    StorageServer(StorageService& service, ServerSettings settings);
    ~StorageServer();
    StorageServer(const StorageServer&) = delete;
    StorageServer& operator=(const StorageServer&) = delete;

    // Binds and listens; false with a text in Error().
    bool Listen();
    int Port() const { return port_; }
    const std::string& Error() const { return error_; }

    // Serves until Stop(); false when the wait itself failed.
    bool Run();
    // Safe from a signal handler and from another thread.
    void Stop();

private:
    struct Peer;
    void Accept();
    // False when the peer is to go.
    bool ReadFrom(Peer& peer);
    bool WriteTo(Peer& peer);
    // Ends a peer's connection, with the file it was sending put in place or dropped.
    void Drop(std::vector<std::unique_ptr<Peer>>::iterator peer);
    // When the peer's wait ends: the stall limit in a request, the idle limit between them.
    int64_t Deadline(const Peer& peer) const;

    StorageService& service_;
    ServerSettings settings_;
    int listenFd_ = -1;
    int wakeRead_ = -1, wakeWrite_ = -1;
    int port_ = 0;
    std::string error_;
    std::vector<std::unique_ptr<Peer>> peers_;
};
