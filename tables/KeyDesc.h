#pragma once
// The key description of a table index, in the callers' 72-byte form. The storage engine reads
// it in place through a pointer (native 16-bit fields at fixed offsets), so the struct keeps
// exactly this layout; on the wire (IsamRequest) it is encoded field by field, little-endian.
//
//   0 flags, 2 part count, 4 + 6 x i: start, length and type of part i (ten parts),
//   64 key length, 66 not used, 68 root node.
//
// The engine reads at most eight parts and computes the key length and the root itself; when it
// makes an index it stores the root's number as a native 32-bit integer at bytes 56-59.

#include <cstddef>
#include <cstdint>

// Index flags (the engine's meaning).
enum KeyFlag : uint16_t {
    kfDuplicates = 1,
    kfDupCompression = 2,
    kfLeadingCompression = 4,
    kfTrailingCompression = 8,
    kfTrailingNuls = 16,
    kfNullKeysOut = 32,
};

// Part types used by this program's layouts.
enum KeyPartType : int16_t {
    kpInteger4 = 2,  // 4-byte big-endian integer
    kpString = 7,    // NUL-terminated string
};

struct KeyDesc {
    struct Part {
        int16_t start;
        int16_t length;
        int16_t type;
    };
    static constexpr int kMaxParts = 10;
    static constexpr size_t kSize = 72;

    explicit KeyDesc(uint16_t flags = 0) { Clear(flags); }

    // All 72 bytes 0, then the flags.
    void Clear(uint16_t flags);
    // Appends a part: 0, or -1 when ten parts exist already.
    int AddPart(int start, int length, int type);
    // The length a string part of this many characters takes: rounded up to a multiple of 4,
    // at most 128.
    static int PartLength(int length);
    // Builds the program's layout n (cleared first): its part count, or -1 for an unknown n.
    //   0  (4, 4, int)                    GROUP by group number; USERS by user number
    //   1  (8, 4, int), (4, 4, int)       USERS by group number then user number
    //   2  (8, 24, string), (4, 4, int)   name at 8, then the number at 4
    //   3  (8, 4, int), (12, 24, string)  group number, then the user name
    //   10 flags 14: (4, 128, string)     a 256-character text at 4
    int SetKey(int n);

    // The wire form: 72 bytes, little-endian, field by field.
    void Encode(uint8_t* out) const;
    void Decode(const uint8_t* in);

    uint16_t flags;
    int16_t nparts;
    Part parts[kMaxParts];
    int16_t keyLength;
    int16_t unused;
    int32_t root;
};

static_assert(sizeof(KeyDesc) == KeyDesc::kSize);
static_assert(offsetof(KeyDesc, nparts) == 2);
static_assert(offsetof(KeyDesc, parts) == 4);
static_assert(offsetof(KeyDesc, keyLength) == 64);
static_assert(offsetof(KeyDesc, root) == 68);
