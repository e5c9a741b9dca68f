// storage-server: answers the player's remote storage requests over TCP from the tables and
// files of one data folder. `storage-server --help` tells its options. Prints
// "listening on ADDRESS:PORT" once it serves (--port 0 picks a free port) and runs until SIGINT
// or SIGTERM. Exit status: 0 after a signal, 1 when it cannot serve, 2 for a wrong argument.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "storage/isam.h"
#include "tools/storageserver/StorageServer.h"
#include "tools/storageserver/StorageService.h"

namespace {

StorageServer* running = nullptr;

void OnSignal(int) {
    if (running) running->Stop();
}

void LogLine(const std::string& line) { std::fprintf(stderr, "storage-server: %s\n", line.c_str()); }

void EngineFatal(const char* message) { LogLine(message ? message : "fatal engine message"); }

void Help(const ServerSettings& settings, const StorageLimits& limits, int idleSeconds) {
    std::printf(
        "usage: storage-server --data FOLDER [OPTION...]\n"
        "\n"
        "Serves the training player's user records and files over TCP from the tables and files of\n"
        "one data folder. It prints \"listening on ADDRESS:PORT\" once it serves and runs until it\n"
        "gets SIGINT or SIGTERM. Peers are not authenticated: serve loopback or a trusted network.\n"
        "\n"
        "  --data FOLDER          the data folder (required); the player's names \"?:\\COURSE\\...\"\n"
        "                         lie below it\n"
        "  --address ADDRESS      address to listen on (default %s)\n"
        "  --port PORT            TCP port to listen on, 0 for any free one (default %d)\n"
        "  --max-peers N          connections served at once, 1 to 4096; when all are taken, the one\n"
        "                         idle the longest makes room (default %d)\n"
        "  --idle SECONDS         seconds a connection may go without a request before it is closed,\n"
        "                         with its tables and their locks, 1 to 86400 (default %d)\n"
        "  --max-files N          files and folders peers may make while the server runs; a file that\n"
        "                         is there already is taken again (default %d)\n"
        "  --max-bytes BYTES      bytes of all received files together (default %lld)\n"
        "  --max-file-size BYTES  bytes of one received file (default %lld)\n"
        "  --quiet                log nothing; otherwise each announce, table opened and file\n"
        "                         received, refused or dropped is a line on the standard error\n"
        "  --help                 print this text and exit\n"
        "\n"
        "Beyond a disk limit a file is refused with the system's disk-full error (ENOSPC, or EFBIG\n"
        "for one file too big). Exit status: 0 after a signal, 1 when it cannot serve, 2 for a\n"
        "wrong argument.\n",
        settings.address.c_str(), settings.port, settings.maxPeers, idleSeconds, limits.maxFiles,
        static_cast<long long>(limits.maxBytes), static_cast<long long>(limits.maxFileSize));
}

// A wrong argument: what is wrong with it, then the way to the help.
int Wrong(const std::string& what) {
    std::fprintf(stderr, "storage-server: %s\ntry 'storage-server --help'\n", what.c_str());
    return 2;
}

template <typename Number>
bool ParseNumber(const char* text, long long low, long long high, Number* value) {
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    if (!*text || *end || errno || v < low || v > high) return false;
    *value = static_cast<Number>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    ServerSettings settings;
    StorageLimits limits;
    int idleSeconds = settings.idleMs / 1000;
    std::string data;
    bool quiet = false;
    // The options that take a whole number, with the range each takes.
    auto number = [&](const std::string& name, const char* text, long long low, long long high, auto* value) {
        if (ParseNumber(text, low, high, value)) return true;
        Wrong(name + ": '" + text + "' is not a whole number from " + std::to_string(low) + " to " +
              std::to_string(high));
        return false;
    };
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help") {
            Help(settings, limits, idleSeconds);
            return 0;
        }
        if (arg == "--quiet") {
            quiet = true;
            continue;
        }
        static const char* const valued[] = {"--data",  "--address",   "--port",      "--max-peers",
                                             "--idle",  "--max-files", "--max-bytes", "--max-file-size"};
        if (std::find(std::begin(valued), std::end(valued), arg) == std::end(valued))
            return Wrong("unknown argument '" + arg + "'");
        if (i + 1 >= argc) return Wrong(arg + " needs a value");
        const char* value = argv[++i];
        bool ok = true;
        if (arg == "--data") data = value;
        else if (arg == "--address") settings.address = value;
        else if (arg == "--port") ok = number(arg, value, 0, 65535, &settings.port);
        else if (arg == "--max-peers") ok = number(arg, value, 1, 4096, &settings.maxPeers);
        else if (arg == "--idle") ok = number(arg, value, 1, 86400, &idleSeconds);
        else if (arg == "--max-files") ok = number(arg, value, 0, 100000000, &limits.maxFiles);
        else if (arg == "--max-bytes") ok = number(arg, value, 0, INT64_MAX / 2, &limits.maxBytes);
        else ok = number(arg, value, 0, INT64_MAX / 2, &limits.maxFileSize);
        if (!ok) return 2;
    }
    if (data.empty()) return Wrong("--data FOLDER is missing");
    struct stat info;
    char* real = ::realpath(data.c_str(), nullptr);
    if (!real || ::stat(real, &info) != 0 || !S_ISDIR(info.st_mode)) {
        std::fprintf(stderr, "storage-server: %s is no folder\n", data.c_str());
        std::free(real);
        return 1;
    }
    data = real;
    std::free(real);

    std::signal(SIGPIPE, SIG_IGN);
    issetfatal(EngineFatal);
    settings.idleMs = idleSeconds * 1000;
    StorageService service(data, limits, quiet ? StorageService::Log{} : StorageService::Log{LogLine});
    StorageServer server(service, settings);
    if (!server.Listen()) {
        std::fprintf(stderr, "storage-server: cannot listen on %s:%d: %s\n", settings.address.c_str(),
                     settings.port, server.Error().c_str());
        return 1;
    }
    running = &server;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::printf("listening on %s:%d\n", settings.address.c_str(), server.Port());
    std::fflush(stdout);
    bool ok = server.Run();
    running = nullptr;
    iscloseall();
    if (!ok) std::fprintf(stderr, "storage-server: %s\n", server.Error().c_str());
    return ok ? 0 : 1;
}
