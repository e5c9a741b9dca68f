/*
 * Keeps one TCP connection in a socket descriptor, where -1 stands for not connected. Open looks
 * up the host and tries its addresses in turn until ConnectOne succeeds; sending, receiving and
 * waiting then work on that descriptor and fail with ENOTCONN without it. Calls interrupted by a
 * signal are repeated, and the reason for a failure is kept in error_. A failed transfer does not
 * close the socket: the caller calls Close before opening again.
 */
#include "platform/TcpClient.h"

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace platform {

namespace {

void SetTimeout(int fd, int option, int timeoutMs) {
    // A zero timeval means no limit to the kernel, so 0 or less waits without end; 1500 ms becomes
    // 1 s and 500000 µs.
    timeval tv{};
    if (timeoutMs > 0) {
        tv.tv_sec = timeoutMs / 1000;
        tv.tv_usec = (timeoutMs % 1000) * 1000;
    }
    setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

// poll of one descriptor that goes on after a signal; a negative time-out waits for ever.
int PollOne(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    for (;;) {
        int got = ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
        if (got >= 0 || errno != EINTR) return got;
    }
}

}  // namespace

TcpClient::TcpClient(std::string host, int port) : host_(std::move(host)), port_(port) {}

TcpClient::~TcpClient() { Close(); }

bool TcpClient::Open(int timeoutMs) {
    if (IsOpen()) return true;
    if (port_ <= 0 || port_ > 65535) {
        error_ = EINVAL;
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    std::string service = std::to_string(port_);
    // With a null host and no AI_PASSIVE flag, getaddrinfo gives the loopback address, so an empty
    // host means this computer.
    int got = ::getaddrinfo(host_.empty() ? nullptr : host_.c_str(), service.c_str(), &hints, &list);
    if (got != 0) {
        // getaddrinfo has error codes of its own; only EAI_SYSTEM leaves the reason in errno, and
        // the others are reported as EHOSTUNREACH.
        error_ = got == EAI_SYSTEM ? errno : EHOSTUNREACH;
        return false;
    }
    // timeoutMs applies to each address separately; when none connects, error_ keeps the failure
    // of the last one tried.
    for (const addrinfo* a = list; a && !IsOpen(); a = a->ai_next) ConnectOne(a, timeoutMs);
    ::freeaddrinfo(list);
    return IsOpen();
}

bool TcpClient::ConnectOne(const addrinfo* address, int timeoutMs) {
    int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
    if (fd < 0) {
        error_ = errno;
        return false;
    }
    // Connect without blocking so that the wait is bounded, then go back to blocking.
    int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int result = ::connect(fd, address->ai_addr, address->ai_addrlen);
    if (result < 0 && errno == EINPROGRESS) {
        int ready = PollOne(fd, POLLOUT, timeoutMs > 0 ? timeoutMs : -1);
        // This value stands when the poll runs out of time. A writable socket only means that the
        // attempt has ended; SO_ERROR tells how.
        int soError = ETIMEDOUT;
        if (ready > 0) {
            socklen_t len = sizeof soError;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) < 0) soError = errno;
        } else if (ready < 0) {
            soError = errno;
        }
        result = soError == 0 ? 0 : -1;
        // Puts the outcome where an immediate failure of connect leaves it, so that one branch
        // below handles both.
        errno = soError;
    }
    if (result < 0) {
        // Read before close, which may change errno.
        error_ = errno;
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, flags);
    int one = 1;
    // Small buffers go out at once instead of waiting to be joined with later ones.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Set only once connected, so that IsOpen is never true during an attempt.
    fd_ = fd;
    error_ = 0;
    return true;
}

void TcpClient::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

TcpClient::WaitResult TcpClient::WaitReadable(int timeoutMs) {
    if (!IsOpen()) {
        error_ = ENOTCONN;
        return WaitResult::failed;
    }
    int got = PollOne(fd_, POLLIN, timeoutMs);
    if (got < 0) {
        error_ = errno;
        return WaitResult::failed;
    }
    // The peer's close or a socket error also counts as ready; the next Receive tells which it is.
    return got == 0 ? WaitResult::timeout : WaitResult::ready;
}

bool TcpClient::SendAll(const void* data, size_t n, int timeoutMs) {
    if (!IsOpen()) {
        error_ = ENOTCONN;
        return false;
    }
    SetTimeout(fd_, SO_SNDTIMEO, timeoutMs);
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        // MSG_NOSIGNAL makes a broken connection an EPIPE result; without it SIGPIPE could end the
        // program. The kernel may take only part of the buffer, and the loop then sends the rest.
        ssize_t sent = ::send(fd_, p, n, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) {
            error_ = sent < 0 ? errno : EPIPE;
            return false;
        }
        p += sent;
        n -= static_cast<size_t>(sent);
    }
    return true;
}

ssize_t TcpClient::Receive(void* buffer, size_t n) {
    if (!IsOpen()) {
        error_ = ENOTCONN;
        return -1;
    }
    for (;;) {
        ssize_t got = ::recv(fd_, buffer, n, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error_ = errno;
        return got;
    }
}

bool TcpClient::PeerClosed() {
    if (!IsOpen()) return true;
    if (PollOne(fd_, POLLIN, 0) <= 0) return false;
    char byte;
    for (;;) {
        // MSG_PEEK leaves the byte for the next Receive; a result of 0 is the peer's orderly
        // close, recorded as error 0.
        ssize_t got = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) continue;
        if (got > 0) return false;  // bytes wait to be read
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        error_ = got < 0 ? errno : 0;
        return true;
    }
}

}  // namespace platform
