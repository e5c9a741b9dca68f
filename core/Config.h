#pragma once
// The settings list: sixteen text values, one per key of the settings files, read by ConfigKey.
// Settings files (the program INI file, group and user settings files) are text files of lines;
// a line that begins with a key text (compared without regard to case, "=" included) sets that
// key's value to the rest of the line exactly as it stands. Other lines are ignored; when a key
// appears on several lines the last one wins.

#include "core/TArray.h"

#include <cstdint>
#include <string>
#include <vector>

enum ConfigKey : int32_t {
    ckLanguage = 0,
    ckGaz = 1,
    ckUnit = 2,
    ckCheckID = 3,
    ckEvaluate = 4,
    ckStart = 5,
    ckLevel = 6,
    ckIPserv = 7,
    ckIPport = 8,
    ckRootDir = 9,
    ckDirectory = 10,
    ckEditor = 11,
    ckFlag = 12,
    ckSymbol = 13,
    ckResolution = 14,
    ckRandom = 15,
};
constexpr int32_t kConfigKeyCount = 16;

// The key texts in ConfigKey order: "Language=", "Gaz=", ... "Random=".
extern const char* const ConfigKeyText[kConfigKeyCount];

class Config {
public:
    // 16 empty values.
    Config();
    // Frees the list and the texts this object made.
    ~Config();
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;

    // Stores the formatted text (cut to 127 characters) as value index; false for an index
    // outside 0..15. Texts from outside the program go in as the argument of "%s", never as the
    // format.
    bool Set(int32_t index, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Value index; "" for an index outside 0..15.
    const char* Get(int32_t index);
    // Stores a copy of text as value index.
    bool Store(int32_t index, const char* text);

    TArray<char*>* values;

private:
    // A replaced value is kept until the object goes, since a caller may still hold it.
    std::vector<char*> made_;
};

// When line begins with a key (the first in table order that is a case-blind prefix), that
// key's value := the rest of the line; true. False and nothing changed otherwise.
bool ParseConfigLine(Config& config, const char* line);

// Reads every non-empty line of a settings file into config; 0 read, -1 when the file cannot be
// opened (nothing is shown).
int32_t ReadSettingsFile(Config& config, const char* path);

// The program INI path: programPath cut before its last '.' (a path without one gives ""),
// followed by ".INI".
std::string IniPathOf(const char* programPath);

// Reads the program INI file (IniPathOf the program path) into Settings: 0 read; -1 missing,
// after the system error box with the path and error 2 (file not found).
int32_t LoadIniList();
