// A 24-byte block from the arena against malloc and free of the same size, on
// the C runtime the exe ships with (msvcrt, under Wine or on Windows). The two
// loops alternate, 15 rounds each, and the medians are compared. As in the
// native benchmark, the arena is restored to a mark every 4096 blocks so that
// it stays within some hundreds of KiB instead of growing by gigabytes; the
// restore is timed with the rest.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "vesk_runtime.h"

static void* volatile sink;

static double arena_round(vesk_arena* arena, vesk_arena_mark mark, long blocks) {
    auto t0 = std::chrono::steady_clock::now();
    for (long i = 1; i <= blocks; i++) {
        sink = vesk_arena_alloc(arena, 24);
        if (i % 4096 == 0) vesk_arena_restore(arena, mark);
    }
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / static_cast<double>(blocks);
}

static double malloc_round(long blocks) {
    auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < blocks; i++) {
        void* block = malloc(24);
        sink = block;
        free(block);
    }
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / static_cast<double>(blocks);
}

static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int main() {
    const int rounds = 15;
    const long blocks = 2000000;
    vesk_arena arena = {};
    vesk_arena_alloc(&arena, 24);
    vesk_arena_mark mark = vesk_arena_save(&arena);
    std::vector<double> arena_ns, malloc_ns;
    for (int r = 0; r < rounds; r++) {
        arena_ns.push_back(arena_round(&arena, mark, blocks));
        malloc_ns.push_back(malloc_round(blocks));
    }
    vesk_arena_free(&arena);
    double a = median(arena_ns), m = median(malloc_ns);
    printf("alloc_24_ns arena %.2f malloc_free %.2f ratio_malloc_over_arena %.1f\n", a, m, m / a);
    return 0;
}
