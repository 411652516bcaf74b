// The native runtime: the records, the three module-level globals and the
// operations that the review application calls. Every operation returns only
// on success; a failure writes one line to standard error and exits with 1.
// Nothing is freed while the program runs: list buffers, maps and arena slabs
// are released together by the end-of-run teardown.
#ifndef VESK_RUNTIME_H
#define VESK_RUNTIME_H

#include <stddef.h>
#include <stdint.h>

// One list buffer. Fields in this order; `data` holds cap * elem_size bytes.
struct vesk_list_buf {
    uint64_t len;
    uint64_t cap;
    uint64_t elem_size;
    uint8_t shared;  // 1: never written in place; a store copies it first
    void* data;
    vesk_list_buf* next;  // list registry link, newest first
};

// A map as the teardown sees it: two owned heap blocks and the registry link.
// Nothing in this program makes one.
struct vesk_map {
    void* first;
    void* second;
    vesk_map* next;
};

struct vesk_arena_slab {
    uint8_t* base;
    uint64_t size;  // bytes in the heap block, slack included
    uint64_t used;  // offset from base of the first free byte
};

// All zero is an empty arena.
struct vesk_arena {
    vesk_arena_slab* slabs;
    uint64_t count;
    uint64_t cap;
    uint64_t cur;
};

struct vesk_arena_pool {
    vesk_arena* arenas;
    uint64_t count;
};

struct vesk_arena_mark {
    uint64_t slab;
    uint64_t used;
};

extern vesk_list_buf* g_vesk_all_lists;
extern vesk_map* g_vesk_all_maps;
extern vesk_arena g_vesk_sys_arena;

// Lists. A read returns the address of the element (elem_size bytes); a store
// copies elem_size bytes from value. Both stop the program with E0401 when
// the index, taken as unsigned, is not below len.
vesk_list_buf* vesk_list_buf_alloc(uint64_t elem_size, uint64_t len, uint64_t cap);
const void* vesk_list_get(const vesk_list_buf* list, int64_t index);
void vesk_list_set(vesk_list_buf** list, int64_t index, const void* value);
vesk_list_buf* vesk_list_copy(const vesk_list_buf* list);
[[noreturn]] void vesk_index_error(int64_t index, uint64_t len);

// Arenas. Blocks start at multiples of 32 and are not cleared.
void* vesk_arena_alloc(vesk_arena* arena, uint64_t size);
vesk_arena* vesk_pool_get(vesk_arena_pool* pool, uint64_t index);
vesk_arena_mark vesk_arena_save(const vesk_arena* arena);
void vesk_arena_restore(vesk_arena* arena, vesk_arena_mark mark);

// Texts in the system arena, valid until the teardown.
const char* vesk_int_to_str(int64_t value);
const char* vesk_str_concat(const char* a, const char* b);

// End-of-run teardown.
void vesk_free_all_lists(void);
void vesk_free_all_maps(void);
void vesk_arena_free(vesk_arena* arena);
void vesk_pool_free(vesk_arena_pool* pool);

#endif
