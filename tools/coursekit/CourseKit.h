#pragma once
// The course kit's course maker: a runnable course folder built from the readable sources of a
// course. A manifest (course.txt in the source folder) names every file of the folder and how it
// is made, one statement a line (lines that begin with '#' are comments):
//
//   messages OUT SRC             message file from a message source (tools/msgkit/MessageKit.h)
//   script OUT SRC               compiled stage script from an assembly (tools/wzkasm/WzkAssembler.h)
//   copy OUT SRC                 the source file as it stands (INI files, the catalogue)
//   picture OUT W H COLOUR       a W x H BMP filled with COLOUR (#RRGGBB); the draw
//   draw rect X Y W H COLOUR     statements that follow paint on it, in order
//   draw frame X Y W H COLOUR
//   draw disc X Y W H COLOUR
//   draw text X Y SIZE COLOUR "T"
//   wave OUT HZ MS               a 16-bit mono 22050 Hz tone (a chord: HZ as 440+660)
//   clip OUT W H COLOUR MS TURN HZ
//                                an AVI clip of W x H (even) on COLOUR, MS long at 25 frames a
//                                second (MPEG-4 video, tools/coursekit/ClipWriter.h): the draw
//                                statements that follow paint its first frame, each later frame
//                                shows that picture turned TURN degrees more about its centre (a
//                                wheel drawn there spins); its sound track is the tone HZ
//   group TABLE N "NAME"         a record of the GROUP table TABLE
//   user TABLE G N "NAME" [password "P"] [options]
//                                a record of the USERS table TABLE: group G, user N; the password
//                                is stored scrambled, "options" allows the options dialog
//
// OUT and TABLE are relative to the course folder, with '/' between folders; a table is named
// without an extension ("DEMO/GB/USERS"). SRC is relative to the source folder. Neither may be
// absolute or climb with "..". Texts in double quotes take the escapes \" \\ \xHH.

#include <cstdint>
#include <string>
#include <vector>

namespace coursekit {

struct GroupEntry {
    int32_t groupNo = 0;
    std::string name;
};

struct UserEntry {
    int32_t groupNo = 0;
    int32_t userNo = 0;
    std::string name;
    std::string password;  // plain; empty = none
    bool optionsAllowed = false;
};

// One table of the manifest with its records in the order given.
struct TableEntry {
    std::string path;
    bool users = false;
    std::vector<GroupEntry> groups;
    std::vector<UserEntry> userRecords;
};

// Builds the course folder (made when missing) from the manifest in sourceFolder. Existing
// tables of the manifest are built anew. False with a message naming the manifest line, or the
// file that failed, on a mistake.
bool BuildCourse(const std::string& sourceFolder, const std::string& courseFolder, std::string& error);

// The stored form of a password: what the password dialog unscrambles with the program's text
// key. At most 21 characters are kept.
std::string ScramblePassword(const std::string& plain);

// The bytes of a 16-bit mono PCM wave file at 22050 Hz: a tone of the given frequencies (summed)
// with short fades, so that it starts and ends without a click.
std::string ToneWave(const std::vector<int>& hertz, int milliseconds);

}  // namespace coursekit
