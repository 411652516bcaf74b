// The runtime built over the test heap: the exact heap requests behind the
// arena, blocks on a heap that places them off a multiple of 32, every fatal
// line provoked by failing the request it names, requests too large to size,
// and a teardown that gives back every block.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "fatal_line.h"
#include "runtime_fixture.h"
#include "test_heap.h"
#include "vesk_runtime.h"

namespace {

std::vector<uint64_t> heap_requests(char kind) {
    std::vector<uint64_t> sizes;
    uint64_t n = g_vesk_test_heap.requests < 64 ? g_vesk_test_heap.requests : 64;
    for (uint64_t i = 0; i < n; i++) {
        if (g_vesk_test_heap.log[i].kind == kind) sizes.push_back(g_vesk_test_heap.log[i].bytes);
    }
    return sizes;
}

void reset_heap(uint64_t offset) {
    g_vesk_test_heap.requests = 0;
    g_vesk_test_heap.fail_at = 0;
    g_vesk_test_heap.offset = offset;
    g_vesk_test_heap.null_for_empty = false;
}

// The runtime's fixture on a fresh test heap that fails nothing by the end.
struct heap : runtime {
    void SetUp() override { reset_heap(0); }
    void TearDown() override {
        g_vesk_test_heap.fail_at = 0;
        runtime::TearDown();
    }
};

using ArenaHeap = heap;
using ListsHeap = heap;
using TeardownHeap = heap;

// Heap blocks of the slabs (malloc requests, in order) for a series of
// requests to an empty arena; each series runs on a heap that returns
// 32-aligned blocks and on one that returns blocks 16 bytes past them.
TEST_F(ArenaHeap, SlabBlockSizes) {
    struct slab_case {
        std::vector<uint64_t> requests;
        std::vector<uint64_t> blocks;
    };
    const slab_case cases[] = {
        {{1}, {4127}},
        {{0}, {4127}},
        {{4096}, {4127}},
        {{4097}, {4159}},
        {{5000}, {5055}},
        {{mib4}, {mib4 + 31}},
        {{1, 4064}, {4127}},  // 4096 bytes fill the first slab exactly
        {{1, 4064, 1}, {4127, mib4 + 31}},
        {{1, 5000}, {4127, mib4 + 31}},
        {{1, mib4}, {4127, mib4 + 32 + 31}},
        {{1, 5000, mib4}, {4127, mib4 + 31, mib4 + 32 + 31}},
    };
    for (uint64_t offset : {0, 16}) {
        for (const slab_case& c : cases) {
            SCOPED_TRACE(testing::Message() << "offset " << offset << ", requests " << testing::PrintToString(c.requests));
            vesk_arena_free(&arena);
            reset_heap(offset);
            for (uint64_t size : c.requests) vesk_arena_alloc(&arena, size);
            EXPECT_EQ(heap_requests('m'), c.blocks);
            EXPECT_EQ(arena.count, c.blocks.size());
            for (uint64_t i = 0; i < arena.count; i++) EXPECT_EQ(arena.slabs[i].size, c.blocks[i]);
        }
    }
}

TEST_F(ArenaHeap, SlabTableGrowsFrom4To8To16) {
    std::vector<uint8_t*> bases;
    for (int slab = 1; slab <= 9; slab++) {
        vesk_arena_alloc(&arena, mib4);
        ASSERT_EQ(arena.count, (uint64_t)slab);
        EXPECT_EQ(arena.cap, slab <= 4 ? 4u : slab <= 8 ? 8u : 16u) << slab;
        bases.push_back(arena.slabs[slab - 1].base);
    }
    const uint64_t entry = sizeof(vesk_arena_slab);
    EXPECT_EQ(heap_requests('r'), (std::vector<uint64_t>{4 * entry, 8 * entry, 16 * entry}));
    for (uint64_t i = 0; i < 9; i++) EXPECT_EQ(arena.slabs[i].base, bases[i]) << i;
}

// Block addresses depend on where the heap put the slab, not on `used`
// alone: with the slab 16 bytes past a multiple of 32, the first block
// starts 16 bytes into it.
TEST_F(ArenaHeap, BlocksAreAlignedWhereverTheHeapPutsTheSlab) {
    const uint64_t sizes[] = {1, 0, 33, 64, 5};
    for (uint64_t offset : {0, 8, 16, 24}) {
        SCOPED_TRACE(testing::Message() << "offset " << offset);
        vesk_arena_free(&arena);
        reset_heap(offset);
        uintptr_t expected = 0;
        for (uint64_t size : sizes) {
            void* block = vesk_arena_alloc(&arena, size);
            if (!expected) {
                uintptr_t base = addr(arena.slabs[0].base);
                ASSERT_EQ(base % 32, offset);
                expected = base + (32 - offset) % 32;
            }
            EXPECT_EQ(addr(block), expected) << size;
            expected += (size + 31) / 32 * 32;
        }
        void* in_later = vesk_arena_alloc(&arena, 5000);
        uintptr_t later_base = addr(arena.slabs[1].base);
        EXPECT_EQ(later_base % 32, offset);
        EXPECT_EQ(addr(in_later), later_base + (32 - offset) % 32);
    }
}

// ---- lists ----------------------------------------------------------------

// A heap may answer a request of 0 bytes with null. An empty block is no
// failure: the buffer is made and registered with a null block, a copy of it
// copies nothing, a read of it is an index error, and the teardown frees it.
TEST_F(ListsHeap, AnEmptyBlockMayBeNull) {
    g_vesk_test_heap.null_for_empty = true;
    struct empty_case {
        uint64_t elem_size, len, cap;
    };
    const empty_case cases[] = {{8, 0, 0}, {1, 0, 0}, {0, 3, 3}};
    uint64_t live = g_vesk_test_heap.live;
    for (const empty_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "element size " << c.elem_size << ", capacity " << c.cap);
        uint64_t first = g_vesk_test_heap.requests;
        vesk_list_buf* list = vesk_list_buf_alloc(c.elem_size, c.len, c.cap);
        EXPECT_EQ(g_vesk_test_heap.log[first + 1].kind, 'c');
        EXPECT_EQ(g_vesk_test_heap.log[first + 1].bytes, 0u);
        EXPECT_EQ(list->data, nullptr);
        EXPECT_EQ(list->len, c.len);
        EXPECT_EQ(list->cap, c.cap);
        EXPECT_EQ(list->elem_size, c.elem_size);
        EXPECT_EQ(g_vesk_all_lists, list);

        list->shared = 1;
        vesk_list_buf* copy = vesk_list_copy(list);
        EXPECT_EQ(copy->data, nullptr);
        EXPECT_EQ(copy->len, c.len);
        EXPECT_EQ(g_vesk_all_lists, copy);
        EXPECT_EQ(copy->next, list);
    }
    EXPECT_FATAL_LINE(vesk_list_get(vesk_list_buf_alloc(8, 0, 0), 0),
                      "error[E0401]: indeks list 0 di luar batas untuk panjang 0\n");
    vesk_free_all_lists();
    EXPECT_EQ(g_vesk_test_heap.live, live);
}

// ---- fatal lines, each provoked by the heap request it names --------------

enum oom_action { make_list, make_list_too_large, store_out_of_range_into_shared, get_pool, alloc_sys };

struct oom_case {
    const char* name;
    std::vector<uint64_t> before;  // requests to the system arena first
    oom_action action;
    uint64_t size;  // for alloc_sys
    uint64_t fail;  // the heap request of the action that fails, 1 = its first; 0: none
    const char* line;
};

const oom_case oom_cases[] = {
    {"ListRecord", {}, make_list, 0, 1, "vesk native OOM (list buf)\n"},
    {"ListData", {}, make_list, 0, 2, "vesk native OOM (list data)\n"},
    {"ListDataSizeOverflows", {}, make_list_too_large, 0, 0, "vesk native OOM (list data)\n"},
    // The literal takes requests 1 and 2; the copy is made before the index
    // is checked.
    {"CopyComesBeforeIndexCheck", {}, store_out_of_range_into_shared, 0, 3, "vesk native OOM (list buf)\n"},
    {"PoolArray", {}, get_pool, 0, 1, "vesk native OOM (arena pool)\n"},
    {"SlabTableMade", {}, alloc_sys, 1, 1, "vesk native OOM (arena slabs)\n"},
    {"SlabTableGrown", {mib4, mib4, mib4, mib4}, alloc_sys, mib4, 1, "vesk native OOM (arena slabs)\n"},
    {"FirstSlabFor1Byte", {}, alloc_sys, 1, 2, "vesk native OOM (4096 bytes)\n"},
    {"FirstSlabFor5000Bytes", {}, alloc_sys, 5000, 2, "vesk native OOM (5024 bytes)\n"},
    {"LaterSlab", {1}, alloc_sys, 5000, 1, "vesk native OOM (4194304 bytes)\n"},
    {"LaterSlabFor4MiB", {1}, alloc_sys, mib4, 1, "vesk native OOM (4194336 bytes)\n"},
    // Requests too large to round, to add 32 to or for any heap; none wraps
    // into a small block.
    {"MaxToEmptyArena", {}, alloc_sys, UINT64_MAX, 0, "vesk native OOM (18446744073709551615 bytes)\n"},
    {"MaxMinus31ToEmptyArena", {}, alloc_sys, UINT64_MAX - 31, 0, "vesk native OOM (18446744073709551584 bytes)\n"},
    {"MaxToArenaWithSlab", {1}, alloc_sys, UINT64_MAX, 0, "vesk native OOM (18446744073709551615 bytes)\n"},
    {"MaxMinus31ToArenaWithSlab", {1}, alloc_sys, UINT64_MAX - 31, 0,
     "vesk native OOM (18446744073709551584 bytes)\n"},
    {"MaxMinus63ToArenaWithSlab", {1}, alloc_sys, UINT64_MAX - 63, 0,
     "vesk native OOM (18446744073709551584 bytes)\n"},
    {"HalfRangeToArenaWithSlab", {1}, alloc_sys, uint64_t(1) << 63, 0,
     "vesk native OOM (9223372036854775840 bytes)\n"},
};

void run_oom_case(const oom_case& c) {
    for (uint64_t size : c.before) vesk_arena_alloc(&g_vesk_sys_arena, size);
    if (c.fail) g_vesk_test_heap.fail_at = g_vesk_test_heap.requests + c.fail;
    switch (c.action) {
        case make_list:
            vesk_list_buf_alloc(8, 3, 3);
            break;
        case make_list_too_large:
            vesk_list_buf_alloc(16, uint64_t(1) << 60, uint64_t(1) << 60);
            break;
        case store_out_of_range_into_shared: {
            vesk_list_buf* list = vesk_list_buf_alloc(1, 3, 3);
            list->shared = 1;
            uint8_t one = 1;
            vesk_list_set(&list, 3, &one);
            break;
        }
        case get_pool: {
            vesk_arena_pool pool{};
            vesk_pool_get(&pool, 0);
            break;
        }
        case alloc_sys:
            vesk_arena_alloc(&g_vesk_sys_arena, c.size);
            break;
    }
}

void PrintTo(const oom_case& c, std::ostream* os) { *os << c.name; }

struct OomDeathTest : heap, testing::WithParamInterface<oom_case> {};

TEST_P(OomDeathTest, EndsWithTheLine) {
    const oom_case& c = GetParam();
    EXPECT_FATAL_LINE(run_oom_case(c), c.line);
}

INSTANTIATE_TEST_SUITE_P(Runtime, OomDeathTest, testing::ValuesIn(oom_cases),
                         [](const testing::TestParamInfo<oom_case>& info) { return std::string(info.param.name); });

// ---- teardown -------------------------------------------------------------

void register_map() {
    vesk_map* map = static_cast<vesk_map*>(vesk_test_malloc(sizeof(vesk_map)));
    map->first = vesk_test_malloc(24);
    map->second = vesk_test_malloc(40);
    map->next = g_vesk_all_maps;
    g_vesk_all_maps = map;
}

TEST_F(TeardownHeap, GivesBackEveryBlock) {
    uint64_t live = g_vesk_test_heap.live;
    vesk_arena_pool pool{};
    vesk_arena_mark mark = vesk_arena_save(vesk_pool_get(&pool, 0));
    vesk_arena_alloc(&pool.arenas[2], 100);
    vesk_arena_alloc(&pool.arenas[2], 5000);
    vesk_list_buf* items = vesk_list_buf_alloc(8, 3, 3);
    items->shared = 1;
    const char* text = vesk_str_concat(vesk_int_to_str(2), " / ");
    vesk_list_set(&items, 1, &text);
    vesk_list_copy(vesk_list_buf_alloc(1, 0, 0));
    register_map();
    for (int slab = 0; slab < 5; slab++) vesk_arena_alloc(&g_vesk_sys_arena, mib4);
    EXPECT_GT(g_vesk_test_heap.live, live);

    vesk_arena_restore(vesk_pool_get(&pool, 0), mark);
    vesk_free_all_lists();
    vesk_free_all_maps();
    vesk_arena_free(&g_vesk_sys_arena);
    vesk_pool_free(&pool);
    EXPECT_EQ(g_vesk_test_heap.live, live);
}

// The whole run of an entry function that makes nothing, from a runtime no
// test has touched (each test is a process of its own): the pool's array is
// the only heap block, and the teardown gives it back without asking the
// heap for anything and leaves every global empty.
TEST_F(TeardownHeap, OfAnUntouchedRuntimeReturns) {
    const vesk_arena empty{};
    ASSERT_EQ(g_vesk_all_lists, nullptr);
    ASSERT_EQ(g_vesk_all_maps, nullptr);
    ASSERT_EQ(memcmp(&g_vesk_sys_arena, &empty, sizeof empty), 0);
    uint64_t live = g_vesk_test_heap.live;

    vesk_arena_pool pool{};
    vesk_arena_mark mark = vesk_arena_save(vesk_pool_get(&pool, 0));
    vesk_arena_restore(vesk_pool_get(&pool, 0), mark);
    vesk_free_all_lists();
    vesk_free_all_maps();
    vesk_arena_free(&g_vesk_sys_arena);
    vesk_pool_free(&pool);

    EXPECT_EQ(g_vesk_test_heap.requests, 1u);
    EXPECT_EQ(heap_requests('c'), std::vector<uint64_t>{16 * sizeof(vesk_arena)});
    EXPECT_EQ(g_vesk_test_heap.live, live);
    EXPECT_EQ(g_vesk_all_lists, nullptr);
    EXPECT_EQ(g_vesk_all_maps, nullptr);
    EXPECT_EQ(memcmp(&g_vesk_sys_arena, &empty, sizeof empty), 0);
}

}  // namespace
