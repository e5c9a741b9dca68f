/*
 * Pins down the behaviour of the growable array template through its public fields and calls. Most
 * tests fill a small array, run one operation, then compare the returned index or flag, the
 * element values and lastError with expected results. Several run a table of cases, building a
 * fresh array for each row so that no state carries over. The later tests follow the auxiliary
 * words, a second block running parallel to the elements, and show where the two stop matching.
 * Success does not clear lastError, so the order of calls within a test matters wherever that
 * field is checked.
 */
#include "core/TArray.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The default array starts with room for 10 and a step of 10, so the 11th append takes it to 20
// and the 21st to 30.
TEST(TArray, AppendGrowsByItsStep) {
    TArray<int> a;
    EXPECT_EQ(a.capacity, 10u);
    for (int k = 0; k < 21; ++k)
        EXPECT_EQ(a.Append(k), k);
    EXPECT_EQ(a.count, 21u);
    EXPECT_EQ(a.capacity, 30u);
}

TEST(TArray, DuplicateRefusedReturnsLowerMinusOne) {
    TArray<unsigned int> a(taUnique, 10);
    unsigned int v = 7;
    EXPECT_EQ(a.Insert(0, &v, 1), 0);
    // With a lower bound of 0 the refusal value is 0 - 1 = -1, and the count stays at 1.
    EXPECT_EQ(a.Insert(0, &v, 1), -1);
    EXPECT_EQ(a.lastError, taDuplicate);
    EXPECT_EQ(a.count, 1u);
}

}  // namespace

namespace {

// Values of an int array, in order.
std::vector<int> Values(TArray<int>& a) {
    std::vector<int> v;
    // Walks positions from 0 and adds the lower bound to form each index, so no call here goes out
    // of range and lastError is left as the test set it.
    for (uint32_t p = 0; p < a.count; ++p)
        v.push_back(*a.At(a.lower + int32_t(p)));
    return v;
}

// An element that has no auxiliary word shows up here as kAuxFailed rather than being skipped, so
// the result has one entry per element.
std::vector<uint32_t> AuxWords(TArray<int>& a) {
    std::vector<uint32_t> v;
    for (uint32_t p = 0; p < a.count; ++p)
        v.push_back(a.GetAux(a.lower + int32_t(p)));
    return v;
}

// Goes through Append, so a unique array drops repeated values here without the helper reporting
// it. The returned pointer is the caller's own array and passes on no ownership.
TArray<int>* Filled(TArray<int>& a, std::initializer_list<int> values) {
    for (int v : values)
        a.Append(v);
    return &a;
}

TEST(TArray, CapacityGrowsByExactlyItsStep) {
    struct Case {
        uint32_t delta;
        int appends;
        uint32_t capacity;
    } cases[] = {
        {10, 0, 10}, {10, 10, 10}, {10, 11, 20}, {10, 21, 30}, {16, 16, 16}, {16, 17, 32}, {3, 7, 9}, {1, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "delta " << c.delta << ", appends " << c.appends);
        TArray<int> a(c.delta);
        // ASSERT stops the test at the first wrong index, since the element checks below would
        // otherwise read places that were never filled.
        for (int k = 0; k < c.appends; ++k)
            ASSERT_EQ(a.Append(k * 7), k);
        EXPECT_EQ(a.capacity, c.capacity);
        EXPECT_EQ(a.delta, c.delta);
        for (int k = 0; k < c.appends; ++k)
            EXPECT_EQ(*a.At(k), k * 7);  // growth kept every element
        EXPECT_EQ(a.lastError, taNone);
    }
}

// Grow takes the total capacity wanted, not an increment: 25 rounds up to 30 in two steps, 30 is
// already met and changes nothing, and 31 adds one more step.
TEST(TArray, GrowTakesAsManyStepsAsNeeded) {
    TArray<int> a;
    EXPECT_TRUE(a.Grow(25));
    EXPECT_EQ(a.capacity, 30u);
    EXPECT_TRUE(a.Grow(30));
    EXPECT_EQ(a.capacity, 30u);
    EXPECT_TRUE(a.Grow(31));
    EXPECT_EQ(a.capacity, 40u);
}

TEST(TArray, FailedGrowthKeepsTheArrayAndCallsMemoryError) {
    // The handler lambda captures nothing, so what it records has to live in statics. They are
    // reset before use because their values would survive a repeated run in the same process.
    static uint32_t wanted;
    static int calls;
    wanted = 0;
    calls = 0;
    TArray<int> a;
    Filled(a, {1, 2, 3});
    a.memoryError = [](uint32_t n, TArray<int>*) { wanted = n, ++calls; };
    // No block can reach this size in steps of 10. The handler is told the capacity of the first
    // step, 10 + 10 = 20, rather than the size requested, and the old block stays in use.
    EXPECT_FALSE(a.Grow(UINT32_MAX));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(wanted, 20u);  // capacity + delta
    EXPECT_EQ(a.lastError, taNoMemory);
    EXPECT_EQ(a.capacity, 10u);
    EXPECT_EQ(Values(a), (std::vector<int>{1, 2, 3}));
}

// A step of zero means the array can never obtain a block. Every call then answers with its
// failure value, while reads still yield a zero element that can be dereferenced.
TEST(TArray, StepZeroHasNoBlockAndRefusesEverythingSilently) {
    TArray<int> a(0);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.capacity, 0u);
    int v = 5;
    EXPECT_EQ(a.Append(5), -1);
    EXPECT_EQ(a.Insert(0, &v, 3), -1);
    EXPECT_EQ(a.count, 0u);
    EXPECT_EQ(*a.At(0), 0);
    EXPECT_EQ(a.Find(&v), -1);
    EXPECT_EQ(a.FindPos(&v), 1u);  // count + 1
    EXPECT_FALSE(a.SetAt(0, &v));
    EXPECT_FALSE(a.RemoveAt(0));
    EXPECT_FALSE(a.Swap(0, 0));
    EXPECT_FALSE(a.Move(0, 0));
    EXPECT_EQ(a.SetAux(0, 1), -1);
    EXPECT_EQ(a.GetAux(0), TArray<int>::kAuxFailed);
    EXPECT_EQ(a.lastError, taNone);  // none of these is an index error without a block

    TArray<char*> texts(0);
    EXPECT_EQ(*texts.At(0), nullptr);
    EXPECT_STREQ(TextAt(texts, 0), "");
}

TEST(TArray, BadIndexGivesZeroDummyAndErrorOne) {
    static std::vector<int32_t> reported;
    reported.clear();
    TArray<int> a;
    Filled(a, {4, 5, 6});
    a.indexError = [](int32_t i, TArray<int>*) { reported.push_back(i); };
    // Each index is read twice, once before and once after the write to the dummy, which is why
    // the handler's list holds every index in pairs. Index 3 equals the count and is already out
    // of range.
    for (int32_t i : {3, 4, -1, 1000}) {
        SCOPED_TRACE(i);
        a.lastError = taNone;
        int* dummy = a.At(i);
        EXPECT_EQ(*dummy, 0);
        EXPECT_EQ(a.lastError, taBadIndex);
        *dummy = 77;                // a write through the dummy is lost at the next call
        EXPECT_EQ(*a.At(i), 0);
    }
    EXPECT_EQ(reported, (std::vector<int32_t>{3, 3, 4, 4, -1, -1, 1000, 1000}));
    EXPECT_EQ(*a.At(2), 6);
    EXPECT_EQ(a.lastError, taBadIndex);  // success does not clear it

    char t[] = "t";
    TArray<char*> texts;
    texts.Append(t);
    EXPECT_EQ(*texts.At(1), nullptr);  // one past the end: a null text
    EXPECT_EQ(texts.lastError, taBadIndex);
    EXPECT_STREQ(TextAt(texts, 1), "");
    EXPECT_STREQ(TextAt(texts, 0), "t");
}

TEST(TArray, PositionalInsertAcceptsOnlyPositionsUpToCount) {
    struct Case {
        int32_t index;
        uint32_t n;
        int32_t result;
        std::vector<int> values;
        int32_t error;
    } cases[] = {
        {0, 1, 0, {9, 1, 2, 3}, taNone},
        {1, 2, 1, {1, 9, 9, 2, 3}, taNone},
        {3, 1, 3, {1, 2, 3, 9}, taNone},
        {4, 1, -1, {1, 2, 3}, taBadIndex},   // beyond the old count
        {-1, 1, -1, {1, 2, 3}, taBadIndex},  // below the lower bound
        {3, 0, -1, {1, 2, 3}, taBadIndex},   // no copies: the position is not below the new count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "insert at " << c.index << " x" << c.n);
        TArray<int> a;
        Filled(a, {1, 2, 3});
        int v = 9;
        EXPECT_EQ(a.Insert(c.index, &v, c.n), c.result);
        EXPECT_EQ(Values(a), c.values);
        EXPECT_EQ(a.lastError, c.error);
    }
}

TEST(TArray, InsertOfManyCopiesGrowsOnce) {
    // The settings list: sixteen copies of one empty text, step 16.
    char empty[] = "";
    char* value = empty;
    TArray<char*> settings(16);
    // Sixteen copies fit exactly into the first block of 16, so the capacity must not move to 32.
    EXPECT_EQ(settings.Insert(0, &value, 16), 0);
    EXPECT_EQ(settings.count, 16u);
    EXPECT_EQ(settings.capacity, 16u);
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(*settings.At(i), empty);
}

TEST(TArray, InsertOfAnElementOfTheArrayItselfSurvivesGrowth) {
    TArray<int> a;
    // Ten elements fill the first block completely, which forces the insertion below to grow. The
    // value passed in is 109, the last element, and it must be read before its block is released.
    for (int k = 0; k < 10; ++k)
        a.Append(k + 100);
    EXPECT_EQ(a.Insert(0, a.At(9), 1), 0);  // growth frees the block the value lives in
    EXPECT_EQ(*a.At(0), 109);
    EXPECT_EQ(a.count, 11u);
}

TEST(TArray, UniqueRefusesDuplicates) {
    // The positional flag accompanies the unique one so that values stay where they are put; with
    // the unique flag alone, Insert ignores its index.
    TArray<int> a(taUnique | taPositional, 10);
    Filled(a, {1, 2});
    EXPECT_EQ(a.lastError, taNone);
    EXPECT_EQ(a.Append(2), -1);  // refused: lower - 1, never a valid index
    EXPECT_EQ(a.lastError, taDuplicate);
    EXPECT_EQ(a.count, 2u);
    int two = 2, three = 3;
    EXPECT_FALSE(a.SetAt(0, &two));
    EXPECT_EQ(Values(a), (std::vector<int>{1, 2}));
    EXPECT_TRUE(a.SetAt(0, &three));
    // The 3 is found at index 0, but its replacement 2 already stands at index 1, so nothing
    // changes.
    EXPECT_FALSE(a.Replace(&three, &two));
    EXPECT_EQ(Values(a), (std::vector<int>{3, 2}));

    // A text list compares contents, not pointers.
    char x1[] = "x", x2[] = "x", y[] = "y";
    TArray<char*> texts(taUnique | taPositional, 10);
    EXPECT_EQ(texts.Append(x1), 0);
    EXPECT_EQ(texts.Append(x2), -1);
    EXPECT_EQ(texts.Append(y), 1);
    EXPECT_EQ(texts.lastError, taDuplicate);

    // Without the unique flag, Contains finds without setting an error.
    TArray<int> plain;
    Filled(plain, {1});
    int one = 1;
    EXPECT_TRUE(plain.Contains(&one));
    EXPECT_EQ(plain.lastError, taNone);
    EXPECT_EQ(plain.Append(1), 1);
}

TEST(TArray, UnpositionedInsertFollowsTheOrderFlags) {
    struct Case {
        uint32_t flags;
        std::vector<int> inserted;
        std::vector<int32_t> results;
        std::vector<int> values;
    } cases[] = {
        {taAscending, {5, 1, 3, 3}, {0, 0, 1, 1}, {1, 3, 3, 5}},
        {taDescending, {1, 5, 3, 3}, {0, 0, 1, 1}, {5, 3, 3, 1}},
        {taUnique | taAscending, {5, 1, 3, 3}, {0, 0, 1, -1}, {1, 3, 5}},
        {0, {5, 1, 5, 2}, {0, 1, 0, 3}, {5, 5, 1, 2}},  // before the first equal one, else at the end
        {taUnique, {7, 8, 7}, {0, 1, -1}, {7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags);
        TArray<int> a(c.flags, 10);
        std::vector<int32_t> results;
        // In a positional array index 1000 would be an index error; here the place comes from the
        // flags. In the ascending row, 5 goes to 0, 1 goes before it at 0, 3 lands at 1, and the
        // second 3 goes in front of its equal, again at 1.
        for (int v : c.inserted)
            results.push_back(a.Insert(1000, &v, 1));  // the index is ignored
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(Values(a), c.values);
    }
}

TEST(TArray, FindRemoveReplace) {
    TArray<int> a;
    Filled(a, {4, 5, 4});
    int four = 4, five = 5, six = 6;
    EXPECT_EQ(a.Find(&four), 0);
    EXPECT_EQ(a.Find(&six), -1);
    EXPECT_FALSE(a.Remove(&six));
    EXPECT_FALSE(a.Replace(&six, &five));
    // Only the first match is replaced: the 4 at index 0 becomes 6 while the one at index 2
    // remains.
    EXPECT_TRUE(a.Replace(&four, &six));
    EXPECT_EQ(Values(a), (std::vector<int>{6, 5, 4}));
    EXPECT_TRUE(a.Remove(&five));
    EXPECT_EQ(Values(a), (std::vector<int>{6, 4}));
    EXPECT_EQ(a.lastError, taNone);
}

TEST(TArray, WideNumbersAreComparedWhole) {
    TArray<int64_t> a;
    // The low 32 bits of this value are all zero, so a comparison cut down to 32 bits would
    // wrongly find it equal to 0.
    a.Append(int64_t(1) << 32);
    int64_t zero = 0;
    EXPECT_EQ(a.Find(&zero), -1);
    TArray<char> c;
    c.Append('\xE9');
    char e = 'e';
    // As unsigned bytes this is 233 against 101. With a signed char the first would be -23 and the
    // order would turn round.
    EXPECT_GT(TArrayCompare('\xE9', e), 0);  // unsigned byte values
    EXPECT_EQ(c.Find(&e), -1);
}

TEST(TArray, ClearFreesBlocksAndResetsStepToTen) {
    TArray<int> a(taUnique, 16);
    Filled(a, {1, 2, 3});
    // Refused as a duplicate, which leaves an error for Clear to reset. The same value is accepted
    // at index 0 afterwards because the old elements are gone.
    a.Append(1);
    a.SetAux(0, 5);
    ASSERT_EQ(a.lastError, taDuplicate);
    a.Clear();
    EXPECT_EQ(a.count, 0u);
    EXPECT_EQ(a.delta, 10u);
    EXPECT_EQ(a.capacity, 10u);
    EXPECT_EQ(a.lastError, taNone);
    EXPECT_EQ(a.aux, nullptr);
    EXPECT_EQ(a.flags, uint32_t(taUnique));  // the flags stay
    EXPECT_EQ(a.Append(1), 0);
}

TEST(TArray, MoveAndSwap) {
    struct Case {
        bool swap;
        int32_t i, j;
        bool ok;
        std::vector<int> values;
    } cases[] = {
        {false, 2, 0, true, {3, 1, 2}},
        {false, 0, 2, true, {2, 3, 1}},
        {false, 0, 1, true, {2, 1, 3}},
        {false, 2, 1, true, {1, 3, 2}},
        {false, 1, 1, true, {1, 2, 3}},
        {false, 3, 0, false, {1, 2, 3}},  // a bad source leaves no stray element behind
        {false, -1, 0, false, {1, 2, 3}},
        {false, 0, 3, false, {1, 2, 3}},
        {true, 0, 2, true, {3, 2, 1}},
        {true, 1, 1, true, {1, 2, 3}},
        {true, 0, 3, false, {1, 2, 3}},
        {true, 3, 0, false, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.swap ? "Swap " : "Move ") << c.i << ", " << c.j);
        TArray<int> a;
        Filled(a, {1, 2, 3});
        // The second index of Move is the element's final place: moving 0 to 2 turns 1, 2, 3 into
        // 2, 3, 1. Both indexes must name existing elements, so 3 is refused even as a target.
        EXPECT_EQ(c.swap ? a.Swap(c.i, c.j) : a.Move(c.i, c.j), c.ok);
        EXPECT_EQ(Values(a), c.values);
        EXPECT_EQ(a.lastError, c.ok ? taNone : taBadIndex);
    }
}

TEST(TArray, AuxWordsTravelWithTheirElements) {
    struct Case {
        const char* what;
        void (*op)(TArray<int>&);
        std::vector<int> values;
        std::vector<uint32_t> aux;
    } cases[] = {
        // The new places keep the words that were moved away from under them.
        {"insert 2 at 1", [](TArray<int>& a) { int v = 9; a.Insert(1, &v, 2); }, {10, 9, 9, 20, 30}, {1, 2, 3, 2, 3}},
        {"append", [](TArray<int>& a) { a.Append(40); }, {10, 20, 30, 40}, {1, 2, 3, 0}},
        {"remove 0", [](TArray<int>& a) { a.RemoveAt(0); }, {20, 30}, {2, 3}},
        {"swap 0 2", [](TArray<int>& a) { a.Swap(0, 2); }, {30, 20, 10}, {3, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TArray<int> a;
        Filled(a, {10, 20, 30});
        EXPECT_EQ(a.GetAux(0), TArray<int>::kAuxFailed);  // no aux block yet
        // The first SetAux creates the block, and success returns the element count, here 3, not
        // the index.
        EXPECT_EQ(a.SetAux(0, 1), 3);
        a.SetAux(1, 2);
        a.SetAux(2, 3);
        c.op(a);
        EXPECT_EQ(Values(a), c.values);
        EXPECT_EQ(AuxWords(a), c.aux);
    }
}

TEST(TArray, RemovalLeavesTheLastAuxWord) {
    TArray<int> a;
    Filled(a, {10, 20, 30});
    for (int32_t i = 0; i < 3; ++i)
        a.SetAux(i, uint32_t(i + 1));
    // The words 1, 2, 3 become 1, 3 with the old 3 still in the third place, which the appended
    // element then inherits.
    a.RemoveAt(1);
    a.Append(40);  // takes the place whose word removal left behind
    EXPECT_EQ(AuxWords(a), (std::vector<uint32_t>{1, 3, 3}));
}

TEST(TArray, AuxWordsStopAtTheEndOfTheirBlock) {
    TArray<int> a;
    for (int k = 0; k < 1100; ++k)
        a.Append(k);
    // The block holds 1024 words, so 1023 is the last index with one. Elements from 1024 on exist
    // without a word, and setting one fails although the index is valid.
    EXPECT_EQ(a.SetAux(1023, 7), 1100);
    EXPECT_EQ(a.SetAux(1024, 8), -1);
    EXPECT_EQ(a.SetAux(1099, 8), -1);
    EXPECT_EQ(a.GetAux(1024), TArray<int>::kAuxFailed);
    EXPECT_EQ(a.SetAux(1100, 8), -1);  // past the end: an index error
    EXPECT_EQ(a.lastError, taBadIndex);
    EXPECT_EQ(a.SetAux(1022, 6), 1100);

    // Insertion pushes the last word off the block rather than past it.
    int v = -1;
    // Every word moves up one place: the 6 goes from 1022 to 1023, and the 7 that stood there is
    // lost.
    EXPECT_EQ(a.Insert(0, &v, 1), 0);
    EXPECT_EQ(a.GetAux(1023), 6u);
    EXPECT_EQ(a.GetAux(1024), TArray<int>::kAuxFailed);

    // Removal brings in a zero word for the element that had none.
    EXPECT_TRUE(a.RemoveAt(0));
    EXPECT_EQ(a.GetAux(1023), 0u);
    EXPECT_EQ(a.GetAux(1022), 6u);

    // Swapping with an element beyond the block moves a zero word in.
    a.SetAux(5, 55);
    // The 55 has nowhere to go at index 1050 and is dropped, while the elements themselves trade
    // places in full.
    EXPECT_TRUE(a.Swap(5, 1050));
    EXPECT_EQ(a.GetAux(5), 0u);
    EXPECT_EQ(*a.At(5), 1050);
}

TEST(TArray, RemovingATextDoesNotFreeIt) {
    char* text = static_cast<char*>(std::malloc(6));
    std::strcpy(text, "hello");
    {
        TArray<char*> list;
        list.Append(text);
        // The same pointer is stored twice, so a list that freed its texts would release this
        // memory on the first removal and again later. The caller stays the owner throughout.
        list.Append(text);
        EXPECT_TRUE(list.RemoveAt(0));
        EXPECT_STREQ(text, "hello");
        list.Clear();
        EXPECT_STREQ(text, "hello");
        list.Append(text);
    }  // nor does the destructor
    EXPECT_STREQ(text, "hello");
    std::free(text);  // freed once here; a second free would be reported by the sanitizer build
}

}  // namespace
