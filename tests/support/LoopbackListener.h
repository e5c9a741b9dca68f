#pragma once
// A TCP listener on 127.0.0.1 that counts the connections made to it. Each one is closed at
// once, so that a client that should never have connected fails quickly instead of waiting for
// an answer; the count shows that it connected.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace testsupport {

class LoopbackListener {
public:
    LoopbackListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~LoopbackListener() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    // 0 when the listener could not be set up.
    int port() const { return port_; }
    // "127.0.0.1:<port>".
    std::string hostAndPort() const { return "127.0.0.1:" + std::to_string(port_); }
    // Connections taken so far, those still waiting in the queue included.
    int connections() {
        Accept(0);
        return count_;
    }

private:
    void Serve() {
        while (!stop_)
            Accept(20);
    }
    void Accept(int waitMs) {
        pollfd entry{fd_, POLLIN, 0};
        while (::poll(&entry, 1, waitMs) > 0) {
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK);
            if (client < 0)
                return;
            ++count_;
            ::close(client);
            waitMs = 0;
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> count_{0};
    std::thread thread_;
};

}  // namespace testsupport
