// Style markup of message texts: %o %l %s %i (bold, underline, strike-out, italic), colour
// letters %r %g %u %k %y %w, %[ and %] around a run, %$?Font] for the font of later runs.

#include "texts/TMessages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kStyleLetters[] = "olsi";
constexpr char kColourLetters[] = "rgukyw";
constexpr size_t kFontNameMax = 128;

// NUL is refused first because strchr would find the terminator, and a '%' at the text's end would
// count as markup.
int LetterIndex(const char* letters, char c) {
    if (c == 0)
        return -1;
    const char* p = std::strchr(letters, c);
    return p ? static_cast<int>(p - letters) : -1;
}

}  // namespace

// The four arrays run in parallel, one entry per run, and must be cleared together. The font names
// are strdup copies owned here.
void TMessages::FreeRunFonts() {
    for (uint32_t i = 0; i < runFonts.count; ++i)
        std::free(runFonts.data[i]);
    runFonts.Clear();
    runStarts.Clear();
    runLengths.Clear();
    runStyles.Clear();
}

// Strips the markup in place, which works because w never passes r, and records the runs by their
// position in the stripped text. "a%r%[bc%]d" becomes "abcd" with one run at 1, length 2, colour
// 1.
char* TMessages::ParseMarkup(char* input) {
    FreeRunFonts();
    if (!input || !*input)
        return input;

    const std::string defaultFontName = defaultFont;
    const uint32_t defaultWord = defaultStyle | defaultColour;
    std::string font = defaultFontName;
    uint32_t style = defaultWord;
    uint32_t runCounter = 0;
    struct OpenRun {
        uint32_t start;
        uint32_t run;
    };
    std::vector<OpenRun> open;

    size_t r = 0, w = 0;
    while (input[r]) {
        if (input[r] != '%') {
            input[w++] = input[r++];
            continue;
        }
        const char next = input[r + 1];
        int index;
        if ((index = LetterIndex(kStyleLetters, next)) >= 0) {
            // Bits 0 to 3 follow the order of kStyleLetters, so 'i' sets 8. Styles add up until a
            // "%]" resets them.
            style |= 1u << index;
            r += 2;
        } else if ((index = LetterIndex(kColourLetters, next)) >= 0) {
            // A colour replaces the previous one and keeps the style bits: 'k' has index 3 and
            // gives 64.
            style = (style & 0x0F) | (uint32_t(index + 1) * 16);
            r += 2;
        } else if (next == '[') {
            const auto position = static_cast<uint32_t>(w);
            // The run takes the style and font in force now; later changes do not touch it. Its
            // length stays 0 if it is never closed.
            open.push_back({position, runCounter});
            uint32_t zero = 0;
            runStarts.Append(position);
            runLengths.Append(zero);
            runStyles.Append(style);
            runFonts.Append(strdup(font.c_str()));
            ++runCounter;
            r += 2;
        } else if (next == ']') {
            if (!open.empty()) {
                const OpenRun closed = open.back();
                open.pop_back();
                uint32_t length = static_cast<uint32_t>(w) - closed.start;
                runLengths.SetAt(static_cast<int32_t>(closed.run), &length);
            }
            // Closing a run returns to the enclosing run's font and style, or to the defaults
            // outside any run, even for a "%]" without an opening.
            if (open.empty()) {
                font = defaultFontName;
                style = defaultWord;
            } else {
                const auto inner = static_cast<int32_t>(open.back().run);
                font = TextAt(runFonts, inner);
                style = runStyles.Get(inner);
            }
            r += 2;
        } else if (next == '$') {
            // "%$", one more character (never the text's end), then the name up to "]".
            r += 2;
            if (input[r])
                ++r;
            std::string name;
            while (input[r] && input[r] != ']') {
                // A longer name is cut, but reading goes on to "]" so that its rest does not land
                // in the text.
                if (name.size() < kFontNameMax)
                    name += input[r];
                ++r;
            }
            if (input[r] == ']')
                ++r;
            font = name;
        } else {
            // Copies the '%' alone; the next character is examined afresh, so "%%r" leaves one '%'
            // and sets the colour.
            input[w++] = input[r++];
        }
    }
    input[w] = 0;
    return input;
}

// Matches the exact start of a run, not positions inside it. Of nested runs with the same start,
// the outer one is found, as it was recorded first.
int32_t TMessages::RunAt(uint32_t position) {
    for (uint32_t i = 0; i < runStarts.count; ++i)
        if (runStarts.data[i] == position)
            return static_cast<int32_t>(i);
    return -1;
}

const char* TMessages::RunFont(uint32_t position) {
    int32_t i = RunAt(position);
    return i < 0 ? "" : TextAt(runFonts, i);
}

uint32_t TMessages::RunColour(uint32_t position) {
    int32_t i = RunAt(position);
    return i < 0 ? 0 : (runStyles.Get(i) >> 4) & 0x0F;
}

uint32_t TMessages::RunStyle(uint32_t position) {
    int32_t i = RunAt(position);
    return i < 0 ? 0 : runStyles.Get(i) & 0x0F;
}

// style and colour are joined with a plain OR, so colour must come already shifted to bits 4 to 7,
// as 32 for 'g'. Runs already parsed keep their old values.
void TMessages::SetDefaultStyle(uint32_t style, uint32_t colour, uint32_t size, const char* font) {
    defaultStyle = style;
    defaultColour = colour;
    defaultSize = size;
    std::snprintf(defaultFont, sizeof defaultFont, "%s", font ? font : "");
}
