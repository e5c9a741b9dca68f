#include "core/OptionScanners.h"

#include <cerrno>
#include <cstring>

char* OptionArg = nullptr;
char* ListOptionArg = nullptr;

namespace {

struct ScanState {
    int32_t word;    // index of the current word
    char* position;  // next character inside the current word; null at the start of a word
    char prefix;     // '-' or '/' once the first word has chosen it; 0 until then
};

constexpr ScanState kCommandLineStart{1, nullptr, 0};  // word 0 is the program
constexpr ScanState kListStart{0, nullptr, 0};

ScanState commandLine = kCommandLineStart;
ScanState flagWords = kListStart;

// Words that are null read as empty words.
char* WordOrEmpty(char* word) {
    static char empty[1];
    return word ? word : empty;
}

// How the two scanners differ.
struct ScanRules {
    bool skipWordAfterError;  // else the scan goes on inside the word
    bool setErrno;
};

// One call of a scanner over wordCount words, word k being wordAt(k).
template <typename WordAt>
int Scan(ScanState& s, int32_t wordCount, WordAt wordAt, ScanRules rules, const char* options, char*& argument) {
    auto end = [&] {
        s.position = nullptr;
        argument = nullptr;
        return -1;
    };
    auto error = [&] {
        argument = nullptr;
        if (rules.setErrno)
            errno = EINVAL;
        return int('?');
    };
    auto consumeWord = [&] {
        ++s.word;
        s.position = nullptr;
    };
    if (!options)
        options = "";

    bool wordsLeft = s.word < wordCount;
    if (!s.prefix) {
        if (!wordsLeft)
            return end();
        char first = wordAt(s.word)[0];
        if (first != '-' && first != '/')
            return end();
        s.prefix = first;
    }
    if (!wordsLeft)
        return end();

    char* word = wordAt(s.word);
    if (!s.position) {
        if (word[0] != s.prefix)
            return end();  // the word stays, so every later call ends here too
        if (word[1] == s.prefix) {
            consumeWord();
            return end();
        }
        s.position = word + 1;
    }

    char c = *s.position++;
    if (c == '\0') {  // the prefix alone, or the end of a word after a bad letter
        consumeWord();
        return end();
    }
    const char* letter = c == ':' ? nullptr : std::strchr(options, c);
    if (!letter) {
        if (rules.skipWordAfterError)
            consumeWord();
        return error();
    }
    if (letter[1] == ':') {
        char* rest = s.position;
        consumeWord();
        if (*rest) {
            argument = rest;
        } else if (s.word < wordCount) {
            argument = wordAt(s.word);
            consumeWord();
        } else {
            return error();
        }
        return static_cast<unsigned char>(c);
    }
    argument = nullptr;
    if (*s.position == '\0')
        consumeWord();
    return static_cast<unsigned char>(c);
}

}  // namespace

int GetOpt(int argc, char** argv, const char* options) {
    auto wordAt = [argv](int32_t k) { return WordOrEmpty(argv[k]); };
    return Scan(commandLine, argv ? argc : 0, wordAt, ScanRules{false, true}, options, OptionArg);
}

int GetOptList(TArray<char*>& list, const char* options) {
    auto wordAt = [&list](int32_t k) { return WordOrEmpty(*list.At(list.lower + k)); };
    return Scan(flagWords, int32_t(list.count), wordAt, ScanRules{true, false}, options, ListOptionArg);
}

void ResetOptionScannersForTests() {
    commandLine = kCommandLineStart;
    flagWords = kListStart;
    OptionArg = nullptr;
    ListOptionArg = nullptr;
}
