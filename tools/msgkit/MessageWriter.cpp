/*
 * Lays out a parsed MessageSource as the bytes of a message file and writes them to disk. The
 * layout is header words, padding up to the index, the index, the texts with their checksums, then
 * the optional format chunk. Index slots are reserved first and filled in as the texts are
 * appended, since their offsets aren't known before. Patches and truncation come last, so they act
 * on the finished file.
 */
#include "tools/msgkit/MessageKit.h"

#include "texts/TCrypt.h"
#include "texts/TMessages.h"

#include <filesystem>
#include <fstream>

namespace msgkit {

namespace {

void PutWord(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Overwrites four bytes that must already exist; unlike PutWord it doesn't grow the string.
void SetWord(std::string& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The stored form of a plain text: XOR with the key's digit values, then reversed. The reader
// only undoes this, so the kit keeps its own copy of the forward direction.
std::string Scramble(const std::string& plain, uint32_t key) {
    if (key == 0)
        return plain;
    // The digits repeat along the text. Key 12 turns "ABC" into '@', '@', 'B' by XOR with 1, 2, 1,
    // stored reversed as "B@@". A key above INT32_MAX prints with a minus sign, which takes part
    // as the value 253.
    const std::string digits = std::to_string(static_cast<int32_t>(key));
    std::string out(plain.size(), '\0');
    for (size_t i = 0; i < plain.size(); ++i) {
        auto value = static_cast<unsigned char>(digits[i % digits.size()] - '0');
        out[plain.size() - 1 - i] = static_cast<char>(static_cast<unsigned char>(plain[i]) ^ value);
    }
    return out;
}

}  // namespace

std::string BuildMessageFile(const MessageSource& source) {
    const auto count = static_cast<uint32_t>(source.texts.size());
    std::string out;
    PutWord(out, (source.indexOffset << 16) | ((source.major & 0xFF) << 8) | (source.minor & 0xFF));
    PutWord(out, source.key);
    for (uint32_t w : source.words)
        PutWord(out, w);
    // The six words so far fill 24 bytes. A smaller index offset would cut them off, which is why
    // the parser demands at least 24.
    out.resize(source.indexOffset, '\0');

    const size_t index = out.size();
    // One slot more than there are texts: the last holds the end of the last text, so a text's
    // size is the difference of two neighbours.
    out.resize(index + 4 * (size_t(count) + 1), '\0');
    for (uint32_t n = 0; n < count; ++n) {
        SetWord(out, index + 4 * n, static_cast<uint32_t>(out.size()));
        const std::string& plain = source.texts[n];
        // The checksum covers the plain text, not the scrambled bytes, and modulus 0 stores 0.
        uint32_t checksum = source.modulus ? TCrypt::Checksum(plain.c_str(), source.modulus) : 0;
        if (auto it = source.checksums.find(n); it != source.checksums.end())
            checksum = it->second;
        // The NUL and checksum stay unscrambled, so a text of n bytes takes n + 5.
        out += Scramble(plain, source.key);
        out += '\0';
        PutWord(out, checksum);
    }
    SetWord(out, index + 4 * size_t(count), static_cast<uint32_t>(out.size()));

    if (source.hasFormats) {
        // Entries are separated by '#'; the reader drops the last piece, so one more follows.
        std::string chunk;
        for (const std::string& entry : source.formats)
            chunk += entry + "#";
        if (source.chunkTail)
            chunk += "#";
        PutWord(out, source.chunkId);
        PutWord(out, static_cast<uint32_t>(chunk.size()));
        out += Scramble(chunk, source.key);
    }

    // Patches run in source order, so a later one wins where they overlap, and one past the end
    // grows the file with zeros.
    for (const Patch& patch : source.patches) {
        if (out.size() < patch.offset + patch.bytes.size())
            out.resize(patch.offset + patch.bytes.size(), '\0');
        out.replace(patch.offset, patch.bytes.size(), patch.bytes);
    }
    if (source.truncate && *source.truncate < out.size())
        out.resize(*source.truncate);
    return out;
}

bool WriteMessageFile(const std::string& path, const MessageSource& source, std::string& error) {
    std::filesystem::path file(path);
    std::error_code ec;
    // A folder that can't be made isn't reported here; opening the stream then fails and the check
    // below catches it.
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), ec);
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    const std::string bytes = BuildMessageFile(source);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the remaining bytes, so a failed last write shows in the stream's state only
    // after this.
    stream.close();
    if (!stream) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool WriteMessageSource(const std::string& path, std::string_view source, std::string& error) {
    MessageSource parsed;
    return ParseMessageSource(source, parsed, error) && WriteMessageFile(path, parsed, error);
}

}  // namespace msgkit
