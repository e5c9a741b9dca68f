#pragma once
// Shared helpers of the storage tests: the caller's key description, hand-made index files,
// running engine internals inside an operation, and child processes with time-outs.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "storage/isam.h"
#include "storage/isentry.h"
#include "storage/isfile.h"
#include "tests/support/TempDir.h"

// The caller's 72-byte key description (native-endian fields), as the table classes lay it out.
struct KeyDesc {
    int16_t flags = 0;
    int16_t nparts = 0;
    struct {
        int16_t start, length, type;
    } part[10] = {};
    int16_t keyLength = 0;
    int16_t unused = 0;
    int32_t root = 0;
};
static_assert(sizeof(KeyDesc) == 72);

namespace st {

struct KeyPart {
    int start, length, type;
};

inline KeyDesc makeKey(int flags, std::initializer_list<KeyPart> parts) {
    KeyDesc key;
    key.flags = static_cast<int16_t>(flags);
    for (const KeyPart& p : parts) {
        auto& part = key.part[key.nparts++];
        part.start = static_cast<int16_t>(p.start);
        part.length = static_cast<int16_t>(p.length);
        part.type = static_cast<int16_t>(p.type);
    }
    return key;
}

// Big-endian bytes written by hand, independent of the engine's field functions.
inline std::string be16(unsigned v) {
    return {static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
}
inline std::string be32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>((v >> 16) & 0xFF),
            static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
}
inline void put(std::string& node, size_t at, const std::string& bytes) {
    node.replace(at, bytes.size(), bytes);
}
inline uint32_t getBe32(const std::string& s, size_t at) {
    auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(s[at + i])); };
    return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

constexpr int nodeSize = 1024;

// One leaf or branch entry of a hand-made plain node.
struct Entry {
    std::string key;
    uint32_t dup;
    uint32_t pointer;
};

// An index file made node by node from the file format.
struct IndexImage {
    std::vector<std::string> nodes;  // node n is nodes[n - 1]
    int recordLength = 0;

    IndexImage() { nodes.push_back(std::string(nodeSize, '\0')); }

    uint32_t add(const std::string& node) {
        nodes.push_back(node);
        return static_cast<uint32_t>(nodes.size());
    }
    uint32_t reserve() { return add(std::string(nodeSize, '\0')); }
    std::string& node(uint32_t n) { return nodes[n - 1]; }

    static std::string plainNode(int level, const std::vector<Entry>& entries, bool dups) {
        std::string node(nodeSize, '\0');
        std::string body;
        for (const Entry& e : entries) {
            body += e.key;
            if (dups) body += be32(e.dup);
            body += be32(e.pointer);
        }
        put(node, 0, be16(static_cast<unsigned>(2 + body.size())));
        put(node, 2, body);
        node[nodeSize - 2] = static_cast<char>(level);
        return node;
    }

    static std::string dictNode(const std::string& entries, uint32_t next = 0) {
        std::string node(nodeSize, '\0');
        put(node, 0, be16(static_cast<unsigned>(6 + entries.size())));
        put(node, 2, be32(next));
        put(node, 6, entries);
        node[nodeSize - 3] = static_cast<char>(0xFF);
        node[nodeSize - 2] = static_cast<char>(0xFE);
        return node;
    }

    // A dictionary entry in the one-byte type form (no flag 32).
    static std::string dictEntry(uint32_t root, int flags, std::initializer_list<KeyPart> parts) {
        std::string e = be16(static_cast<unsigned>(7 + 5 * parts.size())) + be32(root);
        e += static_cast<char>(flags >> 1);
        bool first = true;
        for (const KeyPart& p : parts) {
            unsigned length = static_cast<unsigned>(p.length);
            if (first && (flags & 1)) length |= 0x8000;
            first = false;
            e += be16(length) + be16(static_cast<unsigned>(p.start));
            e += static_cast<char>(p.type);
        }
        return e;
    }

    void setHeader(uint32_t firstDict, int dictEntries) {
        std::string& h = nodes[0];
        h.assign(nodeSize, '\0');
        put(h, 0, std::string("\xFE\x53\x02\x02\x04\x04", 6));
        put(h, 6, be16(nodeSize - 1));
        put(h, 8, be16(static_cast<unsigned>(dictEntries)));
        h[10] = 7;
        h[11] = 4;
        put(h, 13, be16(static_cast<unsigned>(recordLength)));
        put(h, 15, be32(firstDict));
        put(h, 37, be32(static_cast<uint32_t>(nodes.size())));
        put(h, 41, be32(1));
        put(h, 45, be32(1));
        h[54] = 8;
        put(h, nodeSize - 4, "zbqm");
    }

    std::string bytes() const {
        std::string all;
        for (const std::string& n : nodes) all += n;
        return all;
    }

    void write(const testsupport::TempDir& dir, const std::string& base) const {
        dir.write(base + ".idx", bytes());
        if (recordLength > 0) dir.write(base + ".dat", "");
    }
};

// Runs engine internals as one operation of the given class; 0, or the error it raised.
template <class Fn> int inOp(IsamFile* file, Fn&& fn, int opClass = iocRead) {
    bool ok = irun(file, [&] {
        if (!isentry(file, opClass)) return false;
        fn();
        return true;
    });
    return ok ? 0 : file->error;
}

// Every test starts and ends with no handle open, in its own folder as working directory.
class StorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
    }
    void TearDown() override {
        iscloseall();
        issetfatal(nullptr);
        std::filesystem::current_path(saved_);
    }
    std::string read(const std::string& name) const { return dir_.read(name); }

    testsupport::TempDir dir_;

private:
    std::filesystem::path saved_;
};

// A child process running fn; its exit code is fn's result.
class Child {
public:
    explicit Child(std::function<int()> fn) {
        pid_ = fork();
        if (pid_ == 0) {
            int code = 99;
            isafterfork();
            try {
                code = fn();
            } catch (...) {
            }
            _exit(code);
        }
    }
    ~Child() {
        if (pid_ > 0 && !done_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // The exit code, or -1 when the child has not ended within the time-out.
    int wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            pid_t got = waitpid(pid_, &status, WNOHANG);
            if (got == pid_) {
                done_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
            }
            usleep(2000);
        }
        return -1;
    }
    bool running() {
        int status = 0;
        if (done_) return false;
        pid_t got = waitpid(pid_, &status, WNOHANG);
        if (got == pid_) {
            done_ = true;
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 200;
            return false;
        }
        return true;
    }

private:
    pid_t pid_ = -1;
    bool done_ = false;
    int exitCode_ = 0;
};

// A one-way signal between processes.
class Barrier {
public:
    Barrier() {
        if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
    }
    ~Barrier() {
        close(fds_[0]);
        close(fds_[1]);
    }
    void signal() {
        char c = 1;
        (void)!::write(fds_[1], &c, 1);
    }
    bool await(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fds_[0], &set);
        timeval tv{static_cast<time_t>(timeout.count() / 1000),
                   static_cast<suseconds_t>((timeout.count() % 1000) * 1000)};
        if (select(fds_[0] + 1, &set, nullptr, nullptr, &tv) != 1) return false;
        char c;
        return ::read(fds_[0], &c, 1) == 1;
    }

private:
    int fds_[2];
};

// Whether any byte of a range of a file is locked, as another process sees it.
inline bool lockedFromOutside(const std::string& path, int64_t offset, int64_t length) {
    Child probe([&] {
        int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return 2;
        struct flock range;
        memset(&range, 0, sizeof range);
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_start = offset;
        range.l_len = length;
        if (fcntl(fd, F_OFD_GETLK, &range) != 0) return 3;
        return range.l_type == F_UNLCK ? 0 : 1;
    });
    return probe.wait() == 1;
}

}  // namespace st
