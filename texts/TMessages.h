#pragma once
// TMessages: one open numbered-text file (.MSG, or .CNV for conversion texts).
//
// A message file is a 24-byte header (layout word: index offset, major and minor version; text
// key), an index of text blocks, the blocks (each text scrambled under the text key, a NUL, and
// the text's checksum) and an optional chunk of argument formats. Get(n, args...) hands out
// text n finished: inclusions resolved, arguments filled in, conversion lines inserted and the
// style markup removed (its runs recorded for a rich-text control).
//
// Every text returned lives in the object's text buffer until the next read on the object.
// Sizes read from a file are checked against its length: a damaged file gives a status and
// empty texts, never a read past its end.

#include "core/TArray.h"
#include "texts/MsgArgs.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

class TBFile;

// Flags of a message file object.
enum MsgFlags : uint8_t {
    mfKeepMarkup = 1,   // Get leaves the style markup in the text
    mfKeepCrLf = 2,     // line ends stay CR LF
    mfShowNumbers = 4,  // author mode: texts are replaced by their numbers
};

// Status of a message file object.
enum MsgStatus : uint32_t {
    msOpen = 0,
    msClosed = 1,          // closed or never opened
    msNoProgramPath = 2,   // a relative path, and the program's folder is not known
    msIndexNotAscending = 3,
    msDamaged = 4,         // header or index beyond the end of the file
};

// Id of the chunk of argument formats behind the last text block.
inline constexpr uint32_t kFormatChunkId = 0xFFFF0001u;
inline constexpr uint32_t kMsgHeaderSize = 24;
inline constexpr uint32_t kMaxFormats = 1024;

class TMessages {
public:
    // Opens the file in the program's folder named after the program, with the extension ".MSG".
    explicit TMessages(uint32_t modulus = 0);
    TMessages(const char* path, uint32_t modulus);
    ~TMessages();
    TMessages(const TMessages&) = delete;
    TMessages& operator=(const TMessages&) = delete;

    bool Open(const char* path, uint32_t modulus);
    void Close();

    // Text n as stored: descrambled, verified (0xFF bytes when its checksum fails), line ends LF.
    const char* GetRaw(uint32_t n);

    // Text n finished with its arguments (typed values, taken by their marker's number).
    const char* Get(uint32_t n) { return GetArgs(n, nullptr, 0); }
    template <typename... A>
    const char* Get(uint32_t n, const A&... args) {
        const MsgArg list[] = {MsgArg(args)...};
        return GetArgs(n, list, sizeof...(A));
    }
    const char* Get(uint32_t n, std::initializer_list<MsgArg> args) {
        return GetArgs(n, args.begin(), args.size());
    }
    const char* GetArgs(uint32_t n, const MsgArg* args, size_t argCount);

    // Stored block length of text n (text bytes + 5); 0 when n is not below the count.
    uint32_t Length(uint32_t n) const;

    void Preload(uint32_t n);
    void PreloadAll();
    void Unload(uint32_t n);
    void UnloadAll();

    // True when the file has this version; otherwise an error box in verbose mode.
    bool CheckVersion(uint32_t major, uint32_t minor);
    // In verbose mode, the system's error box: the system's description of code as body (of the
    // last system error when code is negative), text as caption.
    void ShowError(const char* caption, int32_t code);

    // Expansion steps of Get.
    char* Expand(uint32_t n);  // heap text (free()), owned by the caller
    uint32_t ReadOther(const char* path, uint32_t n);
    uint32_t GetConversion(const char* marker);
    ArgKind FormatConversion(uint32_t n, char* output, uint32_t k);  // output: 84 characters
    void SetFormats(const char* const* table);
    void LoadFormats();
    bool FindChunk(uint32_t id);

    // Style markup.
    char* ParseMarkup(char* text);
    const char* RunFont(uint32_t position);
    uint32_t RunColour(uint32_t position);
    uint32_t RunStyle(uint32_t position);
    void SetDefaultStyle(uint32_t style, uint32_t colour, uint32_t size, const char* font);

    // True when the index names a block beyond the end of the file: the file was cut short
    // inside its texts, and the texts that lie beyond its end read as empty. The entries ascend:
    // the last one says where the texts end.
    bool CutShort() const { return count != 0 && offsets && offsets[count] > fileSize; }

    uint32_t TextKey() const { return header[1]; }
    uint32_t MajorVersion() const { return (header[0] >> 8) & 0xFF; }
    uint32_t MinorVersion() const { return header[0] & 0xFF; }

    // Runs of the last parsed text.
    TArray<uint32_t> runStarts;
    TArray<uint32_t> runLengths;

    TBFile* file = nullptr;
    // Copy of the file's header; word 1 is the text key used for descrambling, which an owner
    // may overwrite after opening.
    uint32_t header[6] = {};
    uint32_t chunkHeader[2] = {};
    char* text = nullptr;
    char baseName[256] = {};
    char linkedPath[260] = {};
    char* otherText = nullptr;
    uint32_t* offsets = nullptr;
    uint32_t status = msClosed;
    uint8_t verbose = 0;
    char* ownFormats[kMaxFormats + 1] = {};  // null-terminated
    const char* const* formats = nullptr;
    uint32_t formatCount = 0;
    uint32_t longestBlock = 0;
    uint32_t count = 0;
    uint32_t bufferSize = 0;
    uint32_t checksumModulus = 0;
    uint8_t flags = 0;
    TArray<uint32_t>* checksums = nullptr;
    TArray<uint32_t>* cacheKeys = nullptr;
    TArray<char*> cacheTexts;
    TArray<uint32_t> runStyles;
    TArray<char*> runFonts;
    uint32_t defaultStyle = 0;
    uint32_t defaultColour = 0;
    uint32_t defaultSize = 8;
    char defaultFont[21] = {};
    uint32_t conversionLine = 0;

private:
    bool OpenFile(const char* path, uint32_t modulus, int redirects);
    bool ReadIndex();
    bool EnsureBuffer(size_t needed);
    void FreeRunFonts();
    void ClearCache();
    void FreeOwnFormats();
    int32_t RunAt(uint32_t position);

    uint32_t fileSize = 0;
    uint32_t chunkOffset = 0;
};
