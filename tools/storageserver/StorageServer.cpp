#include "tools/storageserver/StorageServer.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Steady time, so setting the system clock can't expire or prolong a peer's wait.
int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

struct StorageServer::Peer {
    int fd = -1;
    StorageSession session;
    uint8_t in[IsamRequest::kSize];
    size_t have = 0;
    int64_t begun = 0;  // when the unfinished record began
    std::vector<uint8_t> out;
    size_t sent = 0;
    int64_t queued = 0;  // when the reply in out was made
    int64_t idle = 0;    // since when no request is in progress
    // Why the connection broke off; empty while it lasts and when it ends in an orderly way
    // (the peer's close, or the server's, after a whole request).
    std::string broken;
    // Half a request or an unsent reply counts as busy, which protects the peer from giving up its
    // place in Accept.
    bool Busy() const { return have > 0 || !out.empty(); }

    ~Peer() {
        if (fd >= 0) ::close(fd);
    }
};

StorageServer::StorageServer(StorageService& service, ServerSettings settings)
    : service_(service), settings_(std::move(settings)) {
    int pipeFds[2];
    // Non-blocking, so Stop can't hang on a full pipe. If the pipe can't be made, both ends stay
    // -1 and Run refuses to start.
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead_ = pipeFds[0];
        wakeWrite_ = pipeFds[1];
    }
}

StorageServer::~StorageServer() {
    // Stopping is the server's own orderly end of every connection: one with no request in
    // progress has had every block it sent answered (a file whose length is a multiple of the
    // block ends on a full block, with nothing after it), so its file is kept, as at the idle
    // limit; one stopped in the middle of a request is not.
    for (auto& p : peers_) {
        if (p->Busy())
            service_.DropTransfer(p->session, "the server stopped in the middle of a request");
        else
            service_.EndTransfer(p->session);
    }
    peers_.clear();
    for (int fd : {listenFd_, wakeRead_, wakeWrite_})
        if (fd >= 0) ::close(fd);
}

bool StorageServer::Listen() {
    if (settings_.port < 0 || settings_.port > 65535) {
        error_ = "port out of range";
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    std::string service = std::to_string(settings_.port);
    // An empty address is passed as null, which together with AI_PASSIVE means all local
    // interfaces.
    int got = ::getaddrinfo(settings_.address.empty() ? nullptr : settings_.address.c_str(), service.c_str(),
                            &hints, &list);
    if (got != 0) {
        error_ = settings_.address + ": " + ::gai_strerror(got);
        return false;
    }
    // The first address that can be bound and listened on wins; error_ keeps the last bind or
    // listen failure.
    for (const addrinfo* a = list; a && listenFd_ < 0; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 16) == 0) {
            listenFd_ = fd;
        } else {
            // Taken before close, which may change errno.
            error_ = std::strerror(errno);
            ::close(fd);
        }
    }
    ::freeaddrinfo(list);
    if (listenFd_ < 0) return false;
    // Accept loops until nothing is waiting and would block the whole server on a blocking socket.
    SetNonBlocking(listenFd_);
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &len);
    // Asked from the socket because port 0 lets the system choose.
    port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    return true;
}

void StorageServer::Stop() {
    if (wakeWrite_ >= 0) {
        char byte = 1;
        // Run doesn't read this byte back, so a Stop that comes before Run still ends it.
        [[maybe_unused]] ssize_t ignored = ::write(wakeWrite_, &byte, 1);
    }
}

bool StorageServer::Run() {
    if (listenFd_ < 0 || wakeRead_ < 0) return false;
    std::vector<pollfd> fds;
    for (;;) {
        fds.clear();
        fds.push_back({wakeRead_, POLLIN, 0});
        fds.push_back({listenFd_, POLLIN, 0});
        int64_t now = NowMs();
        int wait = -1;
        for (const auto& p : peers_) {
            // One reply at a time: a peer is read again once its reply has gone.
            fds.push_back({p->fd, static_cast<short>(p->out.empty() ? POLLIN : POLLOUT), 0});
            int64_t left = Deadline(*p) - now;
            int ms = left < 0 ? 0 : left > INT32_MAX ? INT32_MAX : static_cast<int>(left);
            if (wait < 0 || ms < wait) wait = ms;
        }
        int ready = ::poll(fds.data(), fds.size(), wait);
        if (ready < 0) {
            if (errno == EINTR) continue;
            error_ = std::strerror(errno);
            return false;
        }
        if (fds[0].revents) return true;
        now = NowMs();
        std::vector<bool> keep(peers_.size(), true);
        for (size_t k = 0; k < peers_.size(); ++k) {
            Peer& p = *peers_[k];
            short events = fds[k + 2].revents;
            if (events & (POLLERR | POLLNVAL)) {
                int error = 0;
                socklen_t size = sizeof error;
                ::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &size);
                p.broken = error ? std::strerror(error) : "the connection failed";
                keep[k] = false;
            } else if (events & POLLOUT) {
                keep[k] = WriteTo(p);
            } else if (events & (POLLIN | POLLHUP)) {
                keep[k] = ReadFrom(p);
            }
            if (keep[k] && now >= Deadline(p)) {
                // Past the idle limit the peer had its whole requests answered.
                if (p.have > 0) p.broken = "a request stalled";
                else if (!p.out.empty()) p.broken = "a reply was left unread";
                keep[k] = false;
            }
        }
        for (size_t k = peers_.size(); k-- > 0;)
            if (!keep[k]) Drop(peers_.begin() + static_cast<long>(k));
        if (fds[1].revents & POLLIN) Accept();
    }
}

// A record counts from its first byte, not its latest: begun at 1000 with a stall limit of 30000,
// it must be complete before 31000 however steadily bytes trickle in.
int64_t StorageServer::Deadline(const Peer& p) const {
    if (p.have > 0) return p.begun + settings_.stallMs;
    if (!p.out.empty()) return p.queued + settings_.stallMs;
    return p.idle + settings_.idleMs;
}

void StorageServer::Accept() {
    for (;;) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;  // nothing more waiting (or the peer gave up already)
        if (static_cast<int>(peers_.size()) >= settings_.maxPeers) {
            // Every place is taken: the peer idle the longest gives up its own.
            auto idlest = peers_.end();
            for (auto p = peers_.begin(); p != peers_.end(); ++p)
                if (!(*p)->Busy() && (idlest == peers_.end() || (*p)->idle < (*idlest)->idle)) idlest = p;
            if (idlest == peers_.end()) {
                ::close(fd);
                continue;
            }
            Drop(idlest);
        }
        auto peer = std::make_unique<Peer>();
        peer->fd = fd;
        peer->idle = NowMs();
        peers_.push_back(std::move(peer));
    }
}

bool StorageServer::ReadFrom(Peer& p) {
    for (;;) {
        ssize_t got = ::recv(p.fd, p.in + p.have, sizeof p.in - p.have, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (got < 0) {
            p.broken = std::strerror(errno);
            return false;
        }
        if (got == 0) {  // the peer closed
            if (p.have > 0) p.broken = "the peer left in the middle of a request";
            return false;
        }
        if (p.have == 0) p.begun = NowMs();
        p.have += static_cast<size_t>(got);
        if (p.have < sizeof p.in) continue;
        IsamRequest request;
        request.Decode(p.in);
        p.have = 0;
        service_.Answer(p.session, request);
        p.out.resize(IsamRequest::kSize);
        request.Encode(p.out.data());
        p.sent = 0;
        p.queued = NowMs();
        return WriteTo(p);
    }
}

bool StorageServer::WriteTo(Peer& p) {
    while (p.sent < p.out.size()) {
        ssize_t put = ::send(p.fd, p.out.data() + p.sent, p.out.size() - p.sent, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (put < 0) {
            p.broken = std::strerror(errno);
            return false;
        }
        p.sent += static_cast<size_t>(put);
    }
    p.out.clear();
    p.sent = 0;
    p.idle = NowMs();
    return true;
}

void StorageServer::Drop(std::vector<std::unique_ptr<Peer>>::iterator peer) {
    Peer& p = **peer;
    if (p.broken.empty()) service_.EndTransfer(p.session);
    else service_.DropTransfer(p.session, p.broken);
    peers_.erase(peer);
}
