// LMDB: the records under their key, and a sorted-duplicates table from the secondary key to
// the key, kept in the same transaction; MDB_NOSYNC (no fsync), a transaction per operation or
// one per phase. "lmdb-op-wm" adds MDB_WRITEMAP, which its users pick for many small write
// transactions (pages are written in the map, not copied out with a write call per commit).

#include "bench/StorageWorkload.h"

#include <cstring>
#include <lmdb.h>

namespace bench {

namespace {

// Runs the workload against two LMDB tables that are changed together, so every record has one
// matching entry in the secondary table. Each operation gets its transaction from begin and hands
// it back to end. In bulk mode these pass along the one opened by beginPhase, otherwise each
// operation opens and commits its own. create must come first, and a bulk run needs beginPhase and
// endPhase around its operations. Any unexpected LMDB result code goes through check to Fail.
class LmdbPeer : public StoragePeer {
public:
    LmdbPeer(bool bulk, bool writeMap) : bulk_(bulk), writeMap_(writeMap) {}
    ~LmdbPeer() override { close(); }
    std::string name() const override { return bulk_ ? "lmdb-bulk" : writeMap_ ? "lmdb-op-wm" : "lmdb-op"; }

    void create(const std::string& folder) override
    {
        folder_ = folder;
        check(mdb_env_create(&env_), "env");
        // The map size is the upper limit of the database, here 2^32 bytes (4 GiB); a put that
        // needs more fails with MDB_MAP_FULL.
        check(mdb_env_set_mapsize(env_, size_t(1) << 32), "map size");
        check(mdb_env_set_maxdbs(env_, 2), "max dbs");
        check(mdb_env_open(env_, folder.c_str(), MDB_NOSYNC | MDB_NOMETASYNC | (writeMap_ ? MDB_WRITEMAP : 0u), 0644), "open");
        MDB_txn* txn = nullptr;
        check(mdb_txn_begin(env_, nullptr, 0, &txn), "begin");
        check(mdb_dbi_open(txn, "records", MDB_CREATE, &records_), "records");
        // MDB_DUPFIXED requires all values under one key to have the same size, which holds
        // because each is a 4-byte key.
        check(mdb_dbi_open(txn, "secondary", MDB_CREATE | MDB_DUPSORT | MDB_DUPFIXED, &secondary_), "secondary");
        check(mdb_txn_commit(txn), "commit");
    }

    void close() override
    {
        // The destructor calls close again, so a closed environment must be skipped.
        if (env_)
            mdb_env_close(env_);
        env_ = nullptr;
    }

    void beginPhase(Phase p) override
    {
        // Bulk read and scan phases are read-only, so a write within them would fail.
        if (bulk_)
            check(mdb_txn_begin(env_, nullptr, p == phReadRandom || p == phScan ? MDB_RDONLY : 0, &phase_), "begin");
    }
    void endPhase(Phase) override
    {
        if (bulk_)
            check(mdb_txn_commit(phase_), "commit");
        // begin and end compare against this pointer, so it must not outlive the commit, which
        // frees the transaction.
        phase_ = nullptr;
    }

    void insert(const Record& r) override
    {
        MDB_txn* txn = begin(false);
        uint8_t key[4];
        StoreKey(key, r.key());
        MDB_val k{4, key}, v{kRecordLength, const_cast<uint8_t*>(r.bytes)};
        // A key already present gives MDB_KEYEXIST and fails the run instead of replacing the
        // record.
        check(mdb_put(txn, records_, &k, &v, MDB_NOOVERWRITE), "put");
        MDB_val sk{8, const_cast<uint8_t*>(r.bytes + 8)}, sv{4, key};
        check(mdb_put(txn, secondary_, &sk, &sv, 0), "put secondary");
        end(txn);
    }

    bool read(uint32_t key, uint8_t* out) override
    {
        MDB_txn* txn = begin(true);
        uint8_t kb[4];
        StoreKey(kb, key);
        MDB_val k{4, kb}, v;
        int rc = mdb_get(txn, records_, &k, &v);
        // The value points into LMDB's own pages and is valid only until the transaction ends, so
        // it is copied before end.
        if (rc == 0)
            std::memcpy(out, v.mv_data, kRecordLength);
        else if (rc != MDB_NOTFOUND)
            check(rc, "get");
        end(txn);
        return rc == 0;
    }

    uint64_t scan(void (*each)(const uint8_t*, void*), void* context) override
    {
        MDB_txn* txn = begin(true);
        MDB_cursor* c = nullptr;
        check(mdb_cursor_open(txn, records_, &c), "cursor");
        MDB_val k, v;
        uint64_t n = 0;
        for (int rc = mdb_cursor_get(c, &k, &v, MDB_FIRST); rc == 0; rc = mdb_cursor_get(c, &k, &v, MDB_NEXT)) {
            each(static_cast<const uint8_t*>(v.mv_data), context);
            ++n;
        }
        // Ending a read-only transaction does not free its cursors.
        mdb_cursor_close(c);
        end(txn);
        return n;
    }

    void rewrite(const Record& r) override
    {
        MDB_txn* txn = begin(false);
        uint8_t key[4];
        StoreKey(key, r.key());
        MDB_val k{4, key}, old;
        check(mdb_get(txn, records_, &k, &old), "get");
        // The secondary entry moves only if bytes 8 to 15 changed; otherwise just the record is
        // written.
        if (std::memcmp(static_cast<uint8_t*>(old.mv_data) + 8, r.bytes + 8, 8) != 0) {
            uint8_t oldSecondary[8];
            std::memcpy(oldSecondary, static_cast<uint8_t*>(old.mv_data) + 8, 8);
            // Passing the value too removes this one pair; without it, all duplicates under the
            // secondary key would go.
            MDB_val ok{8, oldSecondary}, ov{4, key};
            check(mdb_del(txn, secondary_, &ok, &ov), "del secondary");
            MDB_val sk{8, const_cast<uint8_t*>(r.bytes + 8)}, sv{4, key};
            check(mdb_put(txn, secondary_, &sk, &sv, 0), "put secondary");
        }
        MDB_val v{kRecordLength, const_cast<uint8_t*>(r.bytes)};
        check(mdb_put(txn, records_, &k, &v, 0), "put");
        end(txn);
    }

    void remove(uint32_t key) override
    {
        MDB_txn* txn = begin(false);
        uint8_t kb[4];
        StoreKey(kb, key);
        MDB_val k{4, kb}, old;
        // A missing key is a failure here, unlike in read.
        check(mdb_get(txn, records_, &k, &old), "get");
        uint8_t oldSecondary[8];
        // Copied first, because the delete below may invalidate the memory that old points to.
        std::memcpy(oldSecondary, static_cast<uint8_t*>(old.mv_data) + 8, 8);
        check(mdb_del(txn, records_, &k, nullptr), "del");
        MDB_val ok{8, oldSecondary}, ov{4, kb};
        check(mdb_del(txn, secondary_, &ok, &ov), "del secondary");
        end(txn);
    }

    // The pages in use: with MDB_WRITEMAP the file is made as large as the whole map at once.
    uint64_t diskBytes() const override
    {
        MDB_envinfo info;
        MDB_stat stat;
        mdb_env_info(env_, &info);
        mdb_env_stat(env_, &stat);
        // Page numbers start at 0: a last page of 99 with 4096-byte pages gives 100 * 4096 =
        // 409600 bytes.
        return uint64_t(info.me_last_pgno + 1) * stat.ms_psize;
    }

private:
    // Within a bulk phase readOnly is ignored, since beginPhase has already chosen the mode.
    MDB_txn* begin(bool readOnly)
    {
        if (phase_)
            return phase_;
        MDB_txn* txn = nullptr;
        check(mdb_txn_begin(env_, nullptr, readOnly ? MDB_RDONLY : 0, &txn), "begin");
        return txn;
    }
    void end(MDB_txn* txn)
    {
        // The phase's transaction stays open for the next operation; endPhase commits it.
        if (txn != phase_)
            check(mdb_txn_commit(txn), "commit");
    }
    void check(int rc, const char* what)
    {
        if (rc != 0)
            Fail(name(), std::string(what) + ": " + mdb_strerror(rc));
    }

    bool bulk_, writeMap_;
    std::string folder_;
    MDB_env* env_ = nullptr;
    MDB_txn* phase_ = nullptr;
    MDB_dbi records_ = 0, secondary_ = 0;
};

}  // namespace

void AddLmdbPeers(PeerList& peers)
{
    peers.push_back(std::make_unique<LmdbPeer>(false, false));
    peers.push_back(std::make_unique<LmdbPeer>(false, true));
    peers.push_back(std::make_unique<LmdbPeer>(true, false));
}

}  // namespace bench
