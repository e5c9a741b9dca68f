// SQLite: a WITHOUT ROWID table keyed by the integer, with an index on the secondary key;
// synchronous=OFF (no fsync, as the engine has none), per statement (autocommit) or one
// transaction per phase. Committing every statement, its users run it in WAL mode: "sqlite-op"
// and "sqlite-bulk" do. "sqlite-op-delete" keeps the default rollback journal (a journal file
// made and unlinked at every commit), for comparison only. These three get a 32 MB page cache;
// "sqlite-op-defcache" is "sqlite-op" with SQLite's own default cache (2 MB), as a user who sets
// nothing runs it.

#include "bench/StorageWorkload.h"

#include <cstring>
#include <sqlite3.h>

namespace bench {

namespace {

class SqlitePeer : public StoragePeer {
public:
    SqlitePeer(bool bulk, bool wal, bool bigCache = true) : bulk_(bulk), wal_(wal), bigCache_(bigCache) {}
    ~SqlitePeer() override { close(); }
    std::string name() const override
    {
        if (bulk_)
            return "sqlite-bulk";
        if (!wal_)
            return "sqlite-op-delete";
        return bigCache_ ? "sqlite-op" : "sqlite-op-defcache";
    }

    void create(const std::string& folder) override
    {
        folder_ = folder;
        if (sqlite3_open((folder + "/t.db").c_str(), &db_) != SQLITE_OK)
            fail("open");
        exec(wal_ ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE");
        exec("PRAGMA synchronous=OFF");
        if (bigCache_)
            exec("PRAGMA cache_size=-32768");
        exec("CREATE TABLE t(k INTEGER PRIMARY KEY NOT NULL, s BLOB NOT NULL, v BLOB NOT NULL) WITHOUT ROWID");
        exec("CREATE INDEX t_s ON t(s)");
        insert_ = prepare("INSERT INTO t(k, s, v) VALUES(?1, ?2, ?3)");
        read_ = prepare("SELECT s, v FROM t WHERE k = ?1");
        scan_ = prepare("SELECT k, s, v FROM t ORDER BY k");
        rewrite_ = prepare("UPDATE t SET s = ?2, v = ?3 WHERE k = ?1");
        delete_ = prepare("DELETE FROM t WHERE k = ?1");
    }

    void close() override
    {
        for (sqlite3_stmt** s : {&insert_, &read_, &scan_, &rewrite_, &delete_}) {
            sqlite3_finalize(*s);
            *s = nullptr;
        }
        if (db_)
            sqlite3_close(db_);
        db_ = nullptr;
    }

    void beginPhase(Phase) override
    {
        if (bulk_)
            exec("BEGIN");
    }
    void endPhase(Phase) override
    {
        if (bulk_)
            exec("COMMIT");
    }

    void insert(const Record& r) override { write(insert_, r); }
    void rewrite(const Record& r) override { write(rewrite_, r); }

    bool read(uint32_t key, uint8_t* out) override
    {
        sqlite3_bind_int64(read_, 1, key);
        bool found = sqlite3_step(read_) == SQLITE_ROW;
        if (found)
            assemble(out, key, read_, 0);
        sqlite3_reset(read_);
        return found;
    }

    uint64_t scan(void (*each)(const uint8_t*, void*), void* context) override
    {
        uint64_t n = 0;
        uint8_t record[kRecordLength];
        while (sqlite3_step(scan_) == SQLITE_ROW) {
            assemble(record, uint32_t(sqlite3_column_int64(scan_, 0)), scan_, 1);
            each(record, context);
            ++n;
        }
        sqlite3_reset(scan_);
        return n;
    }

    void remove(uint32_t key) override
    {
        sqlite3_bind_int64(delete_, 1, key);
        if (sqlite3_step(delete_) != SQLITE_DONE)
            fail("delete");
        sqlite3_reset(delete_);
    }

    // The write-ahead log goes back into the database at a checkpoint; only the table counts.
    uint64_t diskBytes() const override
    {
        if (wal_)
            sqlite3_exec(db_, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        return FolderBytes(folder_);
    }

private:
    // The key and the secondary key live in their columns; the rest of the record in v.
    void write(sqlite3_stmt* s, const Record& r)
    {
        sqlite3_bind_int64(s, 1, r.key());
        sqlite3_bind_blob(s, 2, r.bytes + 8, 8, SQLITE_STATIC);
        sqlite3_bind_blob(s, 3, r.bytes + 16, kRecordLength - 16, SQLITE_STATIC);
        if (sqlite3_step(s) != SQLITE_DONE)
            fail("write");
        sqlite3_reset(s);
    }
    static void assemble(uint8_t* out, uint32_t key, sqlite3_stmt* s, int column)
    {
        int32_t size = kRecordLength;
        std::memcpy(out, &size, 4);
        StoreKey(out + 4, key);
        std::memcpy(out + 8, sqlite3_column_blob(s, column), 8);
        std::memcpy(out + 16, sqlite3_column_blob(s, column + 1), kRecordLength - 16);
    }
    sqlite3_stmt* prepare(const char* sql)
    {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK)
            fail(sql);
        return s;
    }
    void exec(const char* sql)
    {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(sql);
    }
    [[noreturn]] void fail(const std::string& what) { Fail(name(), what + ": " + sqlite3_errmsg(db_)); }

    bool bulk_, wal_, bigCache_;
    std::string folder_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt *insert_ = nullptr, *read_ = nullptr, *scan_ = nullptr, *rewrite_ = nullptr, *delete_ = nullptr;
};

}  // namespace

void AddSqlitePeers(PeerList& peers)
{
    peers.push_back(std::make_unique<SqlitePeer>(false, true));
    peers.push_back(std::make_unique<SqlitePeer>(true, true));
    peers.push_back(std::make_unique<SqlitePeer>(false, false));
    peers.push_back(std::make_unique<SqlitePeer>(false, true, false));
}

}  // namespace bench
