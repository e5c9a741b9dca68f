// ischeck: checks tables of the storage engine from their files alone.
//   ischeck [--lock MS] [--quiet] BASE...
// BASE is a table's name without suffix. Exit status: 0 every table clean, 1 findings, 2 usage.

#include "tools/ischeck/IsCheck.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int Usage()
{
    std::fputs("usage: ischeck [--lock MS] [--quiet] BASE...\n"
               "  --lock MS  keep writers out while reading, waiting up to MS milliseconds for them\n"
               "  --quiet    print findings only\n",
               stderr);
    return 2;
}

}  // namespace

// Reads the whole command line before checking anything, so an option also applies to tables named
// ahead of it, and a usage error leaves every table unread.
int main(int argc, char** argv)
{
    ischeck::CheckOptions options;
    bool quiet = false;
    std::vector<std::string> tables;
    for (int i = 1; i < argc; ++i) {
        // A final --lock without a value fails this test and ends in the usage message through the
        // dash test below.
        if (std::strcmp(argv[i], "--lock") == 0 && i + 1 < argc) {
            char* end = nullptr;
            long ms = std::strtol(argv[++i], &end, 10);
            if (!end || *end || ms < 0)
                return Usage();
            // Without --lock the default of -1 stays and tables are read unlocked.
            options.lockTimeoutMs = int(ms);
        } else if (std::strcmp(argv[i], "--quiet") == 0) {
            // A lone dash is not an option and is taken as a table name.
            quiet = true;
        } else if (argv[i][0] == '-' && argv[i][1] != 0) {
            return Usage();
        } else {
            tables.push_back(argv[i]);
        }
    }
    if (tables.empty())
        return Usage();
    int status = 0;
    for (const std::string& base : tables) {
        ischeck::CheckResult r = ischeck::CheckTable(base, options);
        // Leaks count as findings too, and one bad table fixes the status at 1 while the remaining
        // tables are still checked.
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
