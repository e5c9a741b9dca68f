/*
 * Builds a course folder from the manifest course.txt in the source folder. Maker splits each line
 * into words and runs it as a statement, but puts two things off: a picture stays in memory while
 * draw statements paint on it, and is saved when another kind of statement or the end comes; table
 * records are gathered and written after the last line. Manifest paths are checked before they are
 * joined to a folder. The first error ends the run, and files written before it stay.
 */
#include "tools/coursekit/CourseKit.h"

#include "tools/coursekit/ClipWriter.h"

#include "storage/isam.h"
#include "tables/KeyDesc.h"
#include "tables/records.h"
#include "texts/TCrypt.h"
#include "texts/TextKey.h"
#include "tools/msgkit/MessageKit.h"
#include "tools/wzkasm/WzkAssembler.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;

namespace coursekit {
namespace {

// Splits a manifest line into words; a word in double quotes may hold blanks and escapes.
bool SplitWords(const std::string& line, std::vector<std::string>& words, std::string& error) {
    // A blank line gives no words and is no error. A quotation mark counts only at the start of a
    // word, and the closing one ends the word even without a blank after it: "ab"cd gives the two
    // words ab and cd.
    words.clear();
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string word;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\' && i < line.size()) {
                    char e = line[i++];
                    // \xE4 becomes the single byte 0xE4. Without two hexadecimal digits after it,
                    // the x is taken as it stands, like any other escaped character; this is also
                    // how \" puts a quotation mark into a text.
                    if (e == 'x' && i + 1 < line.size() && std::isxdigit(static_cast<unsigned char>(line[i])) &&
                        std::isxdigit(static_cast<unsigned char>(line[i + 1]))) {
                        word += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
                        i += 2;
                    } else {
                        word += e;
                    }
                    continue;
                }
                word += c;
            }
            if (!closed) {
                error = "unclosed text";
                return false;
            }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') word += line[i++];
        }
        words.push_back(word);
    }
    return true;
}

// A relative path that stays below its folder.
bool SafeRelative(const std::string& path) {
    // Backslashes and colons are refused as well, so that Windows separators and drive letters
    // cannot lead out of the folder.
    if (path.empty() || path[0] == '/' || path.find('\\') != std::string::npos || path.find(':') != std::string::npos)
        return false;
    // Compared part by part: a/../b is refused, while a name such as a..b is allowed.
    for (const auto& part : fs::path(path))
        if (part == "..") return false;
    return true;
}

bool ReadFile(const fs::path& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    bytes = s.str();
    return true;
}

bool WriteFile(const fs::path& path, const std::string& bytes) {
    std::error_code ec;
    // The result is not looked at here: without the folder the file does not open, and the return
    // below reports that.
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushed before the test, because a full disk may show only when the buffered bytes are
    // written out.
    return static_cast<bool>(out.flush());
}

bool ParseInt(const std::string& word, int32_t& value) {
    try {
        size_t used = 0;
        // Base 0 reads decimal, hexadecimal with 0x and octal with a leading zero, so 010 is 8.
        // stoll stops at the first foreign character, hence the test of used, which refuses 12ab.
        // It throws when there is no number or one too large, and the catch turns that into false.
        long long v = std::stoll(word, &used, 0);
        if (used != word.size() || v < INT32_MIN || v > INT32_MAX) return false;
        value = static_cast<int32_t>(v);
        return true;
    } catch (...) {
        return false;
    }
}

// Frequencies joined by '+' ("440+660"), each 20..10000 Hz.
bool ParseTones(const std::string& word, std::vector<int>& hertz) {
    hertz.clear();
    std::stringstream tones(word);
    std::string tone;
    // 440++660 has an empty part, which ParseInt refuses. An empty word has no parts at all and
    // fails at the return below.
    while (std::getline(tones, tone, '+')) {
        int32_t h;
        if (!ParseInt(tone, h) || h < 20 || h > 10000) return false;
        hertz.push_back(h);
    }
    return !hertz.empty();
}

bool ParseColour(const std::string& word, QColor& colour) {
    // The length is tested first because QColor also accepts other forms, such as #RGB.
    if (word.size() != 7 || word[0] != '#') return false;
    colour = QColor(QString::fromStdString(word));
    return colour.isValid();
}

// A picture being drawn; a clip's picture is its first frame.
struct Picture {
    fs::path out;
    QImage image;
    std::optional<ClipDesign> clip;  // a clip's background, length, turn and tone
};

bool SavePicture(const Picture& picture, std::string& error) {
    // The design was stored when the clip statement ran; the finished drawing joins it only now,
    // in a copy. WriteClip expects the folder to exist, so it is made here, whereas WriteFile
    // makes its own.
    if (picture.clip) {
        std::error_code ec;
        fs::create_directories(picture.out.parent_path(), ec);
        ClipDesign design = *picture.clip;
        design.picture = picture.image;
        std::string why;
        if (!WriteClip(picture.out.string(), design, why)) {
            error = picture.out.string() + ": " + why;
            return false;
        }
        return true;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.image.save(&buffer, "BMP") || !WriteFile(picture.out, bytes.toStdString())) {
        error = picture.out.string() + ": cannot be written";
        return false;
    }
    return true;
}

void StoreText(char* field, size_t size, const std::string& text) {
    // Clearing the field first ends the text with a zero and leaves no stray bytes behind it. At
    // most size - 1 bytes are copied, so a longer text is cut; size must be at least 1.
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// Builds a table anew and writes its records through the storage engine.
bool BuildTable(const fs::path& courseFolder, const TableEntry& table, std::string& error) {
    const std::string base = (courseFolder / table.path).string();
    std::error_code ec;
    fs::create_directories(fs::path(base).parent_path(), ec);
    iserase(base.c_str());  // a table left by an earlier build; none is fine too
    KeyDesc key;
    key.Clear(kfDupCompression | kfLeadingCompression | kfTrailingCompression);
    // GROUP by group number; USERS by group number, then user number, as the sign-in reads them.
    key.SetKey(table.users ? 1 : 0);
    const int recordLength = static_cast<int>(table.users ? UserRecord::kSize : GroupRecord::kSize);
    const int handle = isbuild(base.c_str(), recordLength, &key, iomInOut | iomExclusive);
    if (handle < 0) {
        error = base + ": cannot be built: " + iserrtext(iserror);
        return false;
    }
    // Keeps the first error: once it is false, write does nothing more and a failing isclose does
    // not replace the message. The table is closed in either case.
    bool ok = true;
    std::vector<uint8_t> image(static_cast<size_t>(recordLength));
    auto write = [&](const std::string& what) {
        if (ok && iswrite(handle, reinterpret_cast<char*>(image.data())) < 0) {
            error = base + ": " + what + " cannot be written: " + iserrtext(iserror);
            ok = false;
        }
    };
    for (const GroupEntry& g : table.groups) {
        GroupRecord record;
        record.groupNo = g.groupNo;
        StoreText(record.name, sizeof record.name, g.name);
        record.Encode(image.data());
        write("group " + std::to_string(g.groupNo));
    }
    for (const UserEntry& u : table.userRecords) {
        UserRecord record;  // the default image: a new trainee, welcomed at the first session
        record.groupNo = u.groupNo;
        record.userNo = u.userNo;
        StoreText(record.name, sizeof record.name, u.name);
        StoreText(record.password, sizeof record.password, ScramblePassword(u.password));
        record.optionsAllowed = u.optionsAllowed ? 1 : 0;
        record.Encode(image.data());
        write("user " + std::to_string(u.groupNo) + ":" + std::to_string(u.userNo));
    }
    if (isclose(handle) < 0 && ok) {
        error = base + ": cannot be closed: " + iserrtext(iserror);
        ok = false;
    }
    return ok;
}

// Holds what lasts from one line to the next: at most one open picture, and the tables in the
// order of their first mention. Meant for a single Run, since the gathered tables are not cleared
// afterwards.
class Maker {
public:
    Maker(fs::path source, fs::path course) : source_(std::move(source)), course_(std::move(course)) {}

    bool Run(std::string& error) {
        std::string manifest;
        if (!ReadFile(source_ / "course.txt", manifest)) {
            error = (source_ / "course.txt").string() + ": cannot be read";
            return false;
        }
        std::error_code ec;
        fs::create_directories(course_, ec);
        std::istringstream lines(manifest);
        std::string line;
        int number = 0;
        while (std::getline(lines, line)) {
            ++number;
            // A manifest with Windows line ends leaves a carriage return here, which would
            // otherwise become part of the last word.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::string message;
            if (!Statement(line, message)) {
                error = "course.txt line " + std::to_string(number) + ": " + message;
                return false;
            }
        }
        // The last picture has no later statement that would save it.
        if (!FlushPicture(error)) return false;
        // Each table is built once from all its records, because BuildTable starts by erasing it;
        // building at each statement would keep only the last record.
        for (const TableEntry& table : tables_)
            if (!BuildTable(course_, table, error)) return false;
        return true;
    }

private:
    // The order of the steps matters. draw is handled before the flush because it paints on the
    // open picture; the other statements save that picture first, so a failure to save it is
    // reported with the later line's number. Their second word is a path, checked here once for
    // all of them.
    bool Statement(const std::string& line, std::string& error) {
        std::vector<std::string> w;
        if (!SplitWords(line, w, error)) return false;
        // Blank lines and comments return before the flush, so they may stand between draw
        // statements.
        if (w.empty() || w[0][0] == '#') return true;
        const std::string& op = w[0];
        if (op == "draw") return Draw(w, error);
        if (!FlushPicture(error)) return false;
        if (w.size() < 2 || !SafeRelative(w[1])) {
            error = "a path inside the course folder is needed";
            return false;
        }
        const fs::path out = course_ / w[1];
        if (op == "messages" || op == "script" || op == "copy") {
            if (w.size() != 3 || !SafeRelative(w[2])) {
                error = op + " needs OUT and a source inside the source folder";
                return false;
            }
            std::string input;
            if (!ReadFile(source_ / w[2], input)) {
                error = w[2] + ": cannot be read";
                return false;
            }
            // copy writes the input unchanged; the other two replace it with what they build from
            // it.
            std::string bytes = input;
            if (op == "messages") {
                msgkit::MessageSource parsed;
                std::string why;
                if (!msgkit::ParseMessageSource(input, parsed, why)) {
                    error = w[2] + ": " + why;
                    return false;
                }
                bytes = msgkit::BuildMessageFile(parsed);
            } else if (op == "script") {
                wzkasm::Program program;
                std::string why;
                if (!wzkasm::Assemble(input, program, why)) {
                    error = w[2] + ": " + why;
                    return false;
                }
                bytes = program.bytes;
            }
            if (!WriteFile(out, bytes)) {
                error = w[1] + ": cannot be written";
                return false;
            }
            return true;
        }
        if (op == "picture") {
            int32_t width, height;
            QColor colour;
            // The order of the tests matters: the word count guards the indexing, and width and
            // height are compared only after ParseInt has set them.
            if (w.size() != 5 || !ParseInt(w[2], width) || !ParseInt(w[3], height) || width < 1 || height < 1 ||
                width > 4096 || height > 4096 || !ParseColour(w[4], colour)) {
                error = "picture needs OUT W H #RRGGBB";
                return false;
            }
            StartPicture(out, width, height, colour);
            return true;
        }
        if (op == "clip") {
            int32_t width, height, ms, turn;
            QColor colour;
            std::vector<int> hertz;
            // WriteClip needs even sizes too, but it runs only when the picture is flushed;
            // testing here reports the clip's own line. The length limits allow 200 * 25 / 1000 =
            // 5 to 500 frames.
            if (w.size() != 8 || !ParseInt(w[2], width) || !ParseInt(w[3], height) || width < 16 || height < 16 ||
                width > 1024 || height > 1024 || width % 2 || height % 2 || !ParseColour(w[4], colour) ||
                !ParseInt(w[5], ms) || ms < 200 || ms > 20000 || !ParseInt(w[6], turn) || turn < -180 ||
                turn > 180 || !ParseTones(w[7], hertz)) {
                error = "clip needs OUT W H (even, 16..1024) #RRGGBB MS TURN HZ[+HZ...]";
                return false;
            }
            StartPicture(out, width, height, colour);
            // The design's picture stays empty until SavePicture, since draw statements may still
            // change the image.
            picture_->clip =
                ClipDesign{.picture = {}, .background = colour, .milliseconds = ms, .turnDegrees = turn, .hertz = hertz};
            return true;
        }
        if (op == "wave") {
            std::vector<int> hertz;
            int32_t ms;
            if (w.size() != 4 || !ParseTones(w[2], hertz) || !ParseInt(w[3], ms) || ms < 10 || ms > 10000) {
                error = "wave needs OUT HZ[+HZ...] MS";
                return false;
            }
            if (!WriteFile(out, ToneWave(hertz, ms))) {
                error = w[1] + ": cannot be written";
                return false;
            }
            return true;
        }
        if (op == "group" || op == "user") {
            TableEntry& table = Table(w[1], op == "user");
            // Table returns an existing entry whatever its kind, so a path first used for groups
            // and then named in a user statement is caught here.
            if (table.users != (op == "user")) {
                error = w[1] + " holds " + (table.users ? "users" : "groups");
                return false;
            }
            if (op == "group") {
                GroupEntry g;
                if (w.size() != 4 || !ParseInt(w[2], g.groupNo) || g.groupNo < 1 || g.groupNo > 255) {
                    error = "group needs TABLE N (1..255) \"NAME\"";
                    return false;
                }
                g.name = w[3];
                table.groups.push_back(g);
                return true;
            }
            UserEntry u;
            if (w.size() < 5 || !ParseInt(w[2], u.groupNo) || !ParseInt(w[3], u.userNo) || u.groupNo < 1 ||
                u.groupNo > 255 || u.userNo < 1 || u.userNo > 255) {
                error = "user needs TABLE G N (1..255) \"NAME\"";
                return false;
            }
            u.name = w[4];
            for (size_t i = 5; i < w.size(); ++i) {
                // Takes the following word as the password. When it is the last word of the line,
                // it ends up in the error for unknown words.
                if (w[i] == "password" && i + 1 < w.size()) {
                    u.password = w[++i];
                } else if (w[i] == "options") {
                    u.optionsAllowed = true;
                } else {
                    error = "unknown user word " + w[i];
                    return false;
                }
            }
            table.userRecords.push_back(u);
            return true;
        }
        error = "unknown statement " + op;
        return false;
    }

    bool Draw(const std::vector<std::string>& w, std::string& error) {
        if (!picture_) {
            error = "draw needs a picture before it";
            return false;
        }
        // Lives for this one statement, so it has let go of the image before FlushPicture saves
        // it.
        QPainter painter(&picture_->image);
        painter.setRenderHint(QPainter::Antialiasing);
        const std::string kind = w.size() > 1 ? w[1] : "";
        int32_t x, y, a, b;
        QColor colour;
        if (kind == "text") {
            if (w.size() != 7 || !ParseInt(w[2], x) || !ParseInt(w[3], y) || !ParseInt(w[4], a) || a < 4 ||
                a > 200 || !ParseColour(w[5], colour)) {
                error = "draw text needs X Y SIZE #RRGGBB \"T\"";
                return false;
            }
            QFont font("DejaVu Sans");
            font.setPixelSize(a);
            font.setBold(true);
            painter.setFont(font);
            painter.setPen(colour);
            // x and y give the left end of the baseline, not the top corner. Each byte is one
            // Latin-1 character, so a letter outside ASCII is written as an escape such as \xE4.
            painter.drawText(x, y, QString::fromLatin1(w[6].c_str()));
            return true;
        }
        // The shapes share one form, tested before the kind is known; an unknown kind with a wrong
        // word count therefore gets this message and not the one below.
        if (w.size() != 7 || !ParseInt(w[2], x) || !ParseInt(w[3], y) || !ParseInt(w[4], a) || !ParseInt(w[5], b) ||
            !ParseColour(w[6], colour)) {
            error = "draw " + kind + " needs X Y W H #RRGGBB";
            return false;
        }
        if (kind == "rect") {
            painter.fillRect(x, y, a, b, colour);
        } else if (kind == "frame") {
            painter.setPen(QPen(colour, 2));
            painter.drawRect(x, y, a - 1, b - 1);
        } else if (kind == "disc") {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            painter.drawEllipse(x, y, a, b);
        } else {
            error = "unknown drawing " + kind;
            return false;
        }
        return true;
    }

    // The picture that the draw statements after this one paint on.
    void StartPicture(const fs::path& out, int width, int height, const QColor& colour) {
        // An earlier picture is already saved, because Statement flushes before it gets here.
        picture_ = std::make_unique<Picture>();
        picture_->out = out;
        picture_->image = QImage(width, height, QImage::Format_RGB32);
        picture_->image.fill(colour);
    }

    bool FlushPicture(std::string& error) {
        if (!picture_) return true;
        // Taken out before saving, so that picture_ is empty even if saving fails and the same
        // picture is not saved twice.
        std::unique_ptr<Picture> done = std::move(picture_);
        return SavePicture(*done, error);
    }

    // Finds a table by the exact text of its path, or adds one; users counts only for a new entry.
    // The reference is good until the next call, which may add an entry and move the others.
    TableEntry& Table(const std::string& path, bool users) {
        for (TableEntry& t : tables_)
            if (t.path == path) return t;
        tables_.push_back(TableEntry{path, users, {}, {}});
        return tables_.back();
    }

    fs::path source_, course_;
    std::unique_ptr<Picture> picture_;
    std::vector<TableEntry> tables_;
};

// Low byte first, as RIFF files store numbers: 22050 is 0x5622 and becomes the bytes 22 56. Put32
// writes the low half first in the same way.
void Put16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

}  // namespace

bool BuildCourse(const std::string& sourceFolder, const std::string& courseFolder, std::string& error) {
    Maker maker(sourceFolder, courseFolder);
    return maker.Run(error);
}

std::string ScramblePassword(const std::string& plain) {
    // An empty password stays empty; of a longer one only the first 21 characters count.
    if (plain.empty()) return "";
    // The dialog reverses the stored bytes and XORs them with the key's digits; this is the
    // same done the other way round.
    std::string text = plain.substr(0, 21);
    // With password p and key k the result is reverse(p XOR k). Reversing it gives p XOR k again,
    // and a second XOR with k gives p. Both steps have to keep this order, because the key's
    // digits are matched to positions in the text.
    TCrypt crypt(static_cast<int32_t>(ProgramTextKey));
    std::string xored = crypt.Xor(text.c_str(), static_cast<uint32_t>(text.size()));
    return crypt.Reverse(xored.c_str(), static_cast<uint32_t>(xored.size()));
}

std::string ToneWave(const std::vector<int>& hertz, int milliseconds) {
    constexpr uint32_t rate = kToneSampleRate;
    std::string data;
    // The samples are gathered before the header because two of its fields depend on their size:
    // 1000 ms gives 22050 samples and so 44100 bytes.
    for (int16_t sample : ToneSamples(hertz, milliseconds)) Put16(data, static_cast<uint16_t>(sample));
    std::string out = "RIFF";
    // Counts what follows this field: 36 of the header's 44 bytes, as the tag and the size itself
    // are left out, plus the samples. For 1000 ms that is 44136.
    Put32(out, 36 + static_cast<uint32_t>(data.size()));
    out += "WAVEfmt ";
    // The length of the six fields that follow: 2 + 2 + 4 + 4 + 2 + 2 bytes.
    Put32(out, 16);
    Put16(out, 1);         // PCM
    Put16(out, 1);         // mono
    Put32(out, rate);
    Put32(out, rate * 2);  // bytes per second
    Put16(out, 2);         // block align
    Put16(out, 16);        // bits per sample
    out += "data";
    Put32(out, static_cast<uint32_t>(data.size()));
    return out + data;
}

}  // namespace coursekit
