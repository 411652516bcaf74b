// The fuzzer's heap for the runtime (see fuzz_heap.h).
#define VESK_FUZZ_HEAP_KEEP_NAMES
#include "fuzz_heap.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <sanitizer/asan_interface.h>

namespace {

struct kept_block {
    void* ptr;
    size_t size;
    bool live;
    uint64_t last_use;  // when it was last handed out, to drop the oldest idle one
};

// The largest input holds 40 MiB of slabs, some ten blocks. Their sizes vary
// with the request by multiples of 32 (a dozen sizes near 4 MiB), so the
// table keeps room for several of each: with 32 entries blocks were dropped
// and fetched fresh from the heap again and again.
const size_t kept_from = size_t(1) << 20;
const size_t kept_max = 96;
// A fresh block's first bytes as AddressSanitizer's allocator fills them
// (malloc_fill_byte, max_malloc_fill_size), so a read of bytes never written
// sees the same as with the real heap, not the previous input's data.
const unsigned char fresh_fill = 0xbe;
const size_t fresh_fill_max = 4096;

kept_block g_fuzz_kept[kept_max];
size_t g_fuzz_kept_count;
uint64_t g_fuzz_uses;

kept_block* find(const void* ptr) {
    for (size_t i = 0; i < g_fuzz_kept_count; i++) {
        if (g_fuzz_kept[i].ptr == ptr) return &g_fuzz_kept[i];
    }
    return nullptr;
}

// A slot for a new block: a free one, or the oldest idle block, released.
kept_block* slot() {
    if (g_fuzz_kept_count < kept_max) return &g_fuzz_kept[g_fuzz_kept_count++];
    kept_block* oldest = nullptr;
    for (size_t i = 0; i < kept_max; i++) {
        kept_block* k = &g_fuzz_kept[i];
        if (!k->live && (!oldest || k->last_use < oldest->last_use)) oldest = k;
    }
    if (oldest) {
        ASAN_UNPOISON_MEMORY_REGION(oldest->ptr, oldest->size);
        free(oldest->ptr);
    }
    return oldest;
}

}  // namespace

void* vesk_fuzz_malloc(size_t size) {
    if (size < kept_from) return malloc(size);
    g_fuzz_uses++;
    // The idle block of that size that waited longest, as a quarantine
    // would hand it back: a stale pointer meets poison for as long as can be.
    kept_block* reuse = nullptr;
    for (size_t i = 0; i < g_fuzz_kept_count; i++) {
        kept_block* k = &g_fuzz_kept[i];
        if (!k->live && k->size == size && (!reuse || k->last_use < reuse->last_use)) reuse = k;
    }
    if (reuse) {
        ASAN_UNPOISON_MEMORY_REGION(reuse->ptr, reuse->size);
        memset(reuse->ptr, fresh_fill, fresh_fill_max);
        reuse->live = true;
        reuse->last_use = g_fuzz_uses;
        return reuse->ptr;
    }
    void* ptr = malloc(size);
    if (!ptr) return nullptr;
    kept_block* k = slot();
    if (k) *k = kept_block{ptr, size, true, g_fuzz_uses};
    return ptr;
}

void* vesk_fuzz_calloc(size_t count, size_t size) { return calloc(count, size); }

void* vesk_fuzz_realloc(void* block, size_t size) {
    kept_block* k = find(block);
    if (!k) return realloc(block, size);
    void* moved = vesk_fuzz_malloc(size);
    if (!moved) return nullptr;
    memcpy(moved, block, k->size < size ? k->size : size);
    vesk_fuzz_free(block);
    return moved;
}

void vesk_fuzz_free(void* block) {
    kept_block* k = find(block);
    if (!k) {
        free(block);
        return;
    }
    if (!k->live) {
        fprintf(stderr, "fuzz heap: block %p freed twice\n", block);
        abort();
    }
    k->live = false;
    ASAN_POISON_MEMORY_REGION(k->ptr, k->size);
}

size_t vesk_fuzz_heap_live(void) {
    size_t live = 0;
    for (size_t i = 0; i < g_fuzz_kept_count; i++) live += g_fuzz_kept[i].live;
    return live;
}
