#pragma once
// TArray: the program's growable array. A block of elements with a lower bound for its indexes,
// a parallel block of 32-bit auxiliary words, optional uniqueness and ordering on insertion.
// Failures are told by return values and lastError, never by exceptions.
//
// Indexes are caller indexes (the lower bound included); a position is index - lower.
// Growth is linear by a fixed step (delta), as every list of the program expects.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

// lastError codes.
enum TArrayError : int32_t { taNone = 0, taBadIndex = 1, taNoMemory = 2, taDuplicate = 3 };

// Insertion rules (flags).
enum TArrayFlag : uint32_t {
    taUnique = 0x02,      // an insertion or replacement that would duplicate an element is refused
    taAscending = 0x04,   // order of insertion when not positional
    taDescending = 0x08,
    taPositional = 0x10,  // an insertion goes at the index the caller gives
    taDefaultFlags = 0x11,
};

// Element comparison of each element type: 0 means equal; only the ordered flags use the sign.
inline int32_t TArrayCompare(const char* a, const char* b) {
    int c = std::strcmp(a ? a : "", b ? b : "");  // strcmp compares as unsigned bytes
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
inline int32_t TArrayCompare(char a, char b) {
    return int32_t(static_cast<unsigned char>(a)) - int32_t(static_cast<unsigned char>(b));
}
template <typename T>
    requires std::is_integral_v<T>
inline int32_t TArrayCompare(T a, T b) {
    if constexpr (sizeof(T) <= sizeof(int32_t)) {
        // The 32-bit difference read as signed, as the stored lists expect.
        return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
    } else {
        // A wider value cut to 32 bits would make distinct values equal.
        return a < b ? -1 : (a > b ? 1 : 0);
    }
}

template <typename T>
class TArray {
    static_assert(std::is_trivially_copyable_v<T>, "TArray holds plain values and pointers");

public:
    using IndexErrorFn = void (*)(int32_t index, TArray* array);
    using MemoryErrorFn = void (*)(uint32_t wanted, TArray* array);

    static constexpr uint32_t kAuxWords = 1024;
    static constexpr uint32_t kAuxFailed = 0xFFFFFFFFu;

    explicit TArray(uint32_t delta = 10) : flags(taDefaultFlags) { Init(delta); }
    TArray(uint32_t flags_, uint32_t delta) : flags(flags_) { Init(delta); }
    ~TArray() { FreeBlocks(); }
    TArray(const TArray&) = delete;
    TArray& operator=(const TArray&) = delete;

    // Resets every field but the flags, then makes the first block of delta elements.
    void Init(uint32_t delta_) {
        data = nullptr;
        aux = nullptr;
        lower = 0;
        count = 0;
        capacity = 0;
        delta = delta_;
        lastError = taNone;
        indexError = nullptr;
        memoryError = nullptr;
        Grow(delta_);
    }

    // Frees the blocks (not the elements) and starts again with growth step 10.
    void Clear() {
        FreeBlocks();
        Init(10);
    }

    bool Grow(uint32_t n) {
        if (n <= capacity)
            return true;
        if (delta == 0)
            delta = n;
        uint64_t wanted = capacity;
        while (wanted < n)
            wanted += delta;
        T* block = wanted > UINT32_MAX ? nullptr : static_cast<T*>(std::malloc(size_t(wanted) * sizeof(T)));
        if (!block) {
            if (memoryError)
                memoryError(capacity + delta, this);
            lastError = taNoMemory;
            return false;
        }
        if (data) {
            std::memcpy(block, data, size_t(capacity) * sizeof(T));
            std::free(data);
        }
        data = block;
        capacity = static_cast<uint32_t>(wanted);
        return true;
    }

    // Address of element i; for a bad index (or no block) the zero-filled dummy element.
    T* At(int32_t i) {
        std::memset(static_cast<void*>(&dummy), 0, sizeof(T));
        if (!data)
            return &dummy;
        int64_t p = ElementPosition(i);
        if (p < 0)
            return &dummy;
        return &data[p];
    }
    // Value of element i; 0 (a null text) for a bad index.
    T Get(int32_t i) { return *At(i); }

    // Inserts n copies of *value at index i (positional) or where FindPos puts it. Returns the
    // index of the first copy, or lower - 1 on failure (lastError 3 when refused as a duplicate).
    int32_t Insert(int32_t i, const T* value, uint32_t n) {
        if ((flags & taUnique) && Contains(value))
            return lower - 1;
        const T copy = *value;  // value may point into the block that growth frees
        int64_t p = (flags & taPositional) ? Position(i) : int64_t(FindPos(value));
        uint32_t old = count;
        uint64_t grown = uint64_t(count) + n;
        if (!data || grown > UINT32_MAX)
            return lower - 1;
        if (p < 0 || p >= int64_t(grown) || p > int64_t(old)) {
            BadIndex(i);
            return lower - 1;
        }
        if (!Grow(static_cast<uint32_t>(grown)))
            return lower - 1;
        count = static_cast<uint32_t>(grown);
        std::memmove(static_cast<void*>(&data[p + n]), &data[p], size_t(old - p) * sizeof(T));
        for (uint32_t k = 0; k < n; ++k)
            data[p + k] = copy;
        if (aux)
            MoveAuxUp(static_cast<uint32_t>(p), n, old);
        return lower + static_cast<int32_t>(p);
    }

    int32_t Append(const T& value) { return Insert(lower + static_cast<int32_t>(count), &value, 1); }

    int32_t Find(const T* value) const {
        if (!data)
            return lower - 1;
        for (uint32_t p = 0; p < count; ++p)
            if (TArrayCompare(data[p], *value) == 0)
                return lower + static_cast<int32_t>(p);
        return lower - 1;
    }

    bool Contains(const T* value) {
        bool found = Find(value) != lower - 1;
        if (found && (flags & taUnique))
            lastError = taDuplicate;
        return found;
    }

    uint32_t FindPos(const T* value) const {
        if (!data)
            return count + 1;
        uint32_t order = flags & (taAscending | taDescending | taPositional);
        for (uint32_t p = 0; p < count; ++p) {
            int32_t c = TArrayCompare(data[p], *value);
            if (order == taAscending ? c >= 0 : order == taDescending ? c <= 0 : c == 0)
                return p;
        }
        return (flags & taPositional) ? count + 1 : count;
    }

    bool SetAt(int32_t i, const T* value) {
        if ((flags & taUnique) && Contains(value))
            return false;
        if (!data)
            return false;
        int64_t p = ElementPosition(i);
        if (p < 0)
            return false;
        data[p] = *value;
        return true;
    }

    bool RemoveAt(int32_t i) {
        if (!data)
            return false;
        int64_t p = ElementPosition(i);
        if (p < 0)
            return false;
        std::memmove(static_cast<void*>(&data[p]), &data[p + 1], size_t(count - p - 1) * sizeof(T));
        if (aux) {
            for (uint32_t q = static_cast<uint32_t>(p); q + 1 < count && q < kAuxWords; ++q)
                aux[q] = q + 1 < kAuxWords ? aux[q + 1] : 0;
        }
        --count;
        return true;
    }

    bool Remove(const T* value) {
        int32_t i = Find(value);
        return i != lower - 1 && RemoveAt(i);
    }

    bool Replace(const T* oldValue, const T* newValue) {
        int32_t i = Find(oldValue);
        return i != lower - 1 && SetAt(i, newValue);
    }

    // Moves element i so that it ends at index j. A bad i fails before anything is inserted, so
    // that a failed move never leaves a stray zero element behind.
    bool Move(int32_t i, int32_t j) {
        if (!data)
            return false;
        int64_t p = ElementPosition(i);
        if (p < 0)
            return false;
        T v = data[p];
        if (Insert(j >= i ? j + 1 : j, &v, 1) == lower - 1)
            return false;
        return RemoveAt(j < i ? i + 1 : i);
    }

    bool Swap(int32_t i, int32_t j) {
        if (!data)
            return false;
        int64_t p = ElementPosition(i);
        if (p < 0)
            return false;
        int64_t q = ElementPosition(j);
        if (q < 0)
            return false;
        T t = data[p];
        data[p] = data[q];
        data[q] = t;
        if (aux) {
            uint32_t a = AuxOf(p), b = AuxOf(q);
            SetAuxOf(p, b);
            SetAuxOf(q, a);
        }
        return true;
    }

    // Stores the aux word of element i; returns count, or -1 on failure. Only the first 1024
    // positions have aux words.
    int32_t SetAux(int32_t i, uint32_t word) {
        if (!data)
            return -1;
        int64_t p = ElementPosition(i);
        if (p < 0)
            return -1;
        if (!aux) {
            aux = static_cast<uint32_t*>(std::calloc(kAuxWords, sizeof(uint32_t)));
            if (!aux)
                return -1;
        }
        if (p >= kAuxWords)
            return -1;
        aux[p] = word;
        return static_cast<int32_t>(count);
    }

    uint32_t GetAux(int32_t i) {
        if (!data)
            return kAuxFailed;
        int64_t p = ElementPosition(i);
        if (p < 0)
            return kAuxFailed;
        if (!aux || p >= kAuxWords)
            return kAuxFailed;
        return aux[p];
    }

    // Fields, in the order the program knows them.
    T* data = nullptr;
    uint32_t* aux = nullptr;
    int32_t lower = 0;
    uint32_t count = 0;
    uint32_t capacity = 0;
    uint32_t delta = 0;
    int32_t lastError = taNone;
    IndexErrorFn indexError = nullptr;
    MemoryErrorFn memoryError = nullptr;
    uint32_t flags;

private:
    // Position of index i; an index below the lower bound counts as count + 1 (out of range).
    int64_t Position(int32_t i) const { return i < lower ? int64_t(count) + 1 : int64_t(i) - lower; }

    // Position of index i when it names an element; otherwise the bad index is reported and the
    // result is -1.
    int64_t ElementPosition(int32_t i) {
        int64_t p = Position(i);
        if (p >= int64_t(count)) {
            BadIndex(i);
            return -1;
        }
        return p;
    }

    void BadIndex(int32_t i) {
        if (indexError)
            indexError(i, this);
        lastError = taBadIndex;
    }

    uint32_t AuxOf(int64_t p) const { return p < kAuxWords ? aux[p] : 0; }
    void SetAuxOf(int64_t p, uint32_t w) {
        if (p < kAuxWords)
            aux[p] = w;
    }

    // The aux words of the old elements from position p move n places up with them; words that
    // would move beyond the aux block fall off it.
    void MoveAuxUp(uint32_t p, uint32_t n, uint32_t old) {
        for (int64_t q = int64_t(old) - 1; q >= int64_t(p); --q)
            if (q + n < kAuxWords)
                aux[q + n] = AuxOf(q);
    }

    void FreeBlocks() {
        std::free(data);
        std::free(aux);
        data = nullptr;
        aux = nullptr;
    }

    static inline T dummy{};
};

// A text of a text list, or "" for a bad index or a null element, so that a text function never
// receives a null pointer.
template <typename C>
    requires std::is_same_v<C, char*> || std::is_same_v<C, const char*>
inline const char* TextAt(TArray<C>& list, int32_t i) {
    const char* s = *list.At(i);
    return s ? s : "";
}
