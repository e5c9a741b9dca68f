/*
 * Turns the bytes of a message file into a readable report, going from the header through the
 * index and its texts to the format chunk behind them. Sizes are checked before the bytes are
 * used, and damage is written into the report instead of being returned as an error. A damaged
 * header or index ends the dump early, while a text that is too short or runs past the end is
 * noted and passed over.
 */
#include "tools/msgkit/MessageKit.h"

#include "texts/TCrypt.h"
#include "texts/TMessages.h"

#include <cstdio>
#include <cstring>

namespace msgkit {

namespace {

// Reads a little-endian word; false, with value untouched, when its four bytes don't all lie
// inside the file. The 64-bit position keeps at + 4 from wrapping for offsets taken from a damaged
// file.
bool Word(std::string_view bytes, uint64_t at, uint32_t& value) {
    if (at + 4 > bytes.size())
        return false;
    value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return true;
}

// The line is cut at 255 characters, so texts of unbounded length are appended without it.
std::string Format(const char* format, auto... values) {
    char line[256];
    std::snprintf(line, sizeof line, format, values...);
    return line;
}

// Plain text of stored bytes: descrambled under the key, up to the first NUL.
std::string Plain(std::string_view stored, uint32_t key) {
    if (key == 0)
        return std::string(stored.substr(0, stored.find('\0')));
    TCrypt crypt(static_cast<int32_t>(key));
    return crypt.Decode(stored.data(), static_cast<uint32_t>(stored.size()));
}

}  // namespace

std::string DumpMessageFile(std::string_view bytes, uint32_t modulus) {
    std::string out = Format("file: %zu bytes\n", bytes.size());
    uint32_t layout = 0, key = 0;
    if (!Word(bytes, 0, layout) || !Word(bytes, 4, key) || bytes.size() < kMsgHeaderSize)
        return out + "damaged: shorter than its header\n";
    // The upper half of the layout word is the index offset: 0x00180100 gives 24, and its low
    // bytes give version 1.0.
    const uint32_t indexOffset = static_cast<uint32_t>(static_cast<int32_t>(layout) / 65536);
    out += Format("layout 0x%08X: index at %u, version %u.%u\n", layout, indexOffset, (layout >> 8) & 0xFF,
                  layout & 0xFF);
    out += Format("text key %u\n", key);
    uint32_t entry0 = 0;
    if (!Word(bytes, indexOffset, entry0))
        return out + "damaged: index beyond the end of the file\n";
    // The first text starts right behind the index, so its offset tells the index size. With the
    // index at 24 and a first text at 36 there are 3 entries: two texts and the closing end
    // offset.
    const uint32_t entries = entry0 > indexOffset ? (entry0 - indexOffset) / 4 : 0;
    const uint32_t count = entries ? entries - 1 : 0;
    if (uint64_t(indexOffset) + 4ull * entries > bytes.size())
        return out + Format("damaged: index of %u entries beyond the end of the file\n", entries);
    out += Format("texts: %u\n", count);
    if (modulus)
        out += Format("checksum modulus %u\n", modulus);

    uint32_t bad = 0;
    for (uint32_t n = 0; n < count; ++n) {
        uint32_t start = 0, end = 0, stored = 0;
        Word(bytes, indexOffset + 4ull * n, start);
        Word(bytes, indexOffset + 4ull * (n + 1), end);
        out += Format("text %u at %u, block %d: ", n, start, static_cast<int>(end - start));
        // Later offsets can't be relied on once the order breaks, so the loop ends here instead of
        // going on.
        if (end < start) {
            out += "damaged: index not ascending\n";
            ++bad;
            break;
        }
        // Five bytes are the least a text takes: its NUL and the checksum word.
        if (end > bytes.size() || end - start < 5) {
            out += end > bytes.size() ? "damaged: beyond the end of the file\n" : "damaged: shorter than 5 bytes\n";
            ++bad;
            continue;
        }
        Word(bytes, end - 4, stored);
        std::string plain = Plain(bytes.substr(start, end - start - 5), key);
        if (modulus) {
            uint32_t computed = TCrypt::Checksum(plain.c_str(), modulus);
            bool ok = computed == stored;
            bad += !ok;
            out += Format("checksum %u %s (computed %u): ", stored, ok ? "ok" : "BAD", computed);
        } else {
            out += Format("checksum %u: ", stored);
        }
        out += "\"" + Escape(plain) + "\"\n";
    }

    uint32_t chunkAt = 0, id = 0, length = 0;
    // The closing index entry is where the chunk starts. It is looked up from the header size, not
    // indexOffset, so formats show up for an index directly behind the header.
    if (count && Word(bytes, kMsgHeaderSize + 4ull * count, chunkAt) && Word(bytes, chunkAt, id) &&
        Word(bytes, uint64_t(chunkAt) + 4, length)) {
        out += Format("chunk at %u: id 0x%08X, length %u\n", chunkAt, id, length);
        if (uint64_t(chunkAt) + 8 + length > bytes.size()) {
            out += "damaged: chunk beyond the end of the file\n";
        } else if (id == kFormatChunkId) {
            std::string_view stored = bytes.substr(chunkAt + 8, length);
            std::string plain(stored);
            // The explicit length keeps NUL bytes inside the chunk, where Plain would stop at the
            // first.
            if (key && length) {
                TCrypt crypt(static_cast<int32_t>(key));
                plain.assign(crypt.Decode(stored.data(), length), length);
            }
            out += "formats: \"" + Escape(plain) + "\"\n";
        }
    }
    if (modulus)
        out += Format("checksums: %u bad\n", bad);
    return out;
}

}  // namespace msgkit
