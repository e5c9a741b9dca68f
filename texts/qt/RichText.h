#pragma once
// Style runs of message texts applied to a rich-text control as character formats.
//
// A caller reads a text with mfKeepMarkup, parses it with TMessages::ParseMarkup, puts the
// cleaned text into the box and then calls ApplyMessageFormats. Positions count the characters
// of the parsed text (a line end is one character in the box, as in the parsed text). Every start
// is moved by the box's tag (SetRichTextTag), which its owner sets when the text does not begin
// at the box's first character.

#include <cstdint>

class QTextEdit;
class TMessages;

// Colour codes 0x10 red, 0x20 green, 0x30 blue, 0x50 yellow, 0x60 white, others black; style bits
// 1 bold, 2 underline, 4 strike-out, 8 italic (the four are cleared first); an empty font name
// and a size of 0 leave the font and the size as they are.
void FormatRichText(QTextEdit* box, uint32_t start, uint32_t length, uint32_t colour, uint32_t style,
                    const char* font, uint32_t size);

// Formats the box's whole text with the messages' default format.
void ApplyDefaultFormat(QTextEdit* box, TMessages& messages);

// The default format, then every run of the messages' last parse, in run order.
void ApplyMessageFormats(QTextEdit* box, TMessages& messages);

// The integer tag of a rich-text box (0 unless set).
int RichTextTag(const QTextEdit* box);
void SetRichTextTag(QTextEdit* box, int tag);
