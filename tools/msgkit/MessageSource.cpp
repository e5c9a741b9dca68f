/*
 * Parses the line-based source language into a MessageSource and provides the escaping that dumps
 * share with it. The parser takes one line at a time, splits off the statement word, and lets the
 * matching branch consume its arguments from what remains of the line. The first mistake stops
 * parsing with the line number in the error, leaving the output partly filled. Values that depend
 * on several statements are settled after the last line.
 */
#include "tools/msgkit/MessageKit.h"

#include "texts/TMessages.h"
#include "texts/TextKey.h"

#include <cstdlib>

namespace msgkit {

// The modulus starts out equal to the key, the same relation the parser restores when a source
// changes the key alone.
MessageSource::MessageSource() : key(ProgramTextKey), modulus(ProgramTextKey), chunkId(kFormatChunkId) {}

namespace {

// The whole word must be a number, so "12x" fails. Negative values down to INT32_MIN are taken as
// their 32-bit pattern: -1 becomes 0xFFFFFFFF. On failure value keeps what it had.
bool ParseNumber(std::string_view word, uint32_t& value) {
    std::string s(word);
    if (s.empty())
        return false;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 0);
    if (*end || v < INT32_MIN || v > UINT32_MAX)
        return false;
    value = static_cast<uint32_t>(v);
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Turns escapes into bytes; false on an unknown escape, a lone backslash at the end or an
// incomplete \x, with out then holding the part done so far.
bool Unescape(std::string_view in, std::string& out) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            out += in[i];
            continue;
        }
        if (++i >= in.size())
            return false;
        switch (in[i]) {
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case '\\': out += '\\'; break;
        case 'x': {
            // Exactly two digits belong to \x, so "\x41B" is 'A' followed by 'B'. A missing digit
            // counts as -1 and fails like a wrong one.
            int hi = i + 1 < in.size() ? HexDigit(in[i + 1]) : -1;
            int lo = i + 2 < in.size() ? HexDigit(in[i + 2]) : -1;
            if (hi < 0 || lo < 0)
                return false;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

// Splits off the first word of a line; the rest keeps its inner blanks.
std::string_view NextWord(std::string_view& rest) {
    size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(start);
    size_t end = rest.find(' ');
    std::string_view word = rest.substr(0, end);
    // One blank after the word is dropped and further ones stay, so "text  a" with two blanks
    // yields the text " a" with its leading blank.
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    return word;
}

}  // namespace

bool ParseMessageSource(std::string_view source, MessageSource& out, std::string& error) {
    // Starting from the defaults keeps settings of an earlier parse in the same object from
    // leaking into this one.
    out = MessageSource();
    bool keyGiven = false, modulusGiven = false;
    int lineNumber = 0;
    while (!source.empty()) {
        size_t eol = source.find('\n');
        std::string_view line = source.substr(0, eol);
        source = eol == std::string_view::npos ? std::string_view{} : source.substr(eol + 1);
        ++lineNumber;
        // Sources with CR LF line ends parse like those with LF; otherwise the CR would end up in
        // texts and break number parsing.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Returns false itself, so a branch can report and leave in one statement.
        auto fail = [&](const std::string& what) {
            error = "line " + std::to_string(lineNumber) + ": " + what;
            return false;
        };
        if (line.empty() || line.front() == '#')
            continue;

        std::string_view rest = line;
        std::string_view word = NextWord(rest);
        uint32_t a = 0, b = 0;
        std::string text;
        if (word == "text" || word == "+") {
            if (!Unescape(rest, text))
                return fail("bad escape");
            if (word == "text")
                out.texts.push_back(text);
            else if (out.texts.empty())
                return fail("'+' before any text");
            else
                out.texts.back() += "\r\n" + text;
        } else if (word == "key" && ParseNumber(NextWord(rest), a)) {
            out.key = a;
            keyGiven = true;
        } else if (word == "modulus" && ParseNumber(NextWord(rest), a)) {
            out.modulus = a;
            modulusGiven = true;
        } else if (word == "version") {
            std::string_view v = NextWord(rest);
            size_t dot = v.find('.');
            if (dot == std::string_view::npos || !ParseNumber(v.substr(0, dot), a) ||
                !ParseNumber(v.substr(dot + 1), b) || a > 255 || b > 255)
                return fail("version is major.minor, each 0 to 255");
            out.major = a;
            out.minor = b;
        } else if (word == "index" && ParseNumber(NextWord(rest), a)) {
            if (a < 24 || a > 65535)
                return fail("index offset is 24 to 65535");
            out.indexOffset = a;
        } else if (word == "word" && ParseNumber(NextWord(rest), a) && ParseNumber(NextWord(rest), b)) {
            if (a > 3)
                return fail("header words are 0 to 3");
            out.words[a] = b;
        } else if (word == "format" && ParseNumber(NextWord(rest), a)) {
            // The bound comes before the resize below, so a mistyped entry number can't blow up
            // the list.
            if (a >= kMaxFormats)
                return fail("format entries are 0 to 1023");
            if (rest.find('#') != std::string_view::npos || !Unescape(rest, text))
                return fail("a format entry holds no '#' and only good escapes");
            out.hasFormats = true;
            // Entries skipped over become empty: "format 3 F" as the first format makes four
            // entries, 0 to 2 empty. Giving the same number again replaces the entry.
            if (out.formats.size() <= a)
                out.formats.resize(a + 1);
            out.formats[a] = text;
        } else if (word == "checksum" && ParseNumber(NextWord(rest), a) && ParseNumber(NextWord(rest), b)) {
            // Kept by text number without checking that the text exists; an override for a number
            // with no text has no effect on the file.
            out.checksums[a] = b;
        } else if (word == "chunkid" && ParseNumber(NextWord(rest), a)) {
            out.chunkId = a;
        } else if (word == "chunktail") {
            std::string_view v = NextWord(rest);
            if (v != "yes" && v != "no")
                return fail("chunktail is yes or no");
            out.chunkTail = v == "yes";
        } else if (word == "patch" && ParseNumber(NextWord(rest), a)) {
            Patch patch{a, {}};
            // Pairs may be joined or apart: "0D0A 41" and "0D 0A 41" both give three bytes. An odd
            // digit at the end of a word has no partner and fails.
            for (std::string_view hex = NextWord(rest); !hex.empty(); hex = NextWord(rest)) {
                for (size_t i = 0; i + 1 < hex.size() + 1; i += 2) {
                    int hi = HexDigit(hex[i]), lo = i + 1 < hex.size() ? HexDigit(hex[i + 1]) : -1;
                    if (hi < 0 || lo < 0)
                        return fail("patch bytes are hex pairs");
                    patch.bytes += static_cast<char>(hi * 16 + lo);
                }
            }
            out.patches.push_back(patch);
        } else if (word == "truncate" && ParseNumber(NextWord(rest), a)) {
            out.truncate = a;
        } else {
            // A known statement whose number doesn't parse also ends up here, because the number
            // is part of its branch condition.
            return fail("unknown or incomplete statement '" + std::string(word) + "'");
        }
    }
    // Done after the last line so that the order of key and modulus doesn't matter. A source with
    // "key 0" and no modulus thus stores zero checksums.
    if (keyGiven && !modulusGiven)
        out.modulus = out.key;
    return true;
}

// The reverse of Unescape: byte 0xE9 becomes \xE9. Working on unsigned char keeps bytes from 0x80
// up from turning into negative indexes into the digit table.
std::string Escape(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\\')
            out += "\\\\";
        else if (c < 0x20 || c >= 0x7F)
            out += std::string("\\x") + hex[c >> 4] + hex[c & 15];
        else
            out += ch;
    }
    return out;
}

}  // namespace msgkit
