// Calls vesk_arena_alloc N times with the requests of the review's count line
// (32, 5, 32, 6 and 15 bytes, over and over) for callgrind to count. Run it
// with N and 2N under --toggle-collect=vesk_arena_alloc: the difference of
// the two totals over N is the instructions of one allocation in the common
// path, with the rare new slab spread over the calls as it is in a real run.
#include <stdio.h>
#include <stdlib.h>

#include "vesk_runtime.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: arena_ir N\n");
        return 2;
    }
    unsigned long long n = strtoull(argv[1], nullptr, 10);
    static const uint64_t sizes[5] = {32, 5, 32, 6, 15};
    vesk_arena arena = {};
    void* volatile sink = nullptr;
    for (unsigned long long i = 0; i < n; i++) sink = vesk_arena_alloc(&arena, sizes[i % 5]);
    (void)sink;
    vesk_arena_free(&arena);
    return 0;
}
