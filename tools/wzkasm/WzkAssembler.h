#pragma once
// The course kit's script assembler: compiled stage scripts (WZK byte code) from a readable
// assembly, one instruction a line. Tests make their scripts with it at test time.
//
//   # a comment (also after an instruction)
//   start:                          a label: the offset of the next instruction
//   Bmp "PUMP" 10 -20 @7            command, operands, then the object: id 7 of class 2 (Bmp)
//   Load "PUMP2" @7.2               @id.class names the class explicitly (0..4)
//   DialogBox "Sure?" YESNO => 0    => r: the result variable (default -1, none)
//   MoveTo $1 20 5 @7               $n: a reference to the n-th value of the level's variables
//   If 401 "YES" :start             :label gives the label's offset as an integer
//   MetrixLin 0 10.5 1 5 3 @4       operands of letter R are written as floats
//   Color RED @7                    words of the command's constant group give their index
//
// A command word that names two opcodes (Random, Load, Mask, DialogBox, ReadMessage, ClipCursor,
// Avi) is chosen by the number of operands. Command operands carry their tags; control-word
// operands are written bare, as the format wants. For damaged scripts:
//   op N        the 2 bytes of a raw opcode
//   bytes HH..  raw bytes (hex pairs)
//   !5          an operand written as an integer whatever its letter
//   tag N       an operand that is only the 2-byte tag N
// Texts: "..." with the escapes \" \\ \n \t \xHH; any other backslash stands for itself
// ("BMP\PUMP").

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace wzkasm {

struct Program {
    std::string bytes;
    std::map<std::string, uint32_t> labels;
};

// Assembles a source; false with a message naming the line on a mistake.
bool Assemble(std::string_view source, Program& out, std::string& error);

// The bytes of a source that is known to be right (tests); empty on a mistake, which is
// written to the standard error stream.
std::string AssembleOrEmpty(std::string_view source);

// Reads the source file and writes the script (its folders made).
bool AssembleFile(const std::string& sourcePath, const std::string& outputPath, std::string& error);

}  // namespace wzkasm
