#pragma once
// An in-memory model of a table: its live records by number, each index as an ordered set of
// entries, and the numbers the engine hands out next. Equal keys keep the order in which they
// entered their index, as the engine's duplicate numbers keep it.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/storage/StorageFixture.h"

namespace proof {

struct IndexSpec {
    int start = 0;
    int length = 0;
    int flags = 0;          // 1 duplicates, 2/4/8 compression, 32 null keys left out (null byte 0)
    bool signedInt = false; // one big-endian 4-byte integer part (type 2)

    KeyDesc key() const { return st::makeKey(flags, {{start, length, signedInt ? 2 : 0}}); }
    bool nullable() const { return flags & 32; }
    bool unique() const { return !(flags & 1); }
};

struct ModelEntry {
    std::string order;  // bytes whose memcmp order is the index's order
    uint64_t seq;       // when the entry went in
    uint32_t record;
    // The engine's duplicate number: one past that of the last entry with the same key, 0 for
    // the first. Among the entries of one key it grows with seq; against an entry gone since,
    // it is what tells whether a newer one stands before or after that one's place.
    uint32_t dup = 0;
    bool operator<(const ModelEntry& o) const { return std::tie(order, seq) < std::tie(o.order, o.seq); }
};

class TableModel {
public:
    TableModel(int recordLength, std::vector<IndexSpec> indexes)
        : recordLength_(recordLength), specs_(std::move(indexes)), indexes_(specs_.size()) {}

    int recordLength() const { return recordLength_; }
    const std::vector<IndexSpec>& specs() const { return specs_; }
    const std::map<uint32_t, std::string>& live() const { return live_; }
    const std::set<ModelEntry>& index(size_t k) const { return indexes_[k]; }
    // The first entry of index k at or after the place of e, which may be gone.
    std::set<ModelEntry>::const_iterator at(size_t k, const ModelEntry& e) const {
        auto it = indexes_[k].lower_bound({e.order, 0, 0});
        while (it != indexes_[k].end() && it->order == e.order && it->dup < e.dup) ++it;
        return it;
    }
    uint32_t lastRecord() const { return last_; }
    bool noReuse() const { return noReuse_; }

    // The index's key of a record; false for a null key that the index leaves out.
    bool keyOf(size_t k, const std::string& record, std::string* order) const {
        const IndexSpec& s = specs_[k];
        std::string key = record.substr(size_t(s.start), size_t(s.length));
        if (s.nullable() && key.find_first_not_of('\0') == std::string::npos) return false;
        if (s.signedInt) key[0] = char(uint8_t(key[0]) ^ 0x80);
        *order = key;
        return true;
    }
    // The record holding this primary key, 0 when none.
    uint32_t findPrimary(const std::string& record) const {
        std::string order;
        if (!keyOf(0, record, &order)) return 0;
        auto it = indexes_[0].lower_bound({order, 0, 0});
        return it != indexes_[0].end() && it->order == order ? it->record : 0;
    }
    // Whether a write of this record would meet a key already in a unique index.
    bool collides(const std::string& record, uint32_t except = 0) const {
        for (size_t k = 0; k < specs_.size(); ++k) {
            std::string order;
            if (!specs_[k].unique() || !keyOf(k, record, &order)) continue;
            auto it = indexes_[k].lower_bound({order, 0, 0});
            if (it != indexes_[k].end() && it->order == order && it->record != except) return true;
        }
        return false;
    }
    uint32_t nextNumber() const { return noReuse_ || free_.empty() ? last_ + 1 : free_.back(); }
    // When the live record n was written: a number reused tells another record.
    uint64_t born(uint32_t n) const {
        auto it = born_.find(n);
        return live_.count(n) && it != born_.end() ? it->second : 0;
    }

    uint32_t write(const std::string& record) {
        uint32_t n = nextNumber();
        if (n == last_ + 1) ++last_;
        else free_.pop_back();
        live_[n] = record;
        born_[n] = ++seq_;
        for (size_t k = 0; k < specs_.size(); ++k) enter(k, n, record);
        return n;
    }
    void rewrite(uint32_t n, const std::string& record) {
        const std::string old = live_.at(n);
        for (size_t k = 0; k < specs_.size(); ++k) {
            std::string a, b;
            bool inOld = keyOf(k, old, &a), inNew = keyOf(k, record, &b);
            if (inOld == inNew && (!inOld || a == b)) continue;
            if (inOld) remove(k, n, a);
            enter(k, n, record);
        }
        live_[n] = record;
    }
    void erase(uint32_t n) {
        const std::string old = live_.at(n);
        for (size_t k = 0; k < specs_.size(); ++k) {
            std::string a;
            if (keyOf(k, old, &a)) remove(k, n, a);
        }
        live_.erase(n);
        if (!noReuse_) free_.push_back(n);
    }
    // Switching reuse off gives up the free list; switching it on lists every deleted number,
    // from the last down, so that the lowest is handed out first.
    void setNoReuse(bool on) {
        if (on == noReuse_) return;
        noReuse_ = on;
        free_.clear();
        if (!on)
            for (uint32_t n = last_; n >= 1; --n)
                if (!live_.count(n)) free_.push_back(n);
    }

private:
    void enter(size_t k, uint32_t n, const std::string& record) {
        std::string order;
        if (!keyOf(k, record, &order)) return;
        uint32_t dup = 0;
        auto next = indexes_[k].lower_bound({order, UINT64_MAX, 0});
        if (!specs_[k].unique() && next != indexes_[k].begin() && std::prev(next)->order == order)
            dup = std::prev(next)->dup + 1;
        indexes_[k].insert({order, ++seq_, n, dup});
    }
    void remove(size_t k, uint32_t n, const std::string& order) {
        for (auto it = indexes_[k].lower_bound({order, 0, 0}); it != indexes_[k].end() && it->order == order; ++it)
            if (it->record == n) {
                indexes_[k].erase(it);
                return;
            }
    }

    int recordLength_;
    std::vector<IndexSpec> specs_;
    std::vector<std::set<ModelEntry>> indexes_;
    std::map<uint32_t, std::string> live_;
    std::map<uint32_t, uint64_t> born_;
    std::vector<uint32_t> free_;  // the back is handed out next
    uint32_t last_ = 0;
    uint64_t seq_ = 0;
    bool noReuse_ = false;
};

}  // namespace proof
