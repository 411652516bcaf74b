// The native runtime: a bump arena for texts, the pool the entry function
// owns, list buffers with copy-before-write, the two registries, integer and
// concatenated texts, the end-of-run teardown and the fatal lines.
// It relies on the C heap, memcpy/strlen, snprintf, fprintf and exit only
// (and, on Windows, _setmode for standard error).
// Sections: arena and pool | list buffers and registries | texts | teardown |
// fatal lines.
//
// On Windows the formatting is msvcrt's, not mingw-w64's own printf, which
// would add some 24 KiB to the exe. 64-bit values are written with %lld and
// %llu, which glibc and msvcrt (since Windows Vista) write alike, so every
// build prints the same bytes. The choice must come before stdio.h, and
// stdio.h before any C++ library header, which turns mingw-w64's printf on.
#ifdef __MINGW32__
#undef __USE_MINGW_ANSI_STDIO
#define __USE_MINGW_ANSI_STDIO 0
#endif
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "vesk_runtime.h"

static_assert(sizeof(size_t) == sizeof(uint64_t), "sizes are passed to the heap unchanged");

[[noreturn]] static void vesk_fail(const char* line);
[[noreturn]] static void vesk_oom_bytes(uint64_t size);

vesk_list_buf* g_vesk_all_lists;
vesk_map* g_vesk_all_maps;
vesk_arena g_vesk_sys_arena;

// ---- arena and pool -------------------------------------------------------

static const uint64_t vesk_block_align = 32;
static const uint64_t vesk_slab_slack = 31;  // room to align a slab's start
static const uint64_t vesk_first_slab = 4096;
static const uint64_t vesk_later_slab = 0x400000;
static const uint64_t vesk_pool_size = 16;

// Appends a slab able to hold a 32-aligned stretch of `size` bytes and makes
// it current. `size` is a multiple of 32 below 2^64, so adding the slack
// cannot wrap.
static void vesk_add_slab(vesk_arena* arena, uint64_t size) {
    if (arena->count == arena->cap) {
        uint64_t cap = arena->cap == 0 ? 4 : 2 * arena->count;
        void* slabs = realloc(arena->slabs, cap * sizeof(vesk_arena_slab));
        if (!slabs) vesk_fail("vesk native OOM (arena slabs)\n");
        arena->slabs = (vesk_arena_slab*)slabs;
        arena->cap = cap;
    }
    uint8_t* base = (uint8_t*)malloc(size + vesk_slab_slack);
    if (!base) vesk_oom_bytes(size);
    arena->slabs[arena->count] = vesk_arena_slab{base, size + vesk_slab_slack, 0};
    arena->cur = arena->count;
    arena->count++;
}

// The block of `size` bytes (a multiple of 32) at the next 32-aligned
// address of the slab, or null when it does not fit. The gap depends on
// where the heap put the slab, not only on `used`.
static void* vesk_slab_take(vesk_arena_slab* slab, uint64_t size) {
    uint64_t gap = (0 - ((uintptr_t)slab->base + slab->used)) & (vesk_block_align - 1);
    uint64_t off = slab->used + gap;
    if (off > slab->size || size > slab->size - off) return nullptr;
    slab->used = off + size;
    return slab->base + off;
}

// Everything but the common case: the first slab, moving on to a later slab,
// a new slab, and requests too large to round up.
__attribute__((noinline)) static void* vesk_arena_alloc_slow(vesk_arena* arena, uint64_t size) {
    if (size > UINT64_MAX - (vesk_block_align - 1)) vesk_oom_bytes(size);
    uint64_t a = (size + vesk_block_align - 1) & ~(vesk_block_align - 1);
    if (arena->count == 0) vesk_add_slab(arena, a > vesk_first_slab ? a : vesk_first_slab);
    for (;;) {
        void* block = vesk_slab_take(&arena->slabs[arena->cur], a);
        if (block) return block;
        if (arena->cur + 1 == arena->count) break;
        // Slabs after the current one exist only after a restore: reuse them
        // from their start before making a new one.
        arena->cur++;
        arena->slabs[arena->cur].used = 0;
    }
    if (a > UINT64_MAX - vesk_block_align) vesk_oom_bytes(size);
    vesk_add_slab(arena, a + vesk_block_align > vesk_later_slab ? a + vesk_block_align : vesk_later_slab);
    return vesk_slab_take(&arena->slabs[arena->cur], a);
}

// The common case, kept to a few instructions: the block fits the current
// slab. It is the slow path's step on the current slab worked out on
// addresses: the block starts at the next 32-aligned address and ends at the
// next one after its last byte, so no rounded size is needed. Requests up to
// 1 GiB cannot wrap these sums; larger ones, and an arena without slabs (no
// slab table), take the slow path, which tries the current slab again.
void* vesk_arena_alloc(vesk_arena* arena, uint64_t size) {
    vesk_arena_slab* slabs = arena->slabs;
    if (slabs && size <= (uint64_t(1) << 30)) {
        vesk_arena_slab* slab = &slabs[arena->cur];
        uintptr_t base = (uintptr_t)slab->base;
        uintptr_t start = (base + slab->used + (vesk_block_align - 1)) & ~(uintptr_t)(vesk_block_align - 1);
        uint64_t used = ((start + size + (vesk_block_align - 1)) & ~(uintptr_t)(vesk_block_align - 1)) - base;
        if (used <= slab->size) {
            slab->used = used;
            return (void*)start;
        }
    }
    return vesk_arena_alloc_slow(arena, size);
}

vesk_arena* vesk_pool_get(vesk_arena_pool* pool, uint64_t index) {
    if (pool->count == 0) {
        pool->arenas = (vesk_arena*)calloc(vesk_pool_size, sizeof(vesk_arena));
        if (!pool->arenas) vesk_fail("vesk native OOM (arena pool)\n");
        pool->count = vesk_pool_size;
    }
    return &pool->arenas[index];
}

vesk_arena_mark vesk_arena_save(const vesk_arena* arena) {
    if (arena->count == 0) return vesk_arena_mark{0, 0};
    return vesk_arena_mark{arena->cur, arena->slabs[arena->cur].used};
}

// Frees nothing: later slabs are emptied and reused in order.
void vesk_arena_restore(vesk_arena* arena, vesk_arena_mark mark) {
    if (mark.slab >= arena->count) return;
    for (uint64_t i = mark.slab + 1; i < arena->count; i++) arena->slabs[i].used = 0;
    arena->cur = mark.slab;
    arena->slabs[mark.slab].used = mark.used;
}

// ---- list buffers and registries ------------------------------------------

vesk_list_buf* vesk_list_buf_alloc(uint64_t elem_size, uint64_t len, uint64_t cap) {
    vesk_list_buf* list = (vesk_list_buf*)malloc(sizeof(vesk_list_buf));
    if (!list) vesk_fail("vesk native OOM (list buf)\n");
    list->len = len;
    list->cap = cap;
    list->elem_size = elem_size;
    list->shared = 0;
    if (elem_size != 0 && cap > UINT64_MAX / elem_size) vesk_fail("vesk native OOM (list data)\n");
    list->data = calloc(cap, elem_size);
    // An empty block may come back as null; that is no failure.
    if (!list->data && cap * elem_size != 0) vesk_fail("vesk native OOM (list data)\n");
    list->next = g_vesk_all_lists;
    g_vesk_all_lists = list;
    return list;
}

const void* vesk_list_get(const vesk_list_buf* list, int64_t index) {
    if ((uint64_t)index >= list->len) vesk_index_error(index, list->len);
    return (const uint8_t*)list->data + (uint64_t)index * list->elem_size;
}

void vesk_list_set(vesk_list_buf** list, int64_t index, const void* value) {
    if ((*list)->shared) *list = vesk_list_copy(*list);
    vesk_list_buf* target = *list;
    if ((uint64_t)index >= target->len) vesk_index_error(index, target->len);
    memcpy((uint8_t*)target->data + (uint64_t)index * target->elem_size, value, target->elem_size);
}

// The copy holds the source's len elements, with len as its capacity too.
vesk_list_buf* vesk_list_copy(const vesk_list_buf* list) {
    vesk_list_buf* copy = vesk_list_buf_alloc(list->elem_size, list->len, list->len);
    if (list->len != 0 && list->data) memcpy(copy->data, list->data, list->len * list->elem_size);
    return copy;
}

// ---- texts ----------------------------------------------------------------

const char* vesk_int_to_str(int64_t value) {
    char* text = (char*)vesk_arena_alloc(&g_vesk_sys_arena, 32);
    snprintf(text, 32, "%lld", (long long)value);
    return text;
}

const char* vesk_str_concat(const char* a, const char* b) {
    size_t la = strlen(a);
    size_t lb = strlen(b);
    char* text = (char*)vesk_arena_alloc(&g_vesk_sys_arena, la + lb + 1);
    memcpy(text, a, la);
    memcpy(text + la, b, lb);
    text[la + lb] = 0;
    return text;
}

// ---- teardown -------------------------------------------------------------

void vesk_free_all_lists(void) {
    vesk_list_buf* list = g_vesk_all_lists;
    while (list) {
        vesk_list_buf* next = list->next;
        free(list->data);
        free(list);
        list = next;
    }
    g_vesk_all_lists = nullptr;
}

void vesk_free_all_maps(void) {
    vesk_map* map = g_vesk_all_maps;
    while (map) {
        vesk_map* next = map->next;
        free(map->first);
        free(map->second);
        free(map);
        map = next;
    }
    g_vesk_all_maps = nullptr;
}

void vesk_arena_free(vesk_arena* arena) {
    for (uint64_t i = 0; i < arena->count; i++) free(arena->slabs[i].base);
    free(arena->slabs);
    *arena = vesk_arena{};
}

void vesk_pool_free(vesk_arena_pool* pool) {
    for (uint64_t i = 0; i < pool->count; i++) {
        vesk_arena* arena = &pool->arenas[i];
        for (uint64_t j = 0; j < arena->count; j++) free(arena->slabs[j].base);
        free(arena->slabs);
    }
    free(pool->arenas);
}

// ---- fatal lines ----------------------------------------------------------

// Standard error for a fatal line. msvcrt's stderr is a text stream that
// would turn the final line feed into CR LF; the line ends with a bare line
// feed on every system.
static FILE* vesk_fatal_stream(void) {
#ifdef _WIN32
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    return stderr;
}

static void vesk_fail(const char* line) {
    fprintf(vesk_fatal_stream(), "%s", line);
    exit(1);
}

// When a request is too large even to compute a slab size, the request
// itself is reported.
static void vesk_oom_bytes(uint64_t size) {
    fprintf(vesk_fatal_stream(), "vesk native OOM (%llu bytes)\n", (unsigned long long)size);
    exit(1);
}

void vesk_index_error(int64_t index, uint64_t len) {
    fprintf(vesk_fatal_stream(), "error[E0401]: indeks list %lld di luar batas untuk panjang %llu\n", (long long)index,
            (unsigned long long)len);
    exit(1);
}
