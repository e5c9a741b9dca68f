#pragma once
// Names from data that become part of a path: names in a course's scripts and message files,
// the settings of the group and user settings files, texts of the language file. A path built
// from one stays inside the folder it is meant for; each kind of name has its one rule here, so
// that every path formula refuses the same names.

#include <cstddef>
#include <cstdint>
#include <string>

// A relative path that stays inside the folder it is put in: no drive or other ':' (so no
// address such as "http:", "concat:" or "pipe:" either), no leading '\' or '/', no ".."
// component. A null or empty path stays inside (it names the folder itself).
bool StaysInside(const char* path);

// A code of one word, such as a language code, a course prefix or the name of a course's
// message file: 1 to 20 ASCII letters, digits or '_'.
bool IsPlainCode(const char* code);

// The name of one file without a folder: not empty, without '\', '/' or ':'.
bool IsPlainFileName(const char* name);

// The settings that become part of paths, each by its own rule; a value of any other setting
// is never a folder and passes:
// - Language, a folder of MSG\ and of the table folder: a plain code;
// - Directory, the course's sub-folder or prefix before the names of its step, choice, script
//   and context files ("D1\", "ABC"), and Unit, a folder of the common documents: a relative
//   path that stays inside (empty too); Directory's last part is not "." either, since names
//   are joined to it with nothing between.
bool IsPlainSetting(int32_t key, const char* value);
// The same for the value the settings list holds now.
bool IsPlainSetting(int32_t key);

// Paths sit in 260-byte fields: at most this many characters.
constexpr size_t kMaxPath = 259;

// path := "<folder>\<name><extension>". True when the name stays inside the folder and the
// path keeps within limit characters; a longer one would be cut where it is stored and lose
// its extension. The path is filled either way, for a report.
bool PathInFolder(std::string& path, const char* folder, const char* name, const char* extension,
                  size_t limit = kMaxPath);
