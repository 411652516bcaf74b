// The runtime as shipped, on the real heap: arena blocks and marks, lists
// with copy-before-write, texts, the index error and the teardown. Under the
// sanitizer preset the leak checker watches every test's exit.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "fatal_line.h"
#include "runtime_fixture.h"
#include "vesk_runtime.h"

namespace {

// Rounds up to a multiple of 32, so that the tests state expected block sizes apart from the
// runtime's own arithmetic: 0 stays 0, 1 and 32 give 32, 33 gives 64.
uint64_t round32(uint64_t n) { return (n + 31) / 32 * 32; }

using Arena = runtime;
using Lists = runtime;
using Texts = runtime;
using Teardown = runtime;

// ---- arena ----------------------------------------------------------------

TEST_F(Arena, BlocksFollowEachOtherAtMultiplesOf32) {
    // Rounded, these take 32 + 32 + 32 + 64 + 128 + 32 + 64 = 384 bytes, well inside the first
    // slab's 4096, which is why one slab is still expected at the end.
    const uint64_t sizes[] = {1, 31, 32, 33, 100, 7, 64};
    uintptr_t expected = 0;
    for (uint64_t size : sizes) {
        void* block = vesk_arena_alloc(&arena, size);
        EXPECT_EQ(addr(block) % 32, 0u) << size;
        // The first block's address depends on where the heap put the slab, so only its alignment
        // can be checked; each later block is held to the end of the one before.
        if (expected) {
            EXPECT_EQ(addr(block), expected) << size;
        }
        expected = addr(block) + round32(size);
    }
    EXPECT_EQ(arena.count, 1u);
}

// A request of 0 bytes returns the position where the next block would start. The calls run in
// order on one arena: two empty requests and the 1-byte one share an address, and only the 1-byte
// one moves the position on, by 32.
TEST_F(Arena, ZeroByteRequestReservesNothing) {
    void* first = vesk_arena_alloc(&arena, 0);
    EXPECT_EQ(addr(first) % 32, 0u);
    // Even an empty request makes the first slab. The 31 bytes beyond 4096 leave room to move the
    // first block up to a multiple of 32 wherever the heap places the slab.
    EXPECT_EQ(arena.slabs[0].size, 4096u + 31);
    EXPECT_EQ(vesk_arena_alloc(&arena, 0), first);
    EXPECT_EQ(vesk_arena_alloc(&arena, 1), first);
    EXPECT_EQ(vesk_arena_alloc(&arena, 0), (uint8_t*)first + 32);
}

TEST_F(Arena, FirstSlabThenLaterSlabs) {
    vesk_arena_alloc(&arena, 1);
    EXPECT_EQ(arena.slabs[0].size, 4096u + 31);
    vesk_arena_alloc(&arena, 5000);  // does not fit the first slab
    EXPECT_EQ(arena.slabs[1].size, mib4 + 31);
    // The second slab has 5024 of its 4 MiB taken by the 5000-byte block, so a request of 4 MiB
    // needs a third slab, larger than the usual size.
    vesk_arena_alloc(&arena, mib4);  // fits no slab: a + 32
    EXPECT_EQ(arena.slabs[2].size, mib4 + 32 + 31);
    EXPECT_EQ(arena.count, 3u);
    EXPECT_EQ(arena.cur, 2u);
}

TEST_F(Arena, SaveGivesCurrentSlabAndUsed) {
    // An arena without slabs gives the mark {0, 0}, the same as one whose first slab is unused.
    vesk_arena_mark empty = vesk_arena_save(&arena);
    EXPECT_EQ(empty.slab, 0u);
    EXPECT_EQ(empty.used, 0u);
    vesk_arena_alloc(&arena, 1);
    vesk_arena_alloc(&arena, 5000);
    vesk_arena_mark mark = vesk_arena_save(&arena);
    EXPECT_EQ(mark.slab, 1u);
    EXPECT_EQ(mark.used, arena.slabs[1].used);
}

// A restore takes back every block made after the mark, so pointers to those blocks must not be
// used afterwards: the next request of 8 bytes gets the very address handed out before.
TEST_F(Arena, RestoreHandsOutTheSameMemoryAgain) {
    vesk_arena_alloc(&arena, 40);
    vesk_arena_mark mark = vesk_arena_save(&arena);
    void* after_mark = vesk_arena_alloc(&arena, 8);
    vesk_arena_alloc(&arena, 300);
    vesk_arena_restore(&arena, mark);
    EXPECT_EQ(vesk_arena_alloc(&arena, 8), after_mark);
}

// Slabs 0, 1 and 2 exist; after a restore into slab 0 they are used again in
// order, and none is added.
TEST_F(Arena, RestoreReusesLaterSlabsInOrder) {
    vesk_arena_alloc(&arena, 1);
    vesk_arena_mark mark = vesk_arena_save(&arena);
    void* next_in_first = vesk_arena_alloc(&arena, 32);
    void* in_second = vesk_arena_alloc(&arena, 5000);
    // 4 MiB does not fit behind the 5024 bytes already used in the second slab, so this makes the
    // third.
    void* in_third = vesk_arena_alloc(&arena, mib4);
    ASSERT_EQ(arena.count, 3u);

    vesk_arena_restore(&arena, mark);
    EXPECT_EQ(arena.cur, 0u);
    // The restore has to empty the slabs after the marked one as well; with their old fill kept,
    // the repeated requests below would land elsewhere or add slabs.
    EXPECT_EQ(arena.slabs[1].used, 0u);
    EXPECT_EQ(arena.slabs[2].used, 0u);
    EXPECT_EQ(vesk_arena_alloc(&arena, 32), next_in_first);
    EXPECT_EQ(vesk_arena_alloc(&arena, 5000), in_second);
    EXPECT_EQ(vesk_arena_alloc(&arena, mib4), in_third);
    EXPECT_EQ(arena.count, 3u);
    EXPECT_EQ(arena.cur, 2u);
}

TEST_F(Arena, SlabTooSmallAfterRestoreIsSkippedAndStaysEmpty) {
    vesk_arena_alloc(&arena, 1);
    vesk_arena_mark mark = vesk_arena_save(&arena);
    vesk_arena_alloc(&arena, 5000);                        // slab 1: 4 MiB
    void* in_third = vesk_arena_alloc(&arena, mib4 + 32);  // slab 2: 4 MiB + 64
    vesk_arena_restore(&arena, mark);

    // Slab 1 cannot hold 4 MiB + 32 bytes.
    EXPECT_EQ(vesk_arena_alloc(&arena, mib4 + 32), in_third);
    // The search passes over slab 1 without reserving anything in it, and the current slab moves
    // straight to 2.
    EXPECT_EQ(arena.slabs[1].used, 0u);
    EXPECT_EQ(arena.cur, 2u);
    // Allocation never goes back to the skipped slab.
    void* next = vesk_arena_alloc(&arena, 64);
    // Slab 2 is 4 MiB + 95 bytes in the heap and holds a block of 4 MiB + 32, which leaves at most
    // 63 bytes. The request for 64 therefore makes slab 3, although slab 1 is empty.
    EXPECT_EQ(arena.slabs[1].used, 0u);
    EXPECT_EQ(arena.count, 4u);
    // The unsigned difference modulo 32 is the distance from the slab's base up to the next
    // multiple of 32: a base 16 past one gives 16, an aligned base gives 0.
    EXPECT_EQ(addr(next), addr(arena.slabs[3].base) + (0 - addr(arena.slabs[3].base)) % 32);
}

TEST_F(Arena, RestoreWithMarkPastCountChangesNothing) {
    struct restore_case {
        uint64_t slabs;  // slabs made before the restore
        vesk_arena_mark mark;
    };
    // Each mark names a slab index equal to or above the number of slabs, including index 0 in an
    // arena that has none and the largest possible index.
    const restore_case cases[] = {{0, {0, 0}}, {0, {3, 100}}, {1, {1, 0}}, {2, {2, 64}}, {2, {UINT64_MAX, 0}}};
    for (const restore_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.slabs << " slabs, mark {" << c.mark.slab << ", " << c.mark.used << "}");
        vesk_arena_free(&arena);
        if (c.slabs >= 1) vesk_arena_alloc(&arena, 100);
        if (c.slabs >= 2) vesk_arena_alloc(&arena, 5000);
        vesk_arena before = arena;
        // The copy of the arena above still points to the same slab table, so the table's entries
        // are copied separately; otherwise a changed fill would be compared with itself.
        std::vector<vesk_arena_slab> slabs(arena.slabs, arena.slabs + arena.count);
        vesk_arena_restore(&arena, c.mark);
        EXPECT_EQ(memcmp(&arena, &before, sizeof arena), 0);
        for (uint64_t i = 0; i < arena.count; i++) EXPECT_EQ(arena.slabs[i].used, slabs[i].used);
    }
}

TEST_F(Arena, PoolMakesSixteenEmptyArenasOnce) {
    vesk_arena_pool pool{};
    vesk_arena* first = vesk_pool_get(&pool, 0);
    ASSERT_EQ(pool.count, 16u);
    EXPECT_EQ(first, &pool.arenas[0]);
    const vesk_arena empty{};
    for (uint64_t i = 0; i < 16; i++) EXPECT_EQ(memcmp(&pool.arenas[i], &empty, sizeof empty), 0) << i;
    // A copy of the pool keeps the array's address, to show that the second get reuses the array
    // instead of making another.
    vesk_arena_pool kept = pool;
    EXPECT_EQ(vesk_pool_get(&pool, 0), first);
    EXPECT_EQ(pool.arenas, kept.arenas);

    // The entry function's mark of an empty arena, and its restore.
    vesk_arena_mark mark = vesk_arena_save(first);
    vesk_arena_restore(vesk_pool_get(&pool, 0), mark);
    EXPECT_EQ(memcmp(first, &empty, sizeof empty), 0);
    // The pool is local to the test and the fixture's teardown does not reach it, so it has to be
    // freed here.
    vesk_pool_free(&pool);
}

// ---- lists ----------------------------------------------------------------

TEST_F(Lists, NewBufferIsZeroedUnsharedAndRegisteredFirst) {
    vesk_list_buf* older = vesk_list_buf_alloc(1, 2, 2);
    vesk_list_buf* list = vesk_list_buf_alloc(8, 3, 5);
    EXPECT_EQ(list->len, 3u);
    EXPECT_EQ(list->cap, 5u);
    EXPECT_EQ(list->elem_size, 8u);
    EXPECT_EQ(list->shared, 0);
    // 40 bytes are 5 elements of 8, the whole capacity, so the two elements beyond the length must
    // be zero too.
    const uint8_t zero[40] = {};
    EXPECT_EQ(memcmp(list->data, zero, sizeof zero), 0);
    EXPECT_EQ(g_vesk_all_lists, list);
    EXPECT_EQ(list->next, older);
    EXPECT_EQ(older->next, nullptr);
}

// A list literal as the application makes one.
vesk_list_buf* text_literal(const char* a, const char* b, const char* c) {
    // The elements are the text pointers themselves, 8 bytes each; the characters are not copied
    // into the list.
    vesk_list_buf* list = vesk_list_buf_alloc(8, 3, 3);
    const char* texts[] = {a, b, c};
    memcpy(list->data, texts, sizeof texts);
    // Marked as shared so that the first store through a variable makes a copy and leaves the
    // literal as it is.
    list->shared = 1;
    return list;
}

// The runtime returns the address of the element, and the element is itself a text pointer, hence
// the extra dereference. An index outside the length ends the process instead of returning.
const char* text_at(const vesk_list_buf* list, int64_t index) {
    return *static_cast<const char* const*>(vesk_list_get(list, index));
}

TEST_F(Lists, StoreIntoSharedListCopiesOnce) {
    vesk_list_buf* literal = text_literal("a", "b", "c");
    vesk_list_buf* var = literal;
    const char* x = "x";
    // The store takes the address of the variable because it may have to point the variable at a
    // new copy. The literal keeps its own pointer to the old buffer.
    vesk_list_set(&var, 1, &x);
    ASSERT_NE(var, literal);
    vesk_list_buf* copy = var;
    EXPECT_EQ(copy->shared, 0);
    EXPECT_EQ(copy->len, 3u);
    EXPECT_EQ(copy->cap, 3u);
    EXPECT_STREQ(text_at(copy, 0), "a");
    EXPECT_STREQ(text_at(copy, 1), "x");
    EXPECT_STREQ(text_at(copy, 2), "c");

    const char* y = "y";
    // The copy is unshared, so this second store writes into it and the variable keeps its buffer.
    vesk_list_set(&var, 2, &y);
    EXPECT_EQ(var, copy);
    EXPECT_STREQ(text_at(copy, 2), "y");

    // The shared buffer is untouched, and the registry holds both.
    EXPECT_EQ(literal->shared, 1);
    EXPECT_STREQ(text_at(literal, 0), "a");
    EXPECT_STREQ(text_at(literal, 1), "b");
    EXPECT_STREQ(text_at(literal, 2), "c");
    EXPECT_EQ(g_vesk_all_lists, copy);
    EXPECT_EQ(copy->next, literal);
    EXPECT_EQ(literal->next, nullptr);
}

TEST_F(Lists, StoreIntoUnsharedListWritesInPlace) {
    vesk_list_buf* flags = vesk_list_buf_alloc(1, 3, 3);
    vesk_list_buf* var = flags;
    uint8_t one = 1;
    vesk_list_set(&var, 2, &one);
    EXPECT_EQ(var, flags);
    EXPECT_EQ(*static_cast<const uint8_t*>(vesk_list_get(flags, 2)), 1);
    EXPECT_EQ(*static_cast<const uint8_t*>(vesk_list_get(flags, 1)), 0);
    // Still the only buffer in the registry: a store in place must not register a second one.
    EXPECT_EQ(flags->next, nullptr);
}

// The copy takes the source's length, not its capacity, as its size (a copy
// of cap elements would run past the copy's block under the sanitizer).
TEST_F(Lists, CopyHoldsTheSourcesLenElements) {
    struct copy_case {
        uint64_t len, cap;
    };
    // With length 2 and capacity 5, for example, the copy must have length 2, capacity 2 and the
    // values 100 and 101. With {0, 4} the copy has no elements at all.
    const copy_case cases[] = {{0, 0}, {0, 4}, {2, 5}, {3, 3}};
    for (const copy_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "len " << c.len << ", cap " << c.cap);
        vesk_list_buf* source = vesk_list_buf_alloc(8, c.len, c.cap);
        // The spare elements past the length are filled too; they lie within the source's block
        // but must not count towards the copy.
        for (uint64_t i = 0; i < c.cap; i++) ((uint64_t*)source->data)[i] = 100 + i;
        source->shared = 1;
        vesk_list_buf* copy = vesk_list_copy(source);
        EXPECT_EQ(g_vesk_all_lists, copy);
        EXPECT_EQ(copy->len, c.len);
        EXPECT_EQ(copy->cap, c.len);
        EXPECT_EQ(copy->elem_size, 8u);
        EXPECT_EQ(copy->shared, 0);
        for (uint64_t i = 0; i < c.len; i++) EXPECT_EQ(((uint64_t*)copy->data)[i], 100 + i);
    }
}

// ---- index errors ---------------------------------------------------------

struct index_case {
    const char* name;
    // Chooses the call that meets the bad index: a store if true, a read if false.
    bool store;
    // For a store, true means that the list is copied before the index is checked, so the reported
    // length is the copy's.
    bool shared;
    uint64_t len, cap;
    int64_t index;
    // The complete standard error output, newline included, since the comparison is byte for byte.
    const char* line;
};

// The limit is the length and not the capacity: index 2 in a list of length 2 and capacity 5 is an
// error, although the block has room for it. Negative indexes must be printed with their sign,
// down to the smallest 64-bit value.
const index_case index_cases[] = {
    {"ReadAtLen", false, false, 3, 3, 3, "error[E0401]: indeks list 3 di luar batas untuk panjang 3\n"},
    {"ReadAtMinusOne", false, false, 3, 3, -1, "error[E0401]: indeks list -1 di luar batas untuk panjang 3\n"},
    {"ReadPastLenBelowCap", false, false, 2, 5, 2, "error[E0401]: indeks list 2 di luar batas untuk panjang 2\n"},
    {"ReadFromEmpty", false, false, 0, 0, 0, "error[E0401]: indeks list 0 di luar batas untuk panjang 0\n"},
    {"ReadAtInt64Min", false, false, 3, 3, INT64_MIN,
     "error[E0401]: indeks list -9223372036854775808 di luar batas untuk panjang 3\n"},
    {"StoreAtLenAfterCopy", true, true, 3, 3, 3, "error[E0401]: indeks list 3 di luar batas untuk panjang 3\n"},
    {"StoreAtMinusOneAfterCopy", true, true, 3, 3, -1,
     "error[E0401]: indeks list -1 di luar batas untuk panjang 3\n"},
    {"StoreAfterCopyOfLenBelowCap", true, true, 2, 5, 4,
     "error[E0401]: indeks list 4 di luar batas untuk panjang 2\n"},
    {"StoreInPlaceAtLen", true, false, 2, 5, 2, "error[E0401]: indeks list 2 di luar batas untuk panjang 2\n"},
};

// GoogleTest finds this overload by the argument's type and prints the case's name instead of the
// raw bytes of the struct.
void PrintTo(const index_case& c, std::ostream* os) { *os << c.name; }

struct IndexDeathTest : runtime, testing::WithParamInterface<index_case> {};

// Runs in the death-test child, where the list call is expected to end the process. If it
// returned, the child would not exit with status 1 and the test would fail.
void index_fault(const index_case& c) {
    vesk_list_buf* list = vesk_list_buf_alloc(1, c.len, c.cap);
    list->shared = c.shared;
    if (c.store) {
        uint8_t one = 1;
        vesk_list_set(&list, c.index, &one);
    } else {
        vesk_list_get(list, c.index);
    }
}

TEST_P(IndexDeathTest, EndsWithE0401) {
    const index_case& c = GetParam();
    EXPECT_FATAL_LINE(index_fault(c), c.line);
}

// The last argument names each test after its case; GoogleTest requires these names to be unique
// and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Lists, IndexDeathTest, testing::ValuesIn(index_cases),
                         [](const testing::TestParamInfo<index_case>& info) { return std::string(info.param.name); });

// No fixture is needed, as the call makes nothing in the parent. A length printed as signed would
// show as -1 here.
TEST(IndexErrorDeathTest, WritesTheLengthUnsigned) {
    EXPECT_FATAL_LINE(vesk_index_error(5, UINT64_MAX),
                      "error[E0401]: indeks list 5 di luar batas untuk panjang 18446744073709551615\n");
}

// ---- texts ----------------------------------------------------------------

TEST_F(Texts, IntegerTextsTake32ByteBlocks) {
    struct int_case {
        int64_t value;
        const char* text;
    };
    const int_case cases[] = {{0, "0"},
                              {7, "7"},
                              {-1, "-1"},
                              {1234567890123, "1234567890123"},
                              {INT64_MAX, "9223372036854775807"},
                              {INT64_MIN, "-9223372036854775808"}};
    const char* previous = nullptr;
    for (const int_case& c : cases) {
        const char* text = vesk_int_to_str(c.value);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(addr(text) % 32, 0u);
        if (previous) {
            // Every text, short or long, takes exactly one 32-byte block. The longest, the
            // smallest 64-bit value, has 20 characters and needs 21 bytes with its terminator.
            EXPECT_EQ(addr(text), addr(previous) + 32) << c.text;
        }
        previous = text;
    }
    EXPECT_EQ(strlen(vesk_int_to_str(INT64_MIN)), 20u);
}

TEST_F(Texts, ConcatenationJoinsIntoANewBlock) {
    struct concat_case {
        const char* a;
        const char* b;
        const char* joined;
    };
    // Both strings live in the test's scope because the table below keeps only pointers into them.
    const std::string long_text(100, 'x'), long_joined = long_text + "!";
    const concat_case cases[] = {{"", "", ""},
                                 {"1", " / ", "1 / "},
                                 {"", "abc", "abc"},
                                 {"abc", "", "abc"},
                                 {"1 / 3", " approved", "1 / 3 approved"},
                                 {long_text.c_str(), "!", long_joined.c_str()}};
    for (const concat_case& c : cases) {
        std::string a = c.a, b = c.b;
        // A request of 0 bytes reserves nothing, so it serves as a probe for the place where the
        // joined text must start; the same probe after the call shows where its block ends. For
        // the long text, 100 + 1 + 1 = 102 bytes round up to 128.
        const char* before = static_cast<const char*>(vesk_arena_alloc(&g_vesk_sys_arena, 0));
        const char* joined = vesk_str_concat(c.a, c.b);
        EXPECT_STREQ(joined, c.joined);
        EXPECT_EQ(joined, before);  // a block of its own, even when empty
        EXPECT_EQ(static_cast<const char*>(vesk_arena_alloc(&g_vesk_sys_arena, 0)),
                  before + round32(a.size() + b.size() + 1));
        // Neither input may be written to: the joined text must not be built by appending in
        // place.
        EXPECT_EQ(a, c.a);
        EXPECT_EQ(b, c.b);
    }
}

// As the review loop builds its count line: five 32-byte blocks.
TEST_F(Texts, CountLine) {
    // Without this call there would be no slab whose fill could be read on the next line.
    vesk_int_to_str(0);  // the first slab exists
    uint64_t used = g_vesk_sys_arena.slabs[0].used;
    const char* line = vesk_str_concat(vesk_int_to_str(1), " / ");
    line = vesk_str_concat(line, vesk_int_to_str(3));
    line = vesk_str_concat(line, " approved");
    EXPECT_STREQ(line, "1 / 3 approved");
    // The five blocks hold "1", "1 / ", "3", "1 / 3" and the whole line. Each join makes a new
    // block and leaves the earlier texts in the arena until it is restored or freed.
    EXPECT_EQ(g_vesk_sys_arena.slabs[0].used, used + 5 * 32);
}

// ---- teardown -------------------------------------------------------------

// A map as nothing in the program makes one: a record and two owned blocks.
void register_map() {
    // The record and its two blocks come from malloc because the runtime's teardown releases all
    // three to the heap.
    vesk_map* map = static_cast<vesk_map*>(malloc(sizeof(vesk_map)));
    map->first = malloc(24);
    map->second = malloc(40);
    // Linked at the head of the registry; the old head has to be saved in the record before it is
    // replaced.
    map->next = g_vesk_all_maps;
    g_vesk_all_maps = map;
}

// The run's whole teardown, in the entry function's order. Under the
// sanitizer preset the leak checker then finds nothing at exit.
TEST_F(Teardown, ReleasesEverything) {
    vesk_arena_pool pool{};
    vesk_arena_mark mark = vesk_arena_save(vesk_pool_get(&pool, 0));
    vesk_arena_alloc(&pool.arenas[3], 100);  // the pool frees its arenas' slabs too
    vesk_list_buf* approvals = vesk_list_buf_alloc(1, 3, 3);
    approvals->shared = 1;
    uint8_t one = 1;
    // The store into a shared list makes a copy, so the teardown has both the original and the
    // copy to free.
    vesk_list_set(&approvals, 0, &one);
    vesk_list_buf_alloc(8, 0, 0);
    register_map();
    register_map();
    vesk_str_concat(vesk_int_to_str(1), " / ");
    vesk_arena_alloc(&g_vesk_sys_arena, 5000);  // a second slab
    vesk_arena_alloc(&g_vesk_sys_arena, mib4);  // and a third

    // The restore comes first because it still needs the pool's arenas, which are freed last.
    vesk_arena_restore(vesk_pool_get(&pool, 0), mark);
    vesk_free_all_lists();
    vesk_free_all_maps();
    vesk_arena_free(&g_vesk_sys_arena);
    vesk_pool_free(&pool);

    // The globals must be empty again, not merely freed: the fixture's teardown runs the same
    // calls once more after this test and would otherwise free blocks twice.
    EXPECT_EQ(g_vesk_all_lists, nullptr);
    EXPECT_EQ(g_vesk_all_maps, nullptr);
    const vesk_arena empty{};
    EXPECT_EQ(memcmp(&g_vesk_sys_arena, &empty, sizeof empty), 0);
}

}  // namespace
