#include "tests/storageproof/FaultSystem.h"

#include <climits>
#include <cstring>

namespace proof {

namespace {
FaultSystem* active = nullptr;

bool endsWith(const std::string& s, const char* suffix) {
    size_t n = strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}
}  // namespace

const char* FaultName(Fault fault) {
    switch (fault) {
    case Fault::None: return "none";
    case Fault::FailOpen: return "failed open";
    case Fault::FailRead: return "failed read";
    case Fault::FailWrite: return "failed write";
    case Fault::FailLock: return "failed lock";
    case Fault::ShortWrite: return "short write";
    case Fault::PowerCut: return "power cut";
    }
    return "?";
}

int KindOfDescriptor(int fd) {
    char link[64], target[PATH_MAX + 1];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, PATH_MAX);
    // readlink adds no terminating zero, so the length it returns bounds the string.
    if (n <= 0) return 0;
    std::string path(target, static_cast<size_t>(n));
    if (endsWith(path, ".idx")) return 1;
    if (endsWith(path, ".dat")) return 2;
    if (endsWith(path, ".lck")) return 7;
    return 0;
}

FaultSystem::FaultSystem() : table_(isdefaultsystem()) {
    table_.open = &FaultSystem::open;
    table_.pread = &FaultSystem::pread;
    table_.pwrite = &FaultSystem::pwrite;
    table_.lock = &FaultSystem::lock;
    // Set before the table is installed, because the replacements dereference it without a check;
    // the destructor undoes the two in reverse order.
    active = this;
    previous_ = issetsystem(&table_);
}

FaultSystem::~FaultSystem() {
    issetsystem(previous_);
    active = nullptr;
}

// Also clears the fired state, so results must be read before disarm(), which comes through here.
void FaultSystem::arm(Fault fault, int k, int error) {
    fault_ = fault;
    k_ = k;
    error_ = error;
    fired_ = false;
    firedKind_ = 0;
    counts_ = {};
}

bool FaultSystem::hit(int& counter, Fault kind, int fd) {
    ++counter;
    // Equality makes the fault fire once: with k = 3, calls 1, 2 and 4 go through. Calls are
    // counted even when no fault is armed.
    if (fault_ != kind || counter != k_) return false;
    fired_ = true;
    firedKind_ = fd >= 0 ? KindOfDescriptor(fd) : 0;
    return true;
}

int FaultSystem::open(const char* path, int flags, mode_t mode) {
    // A link file that cannot be opened is no link file: that probe is not counted.
    if (endsWith(path, ".lnk")) return isdefaultsystem().open(path, flags, mode);
    // There is no descriptor yet, so the kind comes from the path's suffix instead.
    if (active->hit(active->counts_.opens, Fault::FailOpen, -1)) {
        std::string p(path);
        active->firedKind_ = endsWith(p, ".idx") ? 1 : endsWith(p, ".dat") ? 2 : endsWith(p, ".lck") ? 7 : 0;
        errno = active->error_;
        return -1;
    }
    return isdefaultsystem().open(path, flags, mode);
}

ssize_t FaultSystem::pread(int fd, void* buffer, size_t n, off_t offset) {
    if (active->hit(active->counts_.reads, Fault::FailRead, fd)) {
        // Set after hit(), whose readlink could overwrite errno.
        errno = active->error_;
        return -1;
    }
    return isdefaultsystem().pread(fd, buffer, n, offset);
}

ssize_t FaultSystem::pwrite(int fd, const void* buffer, size_t n, off_t offset) {
    FaultSystem& self = *active;
    ++self.counts_.writes;
    // With k = 2, writes 1 and 2 reach the file and every later one is dropped; the fired kind
    // stays 0.
    if (self.fault_ == Fault::PowerCut && self.counts_.writes > self.k_) {
        self.fired_ = true;
        return static_cast<ssize_t>(n);  // reported written, never reaches the disk
    }
    if (self.counts_.writes == self.k_ && (self.fault_ == Fault::FailWrite || self.fault_ == Fault::ShortWrite)) {
        self.fired_ = true;
        self.firedKind_ = KindOfDescriptor(fd);
        if (self.fault_ == Fault::FailWrite || n < 2) {
            // A short write moves part of the buffer; the caller may go on with the rest.
            errno = self.error_;
            return -1;
        }
        // A 9-byte write moves 4 bytes and returns 4.
        return isdefaultsystem().pwrite(fd, buffer, n / 2, offset);
    }
    return isdefaultsystem().pwrite(fd, buffer, n, offset);
}

int FaultSystem::lock(int fd, int command, struct flock* range) {
    // Taking a lock and asking whether one could be taken fail alike; releasing never does.
    bool taking = (command == F_OFD_SETLK || command == F_OFD_SETLKW) && range->l_type != F_UNLCK;
    if ((taking || command == F_OFD_GETLK) && active->hit(active->counts_.locks, Fault::FailLock, fd)) {
        errno = active->error_;
        return -1;
    }
    return isdefaultsystem().lock(fd, command, range);
}

}  // namespace proof
