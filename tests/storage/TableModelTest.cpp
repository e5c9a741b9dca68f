// Long random runs of writes, rewrites and deletes through the public functions, on tables with
// every kind of index, compared record by record with a model of what each index must hold, and
// checked by the independent table checker along the way.

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "tests/storage/StorageFixture.h"
#include "tools/ischeck/IsCheck.h"

using namespace st;

namespace {

// Drives the engine and an in-memory model through the same operations, so that the model can
// foretell the engine's answers. A list of Layout values, primary key first, gives both the
// engine's key descriptions and the model's sorted maps. Before a write or rewrite the model says
// whether it must be accepted; after success it takes the record number from isrecord and updates
// its maps. At intervals, and again after a reopen, the table is read through each index and in
// physical order and compared. The last two tests use no model and rely on the table checker and
// on counts.
constexpr int recordLength = 40;

// Record: 0-3 primary (4-byte big-endian integer, unique), 4-11 characters (duplicates,
// compressed), 12-15 characters (duplicates, plain), 16-23 characters (unique, a blank key is
// null and stays out), 24-39 payload.
struct Layout {
    // The model reads only value 1 (equal keys allowed) and value 32 (null keys stay out). The
    // values 2, 4, 8 and 16 concern the engine alone and must not change the order read back.
    int flags;
    int start, length, type;
};

// Keys compare as unsigned bytes in std::string. For the big-endian primary key this is also
// numeric order, because the tests use no negative values.
struct IndexModel {
    Layout layout;
    bool unique;
    bool nullOut;
    // key -> (sequence of entry, record number): equal keys in the order their entries came.
    std::multimap<std::string, std::pair<uint64_t, uint32_t>> entries;
};

// A layout has a single part, so the key is one slice of the record. Pass records at full length:
// substr throws when start lies beyond the end.
std::string keyOf(const std::string& record, const Layout& l) {
    return record.substr(static_cast<size_t>(l.start), static_cast<size_t>(l.length));
}

std::string printable(const std::string& s) {
    std::string out;
    for (unsigned char c : s) out += (c >= 32 && c < 127) ? std::string(1, char(c)) : "\\x" + std::to_string(c);
    return out;
}

// Compares only the length both lists share and returns an empty text if that agrees, so callers
// must compare the sizes first.
std::string firstDifference(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    for (size_t i = 0; i < got.size() && i < want.size(); ++i)
        if (got[i] != want[i])
            return "\nat " + std::to_string(i) + ":\n got  " + printable(got[i]) + "\n want " + printable(want[i]);
    return "";
}

bool isNull(const std::string& key) { return key.find_first_not_of(' ') == std::string::npos; }

// Keeps the live records by number and their keys by index. Changes go through add, remove and
// rewrite so that both stay in step; record numbers come from the caller.
class TableModel {
public:
    explicit TableModel(std::vector<Layout> layouts) {
        for (const Layout& l : layouts)
            indexes_.push_back({l, !(l.flags & 1), (l.flags & 32) != 0, {}});
    }

    // Only unique indexes can refuse a record. A rewrite passes its own number as skip, so that
    // its old entry does not count as a clash; a new record passes 0.
    bool fits(const std::string& record, uint32_t skip) const {
        for (const IndexModel& ix : indexes_) {
            if (!ix.unique) continue;
            std::string key = keyOf(record, ix.layout);
            // Null keys have no entry, so two records with a blank key do not clash here.
            if (ix.nullOut && isNull(key)) continue;
            auto range = ix.entries.equal_range(key);
            for (auto it = range.first; it != range.second; ++it)
                if (it->second.second != skip) return false;
        }
        return true;
    }

    void add(uint32_t n, const std::string& record) {
        records_[n] = record;
        for (IndexModel& ix : indexes_) enter(ix, n, record);
    }
    // The number must belong to a live record: its stored text supplies the keys to take out, so
    // the entries go before the record.
    void remove(uint32_t n) {
        for (IndexModel& ix : indexes_) leave(ix, n, records_[n]);
        records_.erase(n);
    }
    void rewrite(uint32_t n, const std::string& record) {
        const std::string old = records_[n];
        for (IndexModel& ix : indexes_) {
            // An unchanged key keeps its sequence and thus its place among equals. With "AB"
            // entered as 5, 7 and 9, a new payload leaves entry 5 first, while a change to "B" and
            // back to "AB" puts it last.
            if (keyOf(old, ix.layout) == keyOf(record, ix.layout)) continue;
            leave(ix, n, old);
            enter(ix, n, record);
        }
        records_[n] = record;
    }

    // Records in the order of index k.
    std::vector<std::string> order(size_t k) const {
        std::vector<std::string> out;
        std::vector<const std::pair<const std::string, std::pair<uint64_t, uint32_t>>*> all;
        for (const auto& e : indexes_[k].entries) all.push_back(&e);
        // Sorts by key, then by sequence of entry, so the expected order of equal keys is stated
        // here and does not rest on how the map stores them.
        std::stable_sort(all.begin(), all.end(), [](auto* a, auto* b) {
            return a->first != b->first ? a->first < b->first : a->second.first < b->second.first;
        });
        for (auto* e : all) out.push_back(records_.at(e->second.second));
        return out;
    }

    const std::map<uint32_t, std::string>& records() const { return records_; }
    const std::vector<IndexModel>& indexes() const { return indexes_; }

private:
    void enter(IndexModel& ix, uint32_t n, const std::string& record) {
        std::string key = keyOf(record, ix.layout);
        if (ix.nullOut && isNull(key)) return;
        // One counter serves all indexes; within an index only the rising order matters, not the
        // gaps.
        ix.entries.insert({key, {++sequence_, n}});
    }
    // Equal keys are told apart by record number. If the old key was null, no entry matches and
    // nothing changes.
    void leave(IndexModel& ix, uint32_t n, const std::string& record) {
        auto range = ix.entries.equal_range(keyOf(record, ix.layout));
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second.second == n) {
                ix.entries.erase(it);
                return;
            }
        }
    }

    std::vector<IndexModel> indexes_;
    std::map<uint32_t, std::string> records_;
    uint64_t sequence_ = 0;
};

KeyDesc descOf(const Layout& l) { return makeKey(l.flags, {{l.start, l.length, l.type}}); }

void expectClean(const std::string& base) {
    ischeck::CheckResult r = ischeck::CheckTable(base);
    EXPECT_TRUE(r.clean()) << r.report();
}

class TableModelTest : public StorageTest {
protected:
    // The fixed seed repeats the same random draws on each run, so a failure can be reproduced. An
    // added or removed draw shifts all later ones.
    std::mt19937 random_{12345};

    // Gives 0 to n - 1; n must be above zero.
    int pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

    std::string makeRecord(uint32_t primary) {
        std::string r(recordLength, ' ');
        put(r, 0, be32(primary));
        // Few distinct secondary keys, trailing blanks: long runs of equal keys and every kind
        // of compressed entry.
        static const char* words[] = {"A", "AB", "ABC", "ABD", "B", "BA", "ZZZZZZZZ", "AAAAAAAA"};
        std::string w = words[pick(8)];
        put(r, 4, w);
        // Three letters times two give six distinct plain keys; bytes 14 and 15 stay blank.
        r[12] = static_cast<char>('a' + pick(3));
        r[13] = static_cast<char>('a' + pick(2));
        // About one record in three keeps a blank, hence null, key. The longest other key,
        // "U1999", fits the eight bytes.
        if (pick(3) != 0) put(r, 16, "U" + std::to_string(pick(2000)));
        put(r, 24, ("p" + std::to_string(random_())).substr(0, 16));
        return r;
    }

    // Reads index k (0 = physical order, k = index k - 1) forwards and backwards.
    void expectOrder(int h, const TableModel& model, const std::vector<Layout>& layouts) {
        for (size_t k = 0; k < layouts.size(); ++k) {
            KeyDesc key = descOf(layouts[k]);
            char record[recordLength];
            ASSERT_EQ(isstart(h, &key, 0, record, irmFirst), 0) << iserror;
            std::vector<std::string> got;
            while (isread(h, record, irmNext) == 0) got.emplace_back(record, recordLength);
            // The loop stops on any error, so this tells a true end from a failed read.
            EXPECT_EQ(iserror, iseEndOfFile);
            std::vector<std::string> want = model.order(k);
            ASSERT_EQ(got.size(), want.size()) << "index " << k;
            EXPECT_TRUE(got == want) << "index " << k << " forwards" << firstDifference(got, want);
            ASSERT_EQ(isstart(h, &key, 0, record, irmLast), 0);
            std::vector<std::string> back;
            while (isread(h, record, irmPrevious) == 0) back.emplace_back(record, recordLength);
            // Reversed, the backward read must match exactly, so equal keys too have to come in
            // opposite order.
            std::reverse(back.begin(), back.end());
            EXPECT_TRUE(back == want) << "index " << k << " backwards";
        }
        // Physical order: every live record by number.
        ASSERT_EQ(isselect(h, 0, 0), 0);
        char record[recordLength];
        std::vector<std::string> got;
        for (int mode = irmFirst; isread(h, record, mode) == 0; mode = irmNext)
            got.emplace_back(record, recordLength);
        std::vector<std::string> want;
        // The map iterates by ascending record number, which is the physical order expected.
        for (const auto& [n, r] : model.records()) want.push_back(r);
        EXPECT_TRUE(got == want) << "physical order";
    }

    void run(const std::vector<Layout>& layouts, int operations, int checkEvery,
             int mode = iomInOut | iomManualLock) {
        KeyDesc primary = descOf(layouts[0]);
        int h = isbuild("T", recordLength, &primary, mode);
        ASSERT_GE(h, 0) << iserror;
        for (size_t k = 1; k < layouts.size(); ++k) {
            KeyDesc key = descOf(layouts[k]);
            ASSERT_EQ(isaddindex(h, &key), 0) << iserror;
        }
        TableModel model(layouts);
        std::vector<uint32_t> primaries;  // primary key of each live record, by position
        std::map<uint32_t, uint32_t> numberOf;
        for (int op = 0; op < operations; ++op) {
            int what = pick(10);
            // Half the draws write, three in ten rewrite and two in ten delete. An empty table
            // forces a write, which also keeps pick from being called with 0 below.
            if (what < 5 || model.records().empty()) {
                uint32_t p = static_cast<uint32_t>(pick(3000));
                std::string r = makeRecord(p);
                bool fits = model.fits(r, 0);
                int rc = iswrite(h, r.data());
                // Checks both directions: a clash that gets accepted fails just as a valid record
                // that gets refused.
                ASSERT_EQ(rc == 0, fits) << "write " << op << " error " << iserror;
                if (rc == 0) {
                    // A number may be used again after a delete, but not while its record is live.
                    ASSERT_EQ(model.records().count(static_cast<uint32_t>(isrecord)), 0u);
                    model.add(static_cast<uint32_t>(isrecord), r);
                    numberOf[p] = static_cast<uint32_t>(isrecord);
                    primaries.push_back(p);
                } else {
                    ASSERT_EQ(iserror, iseDuplicate);
                }
            } else if (what < 8) {
                size_t i = static_cast<size_t>(pick(static_cast<int>(primaries.size())));
                uint32_t p = primaries[i];
                uint32_t n = numberOf[p];
                // The primary key stays the same, as it is what finds the record; the other fields
                // are drawn afresh. After a refusal the model is left alone, so later comparisons
                // demand an unchanged table.
                std::string r = makeRecord(p);
                bool fits = model.fits(r, n);
                int rc = isrewrite(h, r.data());
                ASSERT_EQ(rc == 0, fits) << "rewrite " << op << " error " << iserror;
                if (rc == 0) {
                    EXPECT_EQ(isrecord, static_cast<int32_t>(n));
                    model.rewrite(n, r);
                } else {
                    ASSERT_EQ(iserror, iseDuplicate);
                }
            } else {
                size_t i = static_cast<size_t>(pick(static_cast<int>(primaries.size())));
                uint32_t p = primaries[i];
                // Only the primary key is filled in, so the delete has to take the other keys from
                // the stored record.
                std::string r(recordLength, '\0');
                put(r, 0, be32(p));
                ASSERT_EQ(isdelete(h, r.data()), 0) << "delete " << op << " error " << iserror;
                // Must come before the erase below, which drops the number it looks up.
                model.remove(numberOf[p]);
                numberOf.erase(p);
                primaries.erase(primaries.begin() + static_cast<long>(i));
            }
            if ((op + 1) % checkEvery == 0) {
                expectOrder(h, model, layouts);
                expectClean("T");
                // A failed ASSERT in a helper leaves only that helper, so the run has to be
                // stopped here.
                if (HasFatalFailure() || HasFailure()) return;
            }
        }
        expectOrder(h, model, layouts);
        ASSERT_EQ(isclose(h), 0);
        expectClean("T");
        // The files alone carry it all: a fresh open reads the same.
        h = isopen("T", mode);
        ASSERT_GE(h, 0);
        // This handle stays open until TearDown closes it through iscloseall.
        expectOrder(h, model, layouts);
    }
};

TEST_F(TableModelTest, PlainAndCompressedIndexesWithDuplicatesAndNullKeys) {
    run({{0, 0, 4, iktInt4},
         {1 | 2 | 4 | 8, 4, 8, iktChar},
         {1, 12, 4, iktChar},
         {32, 16, 8, iktChar | (' ' << 8)}},
        4000, 500);
}

// Three indexes cut the same field at 8, 7 and 6 bytes. The eight words already differ within six
// bytes, so all three must give the same order.
TEST_F(TableModelTest, EachCompressionAloneAndNulPadding) {
    run({{0, 0, 4, iktInt4},
         {1 | 2, 4, 8, iktChar},
         {1 | 4, 4, 7, iktChar},
         {1 | 8 | 16, 4, 6, iktChar},
         {4 | 8 | 32, 16, 8, iktChar | (' ' << 8)}},
        3000, 1000);
}

// Opened exclusively, a handle takes no update locks and never re-reads the header.
TEST_F(TableModelTest, AnExclusiveHandle) {
    run({{0, 0, 4, iktInt4}, {1 | 2 | 4 | 8, 4, 8, iktChar}, {1, 12, 4, iktChar}}, 3000, 1000,
        iomInOut | iomExclusive);
}

TEST_F(TableModelTest, DeepTreesOfSmallNodesDrainedToEmpty) {
    // Long keys make few entries per node: many levels, many splits and emptied nodes.
    std::vector<Layout> layouts = {{0, 0, 4, iktInt4}, {1 | 2 | 4 | 8, 4, 20, iktChar}};
    KeyDesc primary = descOf(layouts[0]);
    int h = isbuild("T", recordLength, &primary, iomInOut);
    ASSERT_GE(h, 0);
    // The two parts cover bytes 4-39, a key of 36 bytes. Duplicates are allowed, but the number at
    // byte 24 makes each key distinct.
    KeyDesc second = makeKey(1 | 4 | 8, {{4, 20, iktChar}, {24, 16, iktChar}});
    ASSERT_EQ(isaddindex(h, &second), 0);
    std::vector<uint32_t> order;
    for (uint32_t p = 0; p < 1500; ++p) order.push_back(p);
    // Random order spreads the inserts over the whole tree instead of its right edge; the second
    // shuffle makes the deletes follow another order.
    std::shuffle(order.begin(), order.end(), random_);
    for (uint32_t p : order) {
        std::string r(recordLength, ' ');
        put(r, 0, be32(p));
        put(r, 4, "K" + std::to_string(p % 37));
        put(r, 24, std::to_string(p));
        ASSERT_EQ(iswrite(h, r.data()), 0) << iserror;
    }
    expectClean("T");
    std::shuffle(order.begin(), order.end(), random_);
    for (size_t i = 0; i < order.size(); ++i) {
        std::string r(recordLength, '\0');
        put(r, 0, be32(order[i]));
        ASSERT_EQ(isdelete(h, r.data()), 0) << iserror;
        // With 1500 records this is i = 750, after 751 deletes, when 749 records remain.
        if (i == order.size() / 2) expectClean("T");
    }
    ischeck::CheckResult r = ischeck::CheckTable("T");
    EXPECT_TRUE(r.clean()) << r.report();
    // Emptied trees give back every node but their roots, which are empty leaves again.
    ASSERT_EQ(r.indexes.size(), 2u);
    for (const ischeck::IndexSummary& ix : r.indexes) {
        EXPECT_EQ(ix.levels, 1);
        EXPECT_EQ(ix.nodes, 1u);
        EXPECT_EQ(ix.leafEntries, 0u);
    }
    char record[recordLength];
    EXPECT_EQ(isread(h, record, irmFirst), -1);
    EXPECT_EQ(iserror, iseEndOfFile);
}

// Two processes writing, rewriting and deleting in one table at the same time: each sees the
// other's changes at its next call, and the table ends whole.
TEST_F(TableModelTest, TwoProcessesWriteOneTable) {
    KeyDesc primary = makeKey(0, {{0, 4, iktInt4}});
    KeyDesc text = makeKey(1 | 2 | 4 | 8, {{4, 8, iktChar}});
    int h = isbuild("T", recordLength, &primary, iomInOut);
    ASSERT_GE(h, 0);
    ASSERT_EQ(isaddindex(h, &text), 0);
    // Returns a separate code for each failing step, because an assertion in the child process
    // would not reach the parent's test result.
    auto work = [](uint32_t base) {
        int mine = isopen("T", iomInOut);
        if (mine < 0) return 1;
        for (uint32_t i = 0; i < 400; ++i) {
            std::string r(recordLength, ' ');
            put(r, 0, be32(base + i));
            put(r, 4, "W" + std::to_string(i % 7));
            if (iswrite(mine, r.data()) != 0) return 2;
            if (i % 3 == 0) {
                put(r, 4, "R" + std::to_string(i % 5));
                if (isrewrite(mine, r.data()) != 0) return 3;
            }
            if (i % 4 == 0 && isdelete(mine, r.data()) != 0) return 4;
        }
        return isclose(mine) == 0 ? 0 : 5;
    };
    // Started before the parent's own work so that the two can overlap. The key ranges 0-399 and
    // 100000-100399 are disjoint, so no write may fail as a duplicate.
    Child other([&] { return work(100000); });
    EXPECT_EQ(work(0), 0);
    EXPECT_EQ(other.wait(std::chrono::seconds(60)), 0);
    ischeck::CheckResult r = ischeck::CheckTable("T");
    EXPECT_TRUE(r.clean()) << r.report();
    // Each process writes 400 records and deletes those with i divisible by 4, which is 100,
    // leaving 300 each.
    EXPECT_EQ(r.table.liveRecords, 600u);
    char record[recordLength];
    int n = 0;
    // This handle was opened before either process wrote, so it must pick up their changes to
    // count 600 entries.
    ASSERT_EQ(isstart(h, &text, 0, record, irmFirst), 0);
    while (isread(h, record, irmNext) == 0) ++n;
    EXPECT_EQ(n, 600);
}

}  // namespace
