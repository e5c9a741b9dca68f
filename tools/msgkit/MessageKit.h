#pragma once
// The course kit's message files: .MSG and .CNV files written from a readable source, and any
// message file dumped as readable text with the verdict of each checksum.
//
// Source, one statement a line (lines that begin with '#' are comments):
//   key N          header text key; 0 stores the texts plain (default: the program's text key)
//   modulus N      modulus of the stored checksums; 0 stores 0 (default: the key)
//   version A.B    major and minor version (default 1.0)
//   index N        offset of the index, 24 to 65535 (default 24, where the reader finds formats)
//   word I N       unread header word I (0 to 3)
//   text T         the next text; escapes \r \n \t \\ \xHH
//   + T            continues the last text on a new line (a CR LF line end between)
//   format N F     argument formats of text N (writes the format chunk)
// Switches for damaged files that tests need:
//   checksum N V   stored checksum word of text N
//   chunkid V      id of the format chunk
//   chunktail no   the chunk lacks the piece behind its last entry (the reader loses that entry)
//   patch O HH..   bytes (hex pairs) written over the finished file at offset O
//   truncate N     the finished file is cut to N bytes
// Numbers are decimal or 0x hexadecimal.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace msgkit {

struct Patch {
    uint32_t offset = 0;
    std::string bytes;
};

struct MessageSource {
    MessageSource();

    uint32_t key;
    uint32_t modulus;
    uint32_t major = 1;
    uint32_t minor = 0;
    uint32_t indexOffset = 24;
    uint32_t words[4] = {};
    std::vector<std::string> texts;  // plain texts, line ends as stored (CR LF)
    bool hasFormats = false;
    std::vector<std::string> formats;  // format entry of text n
    bool chunkTail = true;
    uint32_t chunkId;
    std::map<uint32_t, uint32_t> checksums;  // stored checksum words that differ from the right ones
    std::vector<Patch> patches;
    std::optional<uint32_t> truncate;
};

// Reads a source; false with a message naming the line on a mistake.
bool ParseMessageSource(std::string_view source, MessageSource& out, std::string& error);

// The bytes of the message file.
std::string BuildMessageFile(const MessageSource& source);

// Writes the file (its folders made); false with a message when it cannot be written.
bool WriteMessageFile(const std::string& path, const MessageSource& source, std::string& error);

// Reads a source and writes its file: the one call a test needs to make a fixture.
bool WriteMessageSource(const std::string& path, std::string_view source, std::string& error);

// Readable dump of a message file's bytes; checksums are verified with the modulus (0: not).
std::string DumpMessageFile(std::string_view bytes, uint32_t modulus);

// Text with bytes outside printable ASCII written as escapes (\r \n \t \\ \xHH), as in sources.
std::string Escape(std::string_view text);

}  // namespace msgkit
