/*
 * Turns the description of a table into the bytes of its index, data and lock files, held in
 * memory until write() stores them. BuildTable takes node 1 for the header and node 2 for the
 * dictionary, then appends the trees and both free lists through Layout. Each root is patched into
 * the dictionary once its tree stands, and the header is filled last because it needs the list
 * heads and the final node count. Nodes are known by number: the index string may move when it
 * grows, so a pointer from node() is good only until the next newNode().
 */
#include "tests/support/IsamFixture.h"

#include "tests/support/TempDir.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace testsupport {

// Keeps the low 16 bits and drops the rest without notice: 0x12345 is stored as 0x23 0x45.
void StoreBig2(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

void StoreBig4(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

uint32_t LoadBig4At(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

namespace {

// One key on its way into a node. In a leaf the pointer is a record number; in the levels above it
// is the number of the child node.
struct Entry {
    std::string key;
    uint32_t dup = 0;
    uint32_t pointer = 0;
};

int KeyLength(const FixtureIndex& ix)
{
    int k = 0;
    for (const FixturePart& p : ix.parts)
        k += p.length;
    return k;
}

// Joins the parts in index order. A part must lie inside the record: substr throws when its start
// is past the end, and a part cut short would leave the key shorter than KeyLength.
std::string CutKey(const FixtureIndex& ix, const std::string& record)
{
    std::string key;
    for (const FixturePart& p : ix.parts) {
        std::string part = record.substr(size_t(p.start), size_t(p.length));
        // For type 7 the bytes behind the first NUL are cleared, so leftovers there can't affect
        // order or equality: "ab\0x" becomes "ab\0\0".
        if ((p.type & 0x3F) == 7) {
            size_t nul = part.find('\0');
            if (nul != std::string::npos)
                std::fill(part.begin() + long(nul), part.end(), '\0');
        }
        key += part;
    }
    return key;
}

// A key is null only when every byte equals the null byte of its own part, taken from the high
// byte of the type. With type 0, four zero bytes are null and four spaces are not.
bool NullKey(const FixtureIndex& ix, const std::string& key)
{
    if (!(ix.flags & 32))
        return false;
    size_t o = 0;
    for (const FixturePart& p : ix.parts)
        for (int i = 0; i < p.length; ++i)
            if (uint8_t(key[o++]) != uint8_t(p.type >> 8))
                return false;
    return true;
}

class Layout {
public:
    explicit Layout(BuiltTable& t) : t_(t) {}
    // Numbers start at 1: with 1024-byte nodes, the second append makes the string 2048 bytes long
    // and returns 2. The new node is all zeros, so fields left unset read as 0.
    uint32_t newNode()
    {
        t_.idx.append(size_t(t_.nodeSize), '\0');
        return uint32_t(t_.idx.size() / size_t(t_.nodeSize));
    }

    // Lays the entries into one node of the index at a level; the node must hold them.
    void putEntries(uint32_t n, const FixtureIndex& ix, int level, const std::vector<Entry>& entries)
    {
        // A node starts with its 2-byte used length, entries follow from byte 2, and the level
        // sits in the next to last byte. An entry is its key, a 4-byte duplicate number if the
        // index allows duplicates, and a 4-byte pointer.
        uint8_t* p = t_.node(n);
        const int N = t_.nodeSize;
        const int K = KeyLength(ix);
        const int D = (ix.flags & 1) ? 4 : 0;
        const bool compressed = (ix.flags & (2 | 4 | 8)) != 0;
        const char pad = (ix.flags & 16) ? '\0' : ' ';
        int at = 2;
        int lastPointer = -1;
        const std::string* prev = nullptr;
        for (const Entry& e : entries) {
            if (!compressed) {
                std::memcpy(p + at, e.key.data(), size_t(K));
                at += K;
            } else if ((ix.flags & 2) && prev && *prev == e.key) {
                // The repeated key is not stored. The top bit of the previous pointer says so,
                // which leaves 31 bits for the pointer itself.
                p[lastPointer] |= 0x80;  // the entry that follows repeats this key
            } else {
                // With leading and trailing compression, "name2   " after "name1   " has lead 4
                // and trail 3, so two count bytes and "2" replace eight bytes. The first entry of
                // a node has no predecessor and keeps its beginning, so a node can be read without
                // its neighbours. Counts stop at 127, and trail never reaches into the bytes lead
                // already covers.
                int lead = 0, trail = 0;
                if ((ix.flags & 4) && prev)
                    while (lead < K && lead < 127 && (*prev)[size_t(lead)] == e.key[size_t(lead)])
                        ++lead;
                if (ix.flags & 8)
                    while (trail < 127 && K - trail > lead && e.key[size_t(K - trail - 1)] == pad)
                        ++trail;
                if (ix.flags & 4)
                    p[at++] = uint8_t(lead);
                if (ix.flags & 8)
                    p[at++] = uint8_t(trail);
                std::memcpy(p + at, e.key.data() + lead, size_t(K - lead - trail));
                at += K - lead - trail;
            }
            if (D)
                StoreBig4(p + at, e.dup);
            at += D;
            lastPointer = at;
            StoreBig4(p + at, e.pointer);
            at += 4;
            prev = &e.key;
            // The last four bytes are kept free for the level and marks, so in a 1024-byte node
            // the entries must end before byte 1020.
            if (at >= N - 4)
                throw std::runtime_error("fixture node overflows");
        }
        // The length counts its own two bytes, so an empty node stores 2.
        StoreBig2(p, uint32_t(at));
        p[N - 2] = uint8_t(level);
    }

    void markList(uint32_t n)
    {
        t_.node(n)[t_.nodeSize - 3] = 0xFF;
        t_.node(n)[t_.nodeSize - 2] = 0x7F;
    }

private:
    BuiltTable& t_;
};

}  // namespace

void BuiltTable::write(const std::string& base) const
{
    writeFile(base + ".idx", idx);
    if (slotLength)
        writeFile(base + ".dat", dat);
    // An empty lock file is still written; lck is empty when the lock counter is below 0.
    if (hasLock)
        writeFile(base + ".lck", lck);
}

BuiltTable BuildTable(const FixtureTable& table)
{
    BuiltTable t;
    const int N = t.nodeSize;
    Layout layout(t);
    layout.newNode();  // header
    t.dictNode = layout.newNode();

    // Dictionary: the entry without parts first, then one entry per index; roots come later.
    std::vector<int> rootAt;  // offsets of each entry's root field in the dictionary node
    {
        // This pointer is good for the whole block because no node is made inside it.
        uint8_t* d = t.node(t.dictNode);
        int at = 6;
        auto entry = [&](const FixtureIndex& ix) {
            int width = (ix.flags & 32) ? 6 : 5;
            // Seven fixed bytes are the length (2), the root (4) and the flags (1). One part adds
            // 5 bytes, or 6 when null keys are left out, because its type then carries the null
            // byte too.
            int length = 7 + width * int(ix.parts.size());
            StoreBig2(d + at, uint32_t(length));
            rootAt.push_back(at + 2);
            // The duplicates flag is shifted out here and goes into the top bit of the first
            // part's length instead. Flags 15 with an 8-byte part give flag byte 7 and length
            // 0x8008.
            d[at + 6] = uint8_t(ix.flags >> 1);
            for (size_t i = 0; i < ix.parts.size(); ++i) {
                uint8_t* q = d + at + 7 + int(i) * width;
                uint32_t len = uint32_t(ix.parts[i].length) | ((i == 0 && (ix.flags & 1)) ? 0x8000u : 0u);
                StoreBig2(q, len);
                StoreBig2(q + 2, uint32_t(ix.parts[i].start));
                if (width == 6)
                    StoreBig2(q + 4, uint32_t(ix.parts[i].type));
                else
                    q[4] = uint8_t(ix.parts[i].type);
            }
            at += length;
        };
        if (table.noPrimaryKey) {
            entry(FixtureIndex{});
            // The entry without parts has no tree. Dropping its offset keeps rootAt[k] in step
            // with indexes[k], and its root stays 0.
            rootAt.pop_back();
        }
        for (const FixtureIndex& ix : table.indexes)
            entry(ix);
        StoreBig2(d, uint32_t(at));
        d[N - 3] = 0xFF;
        d[N - 2] = 0xFE;
    }

    // Trees, leaves first, each level above built from the last entries of the one below.
    for (size_t k = 0; k < table.indexes.size(); ++k) {
        const FixtureIndex& ix = table.indexes[k];
        std::vector<Entry> entries;
        if (table.recordLength == 0) {
            for (size_t i = 0; i < table.keys.size(); ++i)
                entries.push_back({table.keys[i], 0, uint32_t(i + 1)});
        } else {
            for (size_t i = 0; i < table.records.size(); ++i) {
                const FixtureRecord& r = table.records[i];
                if (r.deleted || (table.masks && ((r.mask >> k) & 1u)))
                    continue;
                std::string key = CutKey(ix, r.bytes);
                if (!NullKey(ix, key))
                    entries.push_back({key, 0, uint32_t(i + 1)});
            }
        }
        // The stable sort leaves equal keys in record order, so duplicate numbers rise with record
        // numbers: keys A, A, B get 0, 1, 0. Strings compare as unsigned bytes, the order the
        // fixtures rely on.
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
        if (ix.flags & 1)
            for (size_t i = 1; i < entries.size(); ++i)
                if (entries[i].key == entries[i - 1].key)
                    entries[i].dup = entries[i - 1].dup + 1;
        // Each pass writes one level and collects the last key, duplicate number and node number
        // of each node as entries for the next, until a level has a single node. perNode must be
        // at least 2 when there are several entries, or the levels would never shrink.
        BuiltTree tree;
        int level = 0;
        do {
            std::vector<uint32_t> nodes;
            std::vector<Entry> above;
            size_t per = size_t(ix.perNode);
            // The test for no nodes yet gives an index without entries one empty leaf, which is
            // then its root.
            for (size_t from = 0; from < entries.size() || nodes.empty(); from += per) {
                std::vector<Entry> part(entries.begin() + long(std::min(from, entries.size())),
                                        entries.begin() + long(std::min(from + per, entries.size())));
                uint32_t n = layout.newNode();
                layout.putEntries(n, ix, level, part);
                nodes.push_back(n);
                if (!part.empty())
                    above.push_back({part.back().key, part.back().dup, n});
            }
            tree.levels.push_back(nodes);
            entries = above;
            ++level;
        } while (tree.levels.back().size() > 1);
        tree.root = tree.levels.back()[0];
        StoreBig4(t.node(t.dictNode) + rootAt[k], tree.root);
        t.trees.push_back(tree);
    }

    // Index free list: list nodes that are free themselves, each listing up to 253 more, chained.
    for (int left = table.spareNodes; left > 0;) {
        // The list node counts as a spare node too: 3 spare nodes are one list node naming two
        // others. A full one ends at 6 + 253 * 4 = 1018 bytes.
        uint32_t n = layout.newNode();
        layout.markList(n);
        --left;
        int used = 6;
        for (int i = 0; i < 253 && left > 0; ++i, --left, used += 4)
            StoreBig4(t.node(n) + used, layout.newNode());
        StoreBig2(t.node(n), uint32_t(used));
        // Links to the list node made before this one, or 0 for the first, so the newest becomes
        // the head.
        StoreBig4(t.node(n) + 2, t.indexFreeHead);
        t.indexFreeHead = n;
    }

    // Data file and its free list of deleted numbers, 253 to a list node, chained.
    uint32_t lastRecord = 0;
    if (table.recordLength > 0) {
        // A slot is the record, one state byte, 6 bytes for variable length and 4 for a mask. A
        // 24-byte record with a mask takes 29, the mask being the last four.
        t.slotLength = table.recordLength + 1 + (table.maxLength ? 6 : 0) + (table.masks ? 4 : 0);
        std::vector<uint32_t> deleted;
        for (size_t i = 0; i < table.records.size(); ++i) {
            const FixtureRecord& r = table.records[i];
            std::string s(size_t(t.slotLength), '\0');
            std::memcpy(&s[0], r.bytes.data(), size_t(table.recordLength));
            // The state byte is a newline for a live record and zero for a deleted one, whose
            // bytes stay in place.
            s[size_t(table.recordLength)] = r.deleted ? '\0' : '\n';
            if (table.masks)
                StoreBig4(reinterpret_cast<uint8_t*>(&s[size_t(t.slotLength - 4)]), r.mask);
            t.dat += s;
            if (r.deleted)
                deleted.push_back(uint32_t(i + 1));
        }
        // Deleted records count too, since they keep their slots and numbers.
        lastRecord = uint32_t(table.records.size());
        if (!table.noReuse)
            for (size_t from = 0; from < deleted.size(); from += 253) {
                uint32_t n = layout.newNode();
                layout.markList(n);
                int used = 6;
                for (size_t i = from; i < deleted.size() && i < from + 253; ++i, used += 4)
                    StoreBig4(t.node(n) + used, deleted[i]);
                StoreBig2(t.node(n), uint32_t(used));
                if (!t.dataFreeNodes.empty())
                    StoreBig4(t.node(n) + 2, t.dataFreeNodes.back());
                t.dataFreeNodes.push_back(n);  // the last one made is the head
            }
    }

    // No node may be made after this point: the pointer could go stale and the node count stored
    // below would be too low.
    uint8_t* h = t.node(1);
    static const uint8_t lead[6] = {0xFE, 0x53, 2, 2, 4, 4};
    std::memcpy(h, lead, 6);
    StoreBig2(h + 6, uint32_t(N - 1));
    // The entry that stands for a missing primary key counts as an index.
    StoreBig2(h + 8, uint32_t(table.indexes.size() + (table.noPrimaryKey ? 1 : 0)));
    h[10] = 7;
    h[11] = 4;
    StoreBig2(h + 13, uint32_t(table.recordLength));
    StoreBig4(h + 15, t.dictNode);
    StoreBig4(h + 25, t.dataFreeNodes.empty() ? 0 : t.dataFreeNodes.back());
    StoreBig4(h + 29, t.indexFreeHead);
    StoreBig4(h + 33, lastRecord);
    StoreBig4(h + 37, uint32_t(t.idx.size() / size_t(N)));
    StoreBig4(h + 41, 1);
    StoreBig4(h + 45, 1);
    h[54] = 8;
    StoreBig2(h + 59, uint32_t(table.maxLength));
    StoreBig2(h + N - 6, (table.masks ? 1u : 0u) | (table.noReuse ? 2u : 0u));
    std::memcpy(h + N - 4, "zbqm", 4);

    t.hasLock = table.lockFile;
    if (table.lockFile && table.lockCounter >= 0) {
        t.lck.assign(4, '\0');
        StoreBig4(reinterpret_cast<uint8_t*>(&t.lck[0]), uint32_t(table.lockCounter));
    }
    return t;
}

}  // namespace testsupport
