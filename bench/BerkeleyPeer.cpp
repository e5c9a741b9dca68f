// Berkeley DB B-trees: the records under their key, and an associated secondary B-tree with
// sorted duplicates that the library keeps itself. "bdb-plain" is the bare B-tree (no
// environment, no transactions, no locks): it reads and writes its memory cache with no system
// call per operation, the counterpart of the engine's exclusive handle. "bdb-txn" commits every
// operation in a transactional environment with DB_TXN_WRITE_NOSYNC: each commit writes its log
// to the system without an fsync, as every engine call reaches the page cache without one. Its
// environment is opened with DB_PRIVATE: its regions live in this process's memory, so no other
// process could open the table while it runs. "bdb-txn-shared" is the same without DB_PRIVATE: the
// regions are files in the table's folder that other processes map too, as the engine's shared
// handle lets other players use a table. All get a 32 MB cache.

#include "bench/StorageWorkload.h"

#include <cstring>
#include <db.h>
#include <filesystem>

namespace bench {

namespace {

// The library calls this for each record to get its secondary key, bytes 8 to 15. The result
// points into the record itself, so nothing is allocated or freed. Clearing it first leaves its
// flags at zero, and returning 0 means the record is indexed.
int SecondaryKey(DB*, const DBT*, const DBT* data, DBT* result)
{
    std::memset(result, 0, sizeof *result);
    result->data = static_cast<uint8_t*>(data->data) + 8;
    result->size = 8;
    return 0;
}

class BerkeleyPeer : public StoragePeer {
public:
    BerkeleyPeer(bool transactions, bool privateEnvironment = true)
        : txn_(transactions), private_(privateEnvironment) {}
    ~BerkeleyPeer() override { close(); }
    std::string name() const override
    {
        if (!txn_)
            return "bdb-plain";
        return private_ ? "bdb-txn" : "bdb-txn-shared";
    }

    void create(const std::string& folder) override
    {
        folder_ = folder;
        constexpr uint32_t cache = 32u << 20;
        if (txn_) {
            check(db_env_create(&env_, 0), "env");
            check(env_->set_cachesize(env_, 0, cache, 1), "cache");
            check(env_->set_flags(env_, DB_TXN_WRITE_NOSYNC | DB_AUTO_COMMIT, 1), "flags");
            const uint32_t regions = private_ ? DB_PRIVATE : 0;
            check(env_->open(env_, folder.c_str(),
                             DB_CREATE | DB_INIT_MPOOL | DB_INIT_TXN | DB_INIT_LOCK | DB_INIT_LOG | regions, 0),
                  "env open");
        }
        check(db_create(&db_, env_, 0), "create");
        check(db_create(&secondary_, env_, 0), "create secondary");
        if (!txn_) {
            check(db_->set_cachesize(db_, 0, cache, 1), "cache");
            check(secondary_->set_cachesize(secondary_, 0, cache / 4, 1), "cache");
        }
        check(secondary_->set_flags(secondary_, DB_DUP | DB_DUPSORT), "dups");
        uint32_t open = DB_CREATE | (txn_ ? DB_AUTO_COMMIT : 0);
        std::string records = txn_ ? "t.db" : folder + "/t.db";
        std::string secondary = txn_ ? "s.db" : folder + "/s.db";
        check(db_->open(db_, nullptr, records.c_str(), nullptr, DB_BTREE, open, 0644), "open");
        check(secondary_->open(secondary_, nullptr, secondary.c_str(), nullptr, DB_BTREE, open, 0644), "open secondary");
        check(db_->associate(db_, nullptr, secondary_, SecondaryKey, txn_ ? DB_AUTO_COMMIT : 0), "associate");
    }

    // The secondary goes before its primary and the environment last, since open handles depend on
    // it. Setting the pointers to null lets the destructor call this again after an explicit
    // close.
    void close() override
    {
        if (secondary_)
            secondary_->close(secondary_, 0);
        if (db_)
            db_->close(db_, 0);
        if (env_)
            env_->close(env_, 0);
        secondary_ = db_ = nullptr;
        env_ = nullptr;
    }

    // An existing key makes the insert fail through check(). A rewrite replaces the record, and
    // adds it if the key is absent.
    void insert(const Record& r) override { put(r, DB_NOOVERWRITE); }
    void rewrite(const Record& r) override { put(r, 0); }

    bool read(uint32_t key, uint8_t* out) override
    {
        uint8_t kb[4];
        StoreKey(kb, key);
        DBT k = dbt(kb, 4), v;
        std::memset(&v, 0, sizeof v);
        v.data = out;
        v.ulen = kRecordLength;
        // The library copies the record straight into the caller's buffer, which must hold
        // kRecordLength bytes. A longer record would give an error instead of overrunning it.
        v.flags = DB_DBT_USERMEM;
        int rc = db_->get(db_, nullptr, &k, &v, 0);
        // A missing key is an ordinary answer, returned as false. Other errors go to Fail.
        if (rc != 0 && rc != DB_NOTFOUND)
            check(rc, "get");
        return rc == 0;
    }

    uint64_t scan(void (*each)(const uint8_t*, void*), void* context) override
    {
        DBC* c = nullptr;
        check(db_->cursor(db_, nullptr, &c, 0), "cursor");
        DBT k, v;
        std::memset(&k, 0, sizeof k);
        std::memset(&v, 0, sizeof v);
        uint64_t n = 0;
        while (c->get(c, &k, &v, DB_NEXT) == 0) {
            // The record lies in memory the library reuses at the next step, so the callback must
            // copy what it wants to keep.
            each(static_cast<const uint8_t*>(v.data), context);
            ++n;
        }
        c->close(c);
        return n;
    }

    void remove(uint32_t key) override
    {
        uint8_t kb[4];
        StoreKey(kb, key);
        DBT k = dbt(kb, 4);
        // Unlike read, removing a key that is not there counts as a failure.
        check(db_->del(db_, nullptr, &k, 0), "del");
    }

    uint64_t diskBytes() const override
    {
        // Pages still in the cache are written first, so the sizes include them. Only the two
        // database files are counted, not the transaction log.
        db_->sync(db_, 0);
        secondary_->sync(secondary_, 0);
        return std::filesystem::file_size(folder_ + "/t.db") + std::filesystem::file_size(folder_ + "/s.db");
    }

private:
    static DBT dbt(const void* data, uint32_t size)
    {
        DBT d;
        // The library reads the flags and the other fields too, so those not set here must be
        // zero.
        std::memset(&d, 0, sizeof d);
        d.data = const_cast<void*>(data);
        d.size = size;
        return d;
    }
    void put(const Record& r, uint32_t flags)
    {
        uint8_t kb[4];
        StoreKey(kb, r.key());
        DBT k = dbt(kb, 4), v = dbt(r.bytes, kRecordLength);
        // No transaction is passed. With DB_AUTO_COMMIT the library wraps each put, with its
        // secondary update, in a transaction of its own.
        check(db_->put(db_, nullptr, &k, &v, flags), "put");
    }
    void check(int rc, const char* what) const
    {
        if (rc != 0)
            Fail(name(), std::string(what) + ": " + db_strerror(rc));
    }

    bool txn_, private_;
    std::string folder_;
    DB_ENV* env_ = nullptr;
    DB* db_ = nullptr;
    DB* secondary_ = nullptr;
};

}  // namespace

void AddBerkeleyPeers(PeerList& peers)
{
    peers.push_back(std::make_unique<BerkeleyPeer>(false));
    peers.push_back(std::make_unique<BerkeleyPeer>(true));
    peers.push_back(std::make_unique<BerkeleyPeer>(true, false));
}

}  // namespace bench
