#pragma once
// A blocking TCP client connection without Qt, for the storage server's client: it connects to a
// host and port given at construction, sends whole buffers and receives what has arrived, and
// lets the caller wait for data with a time-out. Nothing throws; failures are reported by result,
// with the C library's error number in LastError().

#include <cstddef>
#include <string>
#include <sys/types.h>

struct addrinfo;

namespace platform {

class TcpClient {
public:
    TcpClient(std::string host, int port);
    ~TcpClient();  // closes the connection
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // Connects unless connected already; the host is a name or a numeric address. Waits at most
    // timeoutMs for the connection (0 or less: as long as the system does). True when connected.
    bool Open(int timeoutMs);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    enum class WaitResult { ready, timeout, failed };
    // Waits up to timeoutMs for data (or the peer's close) to be readable; 0 only looks, a
    // negative time-out waits for ever.
    WaitResult WaitReadable(int timeoutMs);
    // Sends all n bytes, each blocking send bounded by timeoutMs; false when the connection
    // failed or stalled (the connection is then of no further use).
    bool SendAll(const void* data, size_t n, int timeoutMs);
    // Receives at most n bytes of what has arrived (blocking when nothing has): the count, 0 when
    // the peer closed the connection, -1 on failure.
    ssize_t Receive(void* buffer, size_t n);
    // Whether the peer has closed or reset the connection, seen without waiting and without
    // taking any byte that has arrived; true when not connected.
    bool PeerClosed();

    const std::string& Host() const { return host_; }
    int Port() const { return port_; }
    int LastError() const { return error_; }

private:
    bool ConnectOne(const ::addrinfo* address, int timeoutMs);

    std::string host_;
    int port_;
    int fd_ = -1;
    int error_ = 0;
};

}  // namespace platform
