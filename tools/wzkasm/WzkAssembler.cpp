/*
 * Turns a line-based script text into the byte program it describes. Each source line is split
 * into tokens, its head word and operand count pick an opcode from the script tables, and the
 * operands are appended as little-endian 16-bit numbers, floats and zero-ended texts. Label
 * references are written as zero placeholders and patched once the whole source has been read, so
 * a jump may point forward. The first error stops the work and is reported with its line number.
 * Two wrappers around the assembler return the bytes as a string or write them to a file.
 */
#include "tools/wzkasm/WzkAssembler.h"

#include "engine/ScriptTables.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <strings.h>
#include <vector>

namespace wzkasm {

namespace {

// Tokenize yields only Text and Word; OperandToken then sorts words into the other kinds by their
// first character or by whether they parse as a number.
enum class TokenKind { Integer, Float, Text, Variable, Label, Word, ForcedInteger };

struct Token {
    TokenKind kind;
    std::string text;  // texts, labels, words
    // Value of a number or index of a variable; a double holds both integers and floats, and
    // writing narrows it to 16 bits or to a float.
    double number = 0;
};

// Returns false in every case, so a caller can set the error and give up in one return statement.
bool Fail(std::string& error, int line, const std::string& message) {
    error = "line " + std::to_string(line) + ": " + message;
    return false;
}

// Accepts a word only if the number uses it up entirely and has at least one digit, so "12ab" and
// "" are refused. On failure the token's kind and number may already have been changed, so the
// caller has to set the kind again.
bool ParseNumber(const std::string& word, Token& token) {
    const char* s = word.c_str();
    char* end = nullptr;
    // An e means an exponent only outside hex: "1e3" is the float 1000, while "0x1E" must stay the
    // integer 30.
    bool isFloat = word.find_first_of(".eE") != std::string::npos && word.find("0x") == std::string::npos &&
                   word.find("0X") == std::string::npos;
    if (isFloat) {
        token.number = std::strtod(s, &end);
        token.kind = TokenKind::Float;
    } else {
        // Base 0 follows C notation: "0x10" is 16, "010" is octal 8 and "10" is ten.
        token.number = double(std::strtol(s, &end, 0));
        token.kind = TokenKind::Integer;
    }
    return end && *end == '\0' && end != s;
}

// Splits one line into tokens; stops at a '#' outside a text.
bool Tokenize(const std::string& line, std::vector<Token>& tokens, std::string& message) {
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        // The cast matters for bytes above 0x7F: where char is signed they would reach isspace as
        // negative values, which it does not allow.
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (c == '#')
            break;
        if (c == '"') {
            std::string text;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                // Because unknown escapes keep their backslash, "C:\PIC" can be written plainly. A
                // folder starting with n, t or x needs a doubled backslash, as "C:\new" would get
                // a line break, and so does a backslash just before the closing quote.
                if (d == '\\' && i < line.size()) {
                    char e = line[i++];
                    if (e == 'n')
                        text += '\n';
                    else if (e == 't')
                        text += '\t';
                    else if (e == 'x' && i + 1 < line.size() + 1) {
                        // Takes the two characters after the x as hex digits: \x41 adds the single
                        // byte 0x41, an 'A'.
                        std::string hex = line.substr(i, 2);
                        text += char(std::strtol(hex.c_str(), nullptr, 16));
                        i += 2;
                    } else if (e == '"' || e == '\\') {
                        text += e;
                    } else {
                        // Any other backslash stands for itself, as in Windows paths.
                        text += '\\';
                        text += e;
                    }
                } else {
                    text += d;
                }
            }
            if (!closed) {
                message = "text without its closing quote";
                return false;
            }
            tokens.push_back({TokenKind::Text, text});
            continue;
        }
        // A word runs to the next blank or '#', so a quote inside it is an ordinary character; a
        // text is recognised only where a token begins.
        size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])) && line[i] != '#')
            ++i;
        tokens.push_back({TokenKind::Word, line.substr(start, i - start)});
    }
    return true;
}

// Finds the opcode of a command word with n operands (-1: none).
int FindCommand(const std::string& word, int n, bool& wordKnown) {
    // Tells the caller which error to report: a word that exists but not with n operands, or one
    // that does not exist. The same word may stand in the table several times with different
    // signatures, so the scan goes on after a count that does not fit.
    wordKnown = false;
    for (int op = 0; op < kCommandCount; ++op) {
        if (strcasecmp(ScriptCommands[op].word, word.c_str()) != 0)
            continue;
        wordKnown = true;
        if (OperandCount(ScriptCommands[op].signature) == n)
            return op;
    }
    return -1;
}

// Control words have opcodes of their own from kControlBase up, in table order; -1 means the word
// is no control word.
int FindControl(const std::string& word) {
    for (int k = 0; k < kControlCount; ++k)
        if (strcasecmp(ControlWords[k], word.c_str()) == 0)
            return kControlBase + k;
    return -1;
}

// The constant group of a command's "M" operands.
const ScriptConstantEntry* GroupOf(int opcode, int& count) {
    // A constant is later written as its index in the group returned here, so the order of these
    // tables is part of the byte format. Opcodes without a group get a count of 0, which makes any
    // constant word an error.
    switch (opcode) {
    case scDialogBox:
    case scDialogBoxAt:
        count = kButtonConstants;
        return ButtonConstants;
    case scPlay:
    case scAvi:
        count = kPlayConstants;
        return PlayConstants;
    case scColor:
        count = kColourConstants;
        return ColourConstants;
    default:
        count = 0;
        return nullptr;
    }
}

// Appends values to bytes, low byte first whatever the host's byte order. The current size of
// bytes is also the offset that labels and fixups record.
class Writer {
public:
    // Keeps the low 16 bits: 300 gives 2C 01, and -1, the mark for no result variable, gives FF
    // FF.
    void i16(int v) {
        uint16_t u = uint16_t(int16_t(v));
        bytes += char(u & 0xFF);
        bytes += char(u >> 8);
    }
    void f32(double v) {
        float f = float(v);
        uint32_t u;
        // Copies the float's bit pattern instead of converting its value: 1.0 is 0x3F800000 and
        // goes out as 00 00 80 3F.
        std::memcpy(&u, &f, 4);
        for (int k = 0; k < 4; ++k)
            bytes += char((u >> (8 * k)) & 0xFF);
    }
    void text(const std::string& t) {
        bytes += t;
        bytes += '\0';
    }
    std::string bytes;
};

// A label reference to be patched: at is the offset of its two-byte placeholder, and line is kept
// because an unknown label is noticed only after the last line has been read.
struct Fixup {
    size_t at;
    std::string label;
    int line;
};

// Classifies a word token as an operand.
bool OperandToken(const Token& raw, Token& token, std::string& message) {
    if (raw.kind == TokenKind::Text) {
        token = raw;
        return true;
    }
    const std::string& w = raw.text;
    // The prefixes count only with something behind them; a lone "$", ":" or "!" falls through and
    // ends as a plain word.
    if (w.size() > 1 && w[0] == '$') {
        token.kind = TokenKind::Variable;
        char* end = nullptr;
        token.number = double(std::strtol(w.c_str() + 1, &end, 10));
        if (*end) {
            message = "bad variable reference " + w;
            return false;
        }
        return true;
    }
    if (w.size() > 1 && w[0] == ':') {
        token.kind = TokenKind::Label;
        token.text = w.substr(1);
        return true;
    }
    // "!5" stays an integer even where the signature asks for a float, while a plain "5" there
    // would be written as 5.0. "!1.5" is refused.
    if (w.size() > 1 && w[0] == '!') {
        Token inner;
        if (!ParseNumber(w.substr(1), inner) || inner.kind != TokenKind::Integer) {
            message = "bad forced integer " + w;
            return false;
        }
        token.kind = TokenKind::ForcedInteger;
        token.number = inner.number;
        return true;
    }
    if (ParseNumber(w, token))
        return true;
    // Not a number either, so the word is taken as a constant name; whether the command knows that
    // name is checked in Assemble.
    token.kind = TokenKind::Word;
    token.text = w;
    return true;
}

}  // namespace

// On failure out.bytes keeps its former content, but out.labels has been cleared and may hold the
// labels met before the error.
bool Assemble(std::string_view source, Program& out, std::string& error) {
    Writer w;
    std::vector<Fixup> fixups;
    out.labels.clear();
    std::istringstream lines{std::string(source)};
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<Token> tokens;
        std::string message;
        if (!Tokenize(line, tokens, message))
            return Fail(error, number, message);
        if (tokens.empty())
            continue;
        const std::string head = tokens[0].kind == TokenKind::Word ? tokens[0].text : "";
        if (head.empty())
            return Fail(error, number, "an instruction begins with its word");
        // A label definition stands alone on its line and emits nothing; its value is the offset
        // of whatever bytes come next.
        if (head.back() == ':' && tokens.size() == 1) {
            std::string name = head.substr(0, head.size() - 1);
            if (name.empty() || out.labels.count(name))
                return Fail(error, number, "label '" + name + "' empty or defined twice");
            out.labels[name] = uint32_t(w.bytes.size());
            continue;
        }
        // Raw output without tags, result or signature checks. "op 1 0x10" writes the 16-bit
        // values 01 00 10 00, while "bytes 1 10" reads hex and writes 01 10.
        if (strcasecmp(head.c_str(), "op") == 0 || strcasecmp(head.c_str(), "bytes") == 0) {
            bool raw = strcasecmp(head.c_str(), "bytes") == 0;
            for (size_t k = 1; k < tokens.size(); ++k) {
                char* end = nullptr;
                long v = std::strtol(tokens[k].text.c_str(), &end, raw ? 16 : 0);
                if (tokens[k].kind != TokenKind::Word || *end)
                    return Fail(error, number, "bad number " + tokens[k].text);
                if (raw)
                    w.bytes += char(v & 0xFF);
                else
                    w.i16(int(v));
            }
            continue;
        }
        // Operands, the object and the result variable.
        std::vector<Token> operands;
        // Without "=>" the result is written as -1, and an object given without a class counts as
        // ocBmp.
        int objectId = 0, objectClass = ocBmp, result = -1;
        bool hasObject = false;
        for (size_t k = 1; k < tokens.size(); ++k) {
            const Token& t = tokens[k];
            // The result and the object are taken out of the operand list here, because the number
            // of operands left over chooses the opcode below.
            if (t.kind == TokenKind::Word && t.text == "=>") {
                if (k + 1 >= tokens.size())
                    return Fail(error, number, "=> wants a variable number");
                result = std::atoi(tokens[++k].text.c_str());
                continue;
            }
            // "@12.3" is object 12 of class 3; "@12" leaves the default class.
            if (t.kind == TokenKind::Word && t.text.size() > 1 && t.text[0] == '@') {
                char* end = nullptr;
                objectId = int(std::strtol(t.text.c_str() + 1, &end, 10));
                if (*end == '.')
                    objectClass = int(std::strtol(end + 1, &end, 10));
                if (*end)
                    return Fail(error, number, "bad object " + t.text);
                hasObject = true;
                continue;
            }
            if (t.kind == TokenKind::Word && t.text == "tag") {
                if (k + 1 >= tokens.size())
                    return Fail(error, number, "tag wants a number");
                // "tag N" counts as one operand. It travels as the word "tag" with its number and
                // is written later as a bare 16-bit N with no value behind it.
                Token bare{TokenKind::Word, "tag"};
                bare.number = std::atof(tokens[++k].text.c_str());
                operands.push_back(bare);
                continue;
            }
            Token op;
            if (!OperandToken(t, op, message))
                return Fail(error, number, message);
            operands.push_back(op);
        }
        // Control words are looked up first, so a word found in both tables is taken as a control
        // word.
        int control = FindControl(head);
        bool known = false;
        int opcode = control >= 0 ? control : FindCommand(head, int(operands.size()), known);
        if (opcode < 0)
            return Fail(error, number,
                        known ? "'" + head + "' does not take " + std::to_string(operands.size()) + " operands"
                              : "unknown word '" + head + "'");
        const char* signature = ScriptSignature(opcode);
        if (control >= 0 && int(operands.size()) != OperandCount(signature))
            return Fail(error, number, "'" + head + "' takes " + std::to_string(OperandCount(signature)) + " operands");
        bool objectCommand = control < 0 && ScriptCommands[opcode].object;
        if (objectCommand != hasObject)
            return Fail(error, number, objectCommand ? "'" + head + "' wants its object (@id)" : "'" + head + "' takes no object");
        if (control >= 0 && result != -1)
            return Fail(error, number, "a control word has no result variable");

        // A command is laid out as opcode, result variable, tagged operands, then object id and
        // class if it has one. A control word is just its opcode and untagged operands.
        w.i16(opcode);
        if (control < 0)
            w.i16(result);
        int groupCount = 0;
        const ScriptConstantEntry* group = GroupOf(opcode, groupCount);
        for (size_t k = 0; k < operands.size(); ++k) {
            Token t = operands[k];
            char letter = OperandLetter(signature, int(k));
            if (t.kind == TokenKind::Word && t.text == "tag") {
                w.i16(int(t.number));
                continue;
            }
            if (t.kind == TokenKind::Word) {
                // The constant becomes an integer token holding its index, so the third entry of a
                // group counts as 2 and is then written like a literal number.
                int index = -1;
                for (int g = 0; g < groupCount; ++g)
                    if (strcasecmp(group[g].word, t.text.c_str()) == 0)
                        index = g;
                if (index < 0)
                    return Fail(error, number, "unknown constant '" + t.text + "'");
                t.kind = TokenKind::Integer;
                t.number = index;
            }
            if (control >= 0) {
                // Bare operands: the letter says what follows.
                if (t.kind == TokenKind::Variable || t.kind == TokenKind::ForcedInteger)
                    return Fail(error, number, "control words take literal operands");
                if (letter == 'S') {
                    if (t.kind != TokenKind::Text)
                        return Fail(error, number, "operand " + std::to_string(k + 1) + " is a text");
                    w.text(t.text);
                } else if (letter == 'R') {
                    w.f32(t.number);
                } else if (t.kind == TokenKind::Label) {
                    // The offset must be taken before the placeholder is written, since it has to
                    // point at the placeholder's first byte.
                    fixups.push_back({w.bytes.size(), t.text, number});
                    w.i16(0);
                } else if (t.kind == TokenKind::Integer) {
                    w.i16(int(t.number));
                } else {
                    return Fail(error, number, "operand " + std::to_string(k + 1) + " is a number");
                }
                continue;
            }
            switch (t.kind) {
            case TokenKind::Text:
                w.i16(tagText);
                w.text(t.text);
                break;
            case TokenKind::Variable:
                w.i16(tagVariable);
                w.i16(int(t.number));
                break;
            case TokenKind::Label:
                w.i16(tagInteger);
                // Recorded after the tag and before the zero: with the tag at bytes 4 and 5, the
                // fixup points at 6.
                fixups.push_back({w.bytes.size(), t.text, number});
                w.i16(0);
                break;
            case TokenKind::ForcedInteger:
                w.i16(tagInteger);
                w.i16(int(t.number));
                break;
            case TokenKind::Integer:
            case TokenKind::Float:
                // The signature decides the form of a literal: where it says 'R', both "5" and
                // "5.0" go out as floats; elsewhere a float literal is an error and not rounded.
                if (letter == 'R') {
                    w.i16(tagFloat);
                    w.f32(t.number);
                } else if (t.kind == TokenKind::Integer) {
                    w.i16(tagInteger);
                    w.i16(int(t.number));
                } else {
                    return Fail(error, number, "operand " + std::to_string(k + 1) + " is an integer");
                }
                break;
            // Not reached by words: a constant has become an integer above, and a tag has already
            // been written.
            default:
                break;
            }
        }
        if (objectCommand) {
            w.i16(objectId);
            w.i16(objectClass);
        }
    }
    // Runs after the last line because a label may be defined below its use. The two zero bytes
    // are overwritten in the same order as i16 writes them, so a label at offset 300 becomes 2C
    // 01; the program's size and the other offsets stay as they are.
    for (const Fixup& f : fixups) {
        auto it = out.labels.find(f.label);
        if (it == out.labels.end())
            return Fail(error, f.line, "unknown label '" + f.label + "'");
        uint16_t u = uint16_t(it->second);
        w.bytes[f.at] = char(u & 0xFF);
        w.bytes[f.at + 1] = char(u >> 8);
    }
    out.bytes = std::move(w.bytes);
    return true;
}

// Reports the error on stderr and returns an empty string. A source holding only comments or
// labels gives an empty string too, but prints nothing.
std::string AssembleOrEmpty(std::string_view source) {
    Program program;
    std::string error;
    if (!Assemble(source, program, error)) {
        std::fprintf(stderr, "wzkasm: %s\n", error.c_str());
        return {};
    }
    return program.bytes;
}

bool AssembleFile(const std::string& sourcePath, const std::string& outputPath, std::string& error) {
    std::ifstream in(sourcePath, std::ios::binary);
    if (!in) {
        error = "cannot read " + sourcePath;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    Program program;
    // Assembling comes before the output is opened, so a source with an error leaves an existing
    // output file untouched.
    if (!Assemble(text.str(), program, error))
        return false;
    std::filesystem::path out(outputPath);
    // A bare file name has no parent path, and there is then no folder to make.
    if (out.has_parent_path())
        std::filesystem::create_directories(out.parent_path());
    std::ofstream file(outputPath, std::ios::binary | std::ios::trunc);
    // Only the bytes are stored; label names are not kept in the file.
    file.write(program.bytes.data(), std::streamsize(program.bytes.size()));
    if (!file) {
        error = "cannot write " + outputPath;
        return false;
    }
    return true;
}

}  // namespace wzkasm
