#pragma once
// A storage server made up by the test: it accepts one connection on a loopback port, keeps
// every request it receives and sends back what the test's answer function returns for it:
// byte pieces (sent one by one, with a pause between them), or nothing and a close.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tables/IsamRequest.h"

namespace tt {

struct Answer {
    std::vector<std::string> pieces;  // sent in turn
    bool close = false;               // then close the connection
};

// The reply record that echoes request with rt and isr set.
inline std::string replyBytes(IsamRequest reply, int32_t rt, int32_t isr = 0) {
    reply.rt = rt;
    reply.isr = isr;
    std::string bytes(IsamRequest::kSize, '\0');
    reply.Encode(reinterpret_cast<uint8_t*>(bytes.data()));
    return bytes;
}

class FakeServer {
public:
    using AnswerFn = std::function<Answer(const IsamRequest&)>;

    explicit FakeServer(AnswerFn answer) : answer_(std::move(answer)) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_, 4);
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~FakeServer() {
        stop_ = true;
        thread_.join();
        ::close(listen_);
    }

    int port() const { return port_; }
    std::vector<IsamRequest> requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    bool WaitReadable(int fd) {
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) return true;
        }
        return false;
    }

    void Serve() {
        if (!WaitReadable(listen_)) return;
        int fd = ::accept(listen_, nullptr, nullptr);
        if (fd < 0) return;
        uint8_t in[IsamRequest::kSize];
        size_t have = 0;
        while (WaitReadable(fd)) {
            ssize_t got = ::recv(fd, in + have, sizeof in - have, 0);
            if (got <= 0) break;
            have += size_t(got);
            if (have < sizeof in) continue;
            have = 0;
            IsamRequest r;
            r.Decode(in);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(r);
            }
            Answer a = answer_(r);
            for (size_t i = 0; i < a.pieces.size(); ++i) {
                if (i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                ::send(fd, a.pieces[i].data(), a.pieces[i].size(), MSG_NOSIGNAL);
            }
            if (a.close) break;
        }
        ::close(fd);
    }

    AnswerFn answer_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<IsamRequest> requests_;
    std::thread thread_;
};

}  // namespace tt
