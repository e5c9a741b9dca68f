#pragma once
// A stand-in for the engine's system calls that fails on purpose: the k-th open, read, write
// or lock fails with a chosen error, the k-th write is cut short, or every write after the
// k-th is silently dropped (a power cut: the process goes on, the disk keeps what it had).

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "storage/issystem.h"

namespace proof {

enum class Fault { None, FailOpen, FailRead, FailWrite, FailLock, ShortWrite, PowerCut };

const char* FaultName(Fault fault);

struct FaultCounts {
    int opens = 0, reads = 0, writes = 0, locks = 0;
};

// Installed for its lifetime; one at a time.
class FaultSystem {
public:
    FaultSystem();
    ~FaultSystem();
    FaultSystem(const FaultSystem&) = delete;
    FaultSystem& operator=(const FaultSystem&) = delete;

    // Counts from zero again and fails the k-th call (k from 1) of the fault's kind; for a
    // power cut, writes after the k-th (k from 0) are dropped.
    void arm(Fault fault, int k, int error = EIO);
    void disarm() { arm(Fault::None, 0); }

    bool fired() const { return fired_; }
    // The file kind (1 index, 2 data, 7 lock, 0 other) of the call that failed.
    int firedKind() const { return firedKind_; }
    const FaultCounts& counts() const { return counts_; }

private:
    static int open(const char* path, int flags, mode_t mode);
    static ssize_t pread(int fd, void* buffer, size_t n, off_t offset);
    static ssize_t pwrite(int fd, const void* buffer, size_t n, off_t offset);
    static int lock(int fd, int command, struct flock* range);
    bool hit(int& counter, Fault kind, int fd);

    IsamSystem table_;
    const IsamSystem* previous_;
    Fault fault_ = Fault::None;
    int k_ = 0;
    int error_ = EIO;
    bool fired_ = false;
    int firedKind_ = 0;
    FaultCounts counts_;
};

// The file kind of an open descriptor, from the suffix of the file it names.
int KindOfDescriptor(int fd);

}  // namespace proof
