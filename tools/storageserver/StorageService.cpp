#include "tools/storageserver/StorageService.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/CodePage.h"
#include "platform/Path.h"
#include "storage/isam.h"
#include "tables/KeyDesc.h"

namespace {

constexpr int kOpenModeBits = iomAccess | iomVarLength | iomVarKeep | iomMasks | iomLockBits | iomOpenVar;
// A lock flag of a read that neither keeps the lock nor waits for it: the read only tests.
constexpr int kTestOnly = 0x200;
constexpr int kReadLockBits = ilfLock | kTestOnly | ilfWait;
constexpr int64_t kBlock = static_cast<int64_t>(IsamRequest::kDataSize);
// Records are at most 65535 bytes; the engine reads and writes whole records in this buffer.
constexpr size_t kRecordBufferSize = 65536;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

void Refuse(IsamRequest& r, int error) {
    r.rt = -1;
    r.isr = error;
}

// The engine's outcome of a call that returned result.
void Outcome(IsamRequest& r, int result) {
    r.rt = result < 0 ? -1 : result;
    r.isr = result < 0 ? iserror : 0;
}

// The record buffer of one engine call: data, then zeros.
char* RecordBuffer(const IsamRequest& r) {
    static char buffer[kRecordBufferSize];
    std::memcpy(buffer, r.data, IsamRequest::kDataSize);
    std::memset(buffer + IsamRequest::kDataSize, 0, kRecordBufferSize - IsamRequest::kDataSize);
    return buffer;
}

// The text of a NUL-terminated field of at most n bytes, with bytes that are no characters
// shown as '?', fit for a log line.
std::string Printable(const uint8_t* field, size_t n) {
    std::string text;
    for (size_t i = 0; i < n && field[i]; ++i) text += field[i] < 0x20 || field[i] == 0x7F ? '?' : char(field[i]);
    return platform::CodePageToUtf8(text);
}

bool Exists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

// base, or the base of a table whose index file exists in its folder under another case.
std::string TableBase(const std::string& base) {
    if (Exists(base + ".idx")) return base;
    size_t slash = base.rfind('/');
    std::string folder = slash == std::string::npos ? "." : base.substr(0, slash);
    std::string wanted = platform::Utf8ToCodePage(base.substr(slash + 1) + ".idx");
    DIR* d = ::opendir(folder.c_str());
    if (!d) return base;
    std::string found;
    while (dirent* e = ::readdir(d)) {
        bool ok = false;
        std::string bytes = platform::Utf8ToCodePage(e->d_name, platform::CurrentCodePage(), '?', &ok);
        if (ok && platform::EqualNoCase(bytes, wanted) && (found.empty() || found > e->d_name)) found = e->d_name;
    }
    ::closedir(d);
    if (found.empty()) return base;
    return folder + "/" + found.substr(0, found.size() - 4);
}

// Whether the last component of a Linux path names one of the engine's own files, which a peer
// may fetch but never write: the engine finds them in any case.
bool IsEngineFile(const std::string& path) {
    std::string name = path.substr(path.rfind('/') + 1);
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string extension = name.substr(dot + 1);
    for (const char* own : {"idx", "dat", "lck", "lnk", "lki"})
        if (platform::EqualNoCase(extension, own)) return true;
    return false;
}

// The folders of path below root that are missing, outermost first.
std::vector<std::string> MissingFolders(const std::string& root, const std::string& path) {
    std::vector<std::string> missing;
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash <= root.size()) return missing;
    for (size_t at = path.find('/', root.size() + 1); at != std::string::npos && at <= slash;
         at = path.find('/', at + 1)) {
        std::string folder = path.substr(0, at);
        if (!missing.empty() || !Exists(folder)) missing.push_back(folder);
    }
    return missing;
}

bool SameNoCase(const std::string& a, const std::string& b) {
    return platform::EqualNoCase(platform::Utf8ToCodePage(a), platform::Utf8ToCodePage(b));
}

// Whether path, or one of its components below root, is longer than the file system takes: the
// file would arrive under its short temporary name and then never reach its own.
bool NameTooLong(const std::string& root, const std::string& path) {
    if (path.size() >= PATH_MAX) return true;
    long longest = ::pathconf(root.c_str(), _PC_NAME_MAX);
    if (longest <= 0) longest = NAME_MAX;
    for (size_t from = root.size() + 1; from < path.size();) {
        size_t to = path.find('/', from);
        if (to == std::string::npos) to = path.size();
        if (static_cast<long>(to - from) > longest) return true;
        from = to + 1;
    }
    return false;
}

}  // namespace

StorageSession::~StorageSession() {
    if (transfer.owner) transfer.owner->DropTransfer(*this, "the connection ended before the file was whole");
    for (const Table& t : tables) isclose(t.handle);
}

StorageService::StorageService(const std::string& dataFolder, StorageLimits limits, Log log)
    : dataFolder_(dataFolder), limits_(limits), log_(std::move(log)) {
    while (dataFolder_.size() > 1 && dataFolder_.back() == '/') dataFolder_.pop_back();
    platform::SetDriveRoot(dataFolder_);
    dataFolder_ = platform::DriveRoot();
}

bool StorageService::MapName(const char* field, size_t fieldSize, std::string* native, int* error) const {
    *error = iseBadArgument;
    size_t length = strnlen(field, fieldSize);
    if (length == fieldSize || length == 0) return false;  // no end inside the field, or empty
    std::string name(field, length);
    size_t i = 0;
    if (name.size() >= 2 && name[1] == ':') {
        if (name[0] != '?') return false;  // the server has one drive: '?'
        i = 2;
    } else if (IsSeparator(name[0])) {
        return false;  // rooted without the server's drive
    }
    std::string windows = "?:";
    int parts = 0;
    std::string last;
    while (i < name.size()) {
        while (i < name.size() && IsSeparator(name[i])) ++i;
        size_t start = i;
        while (i < name.size() && !IsSeparator(name[i])) ++i;
        std::string part = name.substr(start, i - start);
        last = part;
        if (part.empty() || part == ".") continue;
        if (part == "..") return false;
        for (unsigned char c : part)
            if (c < 0x20 || c == ':' || c == 0x7F) return false;
        windows += '\\';
        windows += part;
        ++parts;
    }
    // A name ending in a folder ("X\", "X\.") names no file, whatever its mapping leaves.
    if (parts == 0 || last.empty() || last == ".") return false;
    *native = platform::NativePath(windows);
    // NativePath keeps everything below the root; make sure of it all the same.
    if (native->compare(0, dataFolder_.size(), dataFolder_) != 0) return false;
    *error = 0;
    return true;
}

void StorageService::Answer(StorageSession& session, IsamRequest& request) {
    request.isr = 0;
    // Anything but the next block of the file under way means that file has arrived whole; a
    // file that cannot be put in place is told in the log, since its last block was answered.
    const StorageSession::Transfer& t = session.transfer;
    if (t.fd >= 0 && !(request.rq == opSendFile && request.nrec == t.next &&
                       t.field == std::string(request.file, strnlen(request.file, sizeof request.file))))
        EndTransfer(session);
    switch (request.rq) {
    case opAnnounce: Announce(request); break;
    case opOpen: Open(session, request); break;
    case opClose: Close(session, request); break;
    case opRead: Read(session, request); break;
    case opRewCurr: RewriteCurrent(session, request); break;
    case opStart: Start(session, request); break;
    case opGetFile: GetFile(request); break;
    case opSendFile: SendFile(session, request); break;
    default: Refuse(request, iseBadArgument); break;
    }
}

void StorageService::Announce(IsamRequest& r) {
    if (log_) {
        log_("announce: " + Printable(r.data, 21) + " / " + Printable(r.data + 21, 21) + " / " +
             Printable(r.data + 42, 21));
    }
    r.rt = 0;
}

void StorageService::Open(StorageSession& s, IsamRequest& r) {
    std::string base;
    int error;
    if (!MapName(r.file, sizeof r.file, &base, &error)) return Refuse(r, error);
    if (r.mode & ~kOpenModeBits) return Refuse(r, iseBadArgument);
    base = TableBase(base);
    // A table this connection has open already is opened anew, in the mode asked for now.
    for (size_t k = 0; k < s.tables.size(); ++k) {
        if (s.tables[k].path != base) continue;
        isclose(s.tables[k].handle);
        if (s.current == s.tables[k].handle) s.current = -1;
        s.tables.erase(s.tables.begin() + static_cast<long>(k));
        break;
    }
    if (static_cast<int>(s.tables.size()) >= limits_.maxTablesPerSession) return Refuse(r, iseNoHandles);
    int handle = isopen(base.c_str(), r.mode);
    Outcome(r, handle);
    if (handle < 0) return;
    s.tables.push_back({base, handle});
    s.current = handle;
    if (log_) log_("open: " + base);
}

void StorageService::Close(StorageSession& s, IsamRequest& r) {
    if (s.current < 0) return Refuse(r, iseNotOpen);
    int result = isclose(s.current);
    Outcome(r, result);
    if (result < 0) return;
    for (size_t k = 0; k < s.tables.size(); ++k) {
        if (s.tables[k].handle == s.current) {
            s.tables.erase(s.tables.begin() + static_cast<long>(k));
            break;
        }
    }
    s.current = s.tables.empty() ? -1 : s.tables.back().handle;
}

void StorageService::Read(StorageSession& s, IsamRequest& r) {
    if (s.current < 0) return Refuse(r, iseNotOpen);
    if (r.mode < 0 || (r.mode & 0xFF) > irmGreaterEqual || (r.mode & ~(0xFF | kReadLockBits)))
        return Refuse(r, iseBadArgument);
    // One thread serves every peer, so no read waits for a record another program holds: it is
    // refused at once with "record is locked", as one held by another peer is. A read that was
    // to wait locks, or only tests, without waiting; one on a table locked automatically (whose
    // reads always wait) is made in manual mode for the moment, which first releases the
    // table's record locks as an automatic read does, and keeps the lock it takes.
    int mode = r.mode & ilfWait ? (r.mode & ~ilfWait) | kTestOnly : r.mode;
    int tableMode = 0;
    bool automatic = isgetmode(s.current, &tableMode) == 0 && (tableMode & iomAutoLock) &&
                     !(tableMode & (iomExclusive | iomReadOnly));  // which never meet another's lock
    if (automatic) {
        if (issetmode(s.current, iomManualLock) < 0) return Refuse(r, iserror);
        mode = (mode & 0xFF) | ilfLock;
    }
    char* buffer = RecordBuffer(r);
    Outcome(r, isread(s.current, buffer, mode));
    std::memcpy(r.data, buffer, IsamRequest::kDataSize);
    if (automatic) issetmode(s.current, tableMode & iomLockBits);
}

void StorageService::RewriteCurrent(StorageSession& s, IsamRequest& r) {
    if (s.current < 0) return Refuse(r, iseNotOpen);
    Outcome(r, isrewcurr(s.current, RecordBuffer(r)));
}

void StorageService::Start(StorageSession& s, IsamRequest& r) {
    if (s.current < 0) return Refuse(r, iseNotOpen);
    if (r.mode < 0 || r.mode > irmGreaterEqual || r.length < 0 || r.length > 256)
        return Refuse(r, iseBadArgument);
    if (r.key.nparts < 0 || r.key.nparts > 8) return Refuse(r, iseBadKey);
    KeyDesc key = r.key;
    Outcome(r, isstart(s.current, &key, r.length, RecordBuffer(r), r.mode));
}

void StorageService::GetFile(IsamRequest& r) {
    std::string path;
    int error;
    if (!MapName(r.file, sizeof r.file, &path, &error)) return Refuse(r, error);
    if (r.nrec < 1) return Refuse(r, iseBadArgument);
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Refuse(r, errno);
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Refuse(r, EISDIR);
    }
    int64_t offset = (int64_t{r.nrec} - 1) * kBlock;
    ssize_t got = offset >= info.st_size ? 0 : ::pread(fd, r.data, IsamRequest::kDataSize, offset);
    int readError = errno;
    ::close(fd);
    if (got < 0) return Refuse(r, readError);
    r.length = static_cast<int32_t>(got);  // 0: the end of the file
    r.rt = 0;
}

void StorageService::SendFile(StorageSession& s, IsamRequest& r) {
    StorageSession::Transfer& t = s.transfer;
    if (t.fd < 0) return BeginTransfer(s, r);
    int error = r.length < 1 || r.length > kBlock ? iseBadArgument : Beyond(t.size, r.length);
    if (error) {
        DropTransfer(s, iserrtext(error));
        return Refuse(r, error);
    }
    Store(s, r);
}

void StorageService::BeginTransfer(StorageSession& s, IsamRequest& r) {
    std::string path;
    int error;
    if (!MapName(r.file, sizeof r.file, &path, &error)) return RefuseTransfer(r, error);
    if (r.nrec < 1 || r.length < 1 || r.length > kBlock) return RefuseTransfer(r, iseBadArgument);
    // A later block belongs to a file under way; there is none by that name.
    if (r.nrec != 1) return RefuseTransfer(r, ENOENT);
    if (NameTooLong(dataFolder_, path)) return RefuseTransfer(r, ENAMETOOLONG);
    std::vector<std::string> folders = MissingFolders(dataFolder_, path);
    if (IsEngineFile(path)) return RefuseTransfer(r, EACCES);
    for (const std::string& folder : folders)
        if (IsEngineFile(folder)) return RefuseTransfer(r, EACCES);
    struct stat info;
    bool exists = ::lstat(path.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) return RefuseTransfer(r, S_ISLNK(info.st_mode) ? ELOOP : EISDIR);
    // The mapping puts a name that exists under another case onto that file; a file still on
    // its way in is not there yet, and a second one beside it would leave the lookup a choice.
    // Nor may a folder take the name of a file on its way in, which could then not be put in
    // place.
    bool arriving = false;
    for (const std::string& other : arriving_) {
        if (other != path && SameNoCase(other, path)) return RefuseTransfer(r, EEXIST);
        for (const std::string& folder : folders)
            if (SameNoCase(other, folder)) return RefuseTransfer(r, EEXIST);
        arriving = arriving || other == path;
    }
    if (int beyond = Beyond(0, r.length)) return RefuseTransfer(r, beyond);
    // A file that exists, or is on its way in already, is no file more.
    bool newFile = !exists && !arriving;
    if (int64_t{files_} + static_cast<int64_t>(folders.size()) + newFile > limits_.maxFiles)
        return RefuseTransfer(r, ENOSPC);
    for (const std::string& folder : folders) {
        if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return RefuseTransfer(r, errno);
        ++files_;
    }
    // Peers cannot name a file with ':' in it, so the arriving file is theirs to neither fetch
    // nor overwrite.
    std::string folder = path.substr(0, path.rfind('/'));
    std::string temp;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
        temp = folder + "/:arriving." + std::to_string(::getpid()) + "." + std::to_string(++serial_);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return RefuseTransfer(r, errno);
    s.transfer = {std::string(r.file, strnlen(r.file, sizeof r.file)), path, temp, fd, 1, 0, newFile, this};
    files_ += newFile;
    arriving_.push_back(path);
    Store(s, r);
}

void StorageService::RefuseTransfer(IsamRequest& r, int error) {
    Note("refused " + Printable(reinterpret_cast<const uint8_t*>(r.file), sizeof r.file) + ": " + iserrtext(error));
    Refuse(r, error);
}

int StorageService::Beyond(int64_t size, int32_t length) const {
    if (size + length > limits_.maxFileSize) return EFBIG;
    if (bytes_ + length > limits_.maxBytes) return ENOSPC;
    return 0;
}

void StorageService::Store(StorageSession& s, IsamRequest& r) {
    StorageSession::Transfer& t = s.transfer;
    ssize_t put = ::pwrite(t.fd, r.data, static_cast<size_t>(r.length), t.size);
    if (put != r.length) {
        int error = put < 0 ? errno : ENOSPC;
        if (put > 0) t.size += put, bytes_ += put;
        DropTransfer(s, std::string("cannot write: ") + std::strerror(error));
        return Refuse(r, error);
    }
    t.size += put;
    bytes_ += put;
    t.next += 1;
    r.rt = 0;  // length stays above 0: the next block is welcome
    // A short block is the last: it is taken once the file is in place.
    if (r.length < kBlock) {
        if (int error = EndTransfer(s)) Refuse(r, error);
    }
}

int StorageService::EndTransfer(StorageSession& s) {
    StorageSession::Transfer& t = s.transfer;
    if (t.fd < 0) return 0;
    bool made = !Exists(t.target);
    int closed = ::close(t.fd);
    t.fd = -1;
    if (closed != 0 || ::rename(t.temp.c_str(), t.target.c_str()) != 0) {
        int error = errno;
        DropTransfer(s, std::string("cannot put it in place: ") + std::strerror(error));
        return error;
    }
    ForgetArriving(t.target);
    // Counted as made when it began; another connection's copy may have made it since, or one
    // that was on its way (and so counted instead) may have been dropped.
    files_ += int{made} - int{t.newFile};
    auto known = received_.find(t.target);
    if (known == received_.end()) {
        received_.emplace(t.target, t.size);
    } else {
        bytes_ -= known->second;
        known->second = t.size;
    }
    Note("received: " + t.target + " (" + std::to_string(t.size) + " bytes)");
    t = {};
    return 0;
}

void StorageService::DropTransfer(StorageSession& s, const std::string& why) {
    StorageSession::Transfer& t = s.transfer;
    if (t.target.empty()) return;
    if (t.fd >= 0) ::close(t.fd);
    ::unlink(t.temp.c_str());
    ForgetArriving(t.target);
    bytes_ -= t.size;
    files_ -= t.newFile;
    Note("dropped " + t.target + " after " + std::to_string(t.size) + " bytes: " + why);
    t = {};
}

void StorageService::Note(const std::string& line) const {
    if (log_) log_(line);
}

void StorageService::ForgetArriving(const std::string& path) {
    for (size_t k = 0; k < arriving_.size(); ++k) {
        if (arriving_[k] == path) {
            arriving_.erase(arriving_.begin() + static_cast<long>(k));
            return;
        }
    }
}
