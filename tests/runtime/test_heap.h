// A heap for the runtime's test build. It counts the requests, fails the one
// a test names, logs what each request asked for, places every block at a
// chosen distance past a multiple of 32 and, on request, answers a request of
// 0 bytes with null, as a C heap may. Blocks come from the real heap, with
// the real block's address and the size asked kept just before each block.
#ifndef VESK_TEST_HEAP_H
#define VESK_TEST_HEAP_H

#include <stddef.h>
#include <stdint.h>

struct vesk_test_heap_request {
    char kind;       // 'm' malloc, 'c' calloc, 'r' realloc
    uint64_t bytes;  // the size asked; count * size for calloc
};

struct vesk_test_heap_state {
    uint64_t fail_at;   // the request (1 = the first ever) that gets null; 0: none
    uint64_t offset;    // every block starts this far past a multiple of 32
    bool null_for_empty;  // a request of 0 bytes gets null (no failure)
    uint64_t requests;  // requests so far
    uint64_t live;      // blocks handed out and not freed
    vesk_test_heap_request log[64];  // the first 64 requests
};

extern vesk_test_heap_state g_vesk_test_heap;

void* vesk_test_malloc(size_t size);
void* vesk_test_calloc(size_t count, size_t size);
void* vesk_test_realloc(void* block, size_t size);
void vesk_test_free(void* block);

#endif
