// storage-server: answers the player's remote storage requests over TCP from the tables and
// files of one data folder.
//
//   storage-server --data FOLDER [--address 127.0.0.1] [--port 5000] [--max-peers 64]
//                  [--idle 300] [--max-files 10000] [--max-bytes 1073741824]
//                  [--max-file-size 16777216] [--quiet]
//
// --idle: seconds a connection may wait between requests before it is closed. The disk limits
// bound what peers put into the folder while the server runs: files and folders made, the bytes
// of the received files together, and the bytes of one file.
//
// Prints "listening on ADDRESS:PORT" once it serves (--port 0 picks a free port) and runs until
// SIGINT or SIGTERM.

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

int Usage() {
    std::fprintf(stderr,
                 "usage: storage-server --data FOLDER [--address ADDRESS] [--port PORT] "
                 "[--max-peers N] [--idle SECONDS] [--max-files N] [--max-bytes BYTES] "
                 "[--max-file-size BYTES] [--quiet]\n");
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
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--data" && hasValue) {
            data = argv[++i];
        } else if (arg == "--address" && hasValue) {
            settings.address = argv[++i];
        } else if (arg == "--port" && hasValue) {
            if (!ParseNumber(argv[++i], 0, 65535, &settings.port)) return Usage();
        } else if (arg == "--max-peers" && hasValue) {
            if (!ParseNumber(argv[++i], 1, 4096, &settings.maxPeers)) return Usage();
        } else if (arg == "--idle" && hasValue) {
            if (!ParseNumber(argv[++i], 1, 86400, &idleSeconds)) return Usage();
        } else if (arg == "--max-files" && hasValue) {
            if (!ParseNumber(argv[++i], 0, 100000000, &limits.maxFiles)) return Usage();
        } else if (arg == "--max-bytes" && hasValue) {
            if (!ParseNumber(argv[++i], 0, INT64_MAX / 2, &limits.maxBytes)) return Usage();
        } else if (arg == "--max-file-size" && hasValue) {
            if (!ParseNumber(argv[++i], 0, INT64_MAX / 2, &limits.maxFileSize)) return Usage();
        } else if (arg == "--quiet") {
            quiet = true;
        } else {
            return Usage();
        }
    }
    struct stat info;
    if (data.empty()) return Usage();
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
