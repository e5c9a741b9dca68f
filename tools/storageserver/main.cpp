// storage-server: answers the player's remote storage requests over TCP from the tables and
// files of one data folder.
//
//   storage-server --data FOLDER [--address 127.0.0.1] [--port 5000] [--max-peers 64] [--quiet]
//
// Prints "listening on ADDRESS:PORT" once it serves (--port 0 picks a free port) and runs until
// SIGINT or SIGTERM.

#include <csignal>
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
                 "[--max-peers N] [--quiet]\n");
    return 2;
}

bool ParseNumber(const char* text, int low, int high, int* value) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < low || v > high) return false;
    *value = static_cast<int>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    ServerSettings settings;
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
    StorageService service(data, {}, quiet ? StorageService::Log{} : StorageService::Log{LogLine});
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
