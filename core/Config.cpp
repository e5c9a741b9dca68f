/*
 * Keeps one text value per settings key and fills the values from the lines of settings files.
 * LoadIniList derives the INI path, ReadSettingsFile walks the lines, ParseConfigLine picks the
 * key and Store puts a heap copy into the list. Stored copies are also recorded in made_, and the
 * destructor frees them from there.
 */
#include "core/Config.h"

#include "core/Globals.h"
#include "core/Logerr.h"
#include "core/StringHelpers.h"
#include "core/SystemErrorHook.h"
#include "platform/CodePage.h"
#include "platform/Format.h"
#include "platform/Path.h"
#include "platform/SystemError.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

const char* const ConfigKeyText[kConfigKeyCount] = {
    "Language=", "Gaz=",    "Unit=",    "CheckID=", "Evaluate=", "Start=", "Level=",       "IPserv=",
    "IPport=",   "RootDir=", "Directory=", "Editor=", "Flag=",     "Symbol=", "Resolution=", "Random=",
};

namespace {

// Shared start value of the keys. It is not heap memory, which is why the destructor frees the
// texts in made_ and not those in the list.
char emptyValue[] = "";

}  // namespace

Config::Config() : values(new TArray<char*>(16)) {
    char* empty = emptyValue;
    values->Insert(values->lower, &empty, kConfigKeyCount);
}

Config::~Config() {
    delete values;
    for (char* text : made_)
        std::free(text);
}

bool Config::Store(int32_t index, const char* text) {
    if (index < 0 || index >= kConfigKeyCount)
        return false;
    char* copy = CopyText(text);
    if (!copy)
        return false;
    // When the list refuses the copy, nothing else holds it, so it is freed here and made_ stays
    // unchanged.
    if (!values->SetAt(values->lower + index, &copy)) {
        std::free(copy);
        return false;
    }
    made_.push_back(copy);
    return true;
}

bool Config::Set(int32_t index, const char* format, ...) {
    if (index < 0 || index >= kConfigKeyCount)
        return false;
    char text[128];
    va_list args;
    va_start(args, format);
    int n = platform::VFormatC(text, sizeof text, format ? format : "", args);
    va_end(args);
    if (n < 0)
        return false;
    return Store(index, text);
}

const char* Config::Get(int32_t index) {
    if (index < 0 || index >= kConfigKeyCount)
        return "";
    return TextAt(*values, values->lower + index);
}

bool ParseConfigLine(Config& config, const char* line) {
    if (!line)
        return false;
    // Each key text has its only '=' at the end, so no key is a prefix of another and at most one
    // can match: "level=3" stores "3" as value 6.
    for (int32_t k = 0; k < kConfigKeyCount; ++k)
        if (platform::StartsWithNoCase(line, ConfigKeyText[k]))
            return config.Store(k, line + std::strlen(ConfigKeyText[k]));
    return false;
}

int32_t ReadSettingsFile(Config& config, const char* path) {
    TLogerr file(path, bfMustExist, '\n');
    if (!file.opened)
        return -1;
    std::vector<char> line(file.longest + 1);
    while (file.ReadLine(line.data(), 0))
        if (line[0])
            ParseConfigLine(config, line.data());
    return 0;
}

std::string IniPathOf(const char* programPath) {
    std::string path = programPath ? programPath : "";
    size_t dot = path.rfind('.');
    // "PROG.EXE" keeps "PROG" and gives "PROG.INI"; a path with no dot gives just ".INI".
    path.resize(dot == std::string::npos ? 0 : dot);
    return path + ".INI";
}

int32_t LoadIniList() {
    std::string path = IniPathOf(platform::ProgramPath());
    if (ReadSettingsFile(Settings, path.c_str()) < 0) {
        ReportSystemError(path.c_str(), platform::seFileNotFound);
        return -1;
    }
    return 0;
}
