// ischeck: checks tables of the storage engine from their files alone.
//   ischeck [--lock MS] [--quiet] TABLE...
// TABLE is a table's name, with or without its ".idx" or ".dat" suffix. Exit status: 0 every
// table clean, 1 findings, 2 a wrong argument. `ischeck --help` tells what a finding means.

#include "tools/ischeck/IsCheck.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr const char* kUsage = "usage: ischeck [--lock MS] [--quiet] TABLE...\n";

int Help()
{
    std::fputs(kUsage, stdout);
    std::fputs("\n"
               "Checks tables of the player's storage engine (such as GROUP and USERS) from their files\n"
               "alone: the header and key dictionary of the index file, every index tree, the free\n"
               "lists, the lock file, and whether each index agrees with the records of the data file.\n"
               "TABLE is a table's name, with or without its .idx or .dat suffix (USERS, USERS.idx and\n"
               "USERS.dat name one table).\n"
               "\n"
               "  --lock MS  keep writers out while reading, waiting up to MS milliseconds for them;\n"
               "             without it the files are read as they stand\n"
               "  --quiet    print the findings only, without each table's summary\n"
               "  --help     print this text and exit\n"
               "\n"
               "A finding is a place where the table's files do not hold together. A leak (node-leak,\n"
               "record-leak) only loses space: the table works as it is. Any other finding can give\n"
               "wrong or lost records: stop every program that uses the table, then restore its files\n"
               "from a copy taken while it was clean, or rebuild its index from the data file (build a\n"
               "new table with the same keys and write the live records into it), and check it again.\n"
               "A busy finding only says that a writer held the table for longer than --lock allowed.\n"
               "\n"
               "Exit status: 0 every table clean, 1 findings, 2 a wrong argument.\n",
               stdout);
    return 0;
}

int Wrong(const std::string& what)
{
    std::fprintf(stderr, "ischeck: %s\n%stry 'ischeck --help'\n", what.c_str(), kUsage);
    return 2;
}

bool Exists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// The table's name without the suffix of its index or data file, when it was given one.
std::string TableName(const std::string& given)
{
    for (const char* suffix : {".idx", ".dat"}) {
        const size_t n = std::strlen(suffix);
        if (given.size() > n && given.compare(given.size() - n, n, suffix) == 0 && !Exists(given + ".idx"))
            return given.substr(0, given.size() - n);
    }
    return given;
}

}  // namespace

int main(int argc, char** argv)
{
    ischeck::CheckOptions options;
    bool quiet = false;
    std::vector<std::string> tables;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            return Help();
        } else if (std::strcmp(argv[i], "--lock") == 0) {
            if (i + 1 >= argc)
                return Wrong("--lock needs a value");
            char* end = nullptr;
            long ms = std::strtol(argv[++i], &end, 10);
            if (!*argv[i] || *end || ms < 0 || ms > 3600000)
                return Wrong(std::string("--lock: '") + argv[i] + "' is not a whole number of milliseconds");
            options.lockTimeoutMs = int(ms);
        } else if (std::strcmp(argv[i], "--quiet") == 0) {
            quiet = true;
        } else if (argv[i][0] == '-' && argv[i][1] != 0) {
            return Wrong(std::string("unknown argument '") + argv[i] + "'");
        } else {
            tables.push_back(TableName(argv[i]));
        }
    }
    if (tables.empty())
        return Wrong("no table named");
    int status = 0;
    for (const std::string& base : tables) {
        ischeck::CheckResult r = ischeck::CheckTable(base, options);
        if (!r.clean())
            status = 1;
        if (!quiet) {
            std::fputs(r.report().c_str(), stdout);
        } else {
            for (const ischeck::Finding& f : r.findings)
                std::printf("%s\n", f.text().c_str());
        }
    }
    return status;
}
