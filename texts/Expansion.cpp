// Finished texts: inclusions of other texts, argument markers %1 .. %F, conversion lines %#[..],
// then the style markup. Texts of other message and conversion files are read here too.

#include "texts/TMessages.h"

#include "core/BFile.h"
#include "core/StringHelpers.h"
#include "texts/MessageIndex.h"
#include "texts/TCrypt.h"
#include "texts/TextTrace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kNameMax = 259;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

const char* SkipBlanks(const char* p) {
    while (IsBlank(*p))
        ++p;
    return p;
}

// A decimal number with an optional sign, as scanf's %d reads it (the value saturates).
bool ReadNumber(const char*& p, int32_t& value) {
    const char* q = SkipBlanks(p);
    bool negative = false;
    if (*q == '+' || *q == '-')
        negative = *q++ == '-';
    if (*q < '0' || *q > '9')
        return false;
    int64_t v = 0;
    while (*q >= '0' && *q <= '9') {
        // Growth stops once v reaches 2^31, so the 64-bit value cannot overflow, yet the remaining
        // digits are still consumed. The one step beyond INT32_MAX lets -2147483648 be read
        // exactly.
        if (v < int64_t(INT32_MAX) + 1)
            v = v * 10 + (*q - '0');
        ++q;
    }
    v = negative ? -v : v;
    value = static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
    // p moves on success alone; after a failure both p and value are unchanged.
    p = q;
    return true;
}

// The fields of an inclusion or conversion marker: a name and a number, or a number alone.
struct MarkerFields {
    bool named = false;
    std::string name;
    bool numbered = false;
    int32_t number = -1;
};

// Tries a word followed by a number, then a number alone from the same start. "INTRO 7]" gives
// name INTRO and number 7; "INTRO -1]" gives number -1, which Expand takes as a link. A name is
// never reported without a number.
MarkerFields ReadMarkerFields(const char* p) {
    MarkerFields f;
    const char* q = SkipBlanks(p);
    std::string name;
    while (*q && !IsBlank(*q) && name.size() < kNameMax)
        name += *q++;
    int32_t number = 0;
    if (!name.empty() && ReadNumber(q, number)) {
        f.named = true;
        f.name = name;
        f.numbered = true;
        f.number = number;
        return f;
    }
    const char* r = p;
    f.numbered = ReadNumber(r, f.number);
    if (!f.numbered)
        f.number = -1;
    return f;
}

// Works in place, as w never passes r. A CR without an LF directly behind it stays.
void CrLfToLf(std::string& s) {
    size_t w = 0;
    for (size_t r = 0; r < s.size(); ++r)
        if (!(s[r] == '\r' && r + 1 < s.size() && s[r + 1] == '\n'))
            s[w++] = s[r];
    s.resize(w);
}

// The caller releases the copy with std::free; null means that no memory was left.
char* HeapCopy(const std::string& s) {
    char* copy = static_cast<char*>(std::malloc(s.size() + 1));
    if (copy)
        std::memcpy(copy, s.c_str(), s.size() + 1);
    return copy;
}

// '0' is not accepted because arguments count from 1, so "%0" stays in the text.
bool IsArgumentDigit(char c) {
    return (c >= '1' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Expects a character that IsArgumentDigit accepts: '9' gives 9, 'C' and 'c' give 12.
uint32_t HexValue(char c) {
    return c <= '9' ? uint32_t(c - '0') : c <= 'F' ? uint32_t(c - 'A' + 10) : uint32_t(c - 'a' + 10);
}

}  // namespace

// Expands text n, then builds the result in out, filling argument markers and conversion lines on
// the way. Working in out keeps the text buffer free until the end, as Expand may read other texts
// meanwhile. The result is copied to that buffer and its markup is parsed there, so the returned
// pointer belongs to this object and must not be freed.
const char* TMessages::GetArgs(uint32_t n, const MsgArg* args, size_t argCount) {
    // A text argument that lies in the text buffer (an earlier result of this object) would be
    // overwritten by the reading below: it is copied first.
    std::vector<MsgArg> ownArgs;
    std::vector<std::string> copies;
    for (size_t i = 0; i < argCount; ++i) {
        const char* p = args[i].type == MsgArg::atText ? args[i].text : nullptr;
        if (p && text && p >= text && p < text + bufferSize) {
            ownArgs.assign(args, args + argCount);
            // Without this reserve a growing vector would move its strings and could leave the
            // c_str() pointers already stored in ownArgs dangling.
            copies.reserve(argCount);
            for (MsgArg& arg : ownArgs)
                if (arg.type == MsgArg::atText && arg.text && arg.text >= text && arg.text < text + bufferSize)
                    arg.text = copies.emplace_back(arg.text).c_str();
            args = ownArgs.data();
            break;
        }
    }
    char* expanded = Expand(n);
    std::string out;
    if (expanded && *expanded) {
        const char* e = expanded;
        // Room for the 83 characters and the NUL that FormatConversion may write.
        char conversion[84];
        while (*e) {
            if (e[0] == '%' && IsArgumentDigit(e[1])) {
                const uint32_t k = HexValue(e[1]);
                FormatConversion(n, conversion, k);
                // Marker %C is argument 12 and takes args[11]. A marker beyond the passed
                // arguments becomes empty.
                out += FormatArgument(conversion, k <= argCount ? &args[k - 1] : nullptr);
                e += 2;
            } else if (e[0] == '%' && e[1] == '#') {
                if (uint32_t length = GetConversion(e))
                    out.append(otherText, length);
                // A conversion marker without "]" ends the text: what follows it is not copied.
                const char* close = std::strchr(e + 1, ']');
                if (!close)
                    break;
                e = close + 1;
            } else {
                // Style markup passes through here unchanged for ParseMarkup. Its letters and the
                // argument digits do not overlap, so a marker has one meaning.
                out += *e++;
            }
        }
    }
    std::free(expanded);
    // If the buffer cannot be had, out becomes empty and the copy below writes just a NUL,
    // provided text is not null.
    if (!EnsureBuffer(out.size() + 1))
        out.clear();
    if (text) {
        std::memcpy(text, out.c_str(), out.size() + 1);
        if (!(flags & mfKeepMarkup))
            ParseMarkup(text);
    }
    return text ? text : "";
}

// Returns a heap copy that the caller frees. The search for markers runs over the raw text alone,
// so a marker inside an included text is inserted as it stands and not followed; inclusions cannot
// recurse.
char* TMessages::Expand(uint32_t n) {
    const std::string raw = GetRaw(n);
    const char* r = raw.c_str();
    const char* first = std::strstr(r, "%@[");
    // Text 12 shows as "#12", or as "#12@" when it holds an inclusion.
    if (flags & mfShowNumbers)
        return HeapCopy("#" + std::to_string(n) + (first ? "@" : ""));
    if (!first)
        return HeapCopy(raw);

    std::string result(r, first);
    const char* previousClose = nullptr;
    for (const char* marker = first; marker; marker = std::strstr(marker + 3, "%@[")) {
        // Copies the literal text between two markers. When a marker starts inside the brackets of
        // the one before, previousClose lies behind it and there is nothing to copy.
        if (marker != first && previousClose && previousClose < marker)
            result.append(previousClose + 1, marker);
        const MarkerFields f = ReadMarkerFields(marker + 3);
        if (f.named && f.number >= 0) {
            std::string name = f.name == "?" && linkedPath[0] ? linkedPath : f.name;
            std::string path = std::string(file ? file->dir : "") + "\\" + name + ".MSG";
            // ReadOther leaves its text in otherText and returns 0 on failure, so an unreadable
            // text inserts nothing.
            if (uint32_t length = ReadOther(path.c_str(), static_cast<uint32_t>(f.number)))
                result.append(otherText, length);
        } else if (f.named) {
            // A link: the file is replaced by the linked one when it holds only this text.
            std::string link = f.name[0] == '.' ? std::string(file ? file->path : "") + "\\" + f.name + "\\" + baseName
                                                : f.name + "\\" + baseName;
            // A link adds nothing to the result. It records the path for later markers whose name
            // is "?".
            std::snprintf(linkedPath, sizeof linkedPath, "%s.MSG", link.c_str());
        } else if (f.number >= 0) {
            result += GetRaw(static_cast<uint32_t>(f.number));
        }
        // Null when no "]" follows; the text behind such a marker is then left out.
        previousClose = std::strchr(marker + 3, ']');
    }
    if (previousClose)
        result += previousClose + 1;
    if (!(flags & mfKeepCrLf))
        CrLfToLf(result);
    return HeapCopy(result);
}

// Replaces otherText with text n of another file and returns its length; pointers to the previous
// otherText are invalid afterwards. A return of 0 covers failures as well as an empty text.
uint32_t TMessages::ReadOther(const char* path, uint32_t n) {
    std::free(otherText);
    otherText = nullptr;
    TBFile other(new ioBFile, path, bfMustExist | bfBinary, 64);
    if (!other.opened) {
        ShowError(path, -1);
        return 0;
    }
    MessageIndex index;
    if (!ReadMessageIndex(other, index) || n >= index.count)
        return 0;
    // The index has count + 1 entries, so n + 1 exists for the last text too.
    const uint32_t start = index.offsets[n], end = index.offsets[n + 1];
    // A block ends with five bytes that are not text, the last four being the checksum. A block of
    // exactly five bytes is an empty text.
    if (end < start || end - start < 5)
        return 0;
    const uint32_t length = end - start;
    // Added in 64 bits, because a 32-bit sum could wrap and pass the test.
    if (uint64_t(start) + length > index.fileSize)
        return 0;
    std::string block(length, '\0');
    if (!ReadBytesAt(other, index.fileSize, start, length, block.data()))
        return 0;
    uint32_t stored = 0;
    // Reads the last four bytes with the lowest first: 34 12 00 00 gives 0x1234.
    for (int i = 3; i >= 0; --i)
        stored = (stored << 8) | static_cast<unsigned char>(block[length - 4 + i]);

    // The other file's own key goes first; a zero there means this object's key is used.
    const uint32_t otherKey = index.header[1];
    std::string plain = BlockText(block.data(), length - 5, otherKey ? otherKey : header[1]);
    otherText = static_cast<char*>(std::malloc(plain.size() + 1));
    if (!otherText)
        return 0;
    std::memcpy(otherText, plain.c_str(), plain.size() + 1);
    // This object's modulus decides whether the checksum is tested at all; the other file's key,
    // if not zero, then serves as modulus.
    if (checksumModulus != 0) {
        const uint32_t modulus = otherKey ? otherKey : checksumModulus;
        if (TCrypt::Checksum(otherText, modulus) != stored) {
            TraceChecksumFailure(path, n);
            BlankText(otherText);
        }
    }
    return static_cast<uint32_t>(std::strlen(otherText));
}

uint32_t TMessages::GetConversion(const char* marker) {
    // The fields begin behind "%#[", but never behind the end of the text.
    const char* fields = marker;
    for (int i = 0; i < 3 && *fields; ++i)
        ++fields;
    const MarkerFields f = ReadMarkerFields(fields);
    if (!f.numbered || f.number < 0)
        return 0;
    std::string name = f.named ? (f.name == "?" && linkedPath[0] ? std::string(linkedPath) : f.name) : baseName;
    std::string path = std::string(file ? file->dir : "") + "\\" + name + ".CNV";
    if (!ReadOther(path.c_str(), static_cast<uint32_t>(f.number)))
        return 0;

    TArray<char*> lines;
    Split(lines, otherText, '\n');
    uint32_t length = 0;
    if (lines.count > conversionLine) {
        std::string line = TextAt(lines, static_cast<int32_t>(conversionLine));
        if (line.find('\r') != std::string::npos)
            line.pop_back();
        // line is a copy of its own, so source and target do not overlap.
        std::memcpy(otherText, line.c_str(), line.size() + 1);  // never longer than the text
        length = static_cast<uint32_t>(line.size());
    }
    // A text without the selected line is a data error: nothing is inserted.
    FreeTexts(lines);
    return length;
}

// Copies the k-th conversion of text n's entry, from its '%' up to a blank, the next '%' or the
// end: for "%d %5.2f,%s" and k = 2 that is "%5.2f,". With no entry or too few conversions it is
// "%s". output needs 84 bytes.
ArgKind TMessages::FormatConversion(uint32_t n, char* output, uint32_t k) {
    constexpr size_t kOutputMax = 83;
    output[0] = 0;
    if (formats && n < formatCount && formats[n]) {
        uint32_t seen = 0;
        for (const char* p = formats[n]; *p; ++p) {
            if (*p != '%' || ++seen != k)
                continue;
            size_t len = 1;
            while (p[len] && p[len] != ' ' && p[len] != '%')
                ++len;
            len = len < kOutputMax ? len : kOutputMax;
            std::memcpy(output, p, len);
            output[len] = 0;
            break;
        }
    }
    if (!output[0])
        std::strcpy(output, "%s");
    return ConversionKind(output);
}

// Keeps the pointer without copying, so the table must outlive its use here. A null entry must end
// it.
void TMessages::SetFormats(const char* const* table) {
    formats = table;
    formatCount = 0;
    if (table)
        while (table[formatCount])
            ++formatCount;
}

// Entries fill the array from the front without gaps, so the first null ends the list. Clearing
// them prevents a second free.
void TMessages::FreeOwnFormats() {
    for (uint32_t i = 0; i < kMaxFormats && ownFormats[i]; ++i)
        std::free(ownFormats[i]);
    for (char*& entry : ownFormats)
        entry = nullptr;
}

// The word behind the header and count index words is the chunk's offset; its id and length stand
// there. When the id differs, chunkOffset and chunkHeader still describe the chunk that was found.
bool TMessages::FindChunk(uint32_t id) {
    chunkHeader[0] = chunkHeader[1] = 0;
    uint32_t at = 0;
    if (!file || !ReadWordAt(*file, fileSize, kMsgHeaderSize + 4ull * count, at) ||
        !ReadWordAt(*file, fileSize, at, chunkHeader[0]) || !ReadWordAt(*file, fileSize, at + 4ull, chunkHeader[1]))
        return false;
    chunkOffset = at;
    return chunkHeader[0] == id;
}

void TMessages::LoadFormats() {
    FreeOwnFormats();
    formatCount = 0;
    if (FindChunk(kFormatChunkId)) {
        // The chunk's length is checked against the file before anything is made of it.
        const uint32_t length = chunkHeader[1];
        // Eight bytes of id and length precede the data; the sum is made in 64 bits so that a huge
        // length cannot wrap.
        const bool inside = chunkOffset + 8ull + length <= fileSize;
        std::string bytes(inside ? length : 0, '\0');
        if (inside && length > 0 && ReadBytesAt(*file, fileSize, chunkOffset + 8ull, length, bytes.data())) {
            if (header[1] != 0) {
                TCrypt crypt(static_cast<int32_t>(header[1]));
                const char* plain = crypt.Decode(bytes.data(), length);
                bytes.assign(plain, crypt.capacity > length ? length : 0);
            }
            // Split gets a C string, which would end at the first NUL; as '#' it separates entries
            // instead.
            for (char& c : bytes)
                if (c == 0)
                    c = '#';
            TArray<char*> pieces;
            Split(pieces, bytes.c_str(), '#');
            uint32_t kept = 0;
            for (uint32_t i = 0; i < pieces.count; ++i) {
                // A piece's position is the text number FormatConversion looks up, so pieces are
                // not skipped here. The one behind the last separator is no entry: "%d#%s#rest"
                // keeps "%d" and "%s". Kept pieces now belong to ownFormats.
                if (i + 1 < pieces.count && kept < kMaxFormats)
                    ownFormats[kept++] = pieces.data[i];
                else
                    std::free(pieces.data[i]);
            }
        }
    }
    // Reached without a chunk too: the table is then empty and conversions default to "%s".
    SetFormats(ownFormats);
}
