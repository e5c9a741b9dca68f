// storage_bench: the storage engine and its peers on the same work in one run. Prints
// operations per second per phase, bytes per record on disk, and the engine's ratio to each peer.
//   storage_bench [--records N] [--runs N] [--only NAME,NAME...] [--folder DIR]
// With several runs every peer runs once per round, in turn, so that a slow spell of a noisy
// machine falls on all of them; a cell is the median of its runs, with half their range as a
// percentage of it.

#include "bench/StorageWorkload.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;
using namespace bench;

namespace {

struct Result {
    double opsPerSecond[phCount];
    double bytesPerRecord = 0;
};

// The runs of one peer, reduced to a median and a spread per phase.
struct Summary {
    std::vector<Result> runs;
    // Unmeasured runs are left out, and -1 means no run measured the phase. Rates of 100, 300 and
    // 200 sort to 100, 200, 300 and give v[1] = 200; a fourth of 500 gives (200 + 300) / 2 = 250.
    double median(int phase) const
    {
        std::vector<double> v = values(phase);
        if (v.empty())
            return -1;
        std::sort(v.begin(), v.end());
        size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    // Half the range of the runs, as a fraction of the median.
    double spread(int phase) const
    {
        std::vector<double> v = values(phase);
        if (v.size() < 2)
            return 0;
        auto [low, high] = std::minmax_element(v.begin(), v.end());
        // Rates of 90, 100 and 120 give (120 - 90) / 2 / 100 = 0.15, printed as 15%. With fewer
        // than two values there is no range, and the early return also keeps a median of -1 out of
        // the division.
        return (*high - *low) / 2 / median(phase);
    }
    // The first run stands for all of them; disk size is not reduced to a median.
    double bytesPerRecord() const { return runs.empty() ? 0 : runs.front().bytesPerRecord; }

private:
    // Drops the -1 that marks a phase the peer does not support, so it cannot pull a median down.
    std::vector<double> values(int phase) const
    {
        std::vector<double> v;
        for (const Result& r : runs)
            if (r.opsPerSecond[phase] >= 0)
                v.push_back(r.opsPerSecond[phase]);
        return v;
    }
};

bool IsFloor(const std::string& name) { return name.rfind("floor", 0) == 0; }

// The records of one version, made before any timing so that a phase measures the store only.
struct Records {
    // One slot more than the count, so that a key is its own index; keys start at 1 and slot 0 is
    // never filled.
    Records(uint32_t count, uint32_t version) : all(count + 1)
    {
        for (uint32_t k = 1; k <= count; ++k)
            all[k] = MakeRecord(k, version);
    }
    const Record& operator[](uint32_t key) const { return all[key]; }
    bool matches(const uint8_t* bytes, uint32_t key) const
    {
        // The range test must come first: in a scan the key is taken from bytes the store returned
        // and could be any number.
        return key >= 1 && key < all.size() && std::memcmp(bytes, all[key].bytes, kRecordLength) == 0;
    }
    std::vector<Record> all;
};

struct ScanState {
    const Records* expected = nullptr;
    uint32_t last = 0;
    uint64_t wrong = 0;
};

// Keys must rise strictly from 1, so a duplicate, a step back or a key of 0 counts as wrong. last
// follows the key just seen even when it was wrong: 5, 3, 4 counts one error, for the 3.
void ScanOne(const uint8_t* record, void* context)
{
    ScanState* s = static_cast<ScanState*>(context);
    uint32_t key = LoadKey(record + 4);
    if (key <= s->last || !s->expected->matches(record, key))
        ++s->wrong;
    s->last = key;
}

void CountOne(const uint8_t*, void*) {}

// beginPhase runs before the clock starts, but endPhase runs inside the timed span, so a bulk peer
// pays for its commit. The work runs even when the phase is unsupported; only the figure is
// replaced by -1.
template <class F>
double Timed(StoragePeer& peer, Phase phase, uint32_t operations, F work)
{
    peer.beginPhase(phase);
    auto start = std::chrono::steady_clock::now();
    work();
    peer.endPhase(phase);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return peer.supports(phase) ? operations / seconds : -1;
}

// Sequential insertion has a table of its own; the other phases share a second one and depend on
// their order. The scan compares with version 0, so it must precede the rewrite, and deletion
// comes last because it empties the table. A wrong answer throws through Fail and ends the run.
Result Run(StoragePeer& peer, const fs::path& folder, uint32_t records)
{
    Result r;
    std::fill(std::begin(r.opsPerSecond), std::end(r.opsPerSecond), -1.0);
    std::vector<uint32_t> order(records);
    for (uint32_t i = 0; i < records; ++i)
        order[i] = i + 1;
    // The fixed seed gives peers that support the same phases the same key orders, in every round.
    // Each shuffle starts from the previous order, so adding or skipping one changes those after
    // it.
    std::mt19937 random(148);
    auto shuffle = [&] { std::shuffle(order.begin(), order.end(), random); };

    const Records first(records, 0), second(records, 1);
    const std::string name = peer.name();
    fs::path seq = folder / (name + "-seq"), table = folder / name;
    fs::create_directories(seq);
    peer.create(seq.string());
    r.opsPerSecond[phInsertSequential] = Timed(peer, phInsertSequential, records, [&] {
        for (uint32_t k = 1; k <= records; ++k)
            peer.insert(first[k]);
    });
    peer.close();
    fs::remove_all(seq);

    fs::create_directories(table);
    peer.create(table.string());
    shuffle();
    r.opsPerSecond[phInsertRandom] = Timed(peer, phInsertRandom, records, [&] {
        for (uint32_t k : order)
            peer.insert(first[k]);
    });
    // Measured after the random inserts and before rewriting or deleting can change the size.
    r.bytesPerRecord = double(peer.diskBytes()) / records;

    shuffle();
    r.opsPerSecond[phReadRandom] = Timed(peer, phReadRandom, records, [&] {
        uint8_t out[kRecordLength];
        // The check is part of the timed work, at the same cost per record for each peer.
        for (uint32_t k : order)
            if (!peer.read(k, out) || !first.matches(out, k))
                Fail(name, "read of key " + std::to_string(k) + " gave a wrong record");
    });
    if (peer.supports(phScan)) {
        ScanState s;
        s.expected = &first;
        uint64_t n = 0;
        r.opsPerSecond[phScan] = Timed(peer, phScan, records, [&] { n = peer.scan(ScanOne, &s); });
        // The count alone would miss a scan that returns the right number of records in the wrong
        // order or with wrong bytes; s.wrong catches those.
        if (n != records || s.wrong)
            Fail(name, "scan gave " + std::to_string(n) + " records, " + std::to_string(s.wrong) + " wrong");
    }
    if (peer.supports(phRewrite)) {
        shuffle();
        r.opsPerSecond[phRewrite] = Timed(peer, phRewrite, records, [&] {
            for (uint32_t k : order)
                peer.rewrite(second[k]);
        });
        uint8_t out[kRecordLength];
        // A sample outside the timing: keys 1, 98, 195 and so on, 1031 reads for 100000 records.
        // Comparing with second shows that version 1 replaced version 0.
        for (uint32_t k = 1; k <= records; k += 97)
            if (!peer.read(k, out) || !second.matches(out, k))
                Fail(name, "rewritten key " + std::to_string(k) + " reads back wrong");
    }
    if (peer.supports(phDelete)) {
        shuffle();
        r.opsPerSecond[phDelete] = Timed(peer, phDelete, records, [&] {
            for (uint32_t k : order)
                peer.remove(k);
        });
        // This scan does not ask supports(phScan), so a peer that supports deletion needs a
        // working scan even if it is not timed on it.
        if (uint64_t left = peer.scan(CountOne, nullptr))
            Fail(name, std::to_string(left) + " records left after deleting all");
    }
    peer.close();
    fs::remove_all(table);
    return r;
}

// Negative values mean "not measured" and print as a dash. From 100 up decimals are dropped:
// 12345.6 gives "12346", 3.14159 gives "3.14".
std::string Cell(double v)
{
    char buf[32];
    if (v < 0)
        return "-";
    std::snprintf(buf, sizeof buf, v >= 100 ? "%.0f" : "%.2f", v);
    return buf;
}

std::string CellWithSpread(double v, double spread, int runs)
{
    if (v < 0 || runs < 2)
        return Cell(v);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s ±%.0f%%", Cell(v).c_str(), spread * 100);
    return buf;
}

void PrintRow(const std::string& label, const std::vector<std::string>& cells, int width)
{
    std::printf("%-22s", label.c_str());
    for (const std::string& c : cells)
        std::printf(" %*s", width, c.c_str());
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv)
{
    uint32_t records = 100000;
    int runs = 1;
    std::vector<std::string> only;
    fs::path folder;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--records") && i + 1 < argc) {
            // Text that is not a number parses as 0, which is raised to 1 below, as it is for the
            // run count.
            records = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        } else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) {
            std::string list = argv[++i];
            // For "a,b" at goes 0, 2, 4: the missing second comma is replaced by the list's size,
            // 3, so "b" is taken and the loop ends.
            for (size_t at = 0; at <= list.size();) {
                size_t comma = std::min(list.find(',', at), list.size());
                only.push_back(list.substr(at, comma - at));
                at = comma + 1;
            }
        } else if (!std::strcmp(argv[i], "--folder") && i + 1 < argc) {
            folder = argv[++i];
        } else {
            std::fprintf(stderr, "usage: storage_bench [--records N] [--runs N] [--only NAME,NAME...] [--folder DIR]\n");
            return 2;
        }
    }
    // At least one record, since sizes are divided by the count.
    if (records == 0)
        records = 1;
    // Only a temporary folder made here is removed at the end; a folder given by the user stays,
    // and Run removes just its own subfolders from it.
    bool ownFolder = folder.empty();
    if (ownFolder) {
        std::string pattern = (fs::temp_directory_path() / "storage-bench-XXXXXX").string();
        // mkdtemp writes the final name over the X's in place, so pattern holds the real folder
        // afterwards.
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            return 1;
        }
        folder = pattern;
    }

    PeerList peers;
    AddEnginePeers(peers);
    AddSqlitePeers(peers);
    AddLmdbPeers(peers);
    AddBerkeleyPeers(peers);
    AddFloorPeers(peers);

    // Borrowed pointers: peers owns the objects and must stay unchanged while these are used.
    // Columns follow the order of peers, not that of --only, and a name that matches no peer is
    // ignored.
    std::vector<StoragePeer*> chosen;
    for (auto& peer : peers)
        if (only.empty() || std::find(only.begin(), only.end(), peer->name()) != only.end())
            chosen.push_back(peer.get());

    std::map<std::string, Summary> results;
    std::map<std::string, bool> failed;
    int status = 0;
    for (int round = 1; round <= runs; ++round) {
        for (StoragePeer* peer : chosen) {
            std::string name = peer->name();
            if (failed[name])
                continue;
            std::fprintf(stderr, "%s (run %d of %d)...\n", name.c_str(), round, runs);
            try {
                results[name].runs.push_back(Run(*peer, folder, records));
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s\n", e.what());
                // The peer is skipped in later rounds and left out of the tables, even if earlier
                // runs succeeded; the others carry on and the exit status becomes 1.
                failed[name] = true;
                status = 1;
            }
        }
    }
    if (ownFolder)
        fs::remove_all(folder);

    std::vector<std::string> names;
    for (StoragePeer* peer : chosen)
        if (!failed[peer->name()])
            names.push_back(peer->name());

    const int width = runs > 1 ? 17 : 12;
    std::printf("%u records of %d bytes, 4-byte key, 8-byte secondary key; operations per second", records,
                kRecordLength);
    if (runs > 1)
        std::printf(", median of %d runs ± half their range", runs);
    std::printf("\n");
    PrintRow("", names, width);
    for (int p = 0; p < phCount; ++p) {
        std::vector<std::string> cells;
        for (const std::string& n : names)
            cells.push_back(CellWithSpread(results[n].median(p), results[n].spread(p), runs));
        PrintRow(PhaseName(Phase(p)), cells, width);
    }
    std::vector<std::string> bytes;
    for (const std::string& n : names)
        bytes.push_back(IsFloor(n) ? "-" : Cell(results[n].bytesPerRecord()));
    PrintRow("bytes per record", bytes, width);

    // The engine's ratio to each peer, phase by phase, of the medians (above 1: the engine is
    // faster).
    for (const char* engine : {"kesh", "kesh-excl"}) {
        // An engine left out by --only has no results, and a failed one may have an incomplete
        // set; neither gets a ratio table.
        if (!results.count(engine) || failed[engine])
            continue;
        std::printf("\n%s / peer\n", engine);
        std::vector<std::string> others;
        for (const std::string& n : names)
            if (n.rfind("kesh", 0) != 0)
                others.push_back(n);
        PrintRow("", others, width);
        for (int p = 0; p < phCount; ++p) {
            std::vector<std::string> cells;
            double mine = results[engine].median(p);
            for (const std::string& n : others) {
                double theirs = results[n].median(p);
                // Both must be positive, which excludes the -1 of unmeasured phases and a division
                // by zero. 50000 against 20000 prints 2.50.
                cells.push_back(mine > 0 && theirs > 0 ? Cell(mine / theirs) : "-");
            }
            PrintRow(PhaseName(Phase(p)), cells, width);
        }
        std::vector<std::string> cells;
        for (const std::string& n : others) {
            double theirs = results[n].bytesPerRecord();
            // Here a ratio below 1 favours the engine, which then takes less space than the peer.
            cells.push_back(!IsFloor(n) && theirs > 0 ? Cell(results[engine].bytesPerRecord() / theirs) : "-");
        }
        PrintRow("bytes per record", cells, width);
    }
    return status;
}
