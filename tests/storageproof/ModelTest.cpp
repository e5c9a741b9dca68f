// Random operations on a table, each compared with an in-memory model: the call's result,
// iserror, isrecord and the record read. Changes come from the handle, from a second handle and
// from other processes; the handle's refused calls of every kind fall between them. Every few
// hundred operations the independent checker reads the files, the table is closed, reopened and
// scanned in every order, and a second process scans it too.
//
// A fixed seed in the normal run; another by hand:
//   KESH_MODEL_SEED=1234 KESH_MODEL_OPS=20000 test_storageproof --gtest_filter='Model*'
// A failure prints the seed and the operations that led to it.

#include <cstdlib>
#include <optional>
#include <random>
#include <sstream>

#include "tests/storageproof/ProofFixture.h"
#include "tests/storageproof/TableModel.h"

using namespace proof;
using namespace st;

namespace {

// One table layout to test. The test gets it by pointer and ModelRun keeps a reference to it, so a
// Variant must outlive its run; both of them are namespace constants.
struct Variant {
    const char* name;
    int recordLength;
    // The order matters: element 0 is the primary key built with the table, element 1 must be an
    // 8-byte text key because the secondaries table is written into it, and an optional element 2
    // takes one of the texts.
    std::vector<IndexSpec> indexes;
    // How many distinct primary keys are drawn. It is kept small against the number of operations
    // so that writes hit existing keys and deletes find their records often.
    int pkRange;
};

// Unique integer key, secondary with duplicates and null keys, compressed text with duplicates.
const Variant records{"records", 64, {{0, 4, 0, true}, {4, 8, 1 | 32}, {12, 24, 1 | 2 | 4 | 8}}, 400};
// A 256-byte primary key: three entries a node, so trees grow deep.
const Variant wide{"wide", 300, {{0, 256, 0}, {256, 8, 1 | 32}}, 300};

// Each value is exactly 8 bytes, the length of the secondary key. Three of them share the prefix
// "ban", so a start on 3 bytes can match entries with different whole keys.
const char* const secondaries[] = {"apple   ", "apricot ", "banana  ", "band    ", "bandit  ", "cherry  "};
// Shorter than the key and padded with blanks by randomRecord. Common beginnings and leading
// blanks give the compressed index something to share between neighbouring entries.
const char* const texts[] = {"lorem", "lorem ipsum", "  lorem", "dolor sit", "dolor", "amet consectetur"};

// Thrown at the first disagreement. After it the model and the table no longer match, so going on
// would only report errors that follow from the first.
struct ModelFailure {
    std::string what;
};

class ModelRun {
public:
    ModelRun(const Variant& v, uint32_t seed) : v_(v), model_(v.recordLength, v.indexes), rng_(seed) {}

    // The last audit runs whatever the count is, so a run whose length is not a multiple of 250
    // still has its final operations checked. With 3000 operations there are twelve audits in the
    // loop and one after it.
    void run(int operations) {
        build();
        for (int op = 1; op <= operations; ++op) {
            step();
            if (op % 250 == 0) audit();
        }
        audit();
    }
    // Shows at most the last 80 notes. With 200 notes, from is 120 and the first one printed
    // carries the number 121, because note() numbers entries as they are added.
    std::string history() const {
        std::ostringstream out;
        size_t from = log_.size() > 80 ? log_.size() - 80 : 0;
        if (from) out << "  ... " << from << " earlier operations\n";
        for (size_t i = from; i < log_.size(); ++i) out << "  " << log_[i] << "\n";
        return out.str();
    }

private:
    // Gives 0 to n - 1, so n must be at least 1. The standard leaves the distribution's algorithm
    // to the library, so a seed repeats a run with the same library, not necessarily with another.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    // Called before the engine call it describes, so that the operation that fails is the last one
    // in the history. The numbers count notes, not steps: one walk adds several.
    void note(std::string s) { log_.push_back(std::to_string(log_.size() + 1) + ": " + std::move(s)); }
    void fail(const std::string& what) { throw ModelFailure{what}; }
    void expect(bool ok, const std::string& what) {
        if (!ok) fail(what);
    }
    // On success the error argument is ignored and iserror must be 0, so a successful call that
    // leaves an old error number standing is a failure too.
    void expectCall(int result, int want, int error, const std::string& what) {
        if (result != want || (want == 0 ? iserror != 0 : iserror != error))
            fail(what + ": result " + std::to_string(result) + " iserror " + std::to_string(iserror) + ", wanted " +
                 std::to_string(want) + "/" + std::to_string(error));
    }

    std::string primaryBytes(int pk) const {
        std::string b(size_t(v_.indexes[0].length), 'x');
        if (v_.indexes[0].signedInt) {
            uint32_t u = uint32_t(pk);
            b = {char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
        } else {
            char digits[16];
            snprintf(digits, sizeof digits, "%08d", pk);
            b.replace(0, 8, digits);
        }
        return b;
    }
    int randomPk() {
        int pk = pick(v_.pkRange);
        return v_.indexes[0].signedInt ? pk - v_.pkRange / 2 : pk;
    }
    int pkOf(const std::string& record) const {
        const IndexSpec& pk = v_.indexes[0];
        if (pk.signedInt) return ldint4(record.data() + pk.start);
        return std::atoi(record.substr(size_t(pk.start), 8).c_str());
    }
    std::string randomRecord(int pk) {
        std::string r(size_t(v_.recordLength), '\0');
        for (char& c : r) c = char('a' + pick(26));
        std::string key = primaryBytes(pk);
        r.replace(size_t(v_.indexes[0].start), key.size(), key);
        const IndexSpec& sec = v_.indexes[1];
        if (pick(5) == 0) {
            r.replace(size_t(sec.start), size_t(sec.length), size_t(sec.length), '\0');
        } else {
            r.replace(size_t(sec.start), size_t(sec.length), secondaries[pick(6)]);
        }
        if (v_.indexes.size() > 2) {
            const IndexSpec& text = v_.indexes[2];
            std::string t = texts[pick(6)];
            t.resize(size_t(text.length), ' ');
            r.replace(size_t(text.start), t.size(), t);
        }
        return r;
    }
    static std::string show(const std::string& record) {
        std::string s;
        for (char c : record.substr(0, 40)) s += (c >= 32 && c < 127) ? c : '.';
        return s;
    }

    // The primary index comes with the table and the others are added while it is empty. Both
    // handles are opened without exclusive mode, as they must share the table.
    void build() {
        KeyDesc k0 = v_.indexes[0].key();
        h_ = isbuild("M", v_.recordLength, &k0, iomInOut);
        expect(h_ >= 0, "build: " + std::to_string(iserror));
        for (size_t k = 1; k < v_.indexes.size(); ++k) {
            KeyDesc key = v_.indexes[k].key();
            expectCall(isaddindex(h_, &key), 0, 0, "add index");
        }
        other_ = isopen("M", iomInOut);
        expect(other_ >= 0, "second handle: " + std::to_string(iserror));
    }

    void step() {
        int r = pick(100);
        if (r < 25) opWrite(h_);
        else if (r < 39) opRewrite(h_);
        else if (r < 49) opDelete(h_);
        else if (r < 57) opWalk();
        else if (r < 65) opReadEqual();
        else if (r < 69) opReadGreater();
        else if (r < 75) opPartialStart();
        else if (r < 80) opSelectKeep();
        else if (r < 84) opScan(size_t(pick(int(v_.indexes.size()))), pick(2) == 0);
        else if (r < 87) opPhysical();
        else if (r < 89) opDeleteByNumber();
        else if (r < 90) opNoReuse();
        else if (r < 93) opElsewhere(0);
        else opRefused();
    }

    // Refused calls must leave the files as they were.
    template <class Fn> void refused(const std::string& what, int error, Fn&& call) {
        // The bytes are taken right before the call and compared right after it, so even a change
        // that leaves the table valid counts as a failure.
        TableBytes before = ReadTable("M");
        expectCall(call(), -1, error, what);
        expect(ReadTable("M") == before, what + ": a refused call changed the files");
    }

    void opWrite(int h) {
        int pk = randomPk();
        std::string rec = randomRecord(pk);
        if (!model_.collides(rec) && mistaken(rec, model_.nextNumber())) return;
        note("write " + show(rec));
        if (model_.collides(rec)) {
            refused("write of an existing key", iseDuplicate, [&] { return iswrite(h, rec.data()); });
            return;
        }
        uint32_t n = model_.nextNumber();
        expectCall(iswrite(h, rec.data()), 0, 0, "write");
        expect(uint32_t(isrecord) == n, "write got record " + std::to_string(isrecord) + ", wanted " + std::to_string(n));
        model_.write(rec);
    }
    void opRewrite(int h, uint32_t spare = 0) {
        int pk = randomPk();
        std::string rec = randomRecord(pk);
        uint32_t n = model_.findPrimary(rec);
        if (n && n == spare) return;
        note("rewrite " + show(rec) + (n ? "" : " (no such key)"));
        if (!n) {
            refused("rewrite of a missing key", iseNotFound, [&] { return isrewrite(h, rec.data()); });
            return;
        }
        expectCall(isrewrite(h, rec.data()), 0, 0, "rewrite");
        expect(uint32_t(isrecord) == n, "rewrite: isrecord " + std::to_string(isrecord));
        model_.rewrite(n, rec);
    }
    void opDelete(int h) {
        std::string rec = randomRecord(randomPk());
        uint32_t n = model_.findPrimary(rec);
        note("delete " + show(rec) + (n ? "" : " (no such key)"));
        if (!n) {
            refused("delete of a missing key", iseNotFound, [&] { return isdelete(h, rec.data()); });
            return;
        }
        expectCall(isdelete(h, rec.data()), 0, 0, "delete");
        model_.erase(n);
    }
    void opDeleteByNumber() {
        uint32_t n = uint32_t(pick(int(model_.lastRecord()) + 2));
        note("delete record " + std::to_string(n));
        if (!model_.live().count(n)) {
            // Out of range or not live.
            refused("delete of record " + std::to_string(n), iseNoCurrent, [&] { return isdelrec(h_, int32_t(n)); });
            return;
        }
        expectCall(isdelrec(h_, int32_t(n)), 0, 0, "delete by number");
        model_.erase(n);
    }
    // A change by the second handle or by another process; spare is a record it leaves alone.
    void opElsewhere(uint32_t spare) {
        if (pick(3) != 0) {
            int r = pick(3);
            if (r == 0) opWrite(other_);
            else if (r == 1) opRewrite(other_, spare);
            else opDelete(other_);
            return;
        }
        const int what = pick(3);
        std::string rec = randomRecord(randomPk());
        uint32_t n = what == 0 ? model_.nextNumber() : model_.findPrimary(rec);
        if (what == 0 ? model_.collides(rec) || mistaken(rec, n)
                      : !n || n == spare || (what == 1 && model_.collides(rec, n)))
            return;
        note(std::string("another process ") + (what == 0 ? "writes " : what == 1 ? "rewrites " : "deletes ") +
             show(rec));
        Child child([&] {
            int h = isopen("M", iomInOut);
            if (h < 0) return 2;
            int rc = what == 0 ? iswrite(h, rec.data()) : what == 1 ? isrewrite(h, rec.data()) : isdelete(h, rec.data());
            if (rc != 0) return 3;
            if (what != 2 && uint32_t(isrecord) != n) return 4;
            return isclose(h) == 0 ? 0 : 5;
        });
        int code = child.wait(std::chrono::seconds(30));
        expect(code == 0, "change in another process: exit " + std::to_string(code));
        if (what == 0) model_.write(rec);
        else if (what == 1) model_.rewrite(n, rec);
        else model_.erase(n);
    }
    // A call of the handle refused before it changes anything, of each kind: the files stay as
    // they were, and whatever another handle or process changed before it is seen afterwards.
    void opRefused(uint32_t current = 0) {
        const int kind = pick(6);
        if (kind == 0) {
            note("write without a record");
            refused("write without a record", iseBadArgument, [&] { return iswrite(h_, nullptr); });
        } else if (kind == 1) {
            KeyDesc key = v_.indexes[size_t(pick(int(v_.indexes.size())))].key();
            note("add of an index that exists");
            refused("add of an index that exists", iseIndexExists, [&] { return isaddindex(h_, &key); });
        } else if (kind == 2) {
            KeyDesc key = makeKey(1, {{v_.recordLength - 4, 4, 0}});
            note("add of an index while another handle has the table");
            refused("add of an index while another handle has the table", iseFileLocked,
                    [&] { return isaddindex(h_, &key); });
        } else if (kind == 3) {
            note("read in an unknown mode");
            std::string buffer(size_t(v_.recordLength), '\0');
            refused("read in an unknown mode", iseBadArgument, [&] { return isread(h_, buffer.data(), 9); });
        } else if (kind == 4 && !model_.live().empty()) {
            auto it = model_.live().begin();
            std::advance(it, pick(int(model_.live().size())));
            std::string held = it->second, buffer = it->second;
            note("rewrite and delete of record " + std::to_string(it->first) + " held by another handle");
            int holder = isopen("M", iomInOut);
            expect(holder >= 0, "open of a holder: " + std::to_string(iserror));
            expectCall(isread(holder, buffer.data(), irmEqual | ilfLock), 0, 0, "lock by the holder");
            refused("rewrite of a held record", iseRecordLocked, [&] { return isrewrite(h_, held.data()); });
            refused("delete of a held record", iseRecordLocked, [&] { return isdelete(h_, held.data()); });
            expect(isclose(holder) == 0, "close of the holder: " + std::to_string(iserror));
        } else {
            refusedChange(current);
        }
    }
    void expectRecord(const char* buffer, uint32_t n, const std::string& what) {
        expect(uint32_t(isrecord) == n, what + ": isrecord " + std::to_string(isrecord) + ", wanted " + std::to_string(n));
        auto it = model_.live().find(n);
        expect(it != model_.live().end(), what + ": record " + std::to_string(n) + " is not live");
        expect(std::string(buffer, size_t(v_.recordLength)) == it->second,
               what + ": read " + show(std::string(buffer, size_t(v_.recordLength))) + ", wanted " + show(it->second));
    }
    void opReadEqual() {
        std::string rec = randomRecord(randomPk());
        uint32_t n = model_.findPrimary(rec);
        note("read equal " + show(rec));
        expectCall(isselect(h_, 1, 0), 0, 0, "select index 0");
        std::string buffer = rec;
        if (!n) {
            expectCall(isread(h_, buffer.data(), irmEqual), -1, iseNotFound, "read equal of a missing key");
            return;
        }
        expectCall(isread(h_, buffer.data(), irmEqual), 0, 0, "read equal");
        expectRecord(buffer.data(), n, "read equal");
    }
    void opReadGreater() {
        std::string rec = randomRecord(randomPk());
        std::string order;
        model_.keyOf(0, rec, &order);
        const auto& index = model_.index(0);
        auto it = index.upper_bound({order, UINT64_MAX, 0});
        note("read greater " + show(rec));
        expectCall(isselect(h_, 1, 0), 0, 0, "select index 0");
        std::string buffer = rec;
        if (it == index.end()) {
            expectCall(isread(h_, buffer.data(), irmGreater), -1, iseNotFound, "read greater past the end");
            return;
        }
        expectCall(isread(h_, buffer.data(), irmGreater), 0, 0, "read greater");
        expectRecord(buffer.data(), it->record, "read greater");
        ++it;
        int rc = isread(h_, buffer.data(), irmNext);
        if (it == index.end()) {
            expectCall(rc, -1, iseEndOfFile, "next after greater at the end");
        } else {
            expectCall(rc, 0, 0, "next after greater");
            expectRecord(buffer.data(), it->record, "next after greater");
        }
    }
    // isstart on the first 3 bytes of the secondary key: equal and greater-or-equal compare 3
    // bytes, the following next compares whole keys again.
    void opPartialStart() {
        const IndexSpec& sec = v_.indexes[1];
        std::string rec = randomRecord(randomPk());
        std::string prefix = std::string(secondaries[pick(6)]).substr(0, 3);
        if (pick(4) == 0) prefix = pick(2) ? "bz " : "aa ";
        rec.replace(size_t(sec.start), 3, prefix);
        int mode = pick(2) ? irmEqual : irmGreaterEqual;
        note(std::string("start ") + (mode == irmEqual ? "equal" : "greater-or-equal") + " on '" + prefix + "'");
        const auto& index = model_.index(1);
        auto it = index.begin();
        while (it != index.end() && it->order.compare(0, 3, prefix) < 0) ++it;
        bool found = it != index.end() && (mode != irmEqual || it->order.compare(0, 3, prefix) == 0);
        KeyDesc key = sec.key();
        if (!found) {
            expectCall(isstart(h_, &key, 3, rec.data(), mode), -1, iseNotFound, "partial start finding nothing");
            return;
        }
        expectCall(isstart(h_, &key, 3, rec.data(), mode), 0, 0, "partial start");
        std::string buffer = rec;
        expectCall(isread(h_, buffer.data(), mode), 0, 0, "read after partial start");
        expectRecord(buffer.data(), it->record, "read after partial start");
        for (int i = 0; i < 2; ++i) {
            ++it;
            int rc = isread(h_, buffer.data(), irmNext);
            if (it == index.end()) {
                expectCall(rc, -1, iseEndOfFile, "next after partial start at the end");
                return;
            }
            expectCall(rc, 0, 0, "next after partial start");
            expectRecord(buffer.data(), it->record, "next after partial start");
        }
    }
    // Reading a record by its primary key, then choosing another index that keeps it current.
    void opSelectKeep() {
        if (model_.live().empty()) return;
        auto it = model_.live().begin();
        std::advance(it, pick(int(model_.live().size())));
        uint32_t n = it->first;
        size_t k = size_t(pick(int(v_.indexes.size())));
        note("select index " + std::to_string(k) + " keeping record " + std::to_string(n));
        std::string buffer = it->second;
        expectCall(isselect(h_, 1, 0), 0, 0, "select index 0");
        expectCall(isread(h_, buffer.data(), irmEqual), 0, 0, "read equal before select");
        std::string order;
        if (!model_.keyOf(k, it->second, &order)) {
            expectCall(isselect(h_, int(k) + 1, 1), -1, iseNotFound, "select keeping a record not in the index");
            return;
        }
        expectCall(isselect(h_, int(k) + 1, 1), 0, 0, "select keeping the record");
        expectCall(isread(h_, buffer.data(), irmCurrent), 0, 0, "read current after select");
        expectRecord(buffer.data(), n, "read current after select");
    }
    // Where a walk stands: its place in the index, the current record (its number and when it
    // was written) and that record's own entry, which a rewrite of the record by this handle
    // moves while the place stays; none while the record is out of the index.
    struct Walk {
        size_t k;
        ModelEntry at;
        std::optional<ModelEntry> own;
        uint64_t born;
        bool moved = false;  // the own entry moved by this handle's rewrite, away from the place
    };
    void standOn(Walk& w, const ModelEntry& e) {
        w.at = e;
        w.own = e;
        w.born = model_.born(e.record);
        w.moved = false;
    }
    bool isOwn(const Walk& w, std::set<ModelEntry>::const_iterator it) const {
        return w.own && it->seq == w.own->seq;
    }
    // A record given the current record's number once that is gone, with its old key in the
    // walk's index: the engine takes it for the current record itself, as it cannot tell them
    // apart. The walks make no such change.
    bool mistaken(const std::string& rec, uint32_t n) const {
        if (!walk_ || n != walk_->at.record || model_.born(n) == walk_->born || !walk_->own) return false;
        std::string order;
        return model_.keyOf(walk_->k, rec, &order) && order == walk_->own->order;
    }
    // Steps from a position while records around it are written, rewritten and deleted by the
    // other handle and other processes, the current one deleted or rewritten by this handle, and
    // this handle's calls refused: each index keeps its place by key, so next and previous go on
    // from where the current entry stood, past the current record's own entry when they meet it
    // right there.
    void opWalk() {
        size_t k = size_t(pick(int(v_.indexes.size())));
        const auto& index = model_.index(k);
        if (index.empty()) return;
        KeyDesc key = v_.indexes[k].key();
        std::string buffer(size_t(v_.recordLength), '\0');
        note("walk on index " + std::to_string(k));
        expectCall(isstart(h_, &key, 0, buffer.data(), irmFirst), 0, 0, "walk: start");
        expectCall(isread(h_, buffer.data(), irmNext), 0, 0, "walk: first read");
        Walk w{k, *index.begin(), {}, 0};
        standOn(w, *index.begin());
        expectRecord(buffer.data(), w.at.record, "walk: first read");
        walk_ = &w;
        struct Leave {
            const Walk*& walk;
            ~Leave() { walk = nullptr; }
        } leave{walk_};
        for (int step = 0; step < 10; ++step) {
            int r = pick(16);
            if (r < 2) {
                opWrite(other_);
                continue;
            }
            if (r < 3) {
                opRewrite(other_, w.at.record);
                continue;
            }
            if (r < 4) {
                opDelete(other_);
                continue;
            }
            if (r < 5) {
                note("delete current");
                if (model_.live().count(w.at.record)) {
                    expectCall(isdelcurr(h_), 0, 0, "delete current");
                    model_.erase(w.at.record);
                } else {
                    refused("delete of a current record deleted by another handle", iseNoCurrent,
                            [&] { return isdelcurr(h_); });
                }
                continue;
            }
            if (r == 10 || r == 12) {
                rewriteCurrent(w);
                continue;
            }
            if (r == 11) {
                if (!searchRefuseAndStep(w)) return;
                continue;
            }
            if (r == 13) {
                opElsewhere(w.at.record);
                continue;
            }
            if (r == 14) {
                opRefused(w.at.record);
                continue;
            }
            int mode = r < 8 || r == 15 ? irmNext : r < 9 ? irmPrevious : irmCurrent;
            note(std::string("walk ") + (mode == irmNext ? "next" : mode == irmPrevious ? "previous" : "current"));
            auto it = model_.at(w.k, w.at);
            if (mode == irmNext) {
                if (it != index.end() && isOwn(w, it)) ++it;
            } else if (mode == irmPrevious) {
                it = it == index.begin() ? index.end() : std::prev(it);
                if (it != index.end() && w.moved && isOwn(w, it))
                    it = it == index.begin() ? index.end() : std::prev(it);
            }
            int rc = isread(h_, buffer.data(), mode);
            if (it == index.end()) {
                expectCall(rc, -1, mode == irmCurrent ? iseNoCurrent : iseEndOfFile, "walk off the end");
                return;
            }
            expectCall(rc, 0, 0, "walk");
            expectRecord(buffer.data(), it->record,
                         "walk from record " + std::to_string(w.at.record) +
                             (model_.live().count(w.at.record) ? " (live" : " (deleted") +
                             (it->record == w.at.record ? ", the same number)" : ")"));
            standOn(w, *it);
        }
    }
    // This handle rewrites its current record, often to a key a few records away: the place
    // stays, the record's own entry moves with it (or leaves the index).
    void rewriteCurrent(Walk& w) {
        auto live = model_.live().find(w.at.record);
        const bool byPrimary = live != model_.live().end() && pick(2) == 0;
        int pk = randomPk();
        if (live != model_.live().end() && pick(2) == 0) pk = pkOf(live->second) + pick(7) - 3;
        std::string rec = randomRecord(pk);
        if (byPrimary) {
            const IndexSpec& primary = v_.indexes[0];
            rec.replace(size_t(primary.start), size_t(primary.length), live->second, size_t(primary.start),
                        size_t(primary.length));
        }
        if (mistaken(rec, w.at.record)) return;
        note(std::string(byPrimary ? "rewrite by primary key" : "rewrite current") + " of record " +
             std::to_string(w.at.record) + ": " + show(rec));
        auto call = [&] { return byPrimary ? isrewrite(h_, rec.data()) : isrewcurr(h_, rec.data()); };
        if (live == model_.live().end()) {
            refused("rewrite of a current record deleted by another handle", iseNoCurrent, call);
            return;
        }
        if (model_.collides(rec, w.at.record)) {
            refused("rewrite of the current record onto another's key", iseDuplicate, call);
            return;
        }
        expectCall(call(), 0, 0, "rewrite of the current record");
        model_.rewrite(w.at.record, rec);
        // A record that took the number of the deleted current one is not the current record.
        if (model_.born(w.at.record) != w.born) return;
        w.own.reset();
        for (const ModelEntry& e : model_.index(w.k))
            if (e.record == w.at.record) w.own = e;
        w.moved = true;
    }
    // A change this handle tries and is refused, searching on its way.
    void refusedChange(uint32_t current) {
        int pk = randomPk();
        for (int tries = 0; tries < 20 && model_.findPrimary(randomRecord(pk)); ++tries) pk = randomPk();
        std::string rec = randomRecord(pk);
        auto live = model_.live().find(current);
        if (model_.live().empty()) return;
        if (model_.findPrimary(rec) || (live != model_.live().end() && pick(2) == 0)) {
            rec = live != model_.live().end() ? live->second : model_.live().begin()->second;
            note("write of an existing record " + show(rec));
            refused("write of an existing record", iseDuplicate, [&] { return iswrite(h_, rec.data()); });
        } else if (pick(2) == 0) {
            note("delete of a missing key " + show(rec));
            refused("delete of a missing key", iseNotFound, [&] { return isdelete(h_, rec.data()); });
        } else {
            note("rewrite of a missing key " + show(rec));
            refused("rewrite of a missing key", iseNotFound, [&] { return isrewrite(h_, rec.data()); });
        }
    }
    // A search that finds nothing, a refused call, perhaps a change elsewhere, then next or
    // previous: the read goes on from the searched key's place, next past the current record's
    // own entry when it stands there (told by its key and not by its numbers alone), previous
    // to the entry just before the place, whichever it is.
    bool searchRefuseAndStep(Walk& w) {
        std::string probe = randomRecord(randomPk());
        std::string order;
        const auto& index = model_.index(w.k);
        if (model_.live().empty() || !model_.keyOf(w.k, probe, &order)) return true;
        auto found = index.lower_bound({order, 0, 0});
        if (found != index.end() && found->order == order) return true;
        note("walk: read equal of a missing key " + show(probe));
        std::string buffer = probe;
        expectCall(isread(h_, buffer.data(), irmEqual), -1, iseNotFound, "walk: read equal of a missing key");
        opRefused(w.at.record);
        if (pick(2) == 0) opElsewhere(w.at.record);
        if (pick(3) == 0) opDelete(other_);
        if (pick(3) == 0) opWrite(other_);
        // The place is the searched key's, with the duplicate number of the place before.
        auto it = model_.at(w.k, {order, 0, 0, w.at.dup});
        const bool forward = pick(3) != 0;
        if (forward) {
            if (it != index.end() && isOwn(w, it)) ++it;
        } else {
            it = it == index.begin() ? index.end() : std::prev(it);
        }
        const std::string what = forward ? "next from the searched place" : "previous from the searched place";
        note("walk: " + what);
        int rc = isread(h_, buffer.data(), forward ? irmNext : irmPrevious);
        if (it == index.end()) {
            expectCall(rc, -1, iseEndOfFile, what + " at the end");
            return false;
        }
        expectCall(rc, 0, 0, what);
        expectRecord(buffer.data(), it->record, what);
        standOn(w, *it);
        return true;
    }
    void opScan(size_t k, bool forward) {
        note("scan index " + std::to_string(k) + (forward ? " forward" : " backward"));
        scanIndex(h_, k, forward);
    }
    void scanIndex(int h, size_t k, bool forward) {
        KeyDesc key = v_.indexes[k].key();
        std::string buffer(size_t(v_.recordLength), '\0');
        expectCall(isstart(h, &key, 0, buffer.data(), forward ? irmFirst : irmLast), 0, 0, "start at an end");
        std::vector<uint32_t> want;
        for (const ModelEntry& e : model_.index(k)) want.push_back(e.record);
        if (!forward) std::reverse(want.begin(), want.end());
        for (size_t i = 0; i <= want.size(); ++i) {
            int rc = isread(h, buffer.data(), forward ? irmNext : irmPrevious);
            std::string where = "scan of index " + std::to_string(k) + " at " + std::to_string(i);
            if (i == want.size()) {
                expectCall(rc, -1, iseEndOfFile, where + " (the end)");
                break;
            }
            expectCall(rc, 0, 0, where);
            expectRecord(buffer.data(), want[i], where);
        }
    }
    void opPhysical() {
        note("scan in physical order");
        scanPhysical(h_);
    }
    void scanPhysical(int h) {
        expectCall(isselect(h, 0, 0), 0, 0, "select physical order");
        std::string buffer(size_t(v_.recordLength), '\0');
        int mode = irmFirst;
        for (const auto& [n, rec] : model_.live()) {
            expectCall(isread(h, buffer.data(), mode), 0, 0, "physical read");
            expectRecord(buffer.data(), n, "physical read");
            mode = irmNext;
        }
        expectCall(isread(h, buffer.data(), mode), -1, iseEndOfFile, "physical read at the end");
    }
    void opNoReuse() {
        bool on = pick(2) == 0;
        note(std::string("no reuse ") + (on ? "on" : "off"));
        expectCall(isnoreuse(h_, on), 0, 0, "no reuse");
        model_.setNoReuse(on);
    }

    void scanAll(int h) {
        for (size_t k = 0; k < v_.indexes.size(); ++k) {
            scanIndex(h, k, true);
            scanIndex(h, k, false);
        }
        scanPhysical(h);
    }
    // Runs the checker while both handles are still open, so the files must already be complete at
    // that point. Then it closes and reopens both, which shows that the contents come from the
    // files and not from the state of a handle.
    void audit() {
        note("audit: checker, reopen, scans here and in another process");
        ischeck::CheckResult checked = ischeck::CheckTable("M");
        expect(checked.clean(), "checker:\n" + checked.report());
        expect(isclose(h_) == 0, "close: " + std::to_string(iserror));
        expect(isclose(other_) == 0, "close: " + std::to_string(iserror));
        h_ = isopen("M", iomInOut);
        other_ = isopen("M", iomInOut);
        expect(h_ >= 0 && other_ >= 0, "reopen: " + std::to_string(iserror));
        scanAll(h_);
        // An exception cannot pass from one process to another, so the outcome becomes an exit
        // code: 1 for a disagreement with the model, 2 if the open failed, 3 if the close failed.
        // The text of the disagreement stays in the child.
        Child other([&] {
            int h = isopen("M", iomInput);
            if (h < 0) return 2;
            try {
                scanIndex(h, 0, true);
                scanPhysical(h);
            } catch (const ModelFailure&) {
                return 1;
            }
            return isclose(h) == 0 ? 0 : 3;
        });
        int code = other.wait(std::chrono::seconds(30));
        expect(code == 0, "scan in another process: exit " + std::to_string(code));
    }

    const Variant& v_;
    TableModel model_;
    std::mt19937 rng_;
    std::vector<std::string> log_;
    int h_ = -1;
    int other_ = -1;  // a second handle of the table, whose changes the first one must see
    const Walk* walk_ = nullptr;  // the walk running, whose current record changes must not mimic
};

// An unset or empty variable gives the fixed seed. The text is read as a decimal number, and text
// that is not a number gives 0.
uint32_t SeedFromEnvironment() {
    const char* s = std::getenv("KESH_MODEL_SEED");
    return s && *s ? uint32_t(std::strtoul(s, nullptr, 10)) : 20261218u;
}
int OperationsFromEnvironment(int normal) {
    const char* s = std::getenv("KESH_MODEL_OPS");
    return s && *s ? std::atoi(s) : normal;
}

class ModelTest : public StorageTest, public ::testing::WithParamInterface<const Variant*> {};

TEST_P(ModelTest, RandomOperationsAgreeWithTheModel) {
    const Variant& v = *GetParam();
    uint32_t seed = SeedFromEnvironment();
    // Declared outside the try block so that its history can still be read in the handler.
    ModelRun run(v, seed);
    try {
        // The table with long records gets half the operations, 1500 against 3000, unless the
        // environment sets the number.
        run.run(OperationsFromEnvironment(v.recordLength > 100 ? 1500 : 3000));
    } catch (const ModelFailure& f) {
        ADD_FAILURE() << v.name << ", seed " << seed << ": " << f.what << "\nafter\n" << run.history()
                      << "again with KESH_MODEL_SEED=" << seed;
    }
}

// The variants are passed as pointers, so the name function is what puts a readable name in the
// test's title instead of an index.
INSTANTIATE_TEST_SUITE_P(Tables, ModelTest, ::testing::Values(&records, &wide),
                         [](const auto& info) { return std::string(info.param->name); });

}  // namespace
