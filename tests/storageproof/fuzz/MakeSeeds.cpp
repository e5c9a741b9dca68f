// Writes the seed tables of the storage fuzz target into DIR/seeds and empties DIR/new: sound
// tables laid out from the file formats (deep trees of few entries a node, compressed and
// null-key indexes, masks, key-only tables, both free lists) and one built by the engine.

#include <cstdio>
#include <filesystem>
#include <string>

#include "storage/isam.h"
#include "tests/storageproof/fuzz/StorageTableFuzz.h"
#include "tests/support/IsamFixture.h"
#include "tests/support/TempDir.h"

using namespace testsupport;

namespace {

// Bytes 0 to 3 hold n big-endian, the name starts at 4 and spaces fill the rest. Record(10, 24)
// has "name3" at 4 and, since 10 is a multiple of 5, four zero bytes at 12. Length must be at
// least 16 to hold them.
std::string Record(int n, int length) {
    std::string r(static_cast<size_t>(length), ' ');
    r[0] = char(n >> 24), r[1] = char(n >> 16), r[2] = char(n >> 8), r[3] = char(n);
    std::string name = "name" + std::to_string(n % 7);
    r.replace(4, name.size(), name);
    if (n % 5 == 0) r.replace(12, 4, std::string(4, '\0'));  // a null secondary key
    return r;
}

// Every sixth record is deleted. Of 40 records 34 stay live, so with 3 entries a node index 0 gets
// 12 leaves, then 4, 2 and 1 nodes: four levels.
FixtureTable Table(int records, bool masks, int perNode) {
    FixtureTable t;
    t.recordLength = 24;
    t.masks = masks;
    t.indexes.push_back({0, {{0, 4, 2}}, perNode});
    // The names repeat after seven records, so this index holds duplicates as well as shared
    // beginnings and trailing spaces for all three compressions.
    t.indexes.push_back({1 | 2 | 4 | 8, {{4, 8, 0}}, perNode});
    // The key is four spaces or four zero bytes. The zero ones stay out, leaving one long run of
    // duplicates.
    t.indexes.push_back({1 | 32, {{12, 4, 0}}, perNode});
    for (int n = 1; n <= records; ++n) {
        // Mask 2 is bit 1, which keeps every third record out of index 1 alone.
        FixtureRecord r{Record(n, t.recordLength), n % 6 == 0, masks ? uint32_t(n % 3 == 0 ? 2 : 0) : 0};
        t.records.push_back(r);
    }
    return t;
}

void Save(const std::filesystem::path& dir, const std::string& name, const BuiltTable& table) {
    writeFile(dir / name, proof::PackTable(table.idx, table.dat));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    std::filesystem::path dir = argv[1];
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "seeds");
    std::filesystem::create_directories(dir / "new");

    Save(dir / "seeds", "deep", BuildTable(Table(40, false, 3)));
    Save(dir / "seeds", "masks", BuildTable(Table(12, true, 4)));
    Save(dir / "seeds", "empty", BuildTable(Table(0, false, 4)));
    FixtureTable spare = Table(10, false, 4);
    spare.spareNodes = 3;
    Save(dir / "seeds", "spare", BuildTable(spare));
    // The record length stays 0, which makes BuildTable take the keys list. Fourteen keys of five
    // values give duplicate numbers up to 2.
    FixtureTable keys;
    keys.indexes.push_back({1 | 4 | 8, {{0, 6, 0}}, 3});
    for (int i = 0; i < 14; ++i) keys.keys.push_back("key" + std::to_string(i % 5) + "  ");
    keys.lockFile = false;
    Save(dir / "seeds", "keys", BuildTable(keys));
    FixtureTable none = Table(5, false, 4);
    none.noPrimaryKey = true;
    none.indexes.erase(none.indexes.begin());
    Save(dir / "seeds", "noprimary", BuildTable(none));

    // One table as the engine itself builds it.
    std::filesystem::path work = dir / "work";
    std::filesystem::create_directories(work);
    std::filesystem::current_path(work);
    // Passed as a KeyDesc by a cast, so the order and sizes of these members must stay those of
    // KeyDesc.
    struct {
        int16_t flags = 0, nparts = 1;
        int16_t part[30] = {0, 4, 2};
        int16_t keyLength = 0, unused = 0;
        int32_t root = 0;
    } key;
    int h = isbuild("E", 16, reinterpret_cast<KeyDesc*>(&key), 2);
    if (h < 0 || isuserarea(h, 1, const_cast<char*>("0123456789")) != 0) return 1;
    iscloseall();
    writeFile(dir / "seeds" / "engine", proof::PackTable(readFile(work / "E.idx"), readFile(work / "E.dat")));
    std::filesystem::current_path(dir);
    std::filesystem::remove_all(work);
    return 0;
}
