// Opening message files, reading raw texts, the preload cache, version check and error box.

#include "texts/TMessages.h"

#include "core/BFile.h"
#include "platform/Path.h"
#include "platform/SystemError.h"
#include "texts/MessageIndex.h"
#include "texts/SystemBox.h"
#include "texts/TCrypt.h"
#include "texts/TextTrace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kInitialBuffer = 1024;
// A file of one text that links to itself, or a cycle of such files, stops here.
constexpr int kMaxRedirects = 8;
// System error code of data that is not what it should be.
constexpr int32_t kErrorInvalidData = 13;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

struct PathParts {
    std::string drive, dir, name, ext;
};

// Splits the string without asking the disk: "C:\a\b.txt" gives "C:", "\a\", "b" and ".txt". The
// folder keeps its last separator and the extension its dot, so the four parts joined give the
// path back.
PathParts SplitPath(const std::string& path) {
    PathParts p;
    size_t at = 0;
    if (path.size() >= 2 && path[1] == ':') {
        p.drive = path.substr(0, 2);
        at = 2;
    }
    size_t lastSep = std::string::npos;
    for (size_t i = at; i < path.size(); ++i)
        if (IsSeparator(path[i]))
            lastSep = i;
    size_t nameAt = at;
    if (lastSep != std::string::npos) {
        p.dir = path.substr(at, lastSep + 1 - at);
        nameAt = lastSep + 1;
    }
    std::string file = path.substr(nameAt);
    size_t dot = file.rfind('.');
    if (dot == std::string::npos) {
        p.name = file;
    } else {
        p.name = file.substr(0, dot);
        p.ext = file.substr(dot);
    }
    return p;
}

// Removes "." and ".." components, as the system's full-path request does.
std::string Normalise(const std::string& path) {
    std::string prefix;
    size_t at = 0;
    if (path.size() >= 2 && path[1] == ':') {
        prefix = path.substr(0, 2);
        at = 2;
    }
    bool rooted = at < path.size() && IsSeparator(path[at]);
    std::vector<std::string> parts;
    std::string part;
    // Runs one step past the last character so that the final component is handled like those
    // followed by a separator.
    for (size_t i = at; i <= path.size(); ++i) {
        if (i == path.size() || IsSeparator(path[i])) {
            if (part == "..") {
                // A ".." takes away the folder before it. At the root it is dropped, and in a
                // relative path with nothing left to take away it stays: "C:\a\..\..\b" becomes
                // "C:\b".
                if (!parts.empty() && parts.back() != "..")
                    parts.pop_back();
                else if (!rooted)
                    parts.push_back(part);
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            part.clear();
        } else {
            part += path[i];
        }
    }
    std::string out = prefix + (rooted ? "\\" : "");
    for (size_t i = 0; i < parts.size(); ++i)
        out += (i ? "\\" : "") + parts[i];
    return out;
}

}  // namespace

bool ReadBytesAt(TBFile& file, uint32_t fileSize, uint64_t offset, uint32_t length, void* out) {
    if (offset + length > fileSize)
        return false;
    if (length == 0)
        return true;
    return file.ReadAt(out, length, 1, static_cast<int32_t>(offset), SEEK_SET) == length;
}

// Builds the word lowest byte first, whatever the machine's byte order. On failure value keeps
// what it held, so a caller can preset a default, as OpenFile does with 0 for a checksum.
bool ReadWordAt(TBFile& file, uint32_t fileSize, uint64_t offset, uint32_t& value) {
    unsigned char b[4];
    if (!ReadBytesAt(file, fileSize, offset, 4, b))
        return false;
    value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

bool ReadMessageIndex(TBFile& file, MessageIndex& out) {
    out = MessageIndex();
    const int64_t size = file.Size();
    out.fileSize = size < 0 ? 0 : size > int64_t(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(size);
    // Set before the first read so that each early return leaves the index marked as damaged.
    out.damaged = true;
    for (uint32_t i = 0; i < 6; ++i)
        if (!ReadWordAt(file, out.fileSize, 4ull * i, out.header[i]))
            return false;
    // The upper half of the first word is the index offset: 0x00180102 gives 24, with version 1.2
    // in the lower half.
    const auto indexOffset = static_cast<int32_t>(out.header[0]) / 65536;
    uint32_t entry0 = 0;
    if (indexOffset < 0 || !ReadWordAt(file, out.fileSize, uint32_t(indexOffset), entry0))
        return false;
    // An index without entries, or whose first entry lies inside it, holds no text.
    const uint32_t entries = entry0 > uint32_t(indexOffset) ? (entry0 - uint32_t(indexOffset)) / 4 : 0;
    if (uint64_t(indexOffset) + 4ull * entries > out.fileSize)
        return false;
    out.offsets.resize(entries ? entries : 1, 0);
    for (uint32_t i = 0; i < entries; ++i)
        ReadWordAt(file, out.fileSize, uint32_t(indexOffset) + 4ull * i, out.offsets[i]);
    // The last entry only marks where the last block ends, so there is one text fewer than
    // entries. With the index at 24 and a first entry of 36 there are (36 - 24) / 4 = 3 entries
    // and 2 texts.
    out.count = entries ? entries - 1 : 0;
    out.damaged = false;
    return true;
}

// Key 0 means the text is stored plain and ends at its first NUL, or at length if there is none.
// Under another key a stored byte may itself be NUL, so the full length is decoded. The result is
// copied into the string before crypt is destroyed along with its buffer.
std::string BlockText(const char* stored, uint32_t length, uint32_t key) {
    if (key == 0)
        return std::string(stored, strnlen(stored, length));
    TCrypt crypt(static_cast<int32_t>(key));
    return crypt.Decode(stored, length);
}

void BlankText(char* text) {
    for (char* p = text; *p; ++p)
        *p = static_cast<char>(0xFF);
}

// Every CR LF becomes LF; lone CR and LF stay.
void DropCrBeforeLf(char* text) {
    // Works in place, since the write position never passes the read position. In CR CR LF only
    // the second CR goes.
    size_t w = 0;
    for (size_t r = 0; text[r]; ++r)
        if (!(text[r] == '\r' && text[r + 1] == '\n'))
            text[w++] = text[r];
    text[w] = 0;
}

TMessages::TMessages(uint32_t modulus) {
    const std::string program = platform::ProgramPath();
    if (program.empty()) {
        status = msNoProgramPath;
        return;
    }
    const size_t dot = program.rfind('.');
    const size_t sep = program.find_last_of("\\/");
    // A dot counts as the start of an extension only behind the last separator, so "C:\app.1\run"
    // becomes "C:\app.1\run.MSG".
    std::string path = dot != std::string::npos && (sep == std::string::npos || dot > sep) ? program.substr(0, dot)
                                                                                           : program;
    Open((path + ".MSG").c_str(), modulus);
}

TMessages::TMessages(const char* path, uint32_t modulus) { Open(path, modulus); }

TMessages::~TMessages() {
    Close();
    FreeRunFonts();
    FreeOwnFormats();
}

// The texts are freed one by one before the list of pointers is cleared. While cacheKeys is null,
// Preload and Unload do nothing; OpenFile makes a new list.
void TMessages::ClearCache() {
    for (uint32_t i = 0; i < cacheTexts.count; ++i)
        std::free(cacheTexts.data[i]);
    cacheTexts.Clear();
    delete cacheKeys;
    cacheKeys = nullptr;
}

// Leaves each freed pointer null, so it can run more than once, as when the destructor follows an
// explicit Close.
void TMessages::Close() {
    delete file;
    file = nullptr;
    std::free(text);
    text = nullptr;
    std::free(otherText);
    otherText = nullptr;
    delete[] offsets;
    offsets = nullptr;
    delete checksums;
    checksums = nullptr;
    ClearCache();
    count = 0;
    fileSize = 0;
    status = msClosed;
}

// Growing keeps the contents but may move the buffer, so pointers into the old one must not be
// used afterwards. It adds 1024 spare bytes: a need of 1500 in a 1024-byte buffer gives 2524. On
// failure the old buffer and its size stay as they were.
bool TMessages::EnsureBuffer(size_t needed) {
    if (text && needed <= bufferSize)
        return true;
    if (needed > UINT32_MAX - kInitialBuffer)
        return false;
    const size_t size = text ? needed + kInitialBuffer : (needed > bufferSize ? needed + kInitialBuffer : bufferSize);
    char* grown = static_cast<char*>(std::realloc(text, size ? size : kInitialBuffer));
    if (!grown)
        return false;
    if (!text)
        grown[0] = 0;
    text = grown;
    bufferSize = static_cast<uint32_t>(size ? size : kInitialBuffer);
    return true;
}

bool TMessages::Open(const char* path, uint32_t modulus) { return OpenFile(path, modulus, 0); }

// Resets the object, completes the path, then reads the index and the stored checksums before any
// text, because GetRaw needs both. A file with a single text may lead on to another: if reading
// text 0 fills linkedPath, the function calls itself for that path. Flags are reset here, so a
// caller must set them after opening.
bool TMessages::OpenFile(const char* path, uint32_t modulus, int redirects) {
    Close();
    bufferSize = kInitialBuffer;
    text = static_cast<char*>(std::calloc(bufferSize, 1));
    checksumModulus = modulus;
    flags = 0;
    std::memset(header, 0, sizeof header);
    FreeOwnFormats();
    SetFormats(ownFormats);
    linkedPath[0] = 0;
    baseName[0] = 0;
    conversionLine = 0;

    // The path is completed from the program's path: its drive, its folder in front of a
    // relative folder, its name, and the extension ".MSG".
    std::string full = path ? path : "";
    PathParts parts = SplitPath(full);
    // A path with both a drive and a rooted folder is taken as it stands, even without an
    // extension. Otherwise the gaps are filled: for the program "C:\app\run.exe", the path "de\"
    // becomes "C:\app\de\run.MSG".
    if (!(parts.drive.size() && parts.dir.size() && IsSeparator(parts.dir[0]))) {
        const std::string program = platform::ProgramPath();
        if (program.empty()) {
            status = msNoProgramPath;
            return false;
        }
        PathParts own = SplitPath(program);
        if (parts.drive.empty())
            parts.drive = own.drive;
        if (parts.dir.empty() || !IsSeparator(parts.dir[0]))
            parts.dir = own.dir + parts.dir;
        if (parts.name.empty())
            parts.name = own.name;
        if (parts.ext.empty())
            parts.ext = ".MSG";
        full = parts.drive + parts.dir + parts.name + parts.ext;
    }
    full = Normalise(full);
    std::error_code ec;
    if (!std::filesystem::exists(platform::NativePath(full), ec)) {
        // The exists call reports through ec rather than errno, so errno is set before ShowError,
        // called with -1, asks for the last system error.
        errno = ENOENT;
        ShowError(full.c_str(), -1);
        return false;
    }

    file = new TBFile(new ioBFile, full.c_str(), bfMustExist | bfBinary, 64);
    // On failure status stays msClosed and count stays 0, as Close left them, so GetRaw gives an
    // empty text.
    if (!file->opened) {
        LoadFormats();
        SetDefaultStyle(0, 0, 8, "MS Sans Serif");
        return false;
    }
    const std::string name = file->name;
    const size_t dot = name.find('.');
    if (dot != std::string::npos)
        std::snprintf(baseName, sizeof baseName, "%s", name.substr(0, dot).c_str());

    status = msOpen;
    MessageIndex index;
    if (!ReadMessageIndex(*file, index))
        status = msDamaged;
    std::memcpy(header, index.header, sizeof header);
    fileSize = index.fileSize;
    count = index.count;
    offsets = new uint32_t[index.offsets.size() + 1]();
    if (!index.offsets.empty())
        std::memcpy(offsets, index.offsets.data(), index.offsets.size() * sizeof(uint32_t));

    longestBlock = 0;
    if (count != 0) {
        checksums = new TArray<uint32_t>(uint32_t(taDefaultFlags), count < 10 ? 10 : count);
        for (uint32_t i = 0; i < count; ++i) {
            // Offsets must not fall, or the length below would wrap to a huge value. One step down
            // rejects the whole file, since count 0 makes GetRaw return an empty text for any
            // number. Equal offsets pass as an empty block.
            if (offsets[i] > offsets[i + 1]) {
                status = msIndexNotAscending;
                count = 0;
                break;
            }
            // A block beyond the end of the file reads as empty; its checksum as 0.
            uint32_t stored = 0;
            const uint32_t length = offsets[i + 1] - offsets[i];
            if (length >= 4)
                ReadWordAt(*file, fileSize, offsets[i + 1] - 4ull, stored);
            // Appended even when it is 0, so that position i in the list stays the checksum of
            // text i.
            checksums->Append(stored);
            // Blocks that reach beyond the file are left out, so a damaged offset cannot demand a
            // huge buffer.
            if (offsets[i + 1] <= fileSize && length > longestBlock)
                longestBlock = length;
        }
    }
    if (longestBlock >= bufferSize)
        EnsureBuffer(longestBlock + 1);
    cacheKeys = new TArray<uint32_t>(uint32_t(taUnique | taPositional), 10);

    if (count == 1) {
        Get(0);
        if (linkedPath[0] && redirects < kMaxRedirects) {
            // The copy is needed because OpenFile clears linkedPath before it reads its argument.
            // The linked file is opened with modulus 0, which turns off the checksum test in
            // GetRaw. After eight links in a row the file reached stays open.
            const std::string linked = linkedPath;
            return OpenFile(linked.c_str(), 0, redirects + 1);
        }
    }
    LoadFormats();
    SetDefaultStyle(0, 0, 8, "MS Sans Serif");
    return status == msOpen;
}

const char* TMessages::GetRaw(uint32_t n) {
    if (!EnsureBuffer(1))
        return "";
    text[0] = 0;
    if (n >= count || !file)
        return text;

    const int32_t cached = cacheKeys ? cacheKeys->Find(&n) : -1;
    if (cacheKeys && cached != cacheKeys->lower - 1) {
        // The cached text is copied into the shared buffer instead of being handed out, so the
        // line-end step leaves the cache unchanged and the result outlives an Unload.
        const char* copy = TextAt(cacheTexts, cached);
        const size_t size = std::strlen(copy) + 1;
        if (EnsureBuffer(size))
            std::memcpy(text, copy, size);
        // A copy made while CR LF was kept takes the line-end step of this read.
        if (!(flags & mfKeepCrLf))
            DropCrBeforeLf(text);
        return text;
    }

    // A block that does not lie inside the file reads as empty, before any buffer grows for it.
    const uint32_t start = offsets[n], length = offsets[n + 1] - start;
    // A block ends with a NUL and a 4-byte checksum, so a block of 12 bytes holds 7 text bytes and
    // one under 5 holds no valid text. The order of the tests matters: the buffer must have grown
    // before ReadBytesAt writes into it.
    if (length < 5 || uint64_t(start) + length > fileSize || !EnsureBuffer(size_t(length) + 1) ||
        !ReadBytesAt(*file, fileSize, start, length, text)) {
        text[0] = 0;
        return text;
    }
    const std::string plain = BlockText(text, length - 5, header[1]);
    std::memcpy(text, plain.c_str(), plain.size() + 1);

    if (checksumModulus != 0) {
        const uint32_t stored = checksums ? checksums->Get(static_cast<int32_t>(n)) : 0;
        if (TCrypt::Checksum(text, checksumModulus) != stored) {
            TraceChecksumFailure(file->path, n);
            BlankText(text);
        }
    }
    // Comes after the checksum test, because the checksum is computed over the text with its CR LF
    // pairs still in place.
    if (!(flags & mfKeepCrLf))
        DropCrBeforeLf(text);
    return text;
}

uint32_t TMessages::Length(uint32_t n) const {
    return n < count && offsets ? offsets[n + 1] - offsets[n] : 0;
}

void TMessages::Preload(uint32_t n) {
    if (!cacheKeys || cacheKeys->Find(&n) != cacheKeys->lower - 1)
        return;
    char* copy = strdup(GetRaw(n));
    if (!copy)
        return;
    // Text and key are appended together, because GetRaw and Unload use a key's position to find
    // its text. A text that could not be copied enters neither list.
    cacheTexts.Append(copy);
    cacheKeys->Append(n);
}

void TMessages::PreloadAll() {
    for (uint32_t n = 0; n < count; ++n)
        Preload(n);
}

void TMessages::Unload(uint32_t n) {
    if (!cacheKeys)
        return;
    const int32_t i = cacheKeys->Find(&n);
    if (i == cacheKeys->lower - 1)
        return;
    std::free(cacheTexts.Get(i));
    cacheTexts.RemoveAt(i);
    cacheKeys->RemoveAt(i);
}

void TMessages::UnloadAll() {
    // Goes from the last key back until the list is empty. Unlike ClearCache it keeps the list
    // itself, so Preload works again afterwards.
    while (cacheKeys && cacheKeys->count)
        Unload(cacheKeys->Get(cacheKeys->lower + static_cast<int32_t>(cacheKeys->count) - 1));
}

bool TMessages::CheckVersion(uint32_t major, uint32_t minor) {
    if (MajorVersion() == major && MinorVersion() == minor)
        return true;
    char caption[600];
    std::snprintf(caption, sizeof caption, "%s %d.%d", file && status != msClosed ? file->name : "",
                  static_cast<int>(MajorVersion()), static_cast<int>(MinorVersion()));
    ShowError(caption, kErrorInvalidData);
    return false;
}

// Here the system's description is the body and the caller's text the caption, the reverse of
// ShowSystemError.
void TMessages::ShowError(const char* caption, int32_t code) {
    if (!verbose)
        return;
    const int32_t error = code < 0 ? platform::LastSystemError() : code;
    const char* description = platform::SystemErrorText(error);
    ShowSystemBox(description ? description : "", caption, sbInformation);
}
