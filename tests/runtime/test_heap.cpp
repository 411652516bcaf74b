// The test heap (see test_heap.h) over the real one.
#include "test_heap.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

vesk_test_heap_state g_vesk_test_heap;

// Larger requests fail, as they would on any real machine; the real heap
// under a sanitizer would stop the process instead.
static const uint64_t vesk_test_heap_limit = uint64_t(1) << 40;
static const uint64_t vesk_test_header = 16;

// Logs the request and says whether it must fail.
static bool vesk_test_refuse(char kind, uint64_t bytes) {
    vesk_test_heap_state* heap = &g_vesk_test_heap;
    if (heap->requests < 64) heap->log[heap->requests] = vesk_test_heap_request{kind, bytes};
    heap->requests++;
    return heap->requests == heap->fail_at || bytes > vesk_test_heap_limit;
}

static void* vesk_test_place(uint64_t size) {
    if (size == 0 && g_vesk_test_heap.null_for_empty) return nullptr;
    uint8_t* real = (uint8_t*)malloc(size + vesk_test_header + 31);
    if (!real) return nullptr;
    uintptr_t at = (uintptr_t)real + vesk_test_header;
    at += (g_vesk_test_heap.offset - at) & 31;
    uint8_t* block = (uint8_t*)at;
    memcpy(block - 16, &real, sizeof real);
    memcpy(block - 8, &size, sizeof size);
    g_vesk_test_heap.live++;
    return block;
}

void* vesk_test_malloc(size_t size) {
    if (vesk_test_refuse('m', size)) return nullptr;
    return vesk_test_place(size);
}

void* vesk_test_calloc(size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size) {
        // A request whose size cannot even be computed is a fault of the
        // caller, not an out-of-memory case: make it visible.
        fprintf(stderr, "test heap: calloc(%llu, %llu) overflows\n", (unsigned long long)count,
                (unsigned long long)size);
        abort();
    }
    if (vesk_test_refuse('c', count * size)) return nullptr;
    void* block = vesk_test_place(count * size);
    if (block) memset(block, 0, count * size);
    return block;
}

void vesk_test_free(void* block) {
    if (!block) return;
    void* real;
    memcpy(&real, (uint8_t*)block - 16, sizeof real);
    free(real);
    g_vesk_test_heap.live--;
}

void* vesk_test_realloc(void* block, size_t size) {
    if (vesk_test_refuse('r', size)) return nullptr;
    void* moved = vesk_test_place(size);
    if (moved && block) {
        uint64_t old_size;
        memcpy(&old_size, (uint8_t*)block - 8, sizeof old_size);
        memcpy(moved, block, old_size < size ? old_size : size);
        vesk_test_free(block);
    }
    return moved;
}
